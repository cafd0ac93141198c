// What the block kernels of the descrambler share: the plain pass over the
// low positions that no whole block covers, and the per-block byte
// patterns. Private to codec/.
//
// Within one pass every position reads old values only, so the pass has no
// serial chain: walking down from the top in blocks of 32 positions, a
// block reads itself and the position below it, none of which a higher
// block has written. The selector bit of a position repeats every 32
// positions and its even/odd byte every 2, so one pattern serves every
// block of a payload.
#ifndef CORVENIX_CODEC_DESCRAMBLERBLOCKS_H_
#define CORVENIX_CODEC_DESCRAMBLERBLOCKS_H_

#include <cstdint>

#include "codec/Descrambler.h"

constexpr std::uint32_t kBlockBytes = 32;

// One pass over positions `count` - 1 down to 0, each from old values.
void descramblePass(unsigned char* payload, std::uint32_t count, std::uint32_t selector,
                    PassBytes bytes);

// The blocks of an n-byte payload start at n - 32, n - 64, ... down to the
// returned position (at least 1, since a block reads the byte below it);
// positions below it are left to descramblePass. REQUIRES: n >= 1.
inline std::uint32_t lowestBlockedPosition(std::uint32_t n) {
  return n - kBlockBytes * ((n - 1) / kBlockBytes);
}

// mask[i] is 0xFF when position (block start + i) takes in its neighbour.
void neighbourMask(std::uint32_t n, std::uint32_t selector, unsigned char mask[kBlockBytes]);

// pattern[i] is the byte XORed into position (block start + i).
void passPattern(std::uint32_t n, PassBytes bytes, unsigned char pattern[kBlockBytes]);

#endif  // CORVENIX_CODEC_DESCRAMBLERBLOCKS_H_
