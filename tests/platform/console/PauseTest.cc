// The native pause on a real pseudo-terminal and with stdin that is none.
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "platform/console/Console.h"
#include "platform/console/TerminalIo.h"
#include "tests/support/pty/PtyChild.h"

namespace {

using std::chrono::milliseconds;
using testsupport::ChildSetup;
using testsupport::PtyChild;
using testsupport::StdinFrom;

// kDeadline bounds every wait for output or exit, so a hung child fails the test instead of
// blocking it. kStillWaiting is how long the child must stay alive to show that the pause is
// really waiting.
constexpr milliseconds kDeadline{10000};
constexpr milliseconds kStillWaiting{200};

// Pauses and exits with 0 when the terminal's settings are back as before.
int pauseAndCheckTerminal() {
  // The settings are read before the pause, so the child can check that pauseForKeyPress put back
  // exactly what it changed. The child's exit code is what the tests read through waitForExit.
  termios before;
  ::tcgetattr(STDIN_FILENO, &before);
  pauseForKeyPress();
  termios after;
  ::tcgetattr(STDIN_FILENO, &after);
  // Any difference returns failStep's code instead of 0, so the tests' exit-code check catches it.
  return terminal_io::sameSettings(before, after) ? 0
                                                  : testsupport::failStep("settings not restored");
}

// This is the whole expected output of a pause whose key is not echoed. An echoed key would appear
// between the prompt and the line end.
const std::string kPromptLine = std::string(kPausePrompt) + "\r\n";

TEST(Pause, OneKeyWithoutEnterEndsItUnechoedAndRestoresTheTerminal) {
  PtyChild child;
  ASSERT_TRUE(child.startFunction(pauseAndCheckTerminal)) << child.error();
  ASSERT_TRUE(child.waitForOutput(kPausePrompt, kDeadline)) << child.output();
  // Output is collected for kStillWaiting before any key is sent. The child must still be running
  // afterwards, which proves the pause blocks rather than returning at once.
  child.collectFor(kStillWaiting);
  EXPECT_TRUE(child.running()) << "the pause did not wait for a key";
  ASSERT_TRUE(child.sendKeys("x"));
  auto exit = child.waitForExit(kDeadline);
  EXPECT_TRUE(exit.exited && exit.exitCode == 0) << exit;
  // The output has no "x", so the key that ended the pause was not echoed.
  EXPECT_EQ(child.output(), kPromptLine);
}

TEST(Pause, CtrlCIsAKeyAndLeavesTheTerminalRestored) {
  PtyChild child;
  ASSERT_TRUE(child.startFunction(pauseAndCheckTerminal)) << child.error();
  ASSERT_TRUE(child.waitForOutput(kPausePrompt, kDeadline)) << child.output();
  // "\x03" is Ctrl-C. A clean exit with 0 shows the pause read it as its one key and still
  // restored the settings, instead of being ended by it.
  ASSERT_TRUE(child.sendKeys("\x03"));
  auto exit = child.waitForExit(kDeadline);
  EXPECT_TRUE(exit.exited && exit.exitCode == 0) << exit;
}

TEST(Pause, KeyTypedBeforeThePauseEndsItAtOnce) {
  PtyChild child;
  // The key arrives while the child sleeps, so it sits in the terminal's input before the pause
  // begins. The pause must take that pending key rather than wait for a new one.
  ASSERT_TRUE(child.startFunction([] {
    std::fputs("ready", stdout);
    std::fflush(stdout);
    // Time for the test to type one key (no Enter) before the pause starts.
    std::this_thread::sleep_for(milliseconds(500));
    return pauseAndCheckTerminal();
  })) << child.error();
  ASSERT_TRUE(child.waitForOutput("ready", kDeadline));
  ASSERT_TRUE(child.sendKeys("k"));
  auto exit = child.waitForExit(kDeadline);
  EXPECT_TRUE(exit.exited && exit.exitCode == 0) << exit;
  // The key was echoed when it was typed, before the pause began.
  EXPECT_EQ(child.output(), "readyk" + kPromptLine);
}

// Each case describes how the child's stdin is set up. For kPipe, piped is written first and
// endInput then decides whether the pipe is closed; kClosed writes nothing.
struct NoTerminalCase {
  const char* name;
  StdinFrom stdinFrom;
  const char* piped;  // written to the pipe first
  bool endInput;      // then the pipe is closed
};

TEST(Pause, StdinThatIsNoTerminalGivesOneByteOrEndsAtOnce) {
  const NoTerminalCase cases[] = {
      {"end of input", StdinFrom::kPipe, "", true},
      {"a byte, the pipe still open", StdinFrom::kPipe, "z", false},
      {"stdin closed", StdinFrom::kClosed, "", false},
  };
  for (const NoTerminalCase& c : cases) {
    SCOPED_TRACE(c.name);
    PtyChild child;
    ChildSetup setup;
    setup.stdinFrom = c.stdinFrom;
    ASSERT_TRUE(child.startFunction(
        [] {
          pauseForKeyPress();
          return 0;
        },
        setup))
        << child.error();
    if (c.stdinFrom == StdinFrom::kPipe) {
      // In the "a byte" case the pipe stays open, so the exit proves the pause returns after one
      // byte without waiting for the end of input.
      ASSERT_TRUE(child.writeStdin(c.piped));
      if (c.endInput) child.closeStdin();
    }
    auto exit = child.waitForExit(kDeadline);
    EXPECT_TRUE(exit.exited && exit.exitCode == 0) << exit;
    // The piped "z" never shows, since a pipe has no terminal echo.
    EXPECT_EQ(child.output(), kPromptLine);
  }
}

}  // namespace
