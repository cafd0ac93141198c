#include "platform/heap/Heap.h"

#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include "platform/WindowsTypes.h"
#endif

namespace {
HeapHooks* g_hooks = nullptr;
}  // namespace

void* heapAllocate(std::size_t bytes) {
  if (g_hooks != nullptr && !g_hooks->allowAllocation(bytes)) return nullptr;
  // malloc(0) may return nullptr, which callers would take for a failure.
  void* block = std::malloc(bytes == 0 ? 1 : bytes);
  if (block != nullptr && g_hooks != nullptr) g_hooks->allocated(block, bytes);
  return block;
}

void heapRelease(void* block) {
  if (block == nullptr) return;
  if (g_hooks != nullptr) g_hooks->releasing(block);
  std::free(block);
}

void wipeBytes(void* block, std::size_t bytes) {
  if (block == nullptr || bytes == 0) return;
#ifdef _WIN32
  SecureZeroMemory(block, bytes);
#else
  explicit_bzero(block, bytes);
#endif
}

HeapHooks* setHeapHooks(HeapHooks* hooks) {
  HeapHooks* previous = g_hooks;
  g_hooks = hooks;
  return previous;
}
