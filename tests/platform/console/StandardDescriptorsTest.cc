// The standard descriptors as startConsole leaves them: each one that was
// closed is open on /dev/null, so that no later file takes its number, and
// is still an absent (NULL) handle for the console calls.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "gtest/gtest.h"
#include "platform/console/Console.h"
#include "tests/support/pty/PtyChild.h"

namespace {

using std::chrono::milliseconds;
using testsupport::ChildSetup;
using testsupport::PtyChild;
using testsupport::StdinFrom;

constexpr milliseconds kDeadline{10000};

struct ClosedCase {
  const char* name;
  bool closed[3];  // descriptors 0, 1, 2
};

bool isDevNull(int fd) {
  struct stat opened {};
  struct stat devNull {};
  return ::fstat(fd, &opened) == 0 && ::stat("/dev/null", &devNull) == 0 &&
         S_ISCHR(opened.st_mode) && opened.st_rdev == devNull.st_rdev;
}

// Exit code 0 when every descriptor is as it should be.
int checkDescriptors(const ClosedCase& c) {
  startConsole();
  for (int fd = 0; fd < 3; ++fd) {
    const std::string which = "descriptor " + std::to_string(fd);
    if (::fcntl(fd, F_GETFD) == -1) return testsupport::failStep(which + " is not open");
    if (c.closed[fd] && !isDevNull(fd)) return testsupport::failStep(which + " is not /dev/null");
  }
  const DWORD handles[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE};
  for (int fd = 0; fd < 2; ++fd) {
    HANDLE handle = GetStdHandle(handles[fd]);
    if ((handle == nullptr) != c.closed[fd]) {
      return testsupport::failStep("the handle of descriptor " + std::to_string(fd) +
                                   (c.closed[fd] ? " is not NULL" : " is NULL"));
    }
  }
  // What the program opens next takes a number above the standard ones.
  int next = ::open("/dev/null", O_RDONLY);
  if (next <= STDERR_FILENO) return testsupport::failStep("a standard number was free");
  ::close(next);
  // Closed stdin reads as the end of input.
  char byte;
  if (c.closed[0] && ::read(STDIN_FILENO, &byte, 1) != 0) {
    return testsupport::failStep("closed stdin does not read as the end of input");
  }
  return 0;
}

TEST(StandardDescriptors, ClosedAtStartAreOpenOnDevNullAndStayAbsentHandles) {
  const ClosedCase cases[] = {
      {"none", {false, false, false}},   {"stdin", {true, false, false}},
      {"stdout", {false, true, false}},  {"stderr", {false, false, true}},
      {"all three", {true, true, true}},
  };
  for (const ClosedCase& c : cases) {
    SCOPED_TRACE(c.name);
    PtyChild child;
    ChildSetup setup;
    if (c.closed[0]) setup.stdinFrom = StdinFrom::kClosed;
    setup.stdoutClosed = c.closed[1];
    setup.stderrClosed = c.closed[2];
    ASSERT_TRUE(child.startFunction([&c] { return checkDescriptors(c); }, setup)) << child.error();
    auto exit = child.waitForExit(kDeadline);
    EXPECT_TRUE(exit.exited && exit.exitCode == 0) << exit;
  }
}

}  // namespace
