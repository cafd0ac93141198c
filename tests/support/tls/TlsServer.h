// A TLS server of the test service network: the partner endpoint with a
// certificate of the test PKI, or one of the endpoints the TLS probe must
// refuse (another name, the name only as the common name, self-signed, a
// weak key or signature, a protocol version other than 1.2), or a peer that
// resets the connection during the handshake. It records, per accepted
// connection, what the client did: whether it sent a server name, whether
// the handshake completed and with which version, whether it resumed a
// session, what it sent after the handshake and whether it later closed its
// socket.
//
// The server owns its listening socket, the connections it keeps watching
// and its thread; all end with it. Connections are handled one at a time on
// that thread; every read and write there is bounded by kPeerTimeoutMs, so
// a client that stalls delays the server but never stops it.
#ifndef CORVENIX_TESTS_SUPPORT_TLS_TLSSERVER_H_
#define CORVENIX_TESTS_SUPPORT_TLS_TLSSERVER_H_

#include <openssl/ssl.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testnet {

// Bound on each wait for the client during a handshake, in milliseconds.
constexpr int kPeerTimeoutMs = 5000;

enum class TlsPeerBehaviour {
  kHandshake,               // a TLS server handshake, then it keeps the connection
  kResetOnAccept,           // resets the connection as soon as it is accepted
  kResetAfterClientHello,   // reads the client's first record, then resets
  kResetAfterServerFlight,  // answers the ClientHello, then resets
};

struct TlsConnectionRecord {
  bool clientHelloSeen = false;
  bool serverNameSent = false;  // the ClientHello carried server name indication
  bool handshakeCompleted = false;
  bool sessionReused = false;
  int version = 0;             // negotiated protocol version, when completed
  bool peerClosed = false;     // the client closed or reset its side afterwards
  std::string afterHandshake;  // the raw bytes the client sent after the handshake
};

struct TlsServerConfig {
  std::string certificateFile;  // PEM leaf; the resets before the server's
  std::string keyFile;          // first flight need none
  int minVersion = 0;           // TLS1_1_VERSION etc.; 0 is the library's lowest
  int maxVersion = 0;           // 0 is the library's highest
  int securityLevel = -1;       // -1 keeps the library's default
  TlsPeerBehaviour behaviour = TlsPeerBehaviour::kHandshake;
  std::string address = "127.0.0.1";
  std::uint16_t port = 0;  // 0 takes an ephemeral port
  // Called on the server's thread once the server is done with a
  // connection's handshake (for logs).
  std::function<void(const TlsConnectionRecord&)> onHandshake;
};

class TlsServer {
 public:
  // Loads the certificate, binds, listens and starts serving; throws
  // std::runtime_error with the reason when it cannot. Ignores SIGPIPE for
  // the process: a client that drops the connection must not end it.
  explicit TlsServer(TlsServerConfig config);
  ~TlsServer();
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::vector<TlsConnectionRecord> records() const;
  // Waits until `done` holds for the records or `timeoutMs` has passed;
  // returns whether it held.
  bool waitFor(const std::function<bool(const std::vector<TlsConnectionRecord>&)>& done,
               int timeoutMs) const;

 private:
  struct Watched {
    int fd;
    std::size_t record;
  };

  void run();
  void serve(int fd);
  void handshake(int fd, std::size_t record);
  void handshakeThenReset(int fd, std::size_t record);
  // Reads what arrived on `connection` into its record; on end of stream or
  // reset, records that, closes the descriptor and returns true.
  bool closedByPeer(const Watched& connection);
  void update(std::size_t record, const std::function<void(TlsConnectionRecord&)>& change);

  const TlsServerConfig config_;
  SSL_CTX* context_ = nullptr;
  int listener_ = -1;
  int wake_ = -1;
  std::uint16_t port_ = 0;
  std::vector<Watched> watched_;  // only touched by the thread
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<TlsConnectionRecord> records_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// A file of the test PKI that the build made (tests/support/pki).
std::string testPkiFile(const std::string& name);

// The endpoints of the test network, on an ephemeral loopback port unless
// the caller changes `address` and `port`.
TlsServerConfig partnerEndpoint();         // partner.pem: the region and localhost names
TlsServerConfig otherNameEndpoint();       // othername.pem: a valid leaf for another name
TlsServerConfig commonNameOnlyEndpoint();  // cnonly.pem: localhost as the CN, no SAN
TlsServerConfig selfSignedEndpoint();
TlsServerConfig weakKeyEndpoint();     // a 1024-bit RSA leaf (security level 0)
TlsServerConfig sha1SignedEndpoint();  // a SHA-1 signed leaf (security level 0)
TlsServerConfig legacyOnlyEndpoint();  // TLS 1.0 and 1.1 only (security level 0)
TlsServerConfig tls13OnlyEndpoint();
TlsServerConfig resettingPeer(TlsPeerBehaviour when);

}  // namespace testnet

#endif  // CORVENIX_TESTS_SUPPORT_TLS_TLSSERVER_H_
