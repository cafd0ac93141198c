// Decoding of identifier file bytes: UTF-8 where it is well formed, every
// other byte kept as the unit of the same value.
#include <gtest/gtest.h>

#include <string>

#include "platform/hardware/Utf16Text.h"

namespace {

// One table row: a label streamed on failure, the input bytes, and the UTF-16 units expected back.
// Rows holding a zero byte give explicit lengths so the string does not stop at it.
struct Case {
  const char* what;
  std::string bytes;
  std::u16string units;
};

TEST(Utf16TextTest, DecodesUtf8AndKeepsEveryOtherByte) {
  // Rows after the highest code point show the fallback: each byte of a cut, overlong, surrogate
  // or out-of-range sequence comes back as one unit of the same value, and decoding picks up again
  // at the next byte, as good after bad shows.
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
    // c.what names the failing row, since every row runs inside one test.
    EXPECT_EQ(utf16FromUtf8Lossless(c.bytes), c.units) << c.what;
  }
}

}  // namespace
