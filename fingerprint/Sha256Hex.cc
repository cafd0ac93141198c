// The fingerprint digest over OpenSSL's SHA256_Init, SHA256_Update and
// SHA256_Final. OpenSSL 3 deprecates these three in favour of the EVP
// interface; the warning is silenced for this file only.
#include "fingerprint/Sha256Hex.h"

#include <openssl/sha.h>

#include <cstdio>
#include <cstring>
#include <string>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace {

constexpr std::size_t kHexDigits = 2 * SHA256_DIGEST_LENGTH;

}  // namespace

std::string sha256Hex(std::string text) {
  SHA256_CTX context;
  if (SHA256_Init(&context) == 0) return "ERRO -1";
  // The digest covers the bytes before the first NUL, not the stored length.
  const char* bytes = text.c_str();
  if (SHA256_Update(&context, bytes, std::strlen(bytes)) == 0) return "ERRO -2";
  unsigned char digest[SHA256_DIGEST_LENGTH];
  if (SHA256_Final(digest, &context) == 0) return "ERRO -3";

  char hex[kHexDigits + 1] = {};
  for (std::size_t i = 0; i < SHA256_DIGEST_LENGTH; ++i) {
    std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  }
  return std::string(hex, kHexDigits);
}

#pragma GCC diagnostic pop
