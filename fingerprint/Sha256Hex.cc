// The fingerprint digest over OpenSSL's SHA256_Init, SHA256_Update and
// SHA256_Final. OpenSSL 3 deprecates these three in favour of the EVP
// interface; the warning is silenced for this file only.
#include <openssl/sha.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "fingerprint/FingerprintCollector.h"
#include "fingerprint/Sha256Seam.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace {

constexpr std::size_t kHexDigits = 2 * SHA256_DIGEST_LENGTH;

Sha256StepFilter g_filter = nullptr;

int filtered(Sha256Step step, int result) {
  return g_filter != nullptr ? g_filter(step, result) : result;
}

}  // namespace

Sha256StepFilter setSha256StepFilter(Sha256StepFilter filter) {
  Sha256StepFilter previous = g_filter;
  g_filter = filter;
  return previous;
}

std::string sha256Hex(std::string text) {
  SHA256_CTX context;
  if (filtered(Sha256Step::kInit, SHA256_Init(&context)) == 0) return "ERRO -1";
  // The digest covers the bytes before the first NUL, not the stored length.
  const char* bytes = text.c_str();
  if (filtered(Sha256Step::kUpdate, SHA256_Update(&context, bytes, std::strlen(bytes))) == 0) {
    return "ERRO -2";
  }
  unsigned char digest[SHA256_DIGEST_LENGTH];
  if (filtered(Sha256Step::kFinal, SHA256_Final(digest, &context)) == 0) return "ERRO -3";

  char hex[kHexDigits + 1] = {};
  for (std::size_t i = 0; i < SHA256_DIGEST_LENGTH; ++i) {
    std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  }
  return std::string(hex, kHexDigits);
}

#pragma GCC diagnostic pop
