// Fails a chosen step of OpenSSL's three-step digest while installed, and
// counts the steps, for the tests of sha256Hex and of collect.
//
// The fingerprint tests link with the three digest functions wrapped
// (--wrap=SHA256_Init and so on, see tests/fingerprint/CMakeLists.txt): the
// program's own code calls them as ever and reaches Sha256Faults.cc, which
// calls OpenSSL and then applies the installed faults. Nothing of this is in
// the program.
#ifndef CORVENIX_TESTS_FINGERPRINT_SHA256_FAULTS_H_
#define CORVENIX_TESTS_FINGERPRINT_SHA256_FAULTS_H_

#include <optional>

enum class Sha256Step { kInit, kUpdate, kFinal };

class Sha256Faults {
 public:
  // Fails `failing` (no step when nullopt) until destroyed, and counts the
  // steps from zero. The previous instance, if any, is put back after.
  explicit Sha256Faults(std::optional<Sha256Step> failing = std::nullopt);
  ~Sha256Faults();
  Sha256Faults(const Sha256Faults&) = delete;
  Sha256Faults& operator=(const Sha256Faults&) = delete;

  // Steps made while this instance was installed.
  int steps() const { return steps_; }

  // What the wrapped step `step`, whose OpenSSL result was `result`, returns.
  static int apply(Sha256Step step, int result);

 private:
  std::optional<Sha256Step> failing_;
  int steps_ = 0;
  Sha256Faults* previous_;
};

#endif  // CORVENIX_TESTS_FINGERPRINT_SHA256_FAULTS_H_
