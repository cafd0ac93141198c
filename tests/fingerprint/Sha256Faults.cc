/*
 * Keeps the installed Sha256Faults as a stack through one file-level pointer: each instance saves
 * the one it replaced and restores it when destroyed. Each wrapped OpenSSL step runs the real
 * function first, then passes its result through apply. apply counts the step on the innermost
 * instance and returns 0 when the step is that instance's failing one.
 */
#include "tests/fingerprint/Sha256Faults.h"

#include <openssl/sha.h>

namespace {
Sha256Faults* g_installed = nullptr;
}  // namespace

Sha256Faults::Sha256Faults(std::optional<Sha256Step> failing)
    : failing_(failing), previous_(g_installed) {
  g_installed = this;
}

Sha256Faults::~Sha256Faults() { g_installed = previous_; }

int Sha256Faults::apply(Sha256Step step, int result) {
  if (g_installed == nullptr) return result;
  ++g_installed->steps_;
  // The real step has already run, so a failed step still changed the context; only the return
  // value is replaced by 0.
  return g_installed->failing_ == step ? 0 : result;
}

// The link maps each call of the program to __wrap_<name>, and
// __real_<name> to OpenSSL's own function.
extern "C" {
int __real_SHA256_Init(SHA256_CTX* context);
int __real_SHA256_Update(SHA256_CTX* context, const void* data, size_t length);
int __real_SHA256_Final(unsigned char* digest, SHA256_CTX* context);

int __wrap_SHA256_Init(SHA256_CTX* context) {
  return Sha256Faults::apply(Sha256Step::kInit, __real_SHA256_Init(context));
}

int __wrap_SHA256_Update(SHA256_CTX* context, const void* data, size_t length) {
  return Sha256Faults::apply(Sha256Step::kUpdate, __real_SHA256_Update(context, data, length));
}

int __wrap_SHA256_Final(unsigned char* digest, SHA256_CTX* context) {
  return Sha256Faults::apply(Sha256Step::kFinal, __real_SHA256_Final(digest, context));
}
}
