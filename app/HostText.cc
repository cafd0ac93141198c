#include "app/HostText.h"

#include <cstddef>
#include <string_view>

#include "text/Utf8.h"

namespace {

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
    const text::Utf8Character character =
        text::firstUtf8Character(std::string_view(host).substr(at));
    if (character.length >= 2) {
      const bool control = character.codePoint >= 0x80 && character.codePoint <= 0x9F;
      for (std::size_t i = 0; i < character.length; ++i) {
        append(shown, static_cast<unsigned char>(host[at + i]), control);
      }
      at += character.length;
    } else {
      // An ASCII byte, or a byte that starts no character: it is judged
      // alone, and the next byte may start a character of its own.
      append(shown, lead, lead < 0x20 || lead == 0x7F || (lead >= 0x80 && lead <= 0x9F));
      ++at;
    }
  }
  return shown;
}
