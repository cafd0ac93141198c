// The status writers on a real pseudo-terminal: the bytes of a status line,
// the console state around a call, and what the failure boxes leave behind
// when stdin or stdout is not the terminal.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "app/StatusLine.h"
#include "gtest/gtest.h"
#include "platform/console/Console.h"
#include "platform/console/TerminalIo.h"
#include "tests/support/pty/PtyChild.h"
#include "tests/support/pty/TerminalTesting.h"

namespace {

using std::chrono::milliseconds;
using testsupport::ChildSetup;
using testsupport::confirmBoxes;
using testsupport::failStep;
using testsupport::kGreen;
using testsupport::kOwnColours;
using testsupport::kRed;
using testsupport::onTerminal;
using testsupport::PtyChild;
using testsupport::readFile;
using testsupport::StdinFrom;

constexpr milliseconds kDeadline{10000};

// The failure boxes as the terminal shows them, the echoed Enter included.
const std::string kScreenBufferBox =
    onTerminal(testsupport::messageBox("GetConsoleScreenBufferInfo"));
const std::string kConsoleModeBox = onTerminal(testsupport::messageBox("GetConsoleMode"));

struct ConsoleState {
  termios input;
  WORD attributes;
};

ConsoleState consoleState() {
  ConsoleState state{};
  ::tcgetattr(STDIN_FILENO, &state.input);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info);
  state.attributes = info.wAttributes;
  return state;
}

bool sameState(const ConsoleState& a, const ConsoleState& b) {
  return a.attributes == b.attributes && terminal_io::sameSettings(a.input, b.input);
}

struct LineCase {
  const char* name;
  bool ok;
  std::string message;
  std::string shown;  // after onTerminal
};

void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }

class StatusLineOnConsole : public ::testing::TestWithParam<LineCase> {};

// Only the word is coloured, and the call leaves the attribute and the
// input mode as it found them.
TEST_P(StatusLineOnConsole, ShowsTheLineWithOnlyTheWordColoured) {
  const LineCase& c = GetParam();
  PtyChild child;
  ASSERT_TRUE(child.startFunction([&c] {
    ConsoleState before = consoleState();
    if (c.ok) {
      printStatusOk(c.message);
    } else {
      printStatusError(c.message);
    }
    return sameState(before, consoleState()) ? 0 : failStep("the console state changed");
  })) << child.error();
  auto exit = child.waitForExit(kDeadline);
  EXPECT_TRUE(exit.exited && exit.exitCode == 0) << exit;
  EXPECT_EQ(child.output(), c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, StatusLineOnConsole,
    ::testing::Values(
        LineCase{"ok", true, "DNS resolvido com sucesso!",
                 std::string("\r\n[  ") + kGreen + "OK" + kOwnColours +
                     "  ]  DNS resolvido com sucesso!"},
        LineCase{"error_ending_in_two_line_ends", false, "Problema ao resolver DNS\n\n",
                 std::string("\r\n[ ") + kRed + "ERRO" + kOwnColours +
                     " ]  Problema ao resolver DNS\r\n\r\n"},
        LineCase{"format_characters", true, "100% %s %d %n %%",
                 std::string("\r\n[  ") + kGreen + "OK" + kOwnColours + "  ]  100% %s %d %n %%"},
        LineCase{"nul_ends_the_message", false, std::string("antes\0depois", 12),
                 std::string("\r\n[ ") + kRed + "ERRO" + kOwnColours + " ]  antes"},
        LineCase{"empty", true, "",
                 std::string("\r\n[  ") + kGreen + "OK" + kOwnColours + "  ]  "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StatusLine, WordStandsOnBlackAndTheConsoleColoursComeBack) {
  PtyChild child;
  ASSERT_TRUE(child.startFunction([] {
    SetConsoleTextAttribute(GetStdHandle(STD_OUTPUT_HANDLE), 0x0017);  // grey on blue
    printStatusOk("m");
    return consoleState().attributes;
  })) << child.error();
  auto exit = child.waitForExit(kDeadline);
  EXPECT_TRUE(exit.exited && exit.exitCode == 0x17) << exit;
  EXPECT_EQ(child.output(),
            std::string("\x1b[0;37;44m\r\n[  ") + kGreen + "OK" + "\x1b[0;37;44m" + "  ]  m");
}

TEST(StatusLine, KeysTypedAheadSurviveTheCall) {
  PtyChild child;
  ASSERT_TRUE(child.startFunction([] {
    pollfd typed{STDIN_FILENO, POLLIN, 0};
    if (::poll(&typed, 1, 5000) != 1) return failStep("the typed line never came");
    printStatusError("x");
    char line[16] = {};
    if (::poll(&typed, 1, 0) != 1 || ::read(STDIN_FILENO, line, sizeof line) != 3) {
      return failStep("the typed line is gone");
    }
    return std::string(line) == "12\n" ? 0 : failStep("the typed line changed");
  })) << child.error();
  ASSERT_TRUE(child.sendKeys("12\r"));
  auto exit = child.waitForExit(kDeadline);
  EXPECT_TRUE(exit.exited && exit.exitCode == 0) << exit;
}

// stdout is a file: only the openings reach it, the box is on the terminal,
// and no colour sequence is written anywhere.
TEST(StatusLine, RedirectedOutputGetsTheOpeningOnlyAndTheScreenBufferBox) {
  std::string outPath = ::testing::TempDir() + "status_line_out_" + std::to_string(::getpid());
  PtyChild child;
  ChildSetup setup;
  setup.stdoutPath = outPath;
  ASSERT_TRUE(child.startFunction(
      [] {
        printStatusOk("Fingerprint coletado com sucesso!");
        printStatusError("Problema ao resolver DNS\n\n");
        return 0;
      },
      setup))
      << child.error();
  ASSERT_TRUE(confirmBoxes(child, 2, kDeadline)) << child.output();
  auto exit = child.waitForExit(kDeadline);
  EXPECT_TRUE(exit.exited && exit.exitCode == 0) << exit;
  EXPECT_EQ(readFile(outPath), "\n[  \n[ ");
  EXPECT_EQ(child.output(), kScreenBufferBox + kScreenBufferBox);
  std::remove(outPath.c_str());
}

// stdin is no terminal: the box comes after the colour change, so the status
// colour stays in force for everything written afterwards.
TEST(StatusLine, InputThatIsNoTerminalLeavesTheColourOfTheLastWriter) {
  for (StdinFrom from : {StdinFrom::kPipe, StdinFrom::kClosed}) {
    SCOPED_TRACE(from == StdinFrom::kPipe ? "pipe" : "closed");
    PtyChild child;
    ChildSetup setup;
    setup.stdinFrom = from;
    ASSERT_TRUE(child.startFunction(
        [] {
          printStatusError("Problema ao realizar coleta de fingerprint...\n\n");
          std::printf("\n\nTentando resolver DNS");
          printStatusOk("DNS resolvido com sucesso!");
          return static_cast<int>(consoleState().attributes);
        },
        setup))
        << child.error();
    ASSERT_TRUE(confirmBoxes(child, 2, kDeadline)) << child.output();
    auto exit = child.waitForExit(kDeadline);
    EXPECT_TRUE(exit.exited && exit.exitCode == 10) << exit;
    EXPECT_EQ(child.output(), std::string("\r\n[ ") + kRed + kConsoleModeBox +
                                  "\r\n\r\nTentando resolver DNS" + "\r\n[  " + kGreen +
                                  kConsoleModeBox);
  }
}

// Each call saves the attribute in force at its start, so a success after a
// failure brings back the colour the failure left, not the console's own.
TEST(StatusLine, SuccessAfterAFailureRestoresTheColourTheFailureLeft) {
  PtyChild child;
  ChildSetup setup;
  setup.stdinFrom = StdinFrom::kClosed;
  ASSERT_TRUE(child.startFunction(
      [] {
        printStatusError("a");
        // stdin becomes the terminal (stdout's descriptor reads it too).
        if (::dup2(STDOUT_FILENO, STDIN_FILENO) != STDIN_FILENO) return failStep("dup2");
        printStatusOk("b");
        return static_cast<int>(consoleState().attributes);
      },
      setup))
      << child.error();
  ASSERT_TRUE(confirmBoxes(child, 1, kDeadline)) << child.output();
  auto exit = child.waitForExit(kDeadline);
  EXPECT_TRUE(exit.exited && exit.exitCode == 12) << exit;
  EXPECT_EQ(child.output(), std::string("\r\n[ ") + kRed + kConsoleModeBox + "\r\n[  " + kGreen +
                                "OK" + kRed + "  ]  b");
}

}  // namespace
