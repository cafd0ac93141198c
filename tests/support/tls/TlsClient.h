// A TLS client of the tests' own, independent of the probe: it shows that
// an endpoint of the test network works at all (for instance that the
// TLS 1.1-only server completes a TLS 1.1 handshake), so that the probe's
// refusal of it means something.
#ifndef CORVENIX_TESTS_SUPPORT_TLS_TLSCLIENT_H_
#define CORVENIX_TESTS_SUPPORT_TLS_TLSCLIENT_H_

#include <cstdint>
#include <string>

namespace testnet {

struct TlsClientConfig {
  int minVersion = 0;              // 0 is the library's lowest
  int maxVersion = 0;              // 0 is the library's highest
  int securityLevel = -1;          // -1 keeps the library's default
  std::string trustedFile;         // PEM; the test CA when empty
  std::string host = "localhost";  // name the certificate must match
};

// Connects to 127.0.0.1:`port`, runs a verifying client handshake (each wait
// bounded) and closes the connection. Returns whether the handshake
// completed.
bool clientHandshakeCompletes(std::uint16_t port, const TlsClientConfig& config);

}  // namespace testnet

#endif  // CORVENIX_TESTS_SUPPORT_TLS_TLSCLIENT_H_
