#include "platform/hardware/Utf16Text.h"

#include <cstdint>

namespace {

struct Decoded {
  char32_t codePoint;
  std::size_t length;  // bytes taken; 0 when `bytes` does not start a sequence
};

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The well-formed sequence at the start of `bytes`, with the bounds of its
// second byte that rule out overlong forms, surrogates and values beyond
// U+10FFFF.
Decoded decodeOne(std::string_view bytes) {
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

void appendCodePoint(std::u16string& text, char32_t codePoint) {
  if (codePoint < 0x10000) {
    text.push_back(static_cast<char16_t>(codePoint));
    return;
  }
  const char32_t offset = codePoint - 0x10000;
  text.push_back(static_cast<char16_t>(0xD800 + (offset >> 10)));
  text.push_back(static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
}

}  // namespace

std::u16string utf16FromUtf8Lossless(std::string_view bytes) {
  std::u16string text;
  text.reserve(bytes.size());
  while (!bytes.empty()) {
    const Decoded decoded = decodeOne(bytes);
    if (decoded.length == 0) {
      text.push_back(static_cast<unsigned char>(bytes[0]));
      bytes.remove_prefix(1);
    } else {
      appendCodePoint(text, decoded.codePoint);
      bytes.remove_prefix(decoded.length);
    }
  }
  return text;
}
