// The service's scrambling: the descrambler's passes undone in the other
// order (divisors 1 up to R), each pass walking up from position 0 so that
// every position can use the lower neighbour it has just restored.
#include "codec/Descrambler.h"
#include "tests/support/codec/ReplyWriter.h"

namespace {

void scramblePass(Bytes& payload, std::uint32_t selector, PassBytes bytes) {
  payload[0] ^= bytes.even;
  for (std::uint32_t j = 1; j < payload.size(); ++j) {
    payload[j] ^= (j % 2 == 0) ? bytes.even : bytes.odd;
    if (takesNeighbour(selector, j)) payload[j] ^= payload[j - 1];
  }
}

}  // namespace

Bytes scramblePayload(Bytes payload, unsigned char key, unsigned char tag0, unsigned char tag1) {
  if (payload.empty()) return payload;
  const auto n = static_cast<std::uint32_t>(payload.size());
  const std::uint32_t selector = selectorWord(tag0, tag1, key, n);
  for (std::uint32_t divisor = 1; divisor <= passCount(key); ++divisor)
    scramblePass(payload, selector, passBytes(selector, divisor));
  return payload;
}
