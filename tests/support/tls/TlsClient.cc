/*
 * Runs a one-shot verifying TLS client handshake against a loopback port and reports whether it
 * completed. A context is built from the config, a blocking TCP connection is opened with send and
 * receive timeouts, and the OpenSSL objects and the socket are released before returning, whatever
 * the outcome.
 */
#include "tests/support/tls/TlsClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/support/tls/TlsLibrary.h"
#include "tests/support/tls/TlsServer.h"

namespace testnet {
namespace {

int connectLoopback(std::uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  timeval timeout{};
  // kPeerTimeoutMs of 5000 gives 5 seconds; any sub-second remainder is dropped.
  timeout.tv_sec = kPeerTimeoutMs / 1000;
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(port);
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

bool clientHandshakeCompletes(std::uint16_t port, const TlsClientConfig& config) {
  startTlsLibraryWithoutConfig();
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  if (context == nullptr) return false;
  const std::string trusted =
      config.trustedFile.empty() ? testPkiFile("ca.pem") : config.trustedFile;
  if (config.securityLevel >= 0) SSL_CTX_set_security_level(context, config.securityLevel);
  // A version of 0 skips its call and keeps the library's bound; any failing step leaves ready
  // false, and no connection is made.
  const bool ready =
      (config.minVersion == 0 || SSL_CTX_set_min_proto_version(context, config.minVersion) == 1) &&
      (config.maxVersion == 0 || SSL_CTX_set_max_proto_version(context, config.maxVersion) == 1) &&
      SSL_CTX_load_verify_locations(context, trusted.c_str(), nullptr) == 1;
  bool completed = false;
  if (ready) {
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    const int fd = connectLoopback(port);
    SSL* ssl = fd >= 0 ? SSL_new(context) : nullptr;
    if (ssl != nullptr && SSL_set_fd(ssl, fd) == 1 &&
        SSL_set1_host(ssl, config.host.c_str()) == 1) {
      completed = SSL_connect(ssl) == 1;
    }
    SSL_free(ssl);
    // The descriptor is closed here, after SSL_free, since the connection object does not close
    // it.
    if (fd >= 0) close(fd);
  }
  SSL_CTX_free(context);
  return completed;
}

}  // namespace testnet
