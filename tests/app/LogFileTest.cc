// The log file in a scratch working directory, opened and written the way
// the check runner does it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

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
  ASSERT_TRUE(openLog(log));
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
  ASSERT_TRUE(openLog(log));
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

// What lies at a path, as far as opening a log there could change it.
struct PathState {
  fs::file_type type = fs::file_type::not_found;
  nlink_t links = 0;
  off_t size = 0;
  std::int64_t modifiedNs = 0;
  std::string content;     // of a regular file
  std::string linkTarget;  // of a symbolic link

  bool operator==(const PathState&) const = default;
};

PathState stateOf(const fs::path& path) {
  PathState state;
  struct stat status;
  if (::lstat(path.c_str(), &status) != 0) return state;
  state.type = fs::symlink_status(path).type();
  state.links = status.st_nlink;
  state.size = status.st_size;
  state.modifiedNs = std::int64_t{status.st_mtim.tv_sec} * 1000000000 + status.st_mtim.tv_nsec;
  if (S_ISREG(status.st_mode)) state.content = testsupport::readFile(path);
  if (S_ISLNK(status.st_mode)) state.linkTarget = fs::read_symlink(path);
  return state;
}

std::ostream& operator<<(std::ostream& out, const PathState& state) {
  return out << "{type " << static_cast<int>(state.type) << ", links " << state.links << ", size "
             << state.size << ", mtime " << state.modifiedNs << ", content \"" << state.content
             << "\", link \"" << state.linkTarget << "\"}";
}

// Each case lays out a working directory, then a child opens the log there
// the runner's way and writes a line. Anything but a plain file of one name
// must be refused without a wait (a FIFO without a reader blocked the run
// before its first check), and every path the case watches must be exactly
// as it was: nothing emptied through a link, nothing created where a
// dangling link points. The child's stdout and stderr are the terminal, so
// anything shown would be read here.
TEST_F(LogFileTest, OnlyAPlainFileOfOneNameIsOpened) {
  const std::string earlier = "Tentando realizar coleta de fingerprint\nlinha antiga\n";
  int fifoReader = -1;
  struct Case {
    const char* name;
    std::function<void()> layOut;  // in the case's working directory
    std::vector<std::string> watched;
    bool opens = false;
    bool asNobody = false;  // root may write anywhere; an ordinary user may not
  };
  const Case cases[] = {
      {"log of an earlier run", [&] { std::ofstream(kLogFileName) << earlier; }, {}, true},
      {"symbolic link to a file",
       [&] {
         std::ofstream("precious.txt") << earlier;
         fs::create_symlink("precious.txt", kLogFileName);
       },
       {kLogFileName, "precious.txt"}},
      {"dangling symbolic link",
       [&] { fs::create_symlink("missing.txt", kLogFileName); },
       {kLogFileName, "missing.txt"}},
      {"second name of a shared file",
       [&] {
         std::ofstream("shared.txt") << earlier;
         fs::create_hard_link("shared.txt", kLogFileName);
       },
       {kLogFileName, "shared.txt"}},
      {"FIFO without a reader",
       [&] { ASSERT_EQ(::mkfifo(kLogFileName, 0666), 0); },
       {kLogFileName}},
      {"FIFO with a reader",
       [&] {
         ASSERT_EQ(::mkfifo(kLogFileName, 0666), 0);
         fifoReader = ::open(kLogFileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
         ASSERT_NE(fifoReader, -1);
       },
       {kLogFileName}},
      {"directory named like the log", [&] { fs::create_directory(kLogFileName); }, {kLogFileName}},
      {"working directory not writable",
       [&] {
         fs::permissions(".", fs::perms::owner_read | fs::perms::owner_exec |
                                  fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
       },
       {kLogFileName},
       false,
       true},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path caseDir = dir_ / ("case" + std::to_string(number++));
    fs::create_directory(caseDir);
    fs::current_path(caseDir);
    c.layOut();
    fs::current_path(dir_);
    std::vector<PathState> before;
    for (const std::string& path : c.watched) before.push_back(stateOf(caseDir / path));

    PtyChild child;
    ChildSetup setup;
    setup.workingDirectory = caseDir.string();
    ASSERT_TRUE(child.startFunction(
        [&c] {
          if (c.asNobody && ::geteuid() == 0 &&
              (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
            return 10;
          }
          std::ofstream log;
          bool opened = openLog(log);
          log << "Tentando realizar coleta de fingerprint" << std::endl;
          if (!opened) return log.fail() ? 0 : 2;
          log.close();
          return 1;
        },
        setup))
        << child.error();
    auto exit = child.waitForExit(kDeadline);
    EXPECT_TRUE(exit.exited && exit.exitCode == (c.opens ? 1 : 0)) << exit;
    EXPECT_EQ(child.output(), "");

    for (std::size_t i = 0; i < c.watched.size(); ++i) {
      EXPECT_EQ(stateOf(caseDir / c.watched[i]), before[i]) << c.watched[i];
    }
    if (c.opens) {
      EXPECT_EQ(testsupport::readFile(caseDir / kLogFileName),
                "Tentando realizar coleta de fingerprint\n");
    }
    if (fifoReader != -1) {
      char byte;
      EXPECT_LE(::read(fifoReader, &byte, 1), 0) << "the log line went into the FIFO";
      ::close(fifoReader);
      fifoReader = -1;
    }
    fs::permissions(caseDir, fs::perms::owner_all);
  }
}

}  // namespace
