// The pseudo-terminal helper itself: what the whole-run tests rely on when
// they start the program on a terminal.
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "tests/support/pty/PtyChild.h"

namespace {

using std::chrono::milliseconds;
using testsupport::ChildSetup;
using testsupport::PtyChild;

constexpr milliseconds kDeadline{10000};

TEST(PtyChild, ExecutableGetsItsArgvDirectoryEnvironmentAndTerminal) {
  // Made canonical because pwd's line is compared byte for byte with this path, which must have no
  // symbolic link or trailing slash.
  std::filesystem::path dir = std::filesystem::canonical(::testing::TempDir());
  PtyChild child;
  ChildSetup setup;
  setup.workingDirectory = dir.string();
  // Exactly these two variables reach the child; the test's TERM and the rest of its environment
  // do not.
  setup.environment = std::vector<std::string>{"GREETING=ola", "PATH=/usr/bin:/bin"};
  // With sh -c the word after the script becomes $0, so "arg0" is echoed after "ola".
  ASSERT_TRUE(child.startExecutable(
      "/bin/sh",
      {"sh", "-c",
       "pwd; echo \"$GREETING $0\"; test -t 0 && test -t 1 && echo terminal; read l; "
       "echo \"got $l\"; exit 7",
       "arg0"},
      setup))
      << child.error();
  // The key is sent only once the shell has tested the terminal, so its echo lands after
  // "terminal" in the output.
  ASSERT_TRUE(child.waitForOutput("terminal\r\n", kDeadline)) << child.output();
  ASSERT_TRUE(child.sendKeys("3\r"));
  auto exit = child.waitForExit(kDeadline);
  EXPECT_TRUE(exit.exited && exit.exitCode == 7) << exit;
  // The typed "3\r" reaches read as "3\n" and is echoed as "3\r\n"; each shell line likewise gains
  // "\r" before "\n".
  EXPECT_EQ(child.output(), dir.string() + "\r\nola arg0\r\nterminal\r\n3\r\ngot 3\r\n");
}

TEST(PtyChild, FailedSetUpIsReportedByStart) {
  PtyChild missingProgram;
  // execv fails, so the child reports the run stage, named "starting the program".
  EXPECT_FALSE(missingProgram.startExecutable("/nonexistent/corvenix", {"corvenix"}));
  EXPECT_NE(missingProgram.error().find("starting the program"), std::string::npos)
      << missingProgram.error();

  PtyChild missingDirectory;
  ChildSetup setup;
  setup.workingDirectory = "/nonexistent/dir";
  // chdir fails before the body runs, so start reports the working-directory stage.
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
  // The deadline passes long before the 60 s sleep ends, so waitForExit kills the child and
  // reports SIGKILL, not an exit.
  auto exit = child.waitForExit(milliseconds(200));
  EXPECT_TRUE(exit.timedOut);
  EXPECT_EQ(exit.signal, SIGKILL);
  EXPECT_FALSE(child.running());
}

// Without an environment of its own the child sees a terminal that shows
// colours, whatever the tests run in; descriptors asked closed are closed.
TEST(PtyChild, DefaultEnvironmentAndClosedDescriptors) {
  const std::string ownEnvironment[] = {"NO_COLOR", "TERM"};
  std::optional<std::string> own[2];
  for (int i = 0; i < 2; ++i) {
    if (const char* value = std::getenv(ownEnvironment[i].c_str())) own[i] = value;
  }
  ::setenv("NO_COLOR", "1", 1);
  ::setenv("TERM", "dumb", 1);
  PtyChild child;
  ChildSetup setup;
  setup.stdoutClosed = true;
  setup.stderrClosed = true;
  const bool started = child.startFunction(
      [] {
        const char* term = std::getenv("TERM");
        if (term == nullptr || std::string(term) != "xterm") return 1;
        if (std::getenv("NO_COLOR") != nullptr) return 2;
        if (::fcntl(STDOUT_FILENO, F_GETFD) != -1 || ::fcntl(STDERR_FILENO, F_GETFD) != -1) {
          return 3;
        }
        return 0;
      },
      setup);
  // Restored as soon as start returns, before any assertion can end the test; spawn already copied
  // the environment.
  for (int i = 0; i < 2; ++i) {
    if (own[i]) {
      ::setenv(ownEnvironment[i].c_str(), own[i]->c_str(), 1);
    } else {
      ::unsetenv(ownEnvironment[i].c_str());
    }
  }
  ASSERT_TRUE(started) << child.error();
  auto exit = child.waitForExit(kDeadline);
  EXPECT_TRUE(exit.exited && exit.exitCode == 0) << exit;
}

// The terminal's settings as the child leaves them, also after it ended.
TEST(PtyChild, ReportsTheTerminalSettingsTheChildSets) {
  PtyChild child;
  ASSERT_TRUE(child.startFunction([] {
    termios settings;
    ::tcgetattr(STDIN_FILENO, &settings);
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    return ::tcsetattr(STDIN_FILENO, TCSANOW, &settings) == 0 ? 0 : 1;
  })) << child.error();
  auto exit = child.waitForExit(kDeadline);
  EXPECT_TRUE(exit.exited && exit.exitCode == 0) << exit;
  EXPECT_NE(child.settingsAtStart().c_lflag & ECHO, 0u);
  termios now{};
  // The master stays open after the child ended, so the settings it left can still be read.
  ASSERT_TRUE(child.settingsNow(&now));
  EXPECT_EQ(now.c_lflag & ECHO, 0u);
  EXPECT_EQ(now.c_lflag | ECHO, child.settingsAtStart().c_lflag);
}

}  // namespace

namespace {

// A job runs in a process group of its own that holds the terminal's
// foreground, under a session leader that is not the job; its exit and its
// failed step reach the test as a direct child's do, and a stop stops it.
TEST(PtyChild, JobRunsInTheForegroundGroupUnderItsSessionLeader) {
  PtyChild child;
  ChildSetup setup;
  setup.asJob = true;
  ASSERT_TRUE(child.startFunction(
      [] {
        // failStep returns 1 for every failing check; the step name it sends back tells them apart
        // in failedStep.
        if (::getpgrp() != ::getpid()) return testsupport::failStep("not a group of its own");
        if (::getsid(0) == ::getpid()) return testsupport::failStep("the job leads the session");
        if (::tcgetpgrp(STDIN_FILENO) != ::getpgrp()) {
          return testsupport::failStep("not the terminal's foreground group");
        }
        char key;
        if (::read(STDIN_FILENO, &key, 1) != 1) return testsupport::failStep("no key");
        // Even the last step goes through failStep, so the text must cross the session leader to
        // reach the test.
        return testsupport::failStep("the last step");
      },
      setup))
      << child.error();
  // pid() is the job's, not its session leader's; as a job, SIGTSTP stops it rather than being
  // dropped.
  ASSERT_EQ(::kill(child.pid(), SIGTSTP), 0);
  EXPECT_TRUE(child.waitForStop(kDeadline));
  ASSERT_EQ(::kill(child.pid(), SIGCONT), 0);
  ASSERT_TRUE(child.sendKeys("x\r"));
  auto exit = child.waitForExit(kDeadline);
  EXPECT_TRUE(exit.exited && exit.exitCode == 1) << exit;
  EXPECT_EQ(exit.failedStep, "the last step");
}

}  // namespace
