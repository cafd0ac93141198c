// Well-formed UTF-8, as Unicode defines it, one character at a time: the
// shortest form only, no encoded surrogates, nothing above U+10FFFF, and
// every byte of a character present. Shared by the hardware source, which
// turns identifier files into UTF-16, and the host display, which must tell
// a character from the stray bytes around it. Header-only and free of any
// system call, so that a user of it takes no platform library in.
#ifndef CORVENIX_PLATFORM_UTF8_H_
#define CORVENIX_PLATFORM_UTF8_H_

#include <cstddef>
#include <string_view>

namespace utf8 {

struct Character {
  char32_t codePoint;
  std::size_t length;  // bytes taken; 0 when `bytes` does not start a character
};

inline bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The well-formed character at the start of `bytes`, or length 0 when none
// starts there. The bounds of the second byte rule out overlong forms,
// surrogates and values beyond U+10FFFF.
// REQUIRES: `bytes` is not empty.
inline Character decodeFirst(std::string_view bytes) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;
  char32_t value = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {0, 0};
  }
  if (bytes.size() < length) return {0, 0};
  const auto second = static_cast<unsigned char>(bytes[1]);
  if (second < low || second > high) return {0, 0};
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(bytes[i]);
    if (!isContinuation(next)) return {0, 0};
    value = (value << 6) | (next & 0x3F);
  }
  return {value, length};
}

}  // namespace utf8

#endif  // CORVENIX_PLATFORM_UTF8_H_
