// What the console layer gives back to the terminal when the process ends:
// the settings that the pause or a reduced input mode replaced, when a
// signal ends the process in that span, and the terminal's own colours,
// at the exit and at those signals, once a colour was written.
#include <signal.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/console/Console.h"
#include "tests/support/pty/PtyChild.h"
#include "tests/support/pty/TerminalTesting.h"

namespace {

using std::chrono::milliseconds;
using testsupport::ChildSetup;
using testsupport::PtyChild;
using testsupport::sameTerminalSettings;

constexpr milliseconds kDeadline{10000};
constexpr milliseconds kStillWaiting{200};

constexpr const char* kGreen = "\x1b[0;92;40m";
constexpr const char* kRed = "\x1b[0;91;40m";
constexpr const char* kOwnColours = "\x1b[0m";

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// SIGQUIT's default action would leave a core file behind.
void noCoreFiles() {
  rlimit core{};
  ::getrlimit(RLIMIT_CORE, &core);
  core.rlim_cur = 0;
  ::setrlimit(RLIMIT_CORE, &core);
}

// Waits, without taking the terminal's input, until a signal ends it.
int waitForTheSignal() {
  for (int i = 0; i < 100; ++i) ::usleep(100000);
  return 3;
}

// The pause: single-key mode, no colour written.
int pauseUntilSignalled() {
  startConsole();
  pauseForKeyPress();
  return 0;
}

// A status writer's span: the status colour set, then line input and echo
// off, as the writer does before it writes the word.
int reducedModeUntilSignalled() {
  startConsole();
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode;
  if (!SetConsoleTextAttribute(GetStdHandle(STD_OUTPUT_HANDLE), 10)) return 1;
  if (!GetConsoleMode(input, &mode) ||
      !SetConsoleMode(input, mode & ~(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT))) {
    return 2;
  }
  std::printf("reduced");
  std::fflush(stdout);
  return waitForTheSignal();
}

struct SpanCase {
  const char* name;
  int (*body)();
  const char* shownWhenReady;  // on the terminal once the span has begun
  std::string shownAtTheEnd;   // everything on the terminal at the end
};

TEST(TerminalGivenBack, SignalInARawSpanRestoresTheSettingsThenEndsByThatSignal) {
  noCoreFiles();
  const SpanCase spans[] = {
      {"pause", pauseUntilSignalled, kPausePrompt, kPausePrompt},
      {"reduced input mode", reducedModeUntilSignalled, "reduced",
       std::string(kGreen) + "reduced" + kOwnColours},
  };
  for (const SpanCase& span : spans) {
    for (int signalNumber : kEndingSignals) {
      SCOPED_TRACE(std::string(span.name) + ", " + strsignal(signalNumber));
      PtyChild child;
      ASSERT_TRUE(child.startFunction(span.body)) << child.error();
      ASSERT_TRUE(child.waitForOutput(span.shownWhenReady, kDeadline)) << child.output();
      termios during{};
      ASSERT_TRUE(child.settingsNow(&during));
      EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u) << "the span has not begun";

      ASSERT_EQ(::kill(child.pid(), signalNumber), 0);
      auto exit = child.waitForExit(kDeadline);
      EXPECT_FALSE(exit.exited) << exit;
      EXPECT_EQ(exit.signal, signalNumber) << exit;
      termios after{};
      ASSERT_TRUE(child.settingsNow(&after));
      EXPECT_TRUE(sameTerminalSettings(after, child.settingsAtStart()));
      EXPECT_EQ(child.output(), span.shownAtTheEnd);
    }
  }
}

// A signal that the process was started with ignored (as nohup starts it)
// is not made to end it.
TEST(TerminalGivenBack, SignalIgnoredAtStartStaysIgnored) {
  PtyChild child;
  ASSERT_TRUE(child.startFunction([] {
    ::signal(SIGHUP, SIG_IGN);
    return pauseUntilSignalled();
  })) << child.error();
  ASSERT_TRUE(child.waitForOutput(kPausePrompt, kDeadline)) << child.output();
  ASSERT_EQ(::kill(child.pid(), SIGHUP), 0);
  child.collectFor(kStillWaiting);
  EXPECT_TRUE(child.running()) << "the ignored signal ended the pause";
  ASSERT_TRUE(child.sendKeys("x"));
  auto exit = child.waitForExit(kDeadline);
  EXPECT_TRUE(exit.exited && exit.exitCode == 0) << exit;
}

struct ExitCase {
  const char* name;
  std::vector<WORD> attributes;  // set in this order, each followed by "|"
  std::vector<std::string> environment;
  std::string shown;
};

// The process's exit writes the terminal's own colours once any colour was
// written, after what printf still held; with no colour written, or none
// to be written, nothing.
TEST(TerminalGivenBack, ExitWritesTheOwnColoursOnceAColourWasWritten) {
  const ExitCase cases[] = {
      {"no attribute set", {}, {"TERM=xterm"}, "end"},
      {"a colour left in force", {12}, {"TERM=xterm"}, std::string(kRed) + "|end" + kOwnColours},
      {"a colour set and put back",
       {10, kStartAttributes},
       {"TERM=xterm"},
       std::string(kGreen) + "|" + kOwnColours + "|end" + kOwnColours},
      {"no colours on this terminal", {12}, {"TERM=dumb"}, "|end"},
  };
  for (const ExitCase& c : cases) {
    SCOPED_TRACE(c.name);
    PtyChild child;
    ChildSetup setup;
    setup.environment = testsupport::terminalEnvironment(c.environment);
    ASSERT_TRUE(child.startFunction(
        [&c]() -> int {
          startConsole();
          for (WORD attributes : c.attributes) {
            if (!SetConsoleTextAttribute(GetStdHandle(STD_OUTPUT_HANDLE), attributes)) return 1;
            std::printf("|");
          }
          std::printf("end");  // still buffered when exit begins
          std::exit(0);
        },
        setup))
        << child.error();
    auto exit = child.waitForExit(kDeadline);
    EXPECT_TRUE(exit.exited && exit.exitCode == 0) << exit;
    EXPECT_EQ(child.output(), c.shown);
  }
}

}  // namespace
