// UTF-8 to UTF-16, where every byte that is not part of a well-formed
// character is kept as the unit of the same value, and UTF-16 to UTF-8,
// where a surrogate without its other half becomes U+FFFD.
#include <gtest/gtest.h>

#include <string>

#include "text/Utf16.h"

namespace {

// One decoding case: a name printed on failure, the input bytes and the units expected from them.
struct Case {
  const char* what;
  std::string bytes;
  std::u16string units;
};

TEST(Utf16TextTest, DecodesUtf8AndKeepsEveryOtherByte) {
  // Four bytes F0 9F 98 80 decode to U+1F600, which is split as 0x1F600 - 0x10000 = 0xF600, high
  // 0xD800 + (0xF600 >> 10) = 0xD83D and low 0xDC00 + (0xF600 & 0x3FF) = 0xDE00. In the malformed
  // cases each byte of the broken sequence becomes its own unit. In "good after bad" only FF is
  // kept as U+00FF, and decoding resumes at C3 A9, giving U+00E9.
  const Case cases[] = {
      {"ASCII", "Dell Inc.", u"Dell Inc."},
      {"empty", "", u""},
      {"a zero byte", std::string("A\0B", 3), std::u16string(u"A\0B", 3)},
      {"two-byte sequence", "Caf\xC3\xA9", u"Caf\u00E9"},
      {"three-byte sequence", "\xE4\xB8\xAD", u"\u4E2D"},
      {"four-byte sequence", "\xF0\x9F\x98\x80", u"\U0001F600"},
      {"highest code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
      {"Latin-1 byte", "Vendor\xE9", u"Vendor\u00E9"},
      {"stray continuation",
       "\x80"
       "A",
       u"\u0080A"},
      {"truncated at the end", "A\xE4\xB8", u"A\u00E4\u00B8"},
      {"truncated by ASCII",
       "\xC3"
       "A",
       u"\u00C3A"},
      {"overlong two-byte", "\xC0\xAF", u"\u00C0\u00AF"},
      {"overlong three-byte", "\xE0\x80\xAF", u"\u00E0\u0080\u00AF"},
      {"encoded surrogate", "\xED\xA0\x80", u"\u00ED\u00A0\u0080"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\u00F4\u0090\u0080\u0080"},
      {"never a lead byte", "\xF5\xFF", u"\u00F5\u00FF"},
      {"good after bad", "\xFF\xC3\xA9", u"\u00FF\u00E9"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text::utf16FromUtf8Lossless<char16_t>(c.bytes), c.units) << c.what;
  }
}

// One encoding case: zero-terminated units, the UTF-8 expected and the number of characters it
// holds.
struct WideCase {
  const char* what;
  std::u16string units;
  std::string bytes;
  std::size_t codePoints;
};

TEST(Utf16TextTest, EncodesWideTextAsUtf8AndCountsItsCharacters) {
  // A lone surrogate becomes U+FFFD (EF BF BD) and counts as one character, while a pair counts as
  // one as well. In the last case D800 is followed by D83D, which is no low half, so it gives
  // U+FFFD; D83D DE00 then pair up as U+1F600, for 2 characters.
  const WideCase cases[] = {
      {"empty", u"", "", 0},
      {"ASCII", u"Console Error", "Console Error", 13},
      {"last one-byte form", u"\u007F", "\x7F", 1},
      {"first two-byte form", u"\u0080", "\xC2\x80", 1},
      {"last two-byte form", u"\u07FF", "\xDF\xBF", 1},
      {"first three-byte form", u"\u0800", "\xE0\xA0\x80", 1},
      {"last unit below the surrogates", u"\uD7FF", "\xED\x9F\xBF", 1},
      {"first unit above the surrogates", u"\uE000", "\xEE\x80\x80", 1},
      {"last three-byte form", u"\uFFFF", "\xEF\xBF\xBF", 1},
      {"first surrogate pair", u"\U00010000", "\xF0\x90\x80\x80", 1},
      {"last surrogate pair", u"\U0010FFFF", "\xF4\x8F\xBF\xBF", 1},
      {"high surrogate at the end", std::u16string(u"a") + char16_t{0xD800}, "a\xEF\xBF\xBD", 2},
      {"high surrogate before a letter", std::u16string{char16_t{0xDBFF}, u'b'},
       "\xEF\xBF\xBD"
       "b",
       2},
      {"low surrogate alone", std::u16string{char16_t{0xDC00}}, "\xEF\xBF\xBD", 1},
      {"two low surrogates", std::u16string{char16_t{0xDC00}, char16_t{0xDFFF}},
       "\xEF\xBF\xBD\xEF\xBF\xBD", 2},
      {"pair in the wrong order", std::u16string{char16_t{0xDC00}, char16_t{0xD800}},
       "\xEF\xBF\xBD\xEF\xBF\xBD", 2},
      {"two high surrogates, then a pair",
       std::u16string{char16_t{0xD800}, char16_t{0xD83D}, char16_t{0xDE00}},
       "\xEF\xBF\xBD\xF0\x9F\x98\x80", 2},
  };
  for (const WideCase& c : cases) {
    // c_str supplies the terminating zero the converter stops at, so no case can hold a zero unit
    // inside its text.
    const text::Utf8Text utf8 = text::utf8FromUtf16(c.units.c_str());
    EXPECT_EQ(utf8.bytes, c.bytes) << c.what;
    EXPECT_EQ(utf8.codePoints, c.codePoints) << c.what;
  }
  // A typed null lets the template deduce char16_t; null is read as an empty text.
  const char16_t* none = nullptr;
  EXPECT_EQ(text::utf8FromUtf16(none).bytes, "");
}

// Every well-formed character survives the way to UTF-16 and back.
TEST(Utf16TextTest, WellFormedUtf8ComesBackUnchanged) {
  // Only well-formed input round-trips: a lone E9 byte would come back as U+00E9, encoded C3 A9
  // and not E9.
  const std::string bytes = "Caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF";
  const std::u16string units = text::utf16FromUtf8Lossless<char16_t>(bytes);
  EXPECT_EQ(text::utf8FromUtf16(units.c_str()).bytes, bytes);
}

}  // namespace
