// A test seam in sha256Hex: a filter that sees the result of each OpenSSL
// digest step and returns the result sha256Hex acts on, so that a test can
// make any one step fail. The program installs none.
#ifndef CORVENIX_FINGERPRINT_SHA256_SEAM_H_
#define CORVENIX_FINGERPRINT_SHA256_SEAM_H_

enum class Sha256Step { kInit, kUpdate, kFinal };

// Gets the step and OpenSSL's result (1 success, 0 failure).
using Sha256StepFilter = int (*)(Sha256Step step, int result);

// Installs `filter` (nullptr removes it) and returns the previous one.
Sha256StepFilter setSha256StepFilter(Sha256StepFilter filter);

#endif  // CORVENIX_FINGERPRINT_SHA256_SEAM_H_
