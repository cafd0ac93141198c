// The probe speaks through OpenSSL's 1.0.2-style interface (the fixed
// TLSv1_2_client_method and the old start-up calls), which OpenSSL 3 marks
// deprecated. The warnings are silenced for this file only.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "net/SSLSocket.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "net/ResultCodes.h"
#include "settings/BuiltinSettings.h"

namespace {

constexpr WORD kSocketsVersion = MAKEWORD(2, 2);

// OpenSSL 3's compatibility start-up (SSL_library_init) loads the system
// configuration file, or the one OPENSSL_CONF names, which could change the
// protocol versions, ciphers or security level the probe uses. Switching the
// loading off in the very first call makes every later start-up skip it.
void startOpenSsl() {
  OPENSSL_init_ssl(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
  SSL_library_init();
  SSL_load_error_strings();
  OpenSSL_add_all_algorithms();
}

// Puts the certificates of the built-in PEM text into the context's store,
// parsed once here. No default verify paths are set, so they are the only
// certificates the handshake trusts. Returns false when the text holds no
// certificate or does not parse: such a context could never verify a peer.
bool trustBuiltInAnchors(SSL_CTX* context) {
  BIO* pem = BIO_new_mem_buf(settings::kTrustAnchorsPem,
                             static_cast<int>(settings::kTrustAnchorsPemLength));
  if (pem == nullptr) return false;
  STACK_OF(X509_INFO)* items = PEM_X509_INFO_read_bio(pem, nullptr, nullptr, nullptr);
  BIO_free(pem);
  if (items == nullptr) return false;

  X509_STORE* store = SSL_CTX_get_cert_store(context);
  bool stored = true;
  int anchors = 0;
  for (int i = 0; i < sk_X509_INFO_num(items); ++i) {
    X509* certificate = sk_X509_INFO_value(items, i)->x509;
    if (certificate == nullptr) continue;
    if (X509_STORE_add_cert(store, certificate) == 1) {
      ++anchors;
    } else {
      stored = false;
    }
  }
  sk_X509_INFO_pop_free(items, X509_INFO_free);
  return stored && anchors > 0;
}

// Releases the connection object (when there is one) and closes its socket. The connection
// object does not own the socket (SSL_set_fd attaches it without taking
// it), so both are needed.
void endConnection(SSL*& ssl, SOCKET& handle) {
  SSL_free(ssl);
  ssl = nullptr;
  closesocket(handle);
  handle = INVALID_SOCKET;
}

}  // namespace

SSLSocket::SSLSocket() : ssl(nullptr), context(nullptr), session(nullptr), wsaData{} {
  startOpenSsl();

  context = SSL_CTX_new(TLSv1_2_client_method());
  if (context == nullptr) return;
  SSL_CTX_set_options(context, SSL_OP_NO_SSLv2);
  // No cipher list and no security level are set: OpenSSL's defaults stand.
  // OpenSSL 3's default level (2 as this platform builds it) refuses RSA
  // keys under 2048 bits and SHA-1 signatures, which 1.0.2 took.
  if (!trustBuiltInAnchors(context)) {
    SSL_CTX_free(context);
    context = nullptr;
    return;
  }
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
}

SSLSocket::~SSLSocket() {
  // A live connection object holds references of its own to both, so it
  // stays usable (and open) after this.
  SSL_SESSION_free(session);
  SSL_CTX_free(context);
}

int SSLSocket::connect() {
  // The result is not examined: a failed start-up shows in the TCP step.
  WSAStartup(kSocketsVersion, &wsaData);

  // Only the latest connection is kept open. Its end is chosen, not a cut:
  // marked as shut down (nothing is sent), it keeps its session resumable,
  // which OpenSSL would otherwise spoil as that of a truncated connection.
  if (ssl != nullptr) {
    SSL_set_shutdown(ssl, SSL_SENT_SHUTDOWN);
    endConnection(ssl, handle);
  }

  const int tcp = Socket::connect();
  if (tcp != net_result::kConnected) return tcp;

  // Without a context there is nothing to speak TLS with. The socket the
  // TCP step opened would otherwise stay open and unused to the end of the
  // run, so it is closed like the socket of a failed handshake.
  ssl = context != nullptr ? SSL_new(context) : nullptr;
  if (ssl == nullptr || SSL_set_fd(ssl, handle) != 1) {
    endConnection(ssl, handle);
    return net_result::kTlsObjectUnavailable;
  }
  if (session != nullptr) SSL_set_session(ssl, session);
  // The certificate must match `host`, and only through its DNS
  // subject-alternative names: the legacy fallback to the subject's common
  // name, which public authorities no longer rely on, is off. Without the
  // check any certificate from a trusted authority would pass, so a
  // connection object on which it cannot be set is not used. No server name
  // indication is sent.
  SSL_set_hostflags(ssl, X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
  if (SSL_set1_host(ssl, host.c_str()) != 1) {
    endConnection(ssl, handle);
    return net_result::kTlsObjectUnavailable;
  }

  if (SSL_connect(ssl) <= 0) {
    endConnection(ssl, handle);
    return net_result::kHandshakeFailed;
  }

  SSL_SESSION* latest = SSL_get1_session(ssl);
  SSL_SESSION_free(session);
  session = latest;
  return net_result::kConnected;
}
