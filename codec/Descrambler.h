// The pieces of the payload descrambler, for MessageBuffer::descramble and
// for the tests and the service side that scrambles.
//
// The service scrambles a reply payload of n bytes with R passes. All of
// them use one selector word F, made from the tag bytes, the key and n;
// each pass has its own even and odd byte, made from F and the pass
// divisor. The kernels undo the R passes in place on memory the caller
// owns; both give the same bytes, and differ only in speed.
#ifndef CORVENIX_CODEC_DESCRAMBLER_H_
#define CORVENIX_CODEC_DESCRAMBLER_H_

#include <cstdint>

// F = 8 * (((tag1 * tag0) XOR key) / (n + 6)): a multiple of 8 below 2^17.
std::uint32_t selectorWord(unsigned char tag0, unsigned char tag1, unsigned char key,
                           std::uint32_t payloadLength);

// R = the key's low seven bits plus one: 1 to 128 passes.
std::uint32_t passCount(unsigned char key);

// The bytes a pass XORs into even and odd positions.
struct PassBytes {
  unsigned char even;  // E = (2 * b) mod 256
  unsigned char odd;   // O = (b / 2) mod 256
};

// E and O for the pass with divisor `divisor` (R down to 1), through
// q = F / divisor and b = q, or q / 256 when q's low byte is 0.
// REQUIRES: divisor >= 1.
PassBytes passBytes(std::uint32_t selector, std::uint32_t divisor);

// Whether position `j` (1 to n - 1) takes in its lower neighbour: it does
// when bit ((j + 1) mod 32) of F is 0.
inline bool takesNeighbour(std::uint32_t selector, std::uint32_t j) {
  return ((selector >> ((j + 1) & 31)) & 1) == 0;
}

// The two kernels undo `passes` passes (divisors passes down to 1) over the
// n bytes at `payload`, in place, and give the same bytes.

// The plain loop, position by position, as the passes are defined.
void descrambleReference(unsigned char* payload, std::uint32_t n, std::uint32_t selector,
                         std::uint32_t passes);

// 32 positions at a time in four 64-bit words; the one MessageBuffer uses.
void descrambleWords(unsigned char* payload, std::uint32_t n, std::uint32_t selector,
                     std::uint32_t passes);

#endif  // CORVENIX_CODEC_DESCRAMBLER_H_
