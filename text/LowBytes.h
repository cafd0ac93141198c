// Wide text and byte texts unit for byte: the narrowing that keeps the low
// 8 bits of every unit, the way the fingerprint takes WMI's values and the
// stand-in WMI reads the texts it is given, and the widening that turns each
// byte into the unit of the same value, the way the program's ASCII names
// and queries become wide text. Neither stops at a zero unit or byte.
#ifndef CORVENIX_TEXT_LOW_BYTES_H_
#define CORVENIX_TEXT_LOW_BYTES_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "text/WideUnit.h"

namespace text {

// `count` bytes, byte i being the low 8 bits of `units[i]`: a unit up to
// 255 gives the byte of the same value, a higher one its low byte
// (U+4E2D gives 0x2D), a zero unit a zero byte.
template <WideUnit Unit>
std::string lowBytes(const Unit* units, std::size_t count) {
  std::string bytes(count, '\0');
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>(units[i] & 0xFF);
  return bytes;
}

// Writes `bytes.size()` units into `units`, unit i being the value of byte
// i (0 to 255): for ASCII the ANSI widening.
// REQUIRES: `units` has room for `bytes.size()` units.
template <WideUnit Unit>
void widenBytes(std::string_view bytes, Unit* units) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    units[i] = static_cast<Unit>(static_cast<unsigned char>(bytes[i]));
  }
}

}  // namespace text

#endif  // CORVENIX_TEXT_LOW_BYTES_H_
