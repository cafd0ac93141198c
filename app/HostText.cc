#include "app/HostText.h"

#include <cstddef>

namespace {

bool isContinuation(unsigned char byte) { return byte >= 0x80 && byte <= 0xBF; }

// The length of the well-formed UTF-8 character that starts at `at`, or 0
// when none does there. Well-formed as Unicode defines it: the shortest
// form only (no C0, C1, E0 80-9F, F0 80-8F leads), no surrogates (ED A0-BF),
// nothing above U+10FFFF (F4 90-BF, F5-FF), and every byte present.
std::size_t utf8CharacterLength(const std::string& text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  std::size_t length;
  unsigned char secondLow = 0x80;
  unsigned char secondHigh = 0xBF;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) secondLow = 0xA0;
    if (lead == 0xED) secondHigh = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) secondLow = 0x90;
    if (lead == 0xF4) secondHigh = 0x8F;
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  if (byte(1) < secondLow || byte(1) > secondHigh) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!isContinuation(byte(i))) return 0;
  }
  return length;
}

// Appends `byte`, as \xHH (upper-case hex) when `escaped`.
void append(std::string& shown, unsigned char byte, bool escaped) {
  static const char kHexDigits[] = "0123456789ABCDEF";
  if (!escaped) {
    shown += static_cast<char>(byte);
    return;
  }
  shown += "\\x";
  shown += kHexDigits[byte >> 4];
  shown += kHexDigits[byte & 0x0F];
}

}  // namespace

std::string printableHost(const std::string& host) {
  std::string shown;
  shown.reserve(host.size());
  std::size_t at = 0;
  while (at < host.size()) {
    const unsigned char lead = static_cast<unsigned char>(host[at]);
    const std::size_t length = utf8CharacterLength(host, at);
    if (length >= 2) {
      // C2 80 to C2 9F are the only forms of U+0080-U+009F.
      const bool control = lead == 0xC2 && static_cast<unsigned char>(host[at + 1]) <= 0x9F;
      for (std::size_t i = 0; i < length; ++i) {
        append(shown, static_cast<unsigned char>(host[at + i]), control);
      }
      at += length;
    } else {
      // An ASCII byte, or a byte that starts no character: it is judged
      // alone, and the next byte may start a character of its own.
      append(shown, lead, lead < 0x20 || lead == 0x7F || (lead >= 0x80 && lead <= 0x9F));
      ++at;
    }
  }
  return shown;
}
