// A HeapHooks for tests: it makes chosen allocations fail, and it records
// every block that goes back to the heap together with the bytes the block
// held at that moment, so a test can see that a block was wiped first.
//
// Constructing one installs it; destroying it puts back the hooks that were
// installed before. It must outlive nothing it watches, so keep it in the
// test's own scope around the code under test.
#ifndef CORVENIX_TESTS_SUPPORT_HEAP_HEAPRECORDER_H_
#define CORVENIX_TESTS_SUPPORT_HEAP_HEAPRECORDER_H_

#include <cstddef>
#include <functional>
#include <map>
#include <vector>

#include "platform/heap/Heap.h"

class HeapRecorder : public HeapHooks {
 public:
  // One block as it was released.
  struct Release {
    const void* block;
    std::size_t bytes;                    // its size; 0 when allocated before the recorder
    std::vector<unsigned char> contents;  // its bytes just before release
    bool allZero() const;
  };

  HeapRecorder();
  ~HeapRecorder() override;
  HeapRecorder(const HeapRecorder&) = delete;
  HeapRecorder& operator=(const HeapRecorder&) = delete;

  // Makes the allocation with this number fail (1 = the next one asked for).
  void failAllocationNumber(int number);
  // Makes every allocation of exactly `bytes` bytes fail.
  void failAllocationsOf(std::size_t bytes);
  // Makes every allocation for which `rule(bytes)` is true fail.
  void failWhen(std::function<bool(std::size_t)> rule);
  void stopFailing();

  int allocationsAsked() const { return asked_; }
  int allocationsFailed() const { return failed_; }
  std::size_t bytesAllocated() const { return totalBytes_; }
  std::size_t largestAllocation() const { return largest_; }
  std::size_t liveBytes() const { return liveBytes_; }
  std::size_t peakLiveBytes() const { return peakLiveBytes_; }
  bool isLive(const void* block) const { return live_.count(block) != 0; }
  // Blocks allocated since installation and not yet released.
  std::size_t liveBlocks() const { return live_.size(); }

  const std::vector<Release>& releases() const { return releases_; }
  // The latest release of `block` (the heap reuses addresses), or nullptr
  // when it was not released.
  const Release* releaseOf(const void* block) const;
  // Where the latest release of `block` stands among all (0 = first), or -1.
  int releaseIndex(const void* block) const;

  bool allowAllocation(std::size_t bytes) override;
  void allocated(void* block, std::size_t bytes) override;
  void releasing(void* block) override;

 private:
  HeapHooks* previous_;
  int asked_ = 0;
  int failed_ = 0;
  int failNumber_ = 0;
  std::function<bool(std::size_t)> rule_;
  std::map<const void*, std::size_t> live_;
  std::size_t liveBytes_ = 0;
  std::size_t peakLiveBytes_ = 0;
  std::size_t totalBytes_ = 0;
  std::size_t largest_ = 0;
  std::vector<Release> releases_;
};

#endif  // CORVENIX_TESTS_SUPPORT_HEAP_HEAPRECORDER_H_
