// The narrowing of wide text to the low byte of each unit and the widening
// of bytes to the unit of the same value: every unit counts, zero units
// included, and no byte is taken as signed.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "text/LowBytes.h"

namespace {

TEST(LowBytesTest, KeepsTheLowByteOfEveryUnit) {
  const char16_t units[] = {u'A', u'B', 0x4E2D, 0x0000, 0x00FF, 0x0100, 0xFF80};
  EXPECT_EQ(text::lowBytes(units, 7), std::string("AB\x2D\0\xFF\0\x80", 7));
  EXPECT_EQ(text::lowBytes(units, 0), "");
}

TEST(LowBytesTest, WidensEachByteToTheUnitOfTheSameValue) {
  const std::string bytes("W\0\x7F\x80\xFF", 5);
  char16_t units[6] = {0, 0, 0, 0, 0, u'!'};
  text::widenBytes(bytes, units);
  const char16_t expected[6] = {u'W', 0x0000, 0x007F, 0x0080, 0x00FF, u'!'};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(units[i], expected[i]) << "unit " << i;
  EXPECT_EQ(text::lowBytes(units, 5), bytes);
}

// Any 16-bit unit type serves, as WCHAR is wchar_t on Windows.
TEST(LowBytesTest, TakesAnySixteenBitUnit) {
  std::uint16_t units[3];
  text::widenBytes("Q\xE9!", units);
  EXPECT_EQ(units[1], 0x00E9);
  EXPECT_EQ(text::lowBytes(units, 3), "Q\xE9!");
}

}  // namespace
