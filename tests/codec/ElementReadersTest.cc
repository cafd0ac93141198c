// The element-size table, the numeric and string readers, the bounds of
// every element and the server list.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "codec/Message.h"
#include "tests/codec/CodecTesting.h"

namespace {

// Walks all 256 byte values: the map holds the only tags with a fixed size, and every byte absent
// from it must give 0, the string tags 'S' and 'z' among them.
TEST(ElementSizeTest, GivesTheTableForEveryByte) {
  const std::map<int, int> sized = {{'D', 10}, {'G', 8}, {'d', 8}, {'f', 8}, {'l', 8}, {'U', 4},
                                    {'i', 4},  {'s', 2}, {'u', 2}, {'c', 1}, {'w', 1}};
  for (int tag = 0; tag < 256; ++tag) {
    const auto found = sized.find(tag);
    EXPECT_EQ(elementSize(static_cast<unsigned char>(tag)),
              found == sized.end() ? 0 : found->second)
        << "tag " << tag;
  }
}

// Picks which of the three Message readers readAs calls for a case.
enum class Reader { kU32, kU16, kString };

// One row of the shared table: a payload, the reader to apply, and what the read must give;
// expected is ignored for rows that raise.
struct ReadCase {
  const char* name;
  Bytes payload;
  Reader reader;
  std::string expected;   // the value: decimal for numbers, the bytes for strings
  std::uint32_t readPos;  // after the read; 0 (unmoved) when it raises
  bool raises;
};

// Turns every reader's result into a string so one expected field serves numbers and strings; the
// final return is reached only for a Reader value outside the enum.
std::string readAs(Message& m, Reader reader) {
  switch (reader) {
    case Reader::kU32:
      return std::to_string(m.readUInt32());
    case Reader::kU16:
      return std::to_string(m.readUInt16());
    case Reader::kString:
      return m.readString();
  }
  return {};
}

// Each reader takes exactly its element; every other byte sequence, and
// every element that would reach past the payload, raises code 1 and
// leaves the read position where it was.
const std::vector<ReadCase>& readCases() {
  // Built once and shared by both tests below. The tags are 'U' (0x55, a four-byte little-endian
  // value), 'u' (0x75, two bytes, so 0xBB 0x01 is 443), 'S' (0x53, a four-byte length then the
  // bytes) and 'z' (0x7A, the stated size then the compressed length). The wrapping rows pick
  // lengths whose sum with the position overflows 32 bits, 5 + (2^32 - 5) and 9 + (2^32 - 9) both
  // giving 0, and the reader must still raise.
  static const std::vector<ReadCase> cases = {
      {"u32", {0x55, 0x2A, 0, 0, 0}, Reader::kU32, "42", 5, false},
      {"u32 max", {0x55, 0xFF, 0xFF, 0xFF, 0xFF}, Reader::kU32, "4294967295", 5, false},
      {"u16", {0x75, 0xBB, 0x01}, Reader::kU16, "443", 3, false},
      {"string empty", {0x53, 0, 0, 0, 0}, Reader::kString, "", 5, false},
      {"string with zero",
       {0x53, 3, 0, 0, 0, 0x61, 0, 0x62},
       Reader::kString,
       std::string("a\0b", 3),
       8,
       false},
      {"string at payload end", {0x53, 1, 0, 0, 0, 0x7E}, Reader::kString, "~", 6, false},
      {"u32 on u16", {0x75, 0xBB, 0x01}, Reader::kU32, "", 0, true},
      {"u16 on u32", {0x55, 0x2A, 0, 0, 0}, Reader::kU16, "", 0, true},
      {"string on u32", {0x55, 0x2A, 0, 0, 0}, Reader::kString, "", 0, true},
      {"string on u16", {0x75, 0xBB, 0x01}, Reader::kString, "", 0, true},
      {"u32 empty", {}, Reader::kU32, "", 0, true},
      {"u16 empty", {}, Reader::kU16, "", 0, true},
      {"string empty payload", {}, Reader::kString, "", 0, true},
      {"u32 cut", {0x55, 0x2A, 0, 0}, Reader::kU32, "", 0, true},
      {"u16 cut", {0x75, 0xBB}, Reader::kU16, "", 0, true},
      {"string length cut", {0x53, 0, 0, 0}, Reader::kString, "", 0, true},
      {"string one byte short", {0x53, 3, 0, 0, 0, 0x61, 0x62}, Reader::kString, "", 0, true},
      {"string length wraps", {0x53, 0xFF, 0xFF, 0xFF, 0xFF, 0x61}, Reader::kString, "", 0, true},
      {"string length 2^32-5", {0x53, 0xFB, 0xFF, 0xFF, 0xFF, 0x61}, Reader::kString, "", 0, true},
      {"compressed sizes cut", {0x7A, 1, 0, 0, 0, 0, 0, 0}, Reader::kString, "", 0, true},
      {"compressed size wraps",
       {0x7A, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x78},
       Reader::kString,
       "",
       0,
       true},
      {"compressed size 2^32-9",
       {0x7A, 1, 0, 0, 0, 0xF7, 0xFF, 0xFF, 0xFF, 0x78},
       Reader::kString,
       "",
       0,
       true},
      {"other tag", {0x69, 1, 0, 0, 0}, Reader::kString, "", 0, true},
  };
  return cases;
}

// A read either consumes exactly its element or raises and leaves readPos at 0; no row inflates
// anything, so no buffer is ever kept.
TEST(ElementReadersTest, ReadOneElementOrRaiseCode1) {
  for (const ReadCase& c : readCases()) {
    SCOPED_TRACE(c.name);
    // The payload is the last thing in a storage block of exactly its size,
    // so a read past it is a read past the block (the sanitizer build sees it).
    Message m;
    load(m, c.payload);
    // Six header bytes plus the payload, so the storage block ends at the payload's last byte.
    ASSERT_EQ(m.buffer.capacity, c.payload.size() + 6);
    std::string value;
    // value is assigned only when the reader returns, and codeRaisedBy gives -1 for that case.
    const int code = codeRaisedBy([&] { value = readAs(m, c.reader); });
    EXPECT_EQ(code, c.raises ? 1 : -1);
    if (!c.raises) {
      EXPECT_EQ(value, c.expected);
    }
    EXPECT_EQ(m.buffer.readPos, c.readPos);
    EXPECT_EQ(m.buffer.keptBuffers, nullptr);
  }
}

// The same string rows through readBlob: where readString raises code 1, readBlob instead returns
// -1 and leaves the caller's pointer at the sentinel.
TEST(ElementReadersTest, BlobReaderReportsMissingElementsWithoutTouchingThePointer) {
  for (const ReadCase& c : readCases()) {
    if (c.reader != Reader::kString) continue;
    SCOPED_TRACE(c.name);
    Message m;
    load(m, c.payload);
    const unsigned char sentinel = 0;
    const unsigned char* value = &sentinel;
    const std::int32_t length = m.buffer.readBlob(&value);
    if (c.raises) {
      EXPECT_EQ(length, -1);
      EXPECT_EQ(value, &sentinel);
    } else {
      // A plain string is handed out in place, right after its length field.
      EXPECT_EQ(length, static_cast<std::int32_t>(c.expected.size()));
      // Offset 5 is the tag byte plus the four-byte length.
      EXPECT_EQ(value, m.buffer.payload + 5);
    }
  }
}

// The three reads consume the whole 14-byte payload (5 for the u32, 3 for the u16, 6 for the
// one-byte string), so the next read starts at the end and must raise.
TEST(ElementReadersTest, ReadPositionAtOrPastTheEndRaises) {
  Message m;
  load(m, ReplyWriter().u32(7).u16(8).plainString("x").bytes());
  EXPECT_EQ(m.readUInt32(), 7u);
  EXPECT_EQ(m.readUInt16(), 8u);
  EXPECT_EQ(m.readString(), "x");
  EXPECT_EQ(codeRaisedBy([&] { m.readUInt32(); }), 1);
  // A shorter payload stored behind the read position leaves it past the end.
  load(m, {0x55, 1, 0, 0, 0});
  // readPos is still 14 against this 5-byte payload, so both a number read and a string read
  // raise.
  EXPECT_EQ(codeRaisedBy([&] { m.readUInt32(); }), 1);
  EXPECT_EQ(codeRaisedBy([&] { m.readString(); }), 1);
}

// One server entry in the order it is read; the defaulted == compares all four fields.
struct Entry {
  std::string first, host;
  std::uint16_t port, further;
  bool operator==(const Entry&) const = default;
};

// Reads the server list as the check runner does; stops at the first raise.
std::vector<Entry> readServerList(Message& m, int* code) {
  // Entries completed before a raise stay in the result; code is -1 when the whole list was read.
  std::vector<Entry> entries;
  *code = codeRaisedBy([&] {
    const std::uint32_t count = m.readUInt32();
    for (std::uint32_t i = 0; i < count; ++i) {
      Entry e;
      e.first = m.readString();
      e.host = m.readString();
      e.port = m.readUInt16();
      e.further = m.readUInt16();
      entries.push_back(e);
    }
  });
  return entries;
}

// Count 1, an empty 'S' string, 'S' "srv", 'u' 80 (0x50) and 'u' 0: 5 + 5 + 8 + 3 + 3 = 24 bytes,
// all consumed.
TEST(ServerListTest, OneEntryFromItsBytes) {
  Message m;
  load(m, {0x55, 1, 0, 0,    0,    0x53, 0,    0,    0, 0,    0x53, 3,
           0,    0, 0, 0x73, 0x72, 0x76, 0x75, 0x50, 0, 0x75, 0,    0});
  int code = 0;
  EXPECT_EQ(readServerList(m, &code), (std::vector<Entry>{{"", "srv", 80, 0}}));
  EXPECT_EQ(code, -1);
  EXPECT_EQ(m.buffer.readPos, 24u);
}

// The count alone bounds the loop: bytes after the counted entries are never read, and a count
// above what is present raises on the missing entry, keeping the complete ones with readPos at the
// end of the last one read.
TEST(ServerListTest, CountDecidesWhatIsRead) {
  struct Case {
    const char* name;
    Bytes payload;
    std::size_t entries;
    int code;
    std::uint32_t readPos;
  };
  const Bytes two = ReplyWriter()
                        .u32(2)
                        .serverEntry("a", "10.0.0.1", 1, 2)
                        .serverEntry("b", "host", 3, 4, StringForm::kCompressed)
                        .bytes();
  const Bytes three = ReplyWriter()
                          .u32(3)
                          .serverEntry("a", "10.0.0.1", 1, 2)
                          .serverEntry("b", "host", 3, 4, StringForm::kCompressed)
                          .bytes();
  // With count 0 the position stops at 5, just past the count, and the trailing u16 and raw bytes
  // stay unread.
  const Case cases[] = {
      {"count 0 and trailing bytes", ReplyWriter().u32(0).u16(9).raw("junk").bytes(), 0, -1, 5},
      {"two entries and trailing bytes", ReplyWriter().raw(textOf(two)).raw("\x55 junk").bytes(), 2,
       -1, static_cast<std::uint32_t>(two.size())},
      {"count above the entries present", three, 2, 1, static_cast<std::uint32_t>(three.size())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Message m;
    load(m, c.payload);
    int code = 0;
    const std::vector<Entry> entries = readServerList(m, &code);
    EXPECT_EQ(entries.size(), c.entries);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(m.buffer.readPos, c.readPos);
    // The second entry's compressed strings come back as the same values plain ones would give.
    if (entries.size() == 2) {
      EXPECT_EQ(entries[1], (Entry{"b", "host", 3, 4}));
    }
  }
}

}  // namespace
