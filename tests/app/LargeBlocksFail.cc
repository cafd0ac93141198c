// Linked into a build of the program whose every allocation of a large
// block fails from its start, as when memory runs out while a long region
// line is read. Nothing else in a run asks for a block this large.
#include <cstddef>

#include "tests/support/heap/FailingNew.h"

namespace {

constexpr std::size_t kLargeBlockBytes = 32 << 10;

const bool g_largeBlocksFail = (testsupport::failNewOfAtLeast(kLargeBlockBytes), true);

}  // namespace
