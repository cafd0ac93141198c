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

void neighbourMask(std::uint32_t start, std::uint32_t selector, unsigned char mask[kBlockBytes]) {
  for (std::uint32_t i = 0; i < kBlockBytes; ++i)
    mask[i] = takesNeighbour(selector, start + i) ? 0xFF : 0;
}

void descrambleReference(unsigned char* payload, std::uint32_t n, std::uint32_t selector,
                         std::uint32_t passes) {
  for (std::uint32_t divisor = passes; divisor >= 1; --divisor)
    descramblePass(payload, n, selector, passBytes(selector, divisor));
}

namespace {

// 32 bytes as four words. Byte patterns become words through memcpy, so
// the byte order of the machine does not matter.
struct WordBlock {
  std::uint64_t word[kBlockBytes / sizeof(std::uint64_t)];
};

WordBlock loadBlock(const unsigned char* at) {
  WordBlock block;
  std::memcpy(block.word, at, kBlockBytes);
  return block;
}

// The pattern repeats every 2 bytes, so all four words are the same.
WordBlock repeatPair(const unsigned char pair[2]) {
  unsigned char bytes[sizeof(std::uint64_t)];
  for (std::uint32_t i = 0; i < sizeof bytes; ++i) bytes[i] = pair[i % 2];
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return WordBlock{{word, word, word, word}};
}

WordBlock maskFor(std::uint32_t start, std::uint32_t selector) {
  unsigned char bytes[kBlockBytes];
  neighbourMask(start, selector, bytes);
  return loadBlock(bytes);
}

// The new values of the 32 positions at `at`, from old values only.
[[gnu::always_inline]] inline WordBlock passBlock(const unsigned char* at, const WordBlock& pattern,
                                                  const WordBlock& mask) {
  const WordBlock current = loadBlock(at);
  const WordBlock below = loadBlock(at - 1);
  // Written out word by word: the words then stay in registers.
  const auto mix = [&](std::uint32_t w) {
    return current.word[w] ^ pattern.word[w] ^ (below.word[w] & mask.word[w]);
  };
  return WordBlock{{mix(0), mix(1), mix(2), mix(3)}};
}

}  // namespace

void descrambleWords(unsigned char* payload, std::uint32_t n, std::uint32_t selector,
                     std::uint32_t passes) {
  if (n <= kBlockBytes) return descrambleReference(payload, n, selector, passes);
  const std::uint32_t lowest = lowestBlockStart(n);
  const WordBlock mask = maskFor(n, selector);
  const WordBlock lowMask = maskFor(1, selector);

  for (std::uint32_t divisor = passes; divisor >= 1; --divisor) {
    const PassBytes bytes = passBytes(selector, divisor);
    unsigned char pair[2];
    patternPair(n, bytes, pair);
    const WordBlock pattern = repeatPair(pair);
    patternPair(1, bytes, pair);
    const WordBlock lowPattern = repeatPair(pair);

    for (std::uint32_t start = n - kBlockBytes; start > lowest; start -= kBlockBytes) {
      const WordBlock result = passBlock(payload + start, pattern, mask);
      std::memcpy(payload + start, result.word, kBlockBytes);
    }
    const WordBlock low = passBlock(payload + 1, lowPattern, lowMask);
    const WordBlock result = passBlock(payload + lowest, pattern, mask);
    std::memcpy(payload + lowest, result.word, kBlockBytes);
    std::memcpy(payload + 1, low.word, kBlockBytes);
    payload[0] ^= bytes.even;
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
