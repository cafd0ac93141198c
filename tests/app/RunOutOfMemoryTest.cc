// Runs of the check runner that run out of memory: from a chosen call of
// operator new on, every allocation fails, for each call that a whole run
// makes. The runner runs in a forked child on a pseudo-terminal, against
// the test service network of region 3 (quelt_testnet, a process of its
// own) inside a private network namespace.
//
// Whatever allocation fails, the run must end as a failed run and not in
// std::terminate: the runner returns 0, its log is closed, and what it
// wrote before, on the console and in the log, is the beginning of what a
// whole run writes. Memory that runs out before the runner, while the
// region line is read, ends the run the same way, before any check.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/CheckRunner.h"
#include "app/LogFile.h"
#include "platform/console/Console.h"
#include "tests/support/heap/FailingNew.h"
#include "tests/support/pty/PtyChild.h"
#include "tests/support/pty/TerminalTesting.h"

namespace {

using namespace std::chrono_literals;
using testsupport::ChildSetup;
using testsupport::PtyChild;

constexpr auto kRunTimeout = 60s;
constexpr auto kReadyTimeout = 10s;
// More than a large block of that build (32 KiB), and less than a pipe
// holds, so that writing it never waits for the program.
constexpr std::size_t kLongLineBytes = 48 << 10;
constexpr const char* kFinalLogLine = "\n\nTODOS TESTES FORAM REALIZADOS!\n\n\n\n";

// Whether a descriptor of this process still names the log file.
bool logStillOpen() {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ignored;
    if (std::filesystem::read_symlink(entry.path(), ignored).filename() == kLogFileName) {
      return true;
    }
  }
  return false;
}

struct Outcome {
  testsupport::ChildExit exit;
  int result = -1;  // what runRequirementChecks returned
  bool logOpen = false;
  long calls = 0;  // calls of operator new during the run
  std::string console;
  std::string log;
};

bool startsWith(const std::string& text, const std::string& start) {
  return start.size() <= text.size() && text.compare(0, start.size(), start) == 0;
}

class RunOutOfMemoryTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/corvenix-memory-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    workDir_ = pattern;

    ChildSetup s;
    s.stdoutPath = workDir_ + "/testnet.txt";
    // --seconds: the network ends by itself should the test not end it.
    ASSERT_TRUE(testnet_.startExecutable(QUELT_TESTNET_EXE,
                                         {"quelt_testnet", "--region", "3", "--seconds", "900"}, s))
        << testnet_.error();
    const auto deadline = std::chrono::steady_clock::now() + kReadyTimeout;
    while (testsupport::readFile(s.stdoutPath).find("ready\n") == std::string::npos) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << testsupport::readFile(s.stdoutPath);
      usleep(10000);
    }
  }
  void TearDown() override {
    testnet_.waitForExit(0ms);  // ends it (SIGKILL) and reaps it
    std::error_code ignored;
    std::filesystem::remove_all(workDir_, ignored);
  }

  // One run in a child whose operator new fails from call `first` on (0:
  // never).
  Outcome runFailingFrom(long first) {
    const std::string logPath = workDir_ + "/" + kLogFileName;
    const std::string callsPath = workDir_ + "/calls.txt";
    std::filesystem::remove(logPath);
    std::filesystem::remove(callsPath);

    ChildSetup s;
    s.workingDirectory = workDir_;
    PtyChild child;
    Outcome outcome;
    const bool started = child.startFunction(
        [first, &callsPath] {
          const std::string region = "3";
          testsupport::failNewFrom(first);
          const int result = runRequirementChecks(region);
          const long calls = testsupport::stopFailingNew();
          if (FILE* out = std::fopen(callsPath.c_str(), "w")) {
            std::fprintf(out, "%ld", calls);
            std::fclose(out);
          }
          return result | (logStillOpen() ? 2 : 0);
        },
        s);
    EXPECT_TRUE(started) << child.error();
    if (!started) return outcome;
    outcome.exit = child.waitForExit(kRunTimeout);
    outcome.console = child.output();
    outcome.log = testsupport::readFile(logPath);
    if (outcome.exit.exited) {
      outcome.result = outcome.exit.exitCode & 1;
      outcome.logOpen = (outcome.exit.exitCode & 2) != 0;
    }
    outcome.calls = std::atol(testsupport::readFile(callsPath).c_str());
    return outcome;
  }

  std::string workDir_;
  PtyChild testnet_;
};

TEST_F(RunOutOfMemoryTest, EveryFailingAllocationEndsTheRunAsAFailedOne) {
  const Outcome whole = runFailingFrom(0);
  ASSERT_TRUE(whole.exit.exited) << whole.exit << "\n" << whole.console;
  ASSERT_EQ(whole.result, 1) << whole.console;
  ASSERT_FALSE(whole.logOpen);
  // Two servers, each probed and passing: every check of a run made texts.
  ASSERT_NE(whole.console.find("Conexao TCP realizada com sucesso!"), std::string::npos)
      << whole.console;
  ASSERT_TRUE(whole.log.size() > std::string(kFinalLogLine).size() &&
              whole.log.substr(whole.log.size() - std::string(kFinalLogLine).size()) ==
                  kFinalLogLine)
      << whole.log;
  ASSERT_GT(whole.calls, 0);

  for (long first = 1; first <= whole.calls; ++first) {
    SCOPED_TRACE("operator new fails from call " + std::to_string(first) + " of " +
                 std::to_string(whole.calls));
    const Outcome run = runFailingFrom(first);
    ASSERT_TRUE(run.exit.exited) << run.exit << "\n" << run.console;
    EXPECT_EQ(run.result, 0);
    EXPECT_FALSE(run.logOpen);
    EXPECT_TRUE(startsWith(whole.log, run.log)) << run.log;
    EXPECT_TRUE(run.log.empty() || run.log.back() == '\n') << run.log;
    EXPECT_TRUE(startsWith(whole.console, run.console)) << run.console;
    if (HasFailure()) break;
  }
}

// A region line that memory runs out on, in the build of the program whose
// allocations of a large block fail: the line is not taken for a region,
// no check runs and no log is opened (an earlier run's stays as it was),
// and the run ends as a failed one, after the pause.
TEST_F(RunOutOfMemoryTest, RegionLineCutShortEndsTheRunBeforeAnyCheck) {
  const std::string logPath = workDir_ + "/" + kLogFileName;
  const std::string earlierLog = "Tentando realizar coleta de fingerprint\nlinha antiga\n";
  std::ofstream(logPath) << earlierLog;
  ChildSetup s;
  s.workingDirectory = workDir_;
  s.stdinFrom = testsupport::StdinFrom::kPipe;
  PtyChild program;
  ASSERT_TRUE(program.startExecutable(CORVENIX_LARGE_BLOCKS_FAIL_EXE, {"corvenix"}, s))
      << program.error();

  ASSERT_TRUE(program.writeStdin(std::string(kLongLineBytes, '3') + "\n"));
  program.closeStdin();
  const testsupport::ChildExit exit = program.waitForExit(kRunTimeout);

  ASSERT_TRUE(exit.exited) << exit << "\n" << program.output();
  EXPECT_EQ(exit.exitCode, 1);
  const std::string promptThenPause =
      testsupport::onTerminal(std::string("(padrao 3): ") + kPausePrompt + "\n");
  const std::string& console = program.output();
  EXPECT_TRUE(console.size() >= promptThenPause.size() &&
              console.compare(console.size() - promptThenPause.size(), std::string::npos,
                              promptThenPause) == 0)
      << console;
  EXPECT_EQ(testsupport::readFile(logPath), earlierLog);
}

}  // namespace
