#include "tests/support/heap/FailingNew.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

bool g_armed = false;
long g_calls = 0;
long g_first = 0;
std::size_t g_failingSize = 0;  // calls for this many bytes or more fail; 0: none

// Whether this call of operator new must fail; counts it while armed.
bool failsNow(std::size_t bytes) {
  if (g_failingSize != 0 && bytes >= g_failingSize) return true;
  if (!g_armed) return false;
  ++g_calls;
  return g_first != 0 && g_calls >= g_first;
}

// A block of at least one byte, as operator new hands out for size 0 too;
// null when it fails or malloc has none.
void* allocate(std::size_t bytes) {
  if (failsNow(bytes)) return nullptr;
  return std::malloc(bytes == 0 ? 1 : bytes);
}

void* allocateOrThrow(std::size_t bytes) {
  void* block = allocate(bytes);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

}  // namespace

namespace testsupport {

void failNewFrom(long first) {
  g_calls = 0;
  g_first = first;
  g_armed = true;
}

void failNewOfAtLeast(std::size_t bytes) { g_failingSize = bytes; }

long stopFailingNew() {
  g_armed = false;
  g_failingSize = 0;
  return g_calls;
}

}  // namespace testsupport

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
