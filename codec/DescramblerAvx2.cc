// The descrambler kernel for CPUs with AVX2: one block of 32 positions is
// one register. Only this function is compiled for AVX2, so the rest of
// the program still runs on any x86-64; callers check avx2Available().
#include "codec/DescramblerBlocks.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

__attribute__((target("avx2"))) void descrambleAvx2(unsigned char* payload, std::uint32_t n,
                                                    std::uint32_t selector, std::uint32_t passes) {
  if (n == 0) return;
  const std::uint32_t lowest = lowestBlockedPosition(n);
  unsigned char maskBytes[kBlockBytes];
  neighbourMask(n, selector, maskBytes);
  const __m256i mask = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(maskBytes));

  for (std::uint32_t divisor = passes; divisor >= 1; --divisor) {
    const PassBytes bytes = passBytes(selector, divisor);
    unsigned char patternBytes[kBlockBytes];
    passPattern(n, bytes, patternBytes);
    const __m256i pattern = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(patternBytes));

    for (std::uint32_t start = n; start > lowest;) {
      start -= kBlockBytes;
      auto* at = reinterpret_cast<__m256i*>(payload + start);
      const __m256i current = _mm256_loadu_si256(at);
      const __m256i below =
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(payload + start - 1));
      _mm256_storeu_si256(
          at, _mm256_xor_si256(_mm256_xor_si256(current, pattern), _mm256_and_si256(below, mask)));
    }
    descramblePass(payload, lowest, selector, bytes);
  }
}

#else

// Never chosen here (avx2Available() is false); kept so the kernel list is
// the same on every build.
void descrambleAvx2(unsigned char* payload, std::uint32_t n, std::uint32_t selector,
                    std::uint32_t passes) {
  descrambleWords(payload, n, selector, passes);
}

#endif
