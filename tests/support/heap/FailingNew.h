// A replacement of the global operator new for the one test program it is
// linked into: told to, it fails from a chosen call on, as a process that
// has run out of memory does, or fails every call for a large block. The
// throwing forms then throw std::bad_alloc and the nothrow forms return
// null. While armed it counts every call.
//
// Link it as an object (the test_failing_new library), so that its
// definitions replace the runtime's in the whole program. Every form, and
// every operator delete, goes to malloc and free, so the sanitizers still
// see each block as allocated and released in pairs. The array, sized and
// nothrow forms all count as calls; the aligned forms are left as the
// runtime has them. One thread: arm it in a process of its own (a forked
// child, or a program built to fail so) around the code under test.
#ifndef CORVENIX_TESTS_SUPPORT_HEAP_FAILINGNEW_H_
#define CORVENIX_TESTS_SUPPORT_HEAP_FAILINGNEW_H_

#include <cstddef>

namespace testsupport {

// Starts counting the calls of operator new from 0. Call number `first`
// (1: the next one) and every later one fails; with 0 none fails.
void failNewFrom(long first);

// Makes every call for `bytes` or more fail, and no other, as when memory
// has run out for large blocks only; counts nothing. 0: none fails.
void failNewOfAtLeast(std::size_t bytes);

// Stops failing and counting. Returns the calls made since failNewFrom.
long stopFailingNew();

}  // namespace testsupport

#endif  // CORVENIX_TESTS_SUPPORT_HEAP_FAILINGNEW_H_
