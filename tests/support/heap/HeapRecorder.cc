/*
 * Implements the recorder's three hooks. allowAllocation counts each request and fails it by its
 * number or by a size rule. allocated tracks live blocks and byte totals in a map keyed by
 * address. releasing copies a tracked block's bytes before the block goes back, so a test can
 * check it was wiped. The constructor installs the recorder and the destructor restores the hooks
 * that were there before.
 */
#include "tests/support/heap/HeapRecorder.h"

#include <algorithm>

bool HeapRecorder::Release::allZero() const {
  return std::all_of(contents.begin(), contents.end(), [](unsigned char c) { return c == 0; });
}

HeapRecorder::HeapRecorder() : previous_(setHeapHooks(this)) {}

HeapRecorder::~HeapRecorder() { setHeapHooks(previous_); }

// The number is counted from the requests already made: with 5 asked, failAllocationNumber(1) sets
// failNumber_ to 6, which is the very next request.
void HeapRecorder::failAllocationNumber(int number) { failNumber_ = asked_ + number; }

void HeapRecorder::failAllocationsOf(std::size_t bytes) {
  failWhen([bytes](std::size_t asked) { return asked == bytes; });
}

void HeapRecorder::failWhen(std::function<bool(std::size_t)> rule) { rule_ = std::move(rule); }

void HeapRecorder::stopFailing() {
  failNumber_ = 0;
  rule_ = nullptr;
}

const HeapRecorder::Release* HeapRecorder::releaseOf(const void* block) const {
  const int index = releaseIndex(block);
  return index < 0 ? nullptr : &releases_[static_cast<std::size_t>(index)];
}

// Scans backward, so the first match found is the latest release of a reused address.
int HeapRecorder::releaseIndex(const void* block) const {
  for (std::size_t i = releases_.size(); i > 0; --i)
    if (releases_[i - 1].block == block) return static_cast<int>(i - 1);
  return -1;
}

bool HeapRecorder::allowAllocation(std::size_t bytes) {
  ++asked_;
  // Both ways of failing can be set at once, and a request that matches either fails. A null rule_
  // is skipped.
  const bool fail = asked_ == failNumber_ || (rule_ && rule_(bytes));
  if (fail) ++failed_;
  return !fail;
}

void HeapRecorder::allocated(void* block, std::size_t bytes) {
  live_[block] = bytes;
  liveBytes_ += bytes;
  peakLiveBytes_ = std::max(peakLiveBytes_, liveBytes_);
  totalBytes_ += bytes;
  largest_ = std::max(largest_, bytes);
}

void HeapRecorder::releasing(void* block) {
  // Blocks allocated before installation are not in live_. They are still recorded, with size 0
  // and no contents, and live bytes stay unchanged.
  Release release{block, 0, {}};
  const auto found = live_.find(block);
  if (found != live_.end()) {
    release.bytes = found->second;
    const auto* bytes = static_cast<const unsigned char*>(block);
    // The copy is taken inside the hook, while the block still holds the bytes it had just before
    // release.
    release.contents.assign(bytes, bytes + found->second);
    liveBytes_ -= found->second;
    live_.erase(found);
  }
  releases_.push_back(std::move(release));
}
