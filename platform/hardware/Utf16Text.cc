#include "platform/hardware/Utf16Text.h"

#include "platform/Utf8.h"

namespace {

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
    const utf8::Character decoded = utf8::decodeFirst(bytes);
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
