// Linked into the test programs that run only inside a test namespace
// (quelt_add_netns_test). Started directly, such a program would fail test
// by test on host names this machine does not know, each with a long diff;
// instead it stops before the first test and says how to run it. The
// launcher, tests/support/netns/run_in_netns.sh, sets QUELT_TEST_NAMESPACE
// inside the namespace.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

class NamespaceRequired : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* inside = std::getenv("QUELT_TEST_NAMESPACE");
    if (inside != nullptr && std::strcmp(inside, "1") == 0) return;
    std::fputs(
        "These tests run only inside a test network namespace, where the test host names\n"
        "resolve to loopback addresses. Run them with ctest from the source directory\n"
        "(ctest --preset default -R <test name>), or as\n"
        "  tests/support/netns/run_in_netns.sh tests/support/netns/hosts <test program> "
        "[--gtest_filter=...]\n",
        stderr);
    std::exit(1);
  }
};

// gtest owns the environment once it is added.
[[maybe_unused]] ::testing::Environment* const kNamespaceRequired =
    ::testing::AddGlobalTestEnvironment(new NamespaceRequired);

}  // namespace
