// The heap seam: empty requests, refused allocations and what the hooks see.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/heap/Heap.h"

namespace {

// Refuses allocations while `refuse` is set and records what it sees.
class RecordingHooks : public HeapHooks {
 public:
  // Each request's size is recorded even when it is refused, so a test can see that the heap asked
  // before it returned null.
  bool allowAllocation(std::size_t bytes) override {
    asked.push_back(bytes);
    return !refuse;
  }
  void allocated(void* block, std::size_t /*bytes*/) override { given.push_back(block); }
  void releasing(void* block) override {
    released.push_back(block);
    // Reading the first byte here shows the hook runs while the block still holds what the caller
    // wrote, before it goes back to the heap.
    firstByteAtRelease = *static_cast<unsigned char*>(block);
  }

  bool refuse = false;
  std::vector<std::size_t> asked;
  std::vector<void*> given;
  std::vector<void*> released;
  unsigned char firstByteAtRelease = 0;
};

class HeapTest : public testing::Test {
 protected:
  // Installs the recorder for this test only and keeps the hooks that were in place, so TearDown
  // can restore them and no test inherits another's hooks.
  void SetUp() override { previous_ = setHeapHooks(&hooks_); }
  void TearDown() override { setHeapHooks(previous_); }

  RecordingHooks hooks_;
  HeapHooks* previous_ = nullptr;
};

// Zero-byte requests must still give non-null, different pointers, and both releases reach the
// releasing hook in call order.
TEST_F(HeapTest, EmptyRequestsGiveDistinctReleasableBlocks) {
  void* first = heapAllocate(0);
  void* second = heapAllocate(0);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  heapRelease(first);
  heapRelease(second);
  EXPECT_EQ(hooks_.released, (std::vector<void*>{first, second}));
}

// A refused request reaches allowAllocation with its size, but allocated is never called, so there
// is no block to track.
TEST_F(HeapTest, RefusedAllocationGivesNullAndNothingToWatch) {
  hooks_.refuse = true;
  EXPECT_EQ(heapAllocate(64), nullptr);
  EXPECT_EQ(hooks_.asked, std::vector<std::size_t>{64});
  EXPECT_TRUE(hooks_.given.empty());
}

TEST_F(HeapTest, HooksSeeTheBlockBeforeItGoesBackButNeverANull) {
  auto* block = static_cast<unsigned char*>(heapAllocate(16));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(hooks_.given, std::vector<void*>{block});
  std::memset(block, 0x5A, 16);
  heapRelease(block);
  EXPECT_EQ(hooks_.released, std::vector<void*>{block});
  EXPECT_EQ(hooks_.firstByteAtRelease, 0x5A);

  // A null release never reaches the hook, so the count of releases stays at one.
  heapRelease(nullptr);
  EXPECT_EQ(hooks_.released.size(), 1u);
}

// Only the four bytes from offset 2 become zero. The 0xFF bytes on each side show that wipeBytes
// writes nothing outside its range.
TEST_F(HeapTest, WipedBytesAreZeroAndTheRestIsLeft) {
  unsigned char bytes[8];
  std::memset(bytes, 0xFF, sizeof bytes);
  wipeBytes(bytes + 2, 4);
  const unsigned char expected[8] = {0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF};
  EXPECT_EQ(std::memcmp(bytes, expected, sizeof bytes), 0);
  wipeBytes(nullptr, 4);  // ignored
}

}  // namespace
