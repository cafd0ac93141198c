// A global operator new for test binaries that can be told to fail: for
// allocations the heap seam does not see (standard strings and containers,
// objects made with new), so a test can show that an allocation failure
// deep inside a call is handled where it must be.
//
// Linking this library into a test binary replaces every plain form of
// operator new and delete in it, over malloc and free; until a failure is
// armed they behave like the standard ones. Arming is per thread.
#ifndef CORVENIX_TESTS_SUPPORT_HEAP_FAILINGNEW_H_
#define CORVENIX_TESTS_SUPPORT_HEAP_FAILINGNEW_H_

// Makes the next operator new of the calling thread fail (std::bad_alloc,
// or nullptr for the nothrow forms); later ones succeed again.
void failNextOperatorNew();

// Disarms a failure that has not happened yet.
void stopFailingOperatorNew();

// How many allocations of the calling thread were failed so far.
int failedOperatorNews();

#endif  // CORVENIX_TESTS_SUPPORT_HEAP_FAILINGNEW_H_
