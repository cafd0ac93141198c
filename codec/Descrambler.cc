// The payload descrambler: its working values, the reference loop, the
// portable word-wide kernel and the choice among the kernels.
#include "codec/Descrambler.h"

#include <cstring>

#include "codec/DescramblerBlocks.h"
#include "codec/Message.h"

std::uint32_t selectorWord(unsigned char tag0, unsigned char tag1, unsigned char key,
                           std::uint32_t payloadLength) {
  const std::uint32_t mixed = (static_cast<std::uint32_t>(tag1) * tag0) ^ key;
  // n + 6 fits 32 bits for any payload a Message holds; 64 bits make that
  // no precondition.
  return static_cast<std::uint32_t>(8 * (mixed / (static_cast<std::uint64_t>(payloadLength) + 6)));
}

std::uint32_t passCount(unsigned char key) { return (key & 0x7Fu) + 1; }

PassBytes passBytes(std::uint32_t selector, std::uint32_t divisor) {
  const std::uint32_t q = selector / divisor;
  const std::uint32_t b = (q % 256 != 0) ? q : q / 256;
  return PassBytes{static_cast<unsigned char>(2 * b), static_cast<unsigned char>(b / 2)};
}

void descramblePass(unsigned char* payload, std::uint32_t count, std::uint32_t selector,
                    PassBytes bytes) {
  if (count == 0) return;
  // Walking down, each position reads its lower neighbour before it changes.
  for (std::uint32_t j = count - 1; j >= 1; --j) {
    unsigned char value = payload[j] ^ ((j % 2 == 0) ? bytes.even : bytes.odd);
    if (takesNeighbour(selector, j)) value ^= payload[j - 1];
    payload[j] = value;
  }
  payload[0] ^= bytes.even;
}

void neighbourMask(std::uint32_t n, std::uint32_t selector, unsigned char mask[kBlockBytes]) {
  // Block starts are n modulo 32, and so is every position's selector bit.
  for (std::uint32_t i = 0; i < kBlockBytes; ++i)
    mask[i] = takesNeighbour(selector, n + i) ? 0xFF : 0;
}

void passPattern(std::uint32_t n, PassBytes bytes, unsigned char pattern[kBlockBytes]) {
  for (std::uint32_t i = 0; i < kBlockBytes; ++i)
    pattern[i] = ((n + i) % 2 == 0) ? bytes.even : bytes.odd;
}

void descrambleReference(unsigned char* payload, std::uint32_t n, std::uint32_t selector,
                         std::uint32_t passes) {
  for (std::uint32_t divisor = passes; divisor >= 1; --divisor)
    descramblePass(payload, n, selector, passBytes(selector, divisor));
}

namespace {

constexpr std::uint32_t kWords = kBlockBytes / sizeof(std::uint64_t);

// Byte-array patterns become words through memcpy, so the byte order of
// the machine does not matter.
struct WordBlock {
  std::uint64_t word[kWords];
};

WordBlock loadBlock(const unsigned char* at) {
  WordBlock block;
  std::memcpy(block.word, at, kBlockBytes);
  return block;
}

}  // namespace

void descrambleWords(unsigned char* payload, std::uint32_t n, std::uint32_t selector,
                     std::uint32_t passes) {
  if (n == 0) return;
  const std::uint32_t lowest = lowestBlockedPosition(n);
  unsigned char maskBytes[kBlockBytes];
  neighbourMask(n, selector, maskBytes);
  const WordBlock mask = loadBlock(maskBytes);

  for (std::uint32_t divisor = passes; divisor >= 1; --divisor) {
    const PassBytes bytes = passBytes(selector, divisor);
    unsigned char patternBytes[kBlockBytes];
    passPattern(n, bytes, patternBytes);
    const WordBlock pattern = loadBlock(patternBytes);

    for (std::uint32_t start = n; start > lowest;) {
      start -= kBlockBytes;
      const WordBlock current = loadBlock(payload + start);
      const WordBlock below = loadBlock(payload + start - 1);
      WordBlock result;
      for (std::uint32_t w = 0; w < kWords; ++w)
        result.word[w] = current.word[w] ^ pattern.word[w] ^ (below.word[w] & mask.word[w]);
      std::memcpy(payload + start, result.word, kBlockBytes);
    }
    descramblePass(payload, lowest, selector, bytes);
  }
}

bool avx2Available() {
#if defined(__x86_64__) || defined(__i386__)
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

DescrambleKernel fastestDescrambleKernel() {
  return avx2Available() ? descrambleAvx2 : descrambleWords;
}

void MessageBuffer::descramble(unsigned char key) {
  if (payloadLength == 0) return;
  static const DescrambleKernel kernel = fastestDescrambleKernel();
  kernel(payload, payloadLength, selectorWord(datagramTag[0], datagramTag[1], key, payloadLength),
         passCount(key));
}
