// The pseudo-terminal helper itself: what the whole-run tests rely on when
// they start the program on a terminal.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "gtest/gtest.h"
#include "tests/support/pty/PtyChild.h"

namespace {

using std::chrono::milliseconds;
using testsupport::ChildSetup;
using testsupport::PtyChild;

constexpr milliseconds kDeadline{10000};

TEST(PtyChild, ExecutableGetsItsArgvDirectoryEnvironmentAndTerminal) {
  std::filesystem::path dir = std::filesystem::canonical(::testing::TempDir());
  PtyChild child;
  ChildSetup setup;
  setup.workingDirectory = dir.string();
  setup.environment = std::vector<std::string>{"GREETING=ola", "PATH=/usr/bin:/bin"};
  ASSERT_TRUE(child.startExecutable(
      "/bin/sh",
      {"sh", "-c",
       "pwd; echo \"$GREETING $0\"; test -t 0 && test -t 1 && echo terminal; read l; "
       "echo \"got $l\"; exit 7",
       "arg0"},
      setup))
      << child.error();
  ASSERT_TRUE(child.waitForOutput("terminal\r\n", kDeadline)) << child.output();
  ASSERT_TRUE(child.sendKeys("3\r"));
  auto exit = child.waitForExit(kDeadline);
  EXPECT_TRUE(exit.exited && exit.exitCode == 7) << exit;
  EXPECT_EQ(child.output(), dir.string() + "\r\nola arg0\r\nterminal\r\n3\r\ngot 3\r\n");
}

TEST(PtyChild, FailedSetUpIsReportedByStart) {
  PtyChild missingProgram;
  EXPECT_FALSE(missingProgram.startExecutable("/nonexistent/corvenix", {"corvenix"}));
  EXPECT_NE(missingProgram.error().find("starting the program"), std::string::npos)
      << missingProgram.error();

  PtyChild missingDirectory;
  ChildSetup setup;
  setup.workingDirectory = "/nonexistent/dir";
  EXPECT_FALSE(missingDirectory.startFunction([] { return 0; }, setup));
  EXPECT_NE(missingDirectory.error().find("working directory"), std::string::npos)
      << missingDirectory.error();
}

TEST(PtyChild, ChildPastTheDeadlineIsKilled) {
  PtyChild child;
  ASSERT_TRUE(child.startFunction([] {
    std::this_thread::sleep_for(std::chrono::seconds(60));
    return 0;
  })) << child.error();
  auto exit = child.waitForExit(milliseconds(200));
  EXPECT_TRUE(exit.timedOut);
  EXPECT_EQ(exit.signal, SIGKILL);
  EXPECT_FALSE(child.running());
}

}  // namespace
