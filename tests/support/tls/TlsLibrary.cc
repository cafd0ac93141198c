/*
 * Wraps OpenSSL start-up without its configuration file, and error reporting.
 */
#include "tests/support/tls/TlsLibrary.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

namespace testnet {

void startTlsLibraryWithoutConfig() { OPENSSL_init_ssl(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr); }

std::string tlsErrorText() {
  char text[256] = "no OpenSSL error queued";
  const unsigned long error = ERR_get_error();
  if (error != 0) ERR_error_string_n(error, text, sizeof text);
  // Discards any later queued errors too.
  ERR_clear_error();
  return text;
}

}  // namespace testnet
