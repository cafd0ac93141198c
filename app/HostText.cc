#include "app/HostText.h"

std::string printableHost(const std::string& host) {
  static const char kHexDigits[] = "0123456789ABCDEF";
  std::string shown;
  shown.reserve(host.size());
  for (char c : host) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      shown += "\\x";
      shown += kHexDigits[byte >> 4];
      shown += kHexDigits[byte & 0x0F];
    } else {
      shown += c;
    }
  }
  return shown;
}
