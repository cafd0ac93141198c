// Between UTF-8 bytes and UTF-16 wide text, both ways. Each direction says
// what becomes of text that is not well formed, since neither may drop or
// stop at it: identifier files can hold any bytes, and the terminal must
// never receive malformed UTF-8.
#ifndef CORVENIX_TEXT_UTF16_H_
#define CORVENIX_TEXT_UTF16_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "text/Utf8.h"
#include "text/WideUnit.h"

namespace text {

// Decodes `bytes` as UTF-8 (characters beyond U+FFFF as surrogate pairs).
// A byte that does not belong to a well-formed sequence (a stray
// continuation, a truncated or overlong sequence, an encoded surrogate, a
// code point beyond U+10FFFF) becomes the unit of the same value, so that
// every byte shows in the text.
template <WideUnit Unit>
std::basic_string<Unit> utf16FromUtf8Lossless(std::string_view bytes) {
  std::basic_string<Unit> units;
  units.reserve(bytes.size());
  while (!bytes.empty()) {
    const Utf8Character decoded = firstUtf8Character(bytes);
    if (decoded.length == 0) {
      units.push_back(static_cast<Unit>(static_cast<unsigned char>(bytes[0])));
      bytes.remove_prefix(1);
      continue;
    }
    const char32_t c = decoded.codePoint;
    if (c < 0x10000) {
      units.push_back(static_cast<Unit>(c));
    } else {
      units.push_back(static_cast<Unit>(0xD800 + ((c - 0x10000) >> 10)));
      units.push_back(static_cast<Unit>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
    bytes.remove_prefix(decoded.length);
  }
  return units;
}

struct Utf8Text {
  std::string bytes;
  std::size_t codePoints = 0;  // characters, for laying the text out
};

// The UTF-8 form of the zero-terminated wide `text`; null counts as empty.
// A surrogate that is not half of a pair becomes U+FFFD.
template <WideUnit Unit>
Utf8Text utf8FromUtf16(const Unit* text) {
  Utf8Text utf8;
  if (text == nullptr) return utf8;
  while (*text != 0) {
    char32_t c = static_cast<char16_t>(*text++);
    if (c >= 0xD800 && c <= 0xDFFF) {
      const char32_t next = static_cast<char16_t>(*text);
      if (c <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00);
        ++text;
      } else {
        c = 0xFFFD;
      }
    }
    appendUtf8(utf8.bytes, c);
    ++utf8.codePoints;
  }
  return utf8;
}

}  // namespace text

#endif  // CORVENIX_TEXT_UTF16_H_
