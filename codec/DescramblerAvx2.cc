// The descrambler kernel for CPUs with AVX2: one block of 32 positions is
// one register. Only the functions here are compiled for AVX2, so the
// rest of the program still runs on any x86-64; callers check
// avx2Available().
#include "codec/DescramblerBlocks.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#define AVX2_CODE __attribute__((target("avx2")))

namespace {

AVX2_CODE __m256i load(const unsigned char* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

AVX2_CODE void store(unsigned char* at, __m256i value) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), value);
}

AVX2_CODE __m256i repeatPair(const unsigned char pair[2]) {
  return _mm256_set1_epi16(static_cast<short>(pair[0] | (pair[1] << 8)));  // x86 is little-endian
}

AVX2_CODE __m256i maskFor(std::uint32_t start, std::uint32_t selector) {
  unsigned char bytes[kBlockBytes];
  neighbourMask(start, selector, bytes);
  return load(bytes);
}

// The new values of the 32 positions at `at`, from old values only.
AVX2_CODE __m256i passBlock(const unsigned char* at, __m256i pattern, __m256i mask) {
  return _mm256_xor_si256(_mm256_xor_si256(load(at), pattern),
                          _mm256_and_si256(load(at - 1), mask));
}

}  // namespace

AVX2_CODE void descrambleAvx2(unsigned char* payload, std::uint32_t n, std::uint32_t selector,
                              std::uint32_t passes) {
  if (n <= kBlockBytes) return descrambleReference(payload, n, selector, passes);
  const std::uint32_t lowest = lowestBlockStart(n);
  const __m256i mask = maskFor(n, selector);
  const __m256i lowMask = maskFor(1, selector);

  for (std::uint32_t divisor = passes; divisor >= 1; --divisor) {
    const PassBytes bytes = passBytes(selector, divisor);
    unsigned char pair[2];
    patternPair(n, bytes, pair);
    const __m256i pattern = repeatPair(pair);
    patternPair(1, bytes, pair);
    const __m256i lowPattern = repeatPair(pair);

    for (std::uint32_t start = n - kBlockBytes; start > lowest; start -= kBlockBytes)
      store(payload + start, passBlock(payload + start, pattern, mask));
    const __m256i low = passBlock(payload + 1, lowPattern, lowMask);
    store(payload + lowest, passBlock(payload + lowest, pattern, mask));
    store(payload + 1, low);
    payload[0] ^= bytes.even;
  }
}

#else

// Never chosen here (avx2Available() is false); kept so that the kernel
// list is the same on every build.
void descrambleAvx2(unsigned char* payload, std::uint32_t n, std::uint32_t selector,
                    std::uint32_t passes) {
  descrambleWords(payload, n, selector, passes);
}

#endif
