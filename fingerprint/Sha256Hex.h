// The fingerprint text: the SHA-256 digest of the hardware text as lowercase
// hex, over OpenSSL's three-step digest.
#ifndef CORVENIX_FINGERPRINT_SHA256_HEX_H_
#define CORVENIX_FINGERPRINT_SHA256_HEX_H_

#include <string>

// Lowercase hex SHA-256 of `text` up to its first NUL (64 characters), or
// "ERRO -1" to "ERRO -3" when the first, second or third digest step fails.
std::string sha256Hex(std::string text);

#endif  // CORVENIX_FINGERPRINT_SHA256_HEX_H_
