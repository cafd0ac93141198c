// A HeapHooks for the COM layer's tests: it counts the blocks still out and
// makes chosen allocations fail, by their number since it was installed.
// Constructing one installs it; destroying it puts back the hooks that were
// installed before.
#ifndef CORVENIX_TESTS_SUPPORT_WMI_HEAP_FAULTS_H_
#define CORVENIX_TESTS_SUPPORT_WMI_HEAP_FAULTS_H_

#include <cstddef>
#include <set>

#include "platform/heap.h"

class HeapFaults : public HeapHooks {
 public:
  HeapFaults() : previous_(setHeapHooks(this)) {}
  ~HeapFaults() override { setHeapHooks(previous_); }
  HeapFaults(const HeapFaults&) = delete;
  HeapFaults& operator=(const HeapFaults&) = delete;

  // Makes allocation number `number` fail (1 = the next one asked for).
  void failNumber(int number) { failNumber_ = number; }
  // Makes every allocation from now on fail.
  void failAll() { failAll_ = true; }

  int asked() const { return asked_; }
  // Blocks allocated since installation and not yet released.
  std::size_t blocksOut() const { return out_.size(); }

  bool allowAllocation(std::size_t) override {
    ++asked_;
    return !failAll_ && asked_ != failNumber_;
  }
  void allocated(void* block, std::size_t) override { out_.insert(block); }
  void releasing(void* block) override { out_.erase(block); }

 private:
  HeapHooks* previous_;
  int asked_ = 0;
  int failNumber_ = 0;
  bool failAll_ = false;
  std::set<void*> out_;
};

#endif  // CORVENIX_TESTS_SUPPORT_WMI_HEAP_FAULTS_H_
