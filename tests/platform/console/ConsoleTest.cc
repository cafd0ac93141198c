// The console layer on a real pseudo-terminal: what each call writes there,
// what it reports, and how it fails when stdin or stdout is not a terminal.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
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
using testsupport::onTerminal;
using testsupport::PtyChild;
using testsupport::readFile;
using testsupport::StdinFrom;

// kDeadline bounds any wait for a child. A child still running after kStillWaiting counts as
// blocked.
constexpr milliseconds kDeadline{10000};
constexpr milliseconds kStillWaiting{200};

// The process id is part of the name, so runs in parallel in one temp directory do not share
// files.
std::string scratchPath(const std::string& name) {
  return ::testing::TempDir() + "console_test_" + std::to_string(::getpid()) + "_" + name;
}

TEST(ConsoleHandles, ClosedDescriptorGivesNullHandleThatEveryCallRejects) {
  PtyChild child;
  ChildSetup setup;
  setup.stdinFrom = StdinFrom::kClosed;
  ASSERT_TRUE(child.startFunction(
      [] {
        // A closed descriptor gives a null handle, an open one a real handle, and an unknown
        // handle number gives INVALID_HANDLE_VALUE.
        if (GetStdHandle(STD_INPUT_HANDLE) != nullptr) return failStep("closed stdin has a handle");
        HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
        if (output == nullptr || output == INVALID_HANDLE_VALUE) {
          return failStep("open stdout has no handle");
        }
        if (GetStdHandle(0x1234) != INVALID_HANDLE_VALUE) {
          return failStep("an unknown handle number is not INVALID_HANDLE_VALUE");
        }
        // HANDLE{nullptr} gives the initializer list one element type. Each of the four calls must
        // refuse both markers.
        for (HANDLE rejected : {HANDLE{nullptr}, INVALID_HANDLE_VALUE}) {
          const char* which = rejected == nullptr ? " takes NULL" : " takes INVALID_HANDLE_VALUE";
          CONSOLE_SCREEN_BUFFER_INFO info;
          DWORD mode;
          if (GetConsoleScreenBufferInfo(rejected, &info) != 0) {
            return failStep(std::string("GetConsoleScreenBufferInfo") + which);
          }
          if (SetConsoleTextAttribute(rejected, 12) != 0) {
            return failStep(std::string("SetConsoleTextAttribute") + which);
          }
          if (GetConsoleMode(rejected, &mode) != 0) {
            return failStep(std::string("GetConsoleMode") + which);
          }
          if (SetConsoleMode(rejected, 0) != 0)
            return failStep(std::string("SetConsoleMode") + which);
        }
        return 0;
      },
      setup))
      << child.error();
  auto exit = child.waitForExit(kDeadline);
  EXPECT_TRUE(exit.exited && exit.exitCode == 0) << exit;
  // The refused calls write nothing to the terminal.
  EXPECT_EQ(child.output(), "");
}

// One attribute word and the exact bytes the terminal must receive for it.
struct AttributeCase {
  WORD attributes;
  const char* sequence;
};

TEST(ConsoleAttributes, EachWordIsRenderedAndBecomesTheWordInForce) {
  // The low nibble picks the foreground and the next nibble the background; the intensity bit
  // selects the bright ranges 90 and 100. For example 0x004E gives foreground 0xE, so 93, and
  // background 0x4, so 41.
  const AttributeCase cases[] = {
      {0x0007, "\x1b[0m"},         // the start word: the terminal's own colours
      {0x000A, "\x1b[0;92;40m"},   // bright green on black
      {0x000C, "\x1b[0;91;40m"},   // bright red on black
      {0x0001, "\x1b[0;34;40m"},   // the console's blue bit is the terminal's blue
      {0x0017, "\x1b[0;37;44m"},   // grey on blue
      {0x004E, "\x1b[0;93;41m"},   // bright yellow on red
      {0x00F0, "\x1b[0;30;107m"},  // black on bright white
      {0x0000, "\x1b[0;30;40m"},   // black on black
      {0x8107, "\x1b[0;37;40m"},   // high byte kept but not drawn; not the start word
  };
  // Each case runs in a fresh child, so it starts from the start word and the output holds only
  // that case's sequence.
  for (const AttributeCase& c : cases) {
    SCOPED_TRACE(c.attributes);
    PtyChild child;
    ASSERT_TRUE(child.startFunction([&c] {
      HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
      CONSOLE_SCREEN_BUFFER_INFO info{};
      if (!GetConsoleScreenBufferInfo(output, &info) || info.wAttributes != kStartAttributes) {
        return failStep("the start word is not in force");
      }
      if (!SetConsoleTextAttribute(output, c.attributes)) {
        return failStep("SetConsoleTextAttribute failed");
      }
      // The word read back must equal the word set, high byte included, even where the sequence
      // ignores that byte.
      if (!GetConsoleScreenBufferInfo(output, &info) || info.wAttributes != c.attributes) {
        return failStep("the word set is not in force");
      }
      return 0;
    })) << child.error();
    auto exit = child.waitForExit(kDeadline);
    EXPECT_TRUE(exit.exited && exit.exitCode == 0) << exit;
    EXPECT_EQ(child.output(), c.sequence);
  }
}

struct ColourEnvironmentCase {
  const char* name;
  std::vector<std::string> variables;
  bool coloursShown;
};

// Where the terminal cannot show colours or the user asks for none, the
// calls succeed and keep the word in force, but write nothing. The
// environment is read once: a later change of it changes nothing.
TEST(ConsoleAttributes, NoSequenceWhereTheEnvironmentAsksForNoColours) {
  // Colours show only with a usable TERM and no non-empty NO_COLOR; an empty NO_COLOR counts as
  // unset.
  const ColourEnvironmentCase cases[] = {
      {"TERM=xterm", {"TERM=xterm"}, true},
      {"TERM unset", {}, false},
      {"TERM empty", {"TERM="}, false},
      {"TERM=dumb", {"TERM=dumb"}, false},
      {"NO_COLOR=1", {"TERM=xterm", "NO_COLOR=1"}, false},
      {"NO_COLOR empty", {"TERM=xterm", "NO_COLOR="}, true},
  };
  for (const ColourEnvironmentCase& c : cases) {
    SCOPED_TRACE(c.name);
    PtyChild child;
    ChildSetup setup;
    setup.environment = testsupport::terminalEnvironment(c.variables);
    ASSERT_TRUE(child.startFunction(
        [&c] {
          HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
          CONSOLE_SCREEN_BUFFER_INFO info{};
          if (!SetConsoleTextAttribute(output, 12)) return failStep("setting 12 failed");
          if (!GetConsoleScreenBufferInfo(output, &info) || info.wAttributes != 12) {
            return failStep("12 is not in force");
          }
          // The x sits between the two changes, so with colours the output brackets it with both
          // sequences.
          std::printf("x");
          // The environment is switched to the opposite verdict before the second change. The
          // expected output still follows the first verdict, which shows the environment was read
          // only once.
          if (c.coloursShown) {
            ::setenv("NO_COLOR", "1", 1);
          } else {
            ::unsetenv("NO_COLOR");
            ::setenv("TERM", "xterm", 1);
          }
          if (!SetConsoleTextAttribute(output, kStartAttributes)) {
            return failStep("setting the start word failed");
          }
          if (!GetConsoleScreenBufferInfo(output, &info) || info.wAttributes != kStartAttributes) {
            return failStep("the start word is not in force");
          }
          return 0;
        },
        setup))
        << child.error();
    auto exit = child.waitForExit(kDeadline);
    EXPECT_TRUE(exit.exited && exit.exitCode == 0) << exit;
    // With colours, 12 is drawn as bright red on black and the start word as a plain reset;
    // without them, only the x arrives.
    EXPECT_EQ(child.output(), c.coloursShown ? "\x1b[0;91;40mx\x1b[0m" : "x");
  }
}

TEST(ConsoleAttributes, PrintfTextWrittenBeforeAChangeArrivesBeforeIt) {
  PtyChild child;
  ASSERT_TRUE(child.startFunction([] {
    std::printf("before");
    SetConsoleTextAttribute(GetStdHandle(STD_OUTPUT_HANDLE), 12);
    std::printf("after");
    return 0;
  })) << child.error();
  child.waitForExit(kDeadline);
  // printf's buffered "before" must be flushed ahead of the sequence, or it would arrive after it.
  EXPECT_EQ(child.output(), "before\x1b[0;91;40mafter");
}

TEST(ConsoleAttributes, RedirectedOutputIsNoConsoleAndGetsNoSequence) {
  std::string outPath = scratchPath("redirected_out");
  PtyChild child;
  ChildSetup setup;
  // stdout goes to a file, so the output handle is not a console and both calls must refuse it.
  setup.stdoutPath = outPath;
  ASSERT_TRUE(child.startFunction(
      [] {
        HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
        CONSOLE_SCREEN_BUFFER_INFO info;
        if (GetConsoleScreenBufferInfo(output, &info) != 0) {
          return failStep("GetConsoleScreenBufferInfo took a file");
        }
        if (SetConsoleTextAttribute(output, 12) != 0) {
          return failStep("SetConsoleTextAttribute took a file");
        }
        return 0;
      },
      setup))
      << child.error();
  auto exit = child.waitForExit(kDeadline);
  EXPECT_TRUE(exit.exited && exit.exitCode == 0) << exit;
  // Neither the file nor the terminal receives anything.
  EXPECT_EQ(readFile(outPath), "");
  EXPECT_EQ(child.output(), "");
  std::remove(outPath.c_str());
}

TEST(ConsoleMode, LineInputAndEchoMapToCanonicalModeAndEcho) {
  PtyChild child;
  ASSERT_TRUE(child.startFunction([] {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    // A terminal starts in line input with echo.
    if (!GetConsoleMode(input, &mode) || mode != (ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT)) {
      return failStep("the start mode is not line input and echo");
    }
    // The start settings are saved, so each change can be checked for touching nothing else.
    termios start;
    ::tcgetattr(STDIN_FILENO, &start);
    // All four combinations of the two mapped bits are tried, each with the unmapped bit added.
    for (DWORD wanted :
         {DWORD{0}, ENABLE_LINE_INPUT, ENABLE_ECHO_INPUT, ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT}) {
      // A bit the layer does not map is accepted and has no effect.
      const std::string of = " for mode " + std::to_string(wanted);
      if (!SetConsoleMode(input, wanted | 0x0001)) return failStep("SetConsoleMode failed" + of);
      termios now;
      ::tcgetattr(STDIN_FILENO, &now);
      if (((now.c_lflag & ICANON) != 0) != ((wanted & ENABLE_LINE_INPUT) != 0)) {
        return failStep("ICANON is wrong" + of);
      }
      if (((now.c_lflag & ECHO) != 0) != ((wanted & ENABLE_ECHO_INPUT) != 0)) {
        return failStep("ECHO is wrong" + of);
      }
      // In a copy, ICANON and ECHO are put back to their start values, so sameSettings compares
      // only the remaining settings.
      termios others = now;
      others.c_lflag = (others.c_lflag & ~(ICANON | ECHO)) | (start.c_lflag & (ICANON | ECHO));
      if (!sameSettings(others, start)) return failStep("another setting changed" + of);
      // The reported mode equals wanted, without the 0x0001 bit, so an unmapped bit is not stored.
      if (!GetConsoleMode(input, &mode) || mode != wanted) {
        return failStep("GetConsoleMode does not report it" + of);
      }
    }
    return 0;
  })) << child.error();
  auto exit = child.waitForExit(kDeadline);
  EXPECT_TRUE(exit.exited && exit.exitCode == 0) << exit;
}

TEST(ConsoleMode, ChangeKeepsInputTypedAhead) {
  PtyChild child;
  ASSERT_TRUE(child.startFunction([] {
    // Waits up to 5 s for the line the parent types after starting the child.
    pollfd typed{STDIN_FILENO, POLLIN, 0};
    if (::poll(&typed, 1, 5000) != 1) return failStep("the typed line never came");
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    // Leaving canonical mode and entering it again must not discard the pending input.
    if (!SetConsoleMode(input, 0) ||
        !SetConsoleMode(input, ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT)) {
      return failStep("SetConsoleMode failed");
    }
    // A zero timeout checks at once that the line is still readable.
    if (::poll(&typed, 1, 0) != 1) return failStep("the typed line is gone");
    char line[16] = {};
    // The terminal turns the typed \r into \n, so the read must return exactly the 4 bytes
    // "abc\n".
    if (::read(STDIN_FILENO, line, sizeof line) != 4 || std::string(line) != "abc\n") {
      return failStep("the typed line is not whole");
    }
    return 0;
  })) << child.error();
  // The keys are sent after start, and the child's poll waits for them.
  ASSERT_TRUE(child.sendKeys("abc\r"));
  auto exit = child.waitForExit(kDeadline);
  EXPECT_TRUE(exit.exited && exit.exitCode == 0) << exit;
}

TEST(ConsoleMode, InputThatIsNoTerminalIsRejected) {
  // Both a pipe and a closed stdin are non-terminals that the mode calls must refuse.
  for (StdinFrom from : {StdinFrom::kPipe, StdinFrom::kClosed}) {
    PtyChild child;
    ChildSetup setup;
    setup.stdinFrom = from;
    ASSERT_TRUE(child.startFunction(
        [] {
          HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
          DWORD mode;
          if (GetConsoleMode(input, &mode) != 0) return failStep("GetConsoleMode took it");
          if (SetConsoleMode(input, 0) != 0) return failStep("SetConsoleMode took it");
          return 0;
        },
        setup))
        << child.error();
    auto exit = child.waitForExit(kDeadline);
    EXPECT_TRUE(exit.exited && exit.exitCode == 0) << exit;
  }
}

struct BoxCase {
  const char* name;
  StdinFrom stdinFrom;
  bool stdoutToFile;
};

// Lets googletest print a case by its name in failure messages.
void PrintTo(const BoxCase& c, std::ostream* out) { *out << c.name; }

class MessageBoxOnTerminal : public ::testing::TestWithParam<BoxCase> {};

// The box reaches the person on the terminal whatever stdin and stdout are,
// after what printf wrote before it, and holds the caller until Enter.
TEST_P(MessageBoxOnTerminal, IsDrawnThereAndWaitsForEnter) {
  const BoxCase& c = GetParam();
  std::string outPath = scratchPath(std::string("box_") + c.name);
  PtyChild child;
  ChildSetup setup;
  setup.stdinFrom = c.stdinFrom;
  if (c.stdoutToFile) setup.stdoutPath = outPath;
  ASSERT_TRUE(child.startFunction(
      [] {
        std::printf("before");
        int result = MessageBoxW(nullptr, u"GetConsoleMode", u"Console Error", MB_OK);
        std::printf("after");
        return result == IDOK ? 0 : failStep("the box did not return IDOK");
      },
      setup))
      << child.error();
  // Waits until the button line is drawn, then collects for kStillWaiting to show the child is
  // still blocked in the box.
  ASSERT_TRUE(child.waitForOutput("[ OK ] ", kDeadline)) << child.output();
  child.collectFor(kStillWaiting);
  EXPECT_TRUE(child.running()) << "the box did not wait";
  // Only Enter releases the box, letting the child print "after" and exit.
  ASSERT_TRUE(child.sendKeys("\r"));
  auto exit = child.waitForExit(kDeadline);
  EXPECT_TRUE(exit.exited && exit.exitCode == 0) << exit;

  // The terminal echoes the Enter as a line end.
  std::string box = onTerminal(testsupport::messageBox("GetConsoleMode"));
  // When stdout is a file, the terminal gets only the box and the file gets the printf text.
  // Otherwise the box sits between "before" and "after", so printf's buffer must be flushed before
  // the box is drawn.
  if (c.stdoutToFile) {
    EXPECT_EQ(child.output(), box);
    EXPECT_EQ(readFile(outPath), "beforeafter");
    std::remove(outPath.c_str());
  } else {
    EXPECT_EQ(child.output(), "before" + box + "after");
  }
}

// The generated test names come from the case name, for example
// StdStreams/MessageBoxOnTerminal.IsDrawnThereAndWaitsForEnter/stdout_file.
INSTANTIATE_TEST_SUITE_P(StdStreams, MessageBoxOnTerminal,
                         ::testing::Values(BoxCase{"terminal", StdinFrom::kTerminal, false},
                                           BoxCase{"stdin_pipe", StdinFrom::kPipe, false},
                                           BoxCase{"stdout_file", StdinFrom::kTerminal, true},
                                           BoxCase{"neither", StdinFrom::kClosed, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A surrogate pair is one character; a surrogate without its other half
// shows as U+FFFD.
TEST(MessageBox, FramesTheLongerTextAndWritesWideTextAsUtf8) {
  PtyChild child;
  ASSERT_TRUE(child.startFunction([] {
    // The text is a, ç, ã, o, a space, U+1F600 (a surrogate pair) and a lone 0xD800, which is 7
    // characters.
    const std::u16string text = std::u16string(u"a\u00e7\u00e3o \U0001F600") + char16_t{0xD800};
    MessageBoxW(nullptr, text.c_str(), u"Console Error", MB_OK);
    return 0;
  })) << child.error();
  ASSERT_TRUE(child.waitForOutput("[ OK ] ", kDeadline)) << child.output();
  ASSERT_TRUE(child.sendKeys("\r"));
  child.waitForExit(kDeadline);
  // The frame fits the longer line, the 13-character title, so the dashes number 13 + 2 = 15. The
  // 7-character text gets 6 spaces of padding plus the side space.
  EXPECT_EQ(child.output(), onTerminal("\n"
                                       "+---------------+\n"
                                       "| Console Error |\n"
                                       "+---------------+\n"
                                       "| a\xc3\xa7\xc3\xa3o \xf0\x9f\x98\x80\xef\xbf\xbd       |\n"
                                       "+---------------+\n"
                                       "[ OK ] \n"));
}

TEST(MessageBox, WithoutControllingTerminalEveryBoxGoesToStderrAndReturnsAtOnce) {
  std::string errPath = scratchPath("box_stderr");
  PtyChild child;
  ChildSetup setup;
  // Without a controlling terminal no one can answer the box, so no Enter is sent; the child must
  // finish without one.
  setup.controllingTerminal = false;
  setup.stderrPath = errPath;
  ASSERT_TRUE(child.startFunction(
      [] {
        std::printf("before");
        int first = MessageBoxW(nullptr, u"GetConsoleMode", u"Console Error", MB_OK);
        int second = MessageBoxW(nullptr, u"SetConsoleMode", u"Console Error", MB_OK);
        return first == IDOK && second == IDOK ? 0 : failStep("a box did not return IDOK");
      },
      setup))
      << child.error();
  auto exit = child.waitForExit(kDeadline);
  EXPECT_TRUE(exit.exited && exit.exitCode == 0) << exit;
  // stdout is still the terminal, only not the controlling one.
  EXPECT_EQ(child.output(), "before");
  // Each box becomes one line on stderr, "title: text", in the order the boxes were raised.
  EXPECT_EQ(readFile(errPath), "Console Error: GetConsoleMode\nConsole Error: SetConsoleMode\n");
  std::remove(errPath.c_str());
}

}  // namespace
