// What the block kernels of the descrambler share. Private to codec/.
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
#ifndef CORVENIX_CODEC_DESCRAMBLERBLOCKS_H_
#define CORVENIX_CODEC_DESCRAMBLERBLOCKS_H_

#include <cstdint>

#include "codec/Descrambler.h"

constexpr std::uint32_t kBlockBytes = 32;

// The whole blocks of an n-byte payload start at n - 32, n - 64, ... down
// to the returned position, which is 1 to 32: every block has the byte
// below it to read. REQUIRES: n > kBlockBytes.
inline std::uint32_t lowestBlockStart(std::uint32_t n) {
  return n - kBlockBytes * ((n - 1) / kBlockBytes);
}

// mask[i] is 0xFF when position (start + i) takes in its neighbour, for a
// block whose start is `start` modulo 32.
void neighbourMask(std::uint32_t start, std::uint32_t selector, unsigned char mask[kBlockBytes]);

// The bytes XORed into positions `start` and `start` + 1.
inline void patternPair(std::uint32_t start, PassBytes bytes, unsigned char pair[2]) {
  pair[start % 2] = bytes.even;
  pair[1 - start % 2] = bytes.odd;
}

#endif  // CORVENIX_CODEC_DESCRAMBLERBLOCKS_H_
