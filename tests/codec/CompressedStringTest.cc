// Compressed string elements ('z'): what one inflate call gives, who owns
// the buffer, what happens when memory cannot be had, and how little
// memory a huge stated size takes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "codec/Message.h"
#include "tests/codec/CodecTesting.h"
#include "tests/support/heap/HeapRecorder.h"

namespace {

constexpr std::uint32_t kHugeSize = 0xFFFFFFFFu;
constexpr std::uint16_t kMarker = 0xBEEF;  // the 'u' element after the 'z' one

const std::string kText = "servidor-01.regiao-3.quelt.test servidor-01.regiao-3.quelt.test";

std::string withBadTrailer(std::string stream) {
  stream.back() ^= 0x01;
  return stream;
}

// Header, 5-byte stored-block header, then the data: cut inside the data.
std::string cutStoredStream(std::string_view text, std::size_t dataBytes) {
  return zlibStream(text, 0).substr(0, 2 + 5 + dataBytes);
}

struct CompressedCase {
  const char* name;
  std::uint32_t r;
  std::string stream;
  std::string expected;
};

std::vector<CompressedCase> compressedCases() {
  const std::string bigZeros(4 << 20, '\0');
  return {
      {"inflates to exactly r", static_cast<std::uint32_t>(kText.size()), zlibStream(kText), kText},
      {"inflates to more than r", 9, zlibStream(kText), kText.substr(0, 9)},
      {"inflates to less than r", 4096, zlibStream(kText), kText},
      {"huge r", kHugeSize, zlibStream(kText), kText},
      // About 1026:1, close to the 1032:1 deflate can reach: the bound on the
      // output buffer must not cut it.
      {"huge r, highly compressed", kHugeSize, zlibStream(bigZeros), bigZeros},
      {"wrong Adler-32 trailer", static_cast<std::uint32_t>(kText.size()),
       withBadTrailer(zlibStream(kText)), kText},
      {"cut short", 4096, cutStoredStream(kText, 10), kText.substr(0, 10)},
      {"m is 0", 5, "", ""},
      {"r is 0", 0, zlibStream(kText), ""},
      {"gzip wrapped", 4096, gzipStream(kText), ""},
      {"asks for a dictionary", 4096, dictionaryStream(kText, "quelt servidor regiao"), ""},
      {"corrupt", 4096, std::string("\x78\x9c\xff\xff\xff\xff", 6), ""},
  };
}

TEST(CompressedStringTest, ValueIsWhatOneInflateCallWrites) {
  for (const CompressedCase& c : compressedCases()) {
    SCOPED_TRACE(c.name);
    HeapRecorder heap;
    Message m;
    load(m, ReplyWriter().compressedElement(c.r, c.stream).u16(kMarker).bytes());

    const unsigned char* value = nullptr;
    const std::int32_t length = m.buffer.readBlob(&value);

    ASSERT_EQ(length, static_cast<std::int32_t>(c.expected.size()));
    const std::string actual(reinterpret_cast<const char*>(value), c.expected.size());
    EXPECT_TRUE(actual == c.expected) << (actual.size() > 200 ? "(long values differ)" : actual);
    EXPECT_EQ(m.buffer.readPos, 9 + c.stream.size());
    EXPECT_EQ(m.readUInt16(), kMarker);
    if (c.expected.empty()) {
      // No buffer is kept, and the pointer does not lead into a released one.
      EXPECT_EQ(m.buffer.keptBuffers, nullptr);
      EXPECT_EQ(heap.releaseOf(value), nullptr);
    } else {
      ASSERT_NE(m.buffer.keptBuffers, nullptr);
      EXPECT_EQ(m.buffer.keptBuffers->data, value);
      EXPECT_EQ(m.buffer.keptBuffers->length, c.expected.size());
      EXPECT_EQ(m.buffer.keptBuffers->next, nullptr);
    }
  }
}

TEST(CompressedStringTest, BuffersGatherInReadingOrderAndAreWipedOnReset) {
  HeapRecorder heap;
  Message m;
  load(m, ReplyWriter()
              .compressedString("first")
              .compressedElement(0, zlibStream("none"))
              .compressedString("second")
              .bytes());
  EXPECT_EQ(m.readString(), "first");
  EXPECT_EQ(m.readString(), "");
  EXPECT_EQ(m.readString(), "second");

  std::vector<const unsigned char*> kept;
  for (KeptBuffer* r = m.buffer.keptBuffers; r != nullptr; r = r->next) kept.push_back(r->data);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(kept[1]), 6), "second");

  m.reset();
  ASSERT_LT(heap.releaseIndex(kept[0]), heap.releaseIndex(kept[1]));
  for (const unsigned char* block : kept) EXPECT_TRUE(heap.releaseOf(block)->allZero());
}

// Where memory runs out while a 'z' element is read, the reader reports -2
// and the element stays where it was, readable once memory is back; no
// block is left behind.
TEST(CompressedStringTest, MemoryThatCannotBeHadFailsTheReadAndLeaksNothing) {
  enum class Fail { kOutputBuffer, kInflateState, kKeptRecord };
  const struct {
    const char* name;
    Fail fail;
  } cases[] = {
      {"output buffer", Fail::kOutputBuffer},
      {"inflateInit_ state", Fail::kInflateState},
      {"kept-buffer record", Fail::kKeptRecord},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HeapRecorder heap;
    Message m;
    load(m, ReplyWriter().compressedString(kText).bytes());
    const std::size_t liveBefore = heap.liveBytes();

    // readBlob asks for the output buffer first, zlib for its state second.
    const auto arm = [&] {
      if (c.fail == Fail::kOutputBuffer) heap.failAllocationNumber(1);
      if (c.fail == Fail::kInflateState) heap.failAllocationNumber(2);
      if (c.fail == Fail::kKeptRecord) heap.failAllocationsOf(sizeof(KeptBuffer));
    };
    arm();

    const unsigned char sentinel = 0;
    const unsigned char* value = &sentinel;
    EXPECT_EQ(m.buffer.readBlob(&value), -2);
    EXPECT_EQ(value, &sentinel);
    EXPECT_EQ(heap.allocationsFailed(), 1);
    EXPECT_EQ(m.buffer.readPos, 0u);
    EXPECT_EQ(m.buffer.keptBuffers, nullptr);
    EXPECT_EQ(heap.liveBytes(), liveBefore);
    if (c.fail == Fail::kKeptRecord) {
      // The inflated value was wiped before its buffer went back.
      const HeapRecorder::Release& last = heap.releases().back();
      EXPECT_EQ(last.bytes, kText.size());
      EXPECT_TRUE(last.allZero());
    }

    arm();
    EXPECT_EQ(codeRaisedBy([&] { m.readString(); }), 1);
    heap.stopFailing();
    EXPECT_EQ(m.readString(), kText);
  }
}

// Hundreds of elements that each claim nearly 4 GiB: memory is taken only
// for what their few compressed bytes can give.
TEST(CompressedStringTest, HugeStatedSizesTakeLittleMemory) {
  const std::string tiny = zlibStream("a");
  ReplyWriter writer;
  int elements = 0;
  while (writer.bytes().size() + 9 + tiny.size() + 9 <= 4090) {
    writer.compressedElement(kHugeSize, tiny).compressedHeader(kHugeSize, 0);
    elements += 2;
  }
  HeapRecorder heap;
  Message m;
  load(m, writer.bytes());
  for (int i = 0; i < elements; ++i) EXPECT_EQ(m.readString(), i % 2 == 0 ? "a" : "") << i;

  EXPECT_GT(elements, 300);
  // Every block is small (zlib's 32 KiB window is the largest), and all the
  // kept buffers together stay within a few MiB.
  EXPECT_LE(heap.largestAllocation(), 64u * 1024);
  EXPECT_LE(heap.peakLiveBytes(), 4u * 1024 * 1024);
  EXPECT_LE(heap.bytesAllocated(), 32u * 1024 * 1024);
}

}  // namespace
