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
      {"caf\xc3\xa9\x80\xff", "caf\xc3\xa9\x80\xff"},  // bytes above 0x7F stand as they are
      {"100%s\\x41", "100%s\\x41"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(printableHost(c.host), c.shown) << testing::PrintToString(c.host);
  }
}

}  // namespace
