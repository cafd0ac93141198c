/*
 * Decodes one character by sorting the lead byte into a length and the bits it carries, narrowing
 * the range allowed for the second byte, then shifting in six bits from each continuation byte.
 * appendUtf8 goes the other way, choosing the length from the size of the value.
 */
#include "text/Utf8.h"

namespace text {

namespace {

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

// The bounds of the second byte rule out overlong forms, surrogates and
// values beyond U+10FFFF.
Utf8Character firstUtf8Character(std::string_view bytes) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  // The full continuation range; lead bytes E0, ED, F0 and F4 narrow it below.
  unsigned char low = 0x80, high = 0xBF;
  char32_t value = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    // With E0, a second byte below A0 would encode a value below U+0800, an overlong form.
    if (lead == 0xE0) low = 0xA0;
    // With ED, a second byte above 9F would encode a surrogate, D800 to DFFF.
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    // With F0, a second byte below 90 would be an overlong form of a value below U+10000.
    if (lead == 0xF0) low = 0x90;
    // With F4, a second byte above 8F would give a value beyond U+10FFFF.
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {0, 0};
  }
  // Checking the length first keeps the reads of bytes[1] and beyond inside the view.
  if (bytes.size() < length) return {0, 0};
  const auto second = static_cast<unsigned char>(bytes[1]);
  if (second < low || second > high) return {0, 0};
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(bytes[i]);
    if (!isContinuation(next)) return {0, 0};
    // For C3 A9, value starts as 0xC3 & 0x1F = 3, then becomes (3 << 6) | 0x29 = 0xE9.
    value = (value << 6) | (next & 0x3F);
  }
  return {value, length};
}

void appendUtf8(std::string& bytes, char32_t c) {
  // The thresholds pick the shortest form; the precondition on surrogates and range is not checked
  // here.
  if (c < 0x80) {
    bytes += static_cast<char>(c);
  } else if (c < 0x800) {
    bytes += static_cast<char>(0xC0 | (c >> 6));
    bytes += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    bytes += static_cast<char>(0xE0 | (c >> 12));
    bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    bytes += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    bytes += static_cast<char>(0xF0 | (c >> 18));
    bytes += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    bytes += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace text
