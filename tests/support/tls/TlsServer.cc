/*
 * Runs a single-threaded TLS test server: its thread polls an eventfd for shutdown, the listening
 * socket, and the connections kept after completed handshakes. Each accepted connection gets a
 * fresh record, then is served by the configured behaviour until its handshake ends or it is
 * reset, before the next one is accepted. Records live under a mutex, and every change goes
 * through update, which notifies waitFor. The destructor wakes the thread through the eventfd and
 * joins it before closing any descriptor.
 */
#include "tests/support/tls/TlsServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include "tests/support/tls/TlsLibrary.h"

namespace testnet {
namespace {

constexpr int kListenBacklog = 16;
constexpr std::size_t kRecordHeaderBytes = 5;  // type, version, 16-bit length
constexpr unsigned char kHandshakeRecord = 22;

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error("TLS test server: " + what + ": " + std::strerror(errno));
}

void setTimeouts(int fd) {
  timeval timeout{};
  timeout.tv_sec = kPeerTimeoutMs / 1000;
  // 5000 ms gives 5 s and 0 µs; 2500 would give 2 s and 500000 µs.
  timeout.tv_usec = (kPeerTimeoutMs % 1000) * 1000;
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

// Closes `fd` with a reset instead of an orderly close.
void resetConnection(int fd) {
  linger abort{};
  abort.l_onoff = 1;
  // Linger on with a zero timeout makes close send a reset and drop unsent data.
  abort.l_linger = 0;
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  close(fd);
}

bool readExactly(int fd, unsigned char* out, std::size_t bytes) {
  std::size_t got = 0;
  while (got < bytes) {
    const ssize_t n = recv(fd, out + got, bytes - got, 0);
    // 0 is end of stream, negative an error or a timeout from setTimeouts; either fails the read.
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads one whole TLS record into `record`; true when it was a handshake
// record.
bool readHandshakeRecord(int fd, std::vector<unsigned char>& record) {
  record.assign(kRecordHeaderBytes, 0);
  if (!readExactly(fd, record.data(), kRecordHeaderBytes)) return false;
  // The length is big-endian in header bytes 3 and 4: 0x01 0x2c gives 300, at most 65535.
  const std::size_t length = (static_cast<std::size_t>(record[3]) << 8) | record[4];
  record.resize(kRecordHeaderBytes + length);
  // The whole body is read even when the type is not handshake, so the stream stays at a record
  // boundary.
  return readExactly(fd, record.data() + kRecordHeaderBytes, length) &&
         record[0] == kHandshakeRecord;
}

bool sendAll(int fd, const unsigned char* bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t n = send(fd, bytes, length, MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

// What the ClientHello callback learns, per connection.
struct Hello {
  bool seen = false;
  bool serverName = false;
};

int onClientHello(SSL* ssl, int* /*alert*/, void* /*arg*/) {
  // The Hello on the stack of handshake or handshakeThenReset, set as app data before the
  // handshake runs.
  auto* hello = static_cast<Hello*>(SSL_get_app_data(ssl));
  const unsigned char* extension = nullptr;
  std::size_t length = 0;
  hello->seen = true;
  hello->serverName =
      SSL_client_hello_get0_ext(ssl, TLSEXT_TYPE_server_name, &extension, &length) == 1;
  return SSL_CLIENT_HELLO_SUCCESS;
}

SSL_CTX* makeContext(const TlsServerConfig& config) {
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  if (context == nullptr) throw std::runtime_error("TLS test server: no context");
  // The level first: loading a weak leaf checks it against the level.
  if (config.securityLevel >= 0) SSL_CTX_set_security_level(context, config.securityLevel);
  if ((config.minVersion != 0 && SSL_CTX_set_min_proto_version(context, config.minVersion) != 1) ||
      (config.maxVersion != 0 && SSL_CTX_set_max_proto_version(context, config.maxVersion) != 1) ||
      SSL_CTX_use_certificate_chain_file(context, config.certificateFile.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context, config.keyFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_check_private_key(context) != 1) {
    SSL_CTX_free(context);
    throw std::runtime_error("TLS test server: cannot use " + config.certificateFile + ": " +
                             tlsErrorText());
  }
  // Applies to every connection made from this context, so each one needs its app data set first.
  SSL_CTX_set_client_hello_cb(context, onClientHello, nullptr);
  return context;
}

}  // namespace

TlsServer::TlsServer(TlsServerConfig config) : config_(std::move(config)) {
  startTlsLibraryWithoutConfig();
  signal(SIGPIPE, SIG_IGN);
  // Without a certificate context_ stays null; only the reset behaviours before the server's first
  // flight can run then.
  if (!config_.certificateFile.empty()) context_ = makeContext(config_);

  try {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) fail("socket");
    const int on = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(config_.port);
    if (inet_pton(AF_INET, config_.address.c_str(), &at.sin_addr) != 1) {
      // inet_pton sets no errno for a malformed address, so fail gets EINVAL to report.
      errno = EINVAL;
      fail("address " + config_.address);
    }
    if (bind(listener_, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
      fail("bind " + config_.address + ":" + std::to_string(config_.port));
    }
    if (listen(listener_, kListenBacklog) != 0) fail("listen");
    socklen_t length = sizeof at;
    // Reads back the bound port, which resolves a requested port 0 to the ephemeral one.
    getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &length);
    port_ = ntohs(at.sin_port);
    wake_ = eventfd(0, EFD_CLOEXEC);
    if (wake_ < 0) fail("eventfd");
  } catch (...) {
    // The thread has not started, so only the listener and context need releasing; SSL_CTX_free
    // accepts null.
    if (listener_ >= 0) close(listener_);
    SSL_CTX_free(context_);
    throw;
  }
  thread_ = std::thread([this] { run(); });
}

TlsServer::~TlsServer() {
  stopping_ = true;
  const std::uint64_t one = 1;
  // Makes the eventfd readable, which ends run at fds[0].
  if (write(wake_, &one, sizeof one) < 0) {
    // The thread also ends at its next wake-up; nothing else to do.
  }
  thread_.join();
  // The thread has ended, so watched_ no longer changes.
  for (const Watched& connection : watched_) close(connection.fd);
  close(listener_);
  close(wake_);
  SSL_CTX_free(context_);
}

std::vector<TlsConnectionRecord> TlsServer::records() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return records_;
}

bool TlsServer::waitFor(const std::function<bool(const std::vector<TlsConnectionRecord>&)>& done,
                        int timeoutMs) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // done is evaluated under the lock on the live records; after a timeout the result is false
  // unless it held on the last check.
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return done(records_); });
}

void TlsServer::update(std::size_t record,
                       const std::function<void(TlsConnectionRecord&)>& change) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // record comes from serve, which only appends, so the index stays valid.
    change(records_[record]);
  }
  changed_.notify_all();
}

void TlsServer::run() {
  while (!stopping_) {
    // Index 0 is the wake eventfd, 1 the listener, and 2 onward the watched connections in
    // watched_ order.
    std::vector<pollfd> fds = {{wake_, POLLIN, 0}, {listener_, POLLIN, 0}};
    for (const Watched& connection : watched_) fds.push_back({connection.fd, POLLIN, 0});
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The wake-up wins: pending connections and data are left unhandled once it is seen.
    if (fds[0].revents != 0) return;
    // Backwards, so that dropping a watched connection keeps the indexes.
    for (std::size_t i = watched_.size(); i-- > 0;) {
      if (fds[i + 2].revents != 0 && closedByPeer(watched_[i])) {
        watched_.erase(watched_.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
    if ((fds[1].revents & POLLIN) != 0) {
      const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      // serve runs to completion here, so further accepts and watched data wait until this
      // connection's handshake or reset is done.
      if (fd >= 0) serve(fd);
    }
  }
}

bool TlsServer::closedByPeer(const Watched& connection) {
  char received[256];
  // Watched descriptors are blocking, so MSG_DONTWAIT keeps a readiness report without data from
  // stalling the loop.
  const ssize_t n = recv(connection.fd, received, sizeof received, MSG_DONTWAIT);
  if (n > 0) {
    update(connection.record, [&](TlsConnectionRecord& r) {
      r.afterHandshake.append(received, static_cast<std::size_t>(n));
    });
    return false;
  }
  // No data yet is not a close; end of stream (0) or any other error counts as the peer closing.
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return false;
  update(connection.record, [](TlsConnectionRecord& r) { r.peerClosed = true; });
  close(connection.fd);
  return true;
}

void TlsServer::serve(int fd) {
  setTimeouts(fd);
  std::size_t record;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The index is reserved before serving, so even a connection reset at once leaves an all-false
    // record.
    record = records_.size();
    records_.emplace_back();
  }
  // Lets waitFor count a connection before its handshake ends.
  changed_.notify_all();

  switch (config_.behaviour) {
    case TlsPeerBehaviour::kResetOnAccept:
      resetConnection(fd);
      return;
    case TlsPeerBehaviour::kResetAfterClientHello: {
      std::vector<unsigned char> clientHello;
      const bool hello = readHandshakeRecord(fd, clientHello);
      update(record, [hello](TlsConnectionRecord& r) { r.clientHelloSeen = hello; });
      resetConnection(fd);
      return;
    }
    case TlsPeerBehaviour::kResetAfterServerFlight:
      handshakeThenReset(fd, record);
      return;
    case TlsPeerBehaviour::kHandshake:
      handshake(fd, record);
      return;
  }
}

void TlsServer::handshake(int fd, std::size_t record) {
  Hello hello;
  SSL* ssl = SSL_new(context_);
  if (ssl == nullptr || SSL_set_fd(ssl, fd) != 1) {
    SSL_free(ssl);
    close(fd);
    return;
  }
  SSL_set_app_data(ssl, &hello);
  const bool completed = SSL_accept(ssl) == 1;
  // Reuse and version are read only after completion; otherwise they stay false and 0.
  const bool reused = completed && SSL_session_reused(ssl) == 1;
  const int version = completed ? SSL_version(ssl) : 0;
  // Freed without a closure alert: the probe never sends one either, and
  // the connection stays open until the client closes its side.
  SSL_free(ssl);
  update(record, [&](TlsConnectionRecord& r) {
    r.clientHelloSeen = hello.seen;
    r.serverNameSent = hello.serverName;
    r.handshakeCompleted = completed;
    r.sessionReused = reused;
    r.version = version;
  });
  // records() copies under the lock, so the callback runs without holding it and sees this
  // connection's final fields.
  if (config_.onHandshake) config_.onHandshake(records()[record]);
  // The descriptor outlives the SSL object, since SSL_set_fd does not close it, and run polls it
  // from now on until the client closes.
  watched_.push_back({fd, record});
}

void TlsServer::handshakeThenReset(int fd, std::size_t record) {
  // The server side runs on memory buffers and is fed the client's records
  // one at a time, so that it never sees the client's second flight: the
  // handshake cannot complete, however the threads are scheduled.
  Hello hello;
  SSL* ssl = SSL_new(context_);
  BIO* fromClient = BIO_new(BIO_s_mem());
  BIO* toClient = BIO_new(BIO_s_mem());
  if (ssl != nullptr && fromClient != nullptr && toClient != nullptr) {
    SSL_set_bio(ssl, fromClient, toClient);  // the connection object owns both now
    // Nulled so the frees below skip BIOs the connection object now owns; on failure they release
    // whichever were made.
    fromClient = toClient = nullptr;
    SSL_set_app_data(ssl, &hello);
    std::vector<unsigned char> clientRecord;
    while (readHandshakeRecord(fd, clientRecord)) {
      BIO_write(SSL_get_rbio(ssl), clientRecord.data(), static_cast<int>(clientRecord.size()));
      const int result = SSL_accept(ssl);
      // Completion or any error other than wanting more input ends the loop.
      if (result == 1 || SSL_get_error(ssl, result) != SSL_ERROR_WANT_READ) break;
      // Stops as soon as the server has output, before the client's next record is read.
      if (BIO_pending(SSL_get_wbio(ssl)) > 0) break;  // the first flight is ready
    }
    char* flight = nullptr;
    // Takes everything the server wrote so far, which is its first flight once the loop stopped on
    // pending output.
    const long length = BIO_get_mem_data(SSL_get_wbio(ssl), &flight);
    if (length > 0) {
      sendAll(fd, reinterpret_cast<const unsigned char*>(flight), static_cast<std::size_t>(length));
    }
  }
  BIO_free(fromClient);
  BIO_free(toClient);
  SSL_free(ssl);
  update(record, [&](TlsConnectionRecord& r) { r.clientHelloSeen = hello.seen; });
  // Reset after the flight, so the client sees the connection drop mid-handshake.
  resetConnection(fd);
}

std::string testPkiFile(const std::string& name) {
  return std::string(QUELT_TEST_PKI_DIR) + "/" + name;
}

namespace {

TlsServerConfig endpointWith(const std::string& leaf) {
  TlsServerConfig config;
  config.certificateFile = testPkiFile(leaf + ".pem");
  config.keyFile = testPkiFile(leaf + ".key");
  return config;
}

TlsServerConfig atSecurityLevelZero(TlsServerConfig config) {
  // Level 0 lets the weak-key and SHA-1 leaves load, which the default level rejects.
  config.securityLevel = 0;
  return config;
}

}  // namespace

TlsServerConfig partnerEndpoint() { return endpointWith("partner"); }
TlsServerConfig otherNameEndpoint() { return endpointWith("othername"); }
TlsServerConfig commonNameOnlyEndpoint() { return endpointWith("cnonly"); }
TlsServerConfig selfSignedEndpoint() { return endpointWith("selfsigned"); }
TlsServerConfig weakKeyEndpoint() { return atSecurityLevelZero(endpointWith("weakkey")); }
TlsServerConfig sha1SignedEndpoint() { return atSecurityLevelZero(endpointWith("sha1signed")); }

TlsServerConfig legacyOnlyEndpoint() {
  // OpenSSL 3 refuses TLS 1.0 and 1.1 even as a server above level 0.
  TlsServerConfig config = atSecurityLevelZero(partnerEndpoint());
  config.minVersion = TLS1_VERSION;
  config.maxVersion = TLS1_1_VERSION;
  return config;
}

TlsServerConfig tls13OnlyEndpoint() {
  TlsServerConfig config = partnerEndpoint();
  // With both bounds at TLS 1.3, any client capped at 1.2 fails the handshake.
  config.minVersion = TLS1_3_VERSION;
  config.maxVersion = TLS1_3_VERSION;
  return config;
}

TlsServerConfig resettingPeer(TlsPeerBehaviour when) {
  TlsServerConfig config = partnerEndpoint();
  // Keeps the partner certificate, which kResetAfterServerFlight needs to build its first flight.
  config.behaviour = when;
  return config;
}

}  // namespace testnet
