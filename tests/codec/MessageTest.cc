// The datagram buffer: construction, storing payloads, keeping buffers,
// reset and destruction, with the heap watched through HeapRecorder.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>

#include "codec/Message.h"
#include "platform/heap/Heap.h"
#include "tests/codec/CodecTesting.h"
#include "tests/support/heap/HeapRecorder.h"

namespace {

// Ten bytes, so a message holding them has capacity 6 + 10 = 16, the figure later tests check.
const Bytes kTen = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

// What "the message is unchanged" compares.
struct Snapshot {
  unsigned char* payload;
  std::uint32_t payloadLength;
  std::uint32_t readPos;
  unsigned char* storage;
  std::uint32_t capacity;
  KeptBuffer* keptBuffers;
  // Copy of every storage byte, so equality also catches a write that moves no pointer or length.
  Bytes contents;

  explicit Snapshot(const Message& m)
      : payload(m.buffer.payload),
        payloadLength(m.buffer.payloadLength),
        readPos(m.buffer.readPos),
        storage(m.buffer.storage),
        capacity(m.buffer.capacity),
        keptBuffers(m.buffer.keptBuffers),
        contents(storageOf(m)) {}

  // Defaulted ==: pointers and counts by value, contents byte for byte.
  bool operator==(const Snapshot&) const = default;
};

// A heap block filled with `fill`, as the blob reader would hand to keep.
unsigned char* filledBlock(std::size_t bytes, unsigned char fill) {
  // Taken straight from the heap so that keep can take it; once keep accepts it, the message is
  // the one that releases it.
  auto* block = static_cast<unsigned char*>(heapAllocate(bytes));
  std::memset(block, fill, bytes);
  return block;
}

// Writes the tags both into datagramTag and into the first two storage bytes, so tests can follow
// the stored copy when the block grows or is wiped.
void setTags(Message& m, unsigned char tag0, unsigned char tag1) {
  m.buffer.datagramTag[0] = m.buffer.storage[0] = tag0;
  m.buffer.datagramTag[1] = m.buffer.storage[1] = tag1;
}

// A new message already owns a zeroed 6-byte block: the header with no payload.
TEST(MessageTest, NewMessageIsEmpty) {
  Message m;
  EXPECT_EQ(m.buffer.capacity, 6u);
  EXPECT_EQ(storageOf(m), Bytes(6, 0));
  EXPECT_EQ(m.buffer.payloadLength, 0u);
  EXPECT_EQ(m.buffer.readPos, 0u);
  EXPECT_EQ(m.buffer.keptBuffers, nullptr);
}

// Allocation 1 is the storage block; on failure the constructor raises 9 and, having obtained
// nothing, releases nothing.
TEST(MessageTest, ConstructorRaisesCode9WhenStorageCannotBeHad) {
  HeapRecorder heap;
  heap.failAllocationNumber(1);
  EXPECT_EQ(codeRaisedBy([] { Message m; }), 9);
  EXPECT_EQ(heap.allocationsFailed(), 1);
  EXPECT_TRUE(heap.releases().empty());
}

// Zero payload bytes fit behind the 6-byte header, so no block is asked for and payload points
// just past the header.
TEST(MessageTest, EmptyPayloadOnNewMessageTakesNoBlock) {
  HeapRecorder heap;
  Message m;
  const int before = heap.allocationsAsked();
  EXPECT_EQ(m.buffer.setPayload(nullptr, 0), 1);
  EXPECT_EQ(heap.allocationsAsked(), before);
  EXPECT_EQ(storageOf(m), Bytes(6, 0));
  EXPECT_EQ(m.buffer.payload, m.buffer.storage + 6);
}

// Ten bytes need 16: a new block is taken, the tag bytes move across, and the old 6-byte block is
// zeroed before it goes back.
TEST(MessageTest, GrowingMovesTagBytesAndWipesTheOldBlock) {
  HeapRecorder heap;
  Message m;
  setTags(m, 0x51, 0x4C);
  unsigned char* old = m.buffer.storage;

  ASSERT_EQ(m.buffer.setPayload(kTen.data(), 10), 1);

  EXPECT_NE(m.buffer.storage, old);
  EXPECT_EQ(m.buffer.capacity, 16u);
  EXPECT_EQ(m.buffer.payloadLength, 10u);
  EXPECT_EQ(m.buffer.payload, m.buffer.storage + 6);
  // Header layout: two tag bytes, then the payload length 10 as four little-endian bytes.
  Bytes expected = {0x51, 0x4C, 0x0A, 0, 0, 0};
  expected.insert(expected.end(), kTen.begin(), kTen.end());
  EXPECT_EQ(storageOf(m), expected);
  const HeapRecorder::Release* released = heap.releaseOf(old);
  ASSERT_NE(released, nullptr);
  EXPECT_EQ(released->bytes, 6u);
  EXPECT_TRUE(released->allZero());
}

// Capacity 16 holds up to 10 payload bytes, so 11 needs a new block; the new capacity is exactly
// the payload plus 6, so 300 gives 306.
TEST(MessageTest, GrowsOnlyWhenThePayloadDoesNotFit) {
  struct Case {
    std::uint32_t second;
    bool grows;
  } const cases[] = {{0, false}, {9, false}, {10, false}, {11, true}, {300, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.second);
    Message m;
    load(m, kTen);  // capacity 16
    // Created after the first store so its counts cover only the second one.
    HeapRecorder heap;
    unsigned char* before = m.buffer.storage;
    const Bytes second(c.second, 0xEE);
    ASSERT_EQ(m.buffer.setPayload(second.data(), c.second), 1);
    EXPECT_EQ(m.buffer.storage != before, c.grows);
    EXPECT_EQ(heap.allocationsAsked(), c.grows ? 1 : 0);
    EXPECT_EQ(m.buffer.capacity, c.grows ? c.second + 6 : 16u);
    EXPECT_EQ(m.buffer.payloadLength, c.second);
  }
}

// A shorter payload reuses the block: the length field becomes 3 and the bytes past it still hold
// 4 to 10 from the earlier payload.
TEST(MessageTest, ShorterPayloadKeepsCapacityAndTheEarlierTail) {
  Message m;
  load(m, kTen);
  load(m, {0xA1, 0xA2, 0xA3});
  EXPECT_EQ(m.buffer.capacity, 16u);
  EXPECT_EQ(m.buffer.payloadLength, 3u);
  EXPECT_EQ(storageOf(m), (Bytes{0, 0, 3, 0, 0, 0, 0xA1, 0xA2, 0xA3, 4, 5, 6, 7, 8, 9, 10}));
}

// A refused store returns 0 and changes nothing, readPos included. 4294967290 + 6 and 4294967295 +
// 6 overflow 32 bits (to 0 and 5) and are turned down without any allocation; 100 bytes fail only
// because the heap refuses.
TEST(MessageTest, StoreThatCannotGrowLeavesTheMessageUnchanged) {
  struct Case {
    std::uint32_t length;
    bool heapFails;  // else the size alone is refused, with no allocation
  } const cases[] = {{4294967290u, false}, {4294967295u, false}, {100, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    Message m;
    load(m, kTen);
    m.buffer.readPos = 5;
    const Snapshot before(m);
    HeapRecorder heap;
    if (c.heapFails) heap.failAllocationNumber(1);
    const Bytes big(c.heapFails ? c.length : 1, 0x77);  // the size check comes before any read
    EXPECT_EQ(m.buffer.setPayload(big.data(), c.length), 0);
    EXPECT_EQ(heap.allocationsAsked(), c.heapFails ? 1 : 0);
    EXPECT_TRUE(Snapshot(m) == before);
  }
}

// Storing does not rewind readPos: it stays at 5 after the u32 was read.
TEST(MessageTest, ReadPositionSurvivesAFurtherStore) {
  Message m;
  load(m, {0x55, 0x2A, 0, 0, 0});
  EXPECT_EQ(m.readUInt32(), 42u);
  load(m, kTen);
  EXPECT_EQ(m.buffer.readPos, 5u);
}

// Reset keeps the 16-byte block but zeroes all of it, the stored tag bytes included, clears
// length, position and kept list, and leaves datagramTag as it was.
TEST(MessageTest, ResetWipesStorageAndKeepsTheTag) {
  Message m;
  setTags(m, 0x51, 0x4C);
  load(m, kTen);
  m.buffer.readPos = 3;
  ASSERT_EQ(m.buffer.keep(filledBlock(4, 0xCC), 4), 0);

  m.reset();

  EXPECT_EQ(m.buffer.capacity, 16u);
  EXPECT_EQ(storageOf(m), Bytes(16, 0));
  EXPECT_EQ(m.buffer.payloadLength, 0u);
  EXPECT_EQ(m.buffer.readPos, 0u);
  EXPECT_EQ(m.buffer.keptBuffers, nullptr);
  EXPECT_EQ(m.buffer.datagramTag[0], 0x51);
  EXPECT_EQ(m.buffer.datagramTag[1], 0x4C);
}

// keep appends at the tail, so walking the list gives keeping order; freeKept releases in that
// same order, each block zeroed over its recorded length, and releases every record too.
TEST(MessageTest, KeptBuffersGoInKeepingOrderAndAreWipedOverTheirLength) {
  HeapRecorder heap;
  Message m;
  // The recorded length may be shorter than the block: only it is wiped.
  struct Kept {
    unsigned char* block;
    std::uint32_t length;
  } const kept[] = {
      {filledBlock(8, 0xA1), 8}, {filledBlock(5, 0xB2), 5}, {filledBlock(6, 0xC3), 4}};
  for (const Kept& k : kept) ASSERT_EQ(m.buffer.keep(k.block, k.length), 0);

  KeptBuffer* record = m.buffer.keptBuffers;
  std::vector<const void*> records;
  for (const Kept& k : kept) {
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->data, k.block);
    EXPECT_EQ(record->length, k.length);
    records.push_back(record);
    record = record->next;
  }
  EXPECT_EQ(record, nullptr);

  m.buffer.freeKept();

  EXPECT_EQ(m.buffer.keptBuffers, nullptr);
  int previous = -1;
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const int index = heap.releaseIndex(kept[i].block);
    ASSERT_GE(index, 0);
    EXPECT_GT(index, previous);
    previous = index;
    const Bytes& contents = heap.releaseOf(kept[i].block)->contents;
    EXPECT_EQ(Bytes(contents.begin(), contents.begin() + kept[i].length), Bytes(kept[i].length, 0));
    EXPECT_GE(heap.releaseIndex(records[i]), 0);
  }
  // Past its recorded length the third block was not wiped.
  EXPECT_EQ(heap.releaseOf(kept[2].block)->contents[5], 0xC3);

  // On an empty list a second freeKept releases nothing.
  const std::size_t released = heap.releases().size();
  m.buffer.freeKept();
  EXPECT_EQ(heap.releases().size(), released);
}

// When the record cannot be allocated, keep returns -1, the list is untouched and the buffer is
// neither wiped nor released, so it stays the caller's.
TEST(MessageTest, KeepWithoutARecordLeavesListAndBufferAlone) {
  HeapRecorder heap;
  Message m;
  unsigned char* first = filledBlock(4, 0x11);
  ASSERT_EQ(m.buffer.keep(first, 4), 0);
  KeptBuffer* const head = m.buffer.keptBuffers;

  unsigned char* second = filledBlock(4, 0x22);
  heap.failAllocationsOf(sizeof(KeptBuffer));
  EXPECT_EQ(m.buffer.keep(second, 4), -1);

  EXPECT_EQ(m.buffer.keptBuffers, head);
  EXPECT_EQ(head->next, nullptr);
  EXPECT_TRUE(heap.isLive(second));
  EXPECT_EQ(second[0], 0x22);
  // Still owned here, so the test returns it itself.
  heapRelease(second);
}

// Leaving scope releases the kept buffers, each zeroed over its recorded length, before the
// 16-byte storage, which goes back fully zeroed; the records go back unwiped, and liveBytes 0
// means no block is left, the caller's filled blocks included.
TEST(MessageTest, DestructionReleasesKeptBuffersThenTheStorageAllWiped) {
  HeapRecorder heap;
  unsigned char* storage = nullptr;
  unsigned char* kept[2] = {filledBlock(3, 0x5A), filledBlock(7, 0x6B)};
  std::vector<const void*> records;
  {
    Message m;
    load(m, kTen);
    storage = m.buffer.storage;
    // Both recorded with length 3, so the wipe covers 3 bytes of each, the 7-byte block included.
    for (unsigned char* block : kept) ASSERT_EQ(m.buffer.keep(block, 3), 0);
    for (KeptBuffer* r = m.buffer.keptBuffers; r != nullptr; r = r->next) records.push_back(r);
  }
  const int storageIndex = heap.releaseIndex(storage);
  ASSERT_GE(storageIndex, 0);
  EXPECT_EQ(heap.releaseOf(storage)->bytes, 16u);
  EXPECT_TRUE(heap.releaseOf(storage)->allZero());
  for (unsigned char* block : kept) {
    EXPECT_LT(heap.releaseIndex(block), storageIndex);
    const Bytes& contents = heap.releaseOf(block)->contents;
    EXPECT_EQ(Bytes(contents.begin(), contents.begin() + 3), Bytes(3, 0));
  }
  // The records hold pointers, not data: they go back as they are.
  for (const void* record : records) {
    ASSERT_NE(heap.releaseOf(record), nullptr);
    EXPECT_FALSE(heap.releaseOf(record)->allZero());
  }
  EXPECT_EQ(heap.liveBytes(), 0u);
}

}  // namespace
