// The process heap as the program's own code sees it.
//
// Every block that the codec, the UDP exchange and the fingerprint queries
// take from the heap goes through heapAllocate/heapRelease, so that a block
// allocated in one place and released in another always meets the same
// allocator. The caller owns what heapAllocate returns until it hands it to
// heapRelease.
//
// Tests install a HeapHooks to make chosen allocations fail and to look at a
// block (its bytes are still readable) just before it goes back to the heap.
#ifndef CORVENIX_PLATFORM_HEAP_HEAP_H_
#define CORVENIX_PLATFORM_HEAP_HEAP_H_

#include <cstddef>

// Returns a block of `bytes` bytes (uninitialised), or nullptr when the heap
// cannot give it. A request of 0 bytes returns a unique, releasable block.
void* heapAllocate(std::size_t bytes);

// Returns `block` to the heap. nullptr is ignored.
void heapRelease(void* block);

// Overwrites `bytes` bytes at `block` with zeros in a way the compiler may
// not drop, even when the block is released right after.
void wipeBytes(void* block, std::size_t bytes);

// Observer and fault injector for tests. The default methods allow every
// allocation and watch nothing.
class HeapHooks {
 public:
  virtual ~HeapHooks() = default;
  // Called before each allocation; false makes heapAllocate return nullptr.
  virtual bool allowAllocation(std::size_t /*bytes*/) { return true; }
  // Called after a successful allocation.
  virtual void allocated(void* /*block*/, std::size_t /*bytes*/) {}
  // Called with a non-null block just before it is released.
  virtual void releasing(void* /*block*/) {}
};

// Installs `hooks` (nullptr removes them) and returns the previous ones.
// One thread only: the program has one, and tests install and remove the
// hooks around the code under test.
HeapHooks* setHeapHooks(HeapHooks* hooks);

#endif  // CORVENIX_PLATFORM_HEAP_HEAP_H_
