#include <string>

#include "app/HostText.h"
#include "gtest/gtest.h"

namespace {

TEST(PrintableHostTest, EscapesControlBytesOnly) {
  const struct {
    std::string host;
    std::string shown;
  } cases[] = {
      {"srv1.quelt.test", "srv1.quelt.test"},
      {"127.0.0.1", "127.0.0.1"},
      {"", ""},
      {std::string("a\0b", 3), "a\\x00b"},
      {"\x1b[2J\x1b]0;title\x07", "\\x1B[2J\\x1B]0;title\\x07"},
      {"line\nforged\r", "line\\x0Aforged\\x0D"},
      {"\x1f\x20\x7e\x7f", "\\x1F ~\\x7F"},
      {"caf\xc3\xa9\xa0\xff", "caf\xc3\xa9\xa0\xff"},  // bytes from 0xA0 stand as they are
      {"100%s\\x41", "100%s\\x41"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(printableHost(c.host), c.shown) << testing::PrintToString(c.host);
  }
}

// The 8-bit controls U+0080-U+009F, as UTF-8 and as raw bytes 0x80-0x9F,
// against well-formed characters that merely contain such a byte.
TEST(PrintableHostTest, EscapesEightBitControlsButNotCharactersHoldingTheirBytes) {
  const struct {
    const char* why;
    std::string host;
    std::string shown;
  } cases[] = {
      {"CSI as UTF-8", "a\xc2\x9b[2J", "a\\xC2\\x9B[2J"},
      {"NEL as UTF-8", "\xc2\x85x", "\\xC2\\x85x"},
      {"first and last C1", "\xc2\x80\xc2\x9f", "\\xC2\\x80\\xC2\\x9F"},
      {"U+00A0, the first after them", "\xc2\xa0", "\xc2\xa0"},
      {"raw CSI", "a\x9b[2J", "a\\x9B[2J"},
      {"raw 0x80 and 0x9F, 0xA0 kept", "\x80\x9f\xa0", "\\x80\\x9F\xa0"},
      {"A with grave, e acute", "\xc3\x80\xc3\xa9", "\xc3\x80\xc3\xa9"},
      {"three-byte characters", "\xe2\x82\xac\xe2\x80\x9b", "\xe2\x82\xac\xe2\x80\x9b"},
      {"four-byte character", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      {"cut off at the end", "x\xe2\x82", "x\xe2\\x82"},
      {"cut off before ASCII", "\xf0\x9f\x98.", "\xf0\\x9F\\x98."},
      {"cut off before a character", "\xe2\x82\xc3\x80", "\xe2\\x82\xc3\x80"},
      {"lead alone at the end", "x\xc2", "x\xc2"},
      {"overlong two-byte", "\xc1\x9b", "\xc1\\x9B"},
      {"overlong three-byte", "\xe0\x82\x9b", "\xe0\\x82\\x9B"},
      {"surrogate", "\xed\xa0\x80", "\xed\xa0\\x80"},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\xf4\\x90\\x80\\x80"},
      {"no lead byte at all", "\xf8\x88\xff\x85", "\xf8\\x88\xff\\x85"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(printableHost(c.host), c.shown) << c.why;
  }
}

}  // namespace
