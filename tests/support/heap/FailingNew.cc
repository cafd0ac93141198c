#include "tests/support/heap/FailingNew.h"

#include <cstdlib>
#include <new>

namespace {

thread_local bool t_failNext = false;
thread_local int t_failed = 0;

// The allocation of every form, or nullptr when it is to fail or the heap
// is out of memory.
void* allocate(std::size_t bytes) {
  if (t_failNext) {
    t_failNext = false;
    ++t_failed;
    return nullptr;
  }
  return std::malloc(bytes == 0 ? 1 : bytes);
}

void* allocateOrThrow(std::size_t bytes) {
  void* block = allocate(bytes);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

}  // namespace

void failNextOperatorNew() { t_failNext = true; }
void stopFailingOperatorNew() { t_failNext = false; }
int failedOperatorNews() { return t_failed; }

void* operator new(std::size_t bytes) { return allocateOrThrow(bytes); }
void* operator new[](std::size_t bytes) { return allocateOrThrow(bytes); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept { return allocate(bytes); }
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept { return allocate(bytes); }

void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
