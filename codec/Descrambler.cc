// The payload descrambler: its working values, the reference loop and the
// portable word-wide kernel that MessageBuffer::descramble runs.
//
// Within one pass every position reads old values only, so the pass has no
// serial chain: walking down from the top in blocks of 32 positions, a
// block reads itself and the position below it, none of which a higher
// block has written. The selector bit of a position repeats every 32
// positions and its even/odd byte every 2, so one mask and one pattern
// serve every block of a payload.
//
// The positions below the lowest whole block (0 to 31 of them, position 0
// aside) are one more block, at position 1. It overlaps the lowest block
// and gives the same new values where they meet, so the two are computed
// from old values first and then both stored; position 0 changes last, on
// its own. Loading the low block late in the pass, well after the last
// stores near it, keeps the loads from waiting on those stores.
#include "codec/Descrambler.h"

#include <cstring>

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

namespace {

constexpr std::uint32_t kBlockBytes = 32;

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

// The whole blocks of an n-byte payload start at n - 32, n - 64, ... down
// to the returned position, which is 1 to 32: every block has the byte
// below it to read. REQUIRES: n > kBlockBytes.
std::uint32_t lowestBlockStart(std::uint32_t n) {
  return n - kBlockBytes * ((n - 1) / kBlockBytes);
}

// The bytes XORed into positions `start` and `start` + 1.
void patternPair(std::uint32_t start, PassBytes bytes, unsigned char pair[2]) {
  pair[start % 2] = bytes.even;
  pair[1 - start % 2] = bytes.odd;
}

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

// Byte i is 0xFF when position (start + i) takes in its neighbour, for a
// block whose start is `start` modulo 32.
WordBlock maskFor(std::uint32_t start, std::uint32_t selector) {
  unsigned char bytes[kBlockBytes];
  for (std::uint32_t i = 0; i < kBlockBytes; ++i)
    bytes[i] = takesNeighbour(selector, start + i) ? 0xFF : 0;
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

void descrambleReference(unsigned char* payload, std::uint32_t n, std::uint32_t selector,
                         std::uint32_t passes) {
  for (std::uint32_t divisor = passes; divisor >= 1; --divisor)
    descramblePass(payload, n, selector, passBytes(selector, divisor));
}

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

void MessageBuffer::descramble(unsigned char key) {
  if (payloadLength == 0) return;
  descrambleWords(payload, payloadLength,
                  selectorWord(datagramTag[0], datagramTag[1], key, payloadLength), passCount(key));
}
