// The UTF-8 decoder on the edges of every form: the first and last code
// point of each length, the overlong forms just below them, the surrogates,
// the end of Unicode, and sequences cut short or broken by a byte that is
// no continuation. The encoder on the same edges.
#include <gtest/gtest.h>

#include <string>

#include "text/Utf8.h"

namespace {

// One decoding case: name, input, expected code point and expected length (0 meaning no character
// starts there).
struct DecodeCase {
  const char* what;
  std::string bytes;
  char32_t codePoint;  // looked at only when length is not 0
  std::size_t length;
};

TEST(Utf8Test, DecodesTheFirstCharacterOrNone) {
  // The cases sit on each side of the second-byte bounds. C0 and C1 are not lead bytes at all.
  // After E0 the second byte must be at least A0, so E0 9F BF is refused. After ED it must be at
  // most 9F, so ED A0 80 is refused. After F4 it must be at most 8F, so F4 90 80 80 is refused.
  const DecodeCase cases[] = {
      {"zero byte", std::string(1, '\0'), 0x0, 1},
      {"ASCII, the rest not taken", "AB", 0x41, 1},
      {"last one-byte form", "\x7F", 0x7F, 1},
      {"stray continuation", "\x80", 0, 0},
      {"last continuation value", "\xBF", 0, 0},
      {"overlong NUL", std::string("\xC0\x80", 2), 0, 0},
      {"overlong U+007F", "\xC1\xBF", 0, 0},
      {"first two-byte form", "\xC2\x80", 0x80, 2},
      {"two-byte, the rest not taken",
       "\xC3\xA7"
       "A",
       0xE7, 2},
      {"last two-byte form", "\xDF\xBF", 0x7FF, 2},
      {"two-byte cut short", "\xC2", 0, 0},
      {"two-byte broken by ASCII",
       "\xC2"
       "A",
       0, 0},
      {"two-byte broken by a lead byte", "\xC2\xC2", 0, 0},
      {"overlong U+07FF", "\xE0\x9F\xBF", 0, 0},
      {"first three-byte form", "\xE0\xA0\x80", 0x800, 3},
      {"last unit below the surrogates", "\xED\x9F\xBF", 0xD7FF, 3},
      {"first surrogate", "\xED\xA0\x80", 0, 0},
      {"last surrogate", "\xED\xBF\xBF", 0, 0},
      {"first unit above the surrogates", "\xEE\x80\x80", 0xE000, 3},
      {"last three-byte form", "\xEF\xBF\xBF", 0xFFFF, 3},
      {"three-byte cut after two", "\xE4\xB8", 0, 0},
      {"three-byte broken at its third byte",
       "\xE4\xB8"
       "A",
       0, 0},
      {"overlong U+FFFF", "\xF0\x8F\xBF\xBF", 0, 0},
      {"first four-byte form", "\xF0\x90\x80\x80", 0x10000, 4},
      {"last code point", "\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
      {"first value beyond Unicode", "\xF4\x90\x80\x80", 0, 0},
      {"lead byte beyond Unicode", "\xF5\x80\x80\x80", 0, 0},
      {"four-byte cut after three", "\xF0\x9F\x98", 0, 0},
      {"four-byte broken at its last byte",
       "\xF0\x9F\x98"
       "A",
       0, 0},
      {"never a lead byte", "\xFF", 0, 0},
  };
  for (const DecodeCase& c : cases) {
    // Every case has at least one byte, as firstUtf8Character requires.
    const text::Utf8Character got = text::firstUtf8Character(c.bytes);
    EXPECT_EQ(got.length, c.length) << c.what;
    // When decoding fails the code point carries no meaning, so it is checked only after a
    // success.
    if (c.length != 0) {
      EXPECT_EQ(got.codePoint, c.codePoint) << c.what;
    }
  }
}

// A code point and its shortest UTF-8 form.
struct EncodeCase {
  char32_t codePoint;
  std::string bytes;
};

TEST(Utf8Test, EncodesEachFormInItsShortestLengthAndDecodesItBack) {
  // Each entry is the first or last code point of a length. For example, 0x800 gives 0xE0 | (0x800
  // >> 12) = E0, then 0x80 | ((0x800 >> 6) & 0x3F) = A0, then 0x80, which is E0 A0 80.
  const EncodeCase cases[] = {
      {0x0, std::string(1, '\0')},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xD7FF, "\xED\x9F\xBF"},
      {0xE000, "\xEE\x80\x80"},
      {0xFFFD, "\xEF\xBF\xBD"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const EncodeCase& c : cases) {
    // The leading "x" shows that appendUtf8 appends rather than overwriting the string.
    std::string bytes = "x";
    text::appendUtf8(bytes, c.codePoint);
    // std::hex prints the failing code point in hexadecimal.
    EXPECT_EQ(bytes, "x" + c.bytes) << std::hex << static_cast<unsigned>(c.codePoint);
    // Decoding the encoding must take all of its bytes and give the same code point, so encoder
    // and decoder agree on every edge.
    const text::Utf8Character back = text::firstUtf8Character(c.bytes);
    EXPECT_EQ(back.length, c.bytes.size()) << std::hex << static_cast<unsigned>(c.codePoint);
    EXPECT_EQ(back.codePoint, c.codePoint) << std::hex << static_cast<unsigned>(c.codePoint);
  }
}

}  // namespace
