// What the console layer gives back to the terminal: the settings that the
// pause or a reduced input mode replaced, when a signal ends the process in
// that span, and the terminal's own colours, at the exit and at those
// signals, once a colour was written; and, at a stop, both until the
// process goes on.
#include <signal.h>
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
#include "platform/console/TerminalIo.h"
#include "tests/support/pty/PtyChild.h"
#include "tests/support/pty/TerminalTesting.h"

namespace {

using std::chrono::milliseconds;
using terminal_io::sameSettings;
using testsupport::ChildSetup;
using testsupport::failStep;
using testsupport::kGreen;
using testsupport::kOwnColours;
using testsupport::kRed;
using testsupport::PtyChild;

constexpr milliseconds kDeadline{10000};
constexpr milliseconds kStillWaiting{200};

// Every ending signal and the stop at their default action, as the program
// finds them when it starts; a function child inherits the test's, which
// under the sanitizers has handlers of theirs for some.
void defaultDispositions() {
  std::vector<int> signals = testsupport::endingSignals();
  signals.push_back(SIGTSTP);
  for (int signalNumber : signals) ::signal(signalNumber, SIG_DFL);
}

// Waits, without taking the terminal's input, until a signal ends it.
int waitForTheSignal() {
  for (int i = 0; i < 100; ++i) ::usleep(100000);
  return failStep("no signal came");
}

// `attributes` set on stdout, then "|" written.
bool colour(WORD attributes) {
  if (!SetConsoleTextAttribute(GetStdHandle(STD_OUTPUT_HANDLE), attributes)) return false;
  std::printf("|");
  return true;
}

// The pause after a status colour was set and put back, as a run has it.
int pauseUntilSignalled() {
  defaultDispositions();
  startConsole();
  if (!colour(10) || !colour(kStartAttributes)) return failStep("SetConsoleTextAttribute");
  pauseForKeyPress();
  return 0;
}

// A status writer's span: the status colour set, then line input and echo
// off, as the writer does before it writes the word.
int reducedModeUntilSignalled() {
  defaultDispositions();
  startConsole();
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode;
  if (!colour(10)) return failStep("SetConsoleTextAttribute");
  if (!GetConsoleMode(input, &mode)) return failStep("GetConsoleMode");
  if (!SetConsoleMode(input, mode & ~(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT))) {
    return failStep("SetConsoleMode");
  }
  std::printf("reduced");
  std::fflush(stdout);
  return waitForTheSignal();
}

struct SpanCase {
  const char* name;
  int (*body)();
  std::string shownWhenReady;  // on the terminal once the span has begun
  std::string shownAtTheEnd;   // everything on the terminal at the end
};

// Each signal ends the process by itself (the wait status says so), after
// the terminal got back its settings of before and, after the last colour,
// its own colours.
TEST(TerminalGivenBack, SignalInARawSpanRestoresTheSettingsThenEndsByThatSignal) {
  testsupport::noCoreFiles();
  const std::string pauseShown = std::string(kGreen) + "|" + kOwnColours + "|" + kPausePrompt;
  const SpanCase spans[] = {
      {"pause", pauseUntilSignalled, pauseShown, pauseShown + kOwnColours},
      {"reduced input mode", reducedModeUntilSignalled, std::string(kGreen) + "|reduced",
       std::string(kGreen) + "|reduced" + kOwnColours},
  };
  for (const SpanCase& span : spans) {
    for (int signalNumber : testsupport::endingSignals()) {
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
      EXPECT_TRUE(sameSettings(after, child.settingsAtStart()));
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
    startConsole();
    pauseForKeyPress();
    return 0;
  })) << child.error();
  ASSERT_TRUE(child.waitForOutput(kPausePrompt, kDeadline)) << child.output();
  ASSERT_EQ(::kill(child.pid(), SIGHUP), 0);
  child.collectFor(kStillWaiting);
  EXPECT_TRUE(child.running()) << "the ignored signal ended the pause";
  ASSERT_TRUE(child.sendKeys("x"));
  auto exit = child.waitForExit(kDeadline);
  EXPECT_TRUE(exit.exited && exit.exitCode == 0) << exit;
}

// Waits until the child's terminal is in single-key mode again.
bool singleKeyModeAgain(PtyChild& child) {
  for (int i = 0; i < 500; ++i) {
    termios now{};
    if (child.settingsNow(&now) && (now.c_lflag & (ICANON | ECHO)) == 0) return true;
    child.collectFor(milliseconds(10));
  }
  return false;
}

struct StopCase {
  const char* name;
  WORD inForce;         // the attribute in force at the pause
  std::string putBack;  // what the end of the stop writes
};

// Stopped at the pause, the job leaves the terminal as it was before the
// program, in its own colours. Once the shell has put its settings back and
// continued the job, the pause is single-key again, in the colour it had:
// one key ends it, not echoed.
TEST(TerminalGivenBack, StopAtThePauseGivesTheTerminalBackUntilTheJobGoesOn) {
  const StopCase cases[] = {
      {"own colours in force", kStartAttributes, ""},
      {"a colour in force", 12, kRed},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.name);
    PtyChild child;
    ChildSetup setup;
    setup.asJob = true;
    ASSERT_TRUE(child.startFunction(
        [&c] {
          defaultDispositions();
          startConsole();
          if (!colour(10) || !colour(c.inForce)) return failStep("SetConsoleTextAttribute");
          pauseForKeyPress();
          return 0;
        },
        setup))
        << child.error();
    const std::string beforeThePause = std::string(kGreen) + "|" +
                                       (c.inForce == kStartAttributes ? kOwnColours : kRed) + "|" +
                                       kPausePrompt;
    ASSERT_TRUE(child.waitForOutput(beforeThePause, kDeadline)) << child.output();
    ASSERT_TRUE(singleKeyModeAgain(child));

    ASSERT_EQ(::kill(child.pid(), SIGTSTP), 0);
    ASSERT_TRUE(child.waitForStop(kDeadline)) << "the job was not stopped";
    ASSERT_TRUE(child.waitForOutput(beforeThePause + kOwnColours, kDeadline)) << child.output();
    termios stopped{};
    ASSERT_TRUE(child.settingsNow(&stopped));
    EXPECT_TRUE(sameSettings(stopped, child.settingsAtStart()));

    ASSERT_TRUE(child.setSettings(child.settingsAtStart()));
    ASSERT_EQ(::kill(child.pid(), SIGCONT), 0);
    ASSERT_TRUE(singleKeyModeAgain(child)) << "the pause is not single-key again";
    child.collectFor(kStillWaiting);
    EXPECT_TRUE(child.running()) << "the pause ended without a key";
    ASSERT_TRUE(child.sendKeys("x"));
    auto exit = child.waitForExit(kDeadline);
    EXPECT_TRUE(exit.exited && exit.exitCode == 0) << exit;
    // The body returns through _exit, so no exit hook adds its own colours.
    EXPECT_EQ(child.output(), beforeThePause + kOwnColours + c.putBack + "\r\n");
    termios after{};
    ASSERT_TRUE(child.settingsNow(&after));
    EXPECT_TRUE(sameSettings(after, child.settingsAtStart()));
  }
}

// Where the kernel does not stop the process (its group counts as orphaned,
// as a session leader's does here), the terminal is given back and taken
// again at once, and the pause goes on waiting for its one key.
TEST(TerminalGivenBack, StopThatDoesNotHappenLeavesThePauseSingleKey) {
  PtyChild child;
  ASSERT_TRUE(child.startFunction(pauseUntilSignalled)) << child.error();
  ASSERT_TRUE(child.waitForOutput(kPausePrompt, kDeadline)) << child.output();
  ASSERT_EQ(::kill(child.pid(), SIGTSTP), 0);
  const std::string shown = std::string(kGreen) + "|" + kOwnColours + "|" + kPausePrompt;
  ASSERT_TRUE(child.waitForOutput(shown + kOwnColours, kDeadline)) << child.output();
  child.collectFor(kStillWaiting);
  EXPECT_TRUE(child.running()) << "the stop ended the pause";
  ASSERT_TRUE(singleKeyModeAgain(child)) << "the pause is not single-key again";
  ASSERT_TRUE(child.sendKeys("x"));
  auto exit = child.waitForExit(kDeadline);
  EXPECT_TRUE(exit.exited && exit.exitCode == 0) << exit;
  EXPECT_EQ(child.output(), shown + kOwnColours + "\r\n");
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
            if (!colour(attributes)) return failStep("SetConsoleTextAttribute");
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
