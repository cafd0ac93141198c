// The log file in a scratch working directory, opened and written the way
// the check runner does it.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/LogFile.h"
#include "gtest/gtest.h"
#include "tests/support/pty/PtyChild.h"
#include "tests/support/pty/TerminalTesting.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ChildSetup;
using testsupport::PtyChild;

constexpr std::chrono::milliseconds kDeadline{10000};
constexpr uid_t kNobody = 65534;

// The runner's open: the stream is usable after a successful open, failed
// (every write dropped) otherwise.
bool openRunnerLog(std::ofstream& log) {
  if (openLogFile(*log.rdbuf())) {
    log.clear();
    return true;
  }
  log.setstate(std::ios::failbit);
  return false;
}

// Runs each test in a fresh working directory of its own.
class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    std::string pattern = ::testing::TempDir() + "log_file_test_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(previous_);
    fs::permissions(dir_, fs::perms::owner_all);
    fs::remove_all(dir_);
  }

  fs::path logPath() const { return dir_ / kLogFileName; }

  fs::path previous_;
  fs::path dir_;
};

TEST_F(LogFileTest, OpenEmptiesTheLogOfAnEarlierRun) {
  std::ofstream(logPath()) << "Tentando realizar coleta de fingerprint\nlinha antiga\n";
  std::ofstream log;
  ASSERT_TRUE(openRunnerLog(log));
  EXPECT_EQ(fs::file_size(logPath()), 0u);
  log << "Tentando realizar coleta de fingerprint" << std::endl;
  log.close();
  EXPECT_EQ(testsupport::readFile(logPath()), "Tentando realizar coleta de fingerprint\n");
}

// Another reader sees every event, whole and with its line end, as soon as it
// has been written, while the run still holds the file open.
TEST_F(LogFileTest, EachEventIsReadableByAnotherReaderAtOnce) {
  const std::string events[] = {
      "Tentando realizar coleta de fingerprint",
      "[ ERRO ]  Problema ao realizar coleta de fingerprint...\n\n",
      "\nTentando resolver DNS",
      "[  OK  ]  DNS resolvido com sucesso!",
      "",
      "\n\nTODOS TESTES FORAM REALIZADOS!\n\n\n",
  };
  std::ofstream log;
  ASSERT_TRUE(openRunnerLog(log));
  std::string expected;
  for (const std::string& event : events) {
    log << event << std::endl;
    expected += event + "\n";
    EXPECT_EQ(testsupport::readFile(logPath()), expected);
  }
  // Pieces written one after the other make one line.
  log << "\nTestando conexao UDP "
      << "127.0.0.1"
      << ":" << 443 << std::endl;
  EXPECT_EQ(testsupport::readFile(logPath()), expected + "\nTestando conexao UDP 127.0.0.1:443\n");
}

TEST_F(LogFileTest, BufferWithAFileOpenAlreadyIsRefused) {
  std::filebuf buffer;
  ASSERT_NE(buffer.open("other.log", std::ios::out), nullptr);
  EXPECT_EQ(openLogFile(buffer), nullptr);
  EXPECT_TRUE(buffer.is_open());
  EXPECT_FALSE(fs::exists(logPath()));
}

// A log that cannot be opened makes no file, shows nothing and drops every
// write; the child's stdout and stderr are the terminal, so anything shown
// would be read here.
TEST_F(LogFileTest, LogThatCannotBeOpenedDropsWritesSilently) {
  struct Case {
    const char* name;
    bool directoryOfThatName;
  };
  for (const Case& c : {Case{"directory named like the log", true},
                        Case{"working directory not writable", false}}) {
    SCOPED_TRACE(c.name);
    if (c.directoryOfThatName) {
      fs::create_directory(logPath());
    } else {
      fs::remove_all(logPath());
      fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec);
    }
    PtyChild child;
    ChildSetup setup;
    setup.workingDirectory = dir_.string();
    ASSERT_TRUE(child.startFunction(
        [&c] {
          // root may write anywhere; an ordinary user may not.
          if (!c.directoryOfThatName && ::geteuid() == 0 &&
              (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
            return 10;
          }
          std::ofstream log;
          if (openRunnerLog(log)) return 1;
          log << "Tentando realizar coleta de fingerprint" << std::endl;
          return log.fail() ? 0 : 2;
        },
        setup))
        << child.error();
    auto exit = child.waitForExit(kDeadline);
    EXPECT_TRUE(exit.exited && exit.exitCode == 0) << exit;
    EXPECT_EQ(child.output(), "");
    if (c.directoryOfThatName) {
      EXPECT_TRUE(fs::is_directory(logPath()));
      EXPECT_TRUE(fs::is_empty(logPath()));
    } else {
      EXPECT_FALSE(fs::exists(logPath()));
    }
  }
}

}  // namespace
