// The log file of a Windows build in a scratch working directory, opened
// and written the way the check runner does it: text mode, sharing that
// denies nothing, and the link rule in that platform's forms.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/LogFile.h"
#include "platform/WindowsTypes.h"

namespace {

namespace fs = std::filesystem;

std::string bytesOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// What another process gets when it opens the file while the run holds it:
// every byte written so far (none when it only writes), or "<no open>"
// when it cannot open it for `access`.
std::string readByAnother(const fs::path& path, DWORD access) {
  HANDLE other = CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (other == INVALID_HANDLE_VALUE) return "<no open>";
  std::string bytes;
  if ((access & GENERIC_READ) != 0) {
    char chunk[256];
    DWORD got = 0;
    while (ReadFile(other, chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.append(chunk, got);
  }
  CloseHandle(other);
  return bytes;
}

class LogFileWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    dir_ = fs::temp_directory_path() /
           ("log_file_test_" + std::to_string(GetCurrentProcessId()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(previous_);
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  fs::path logPath() const { return dir_ / kLogFileName; }

  fs::path previous_;
  fs::path dir_;
};

// Each line feed, inside a text or ending it, reaches the file as CR LF,
// and another process can read every line at once and open the file for
// writing too while the run holds it.
TEST_F(LogFileWindowsTest, LinesArriveInTextModeAndAreSharedAtOnce) {
  std::ofstream(logPath(), std::ios::binary) << "linha antiga\r\n";
  std::ofstream log;
  ASSERT_TRUE(openLog(log));
  EXPECT_EQ(fs::file_size(logPath()), 0u);

  log << "Tentando realizar coleta de fingerprint" << std::endl;
  EXPECT_EQ(readByAnother(logPath(), GENERIC_READ), "Tentando realizar coleta de fingerprint\r\n");
  log << "[ ERRO ]  Problema ao resolver DNS\n\n" << std::endl;
  const std::string expected =
      "Tentando realizar coleta de fingerprint\r\n[ ERRO ]  Problema ao resolver DNS\r\n\r\n\r\n";
  EXPECT_EQ(readByAnother(logPath(), GENERIC_READ), expected);
  EXPECT_EQ(readByAnother(logPath(), GENERIC_WRITE), "");
  log.close();
  EXPECT_EQ(bytesOf(logPath()), expected);
}

// Anything but a plain file of one name is refused and left as it was:
// nothing emptied through a second name. (A symbolic link, a reparse point
// that the open does not follow, cannot be made under wine 8, whose
// CreateSymbolicLink makes nothing; and wine run as root lets a read-only
// file be written.)
TEST_F(LogFileWindowsTest, OnlyAPlainFileOfOneNameIsOpened) {
  const std::string earlier = "Tentando realizar coleta de fingerprint\r\nlinha antiga\r\n";
  const auto writeEarlier = [&](const char* name) {
    std::ofstream(name, std::ios::binary) << earlier;
  };
  struct Case {
    const char* name;
    std::function<bool()> layOut;    // in the case's working directory; false: not made
    std::vector<std::string> files;  // regular files whose bytes must stay
  };
  const Case cases[] = {
      {"second name of a shared file",
       [&] {
         writeEarlier("shared.txt");
         return CreateHardLinkA(kLogFileName, "shared.txt", nullptr) != 0;
       },
       {"shared.txt"}},
      {"directory named like the log", [&] { return fs::create_directory(kLogFileName); }, {}},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path caseDir = dir_ / ("case" + std::to_string(number++));
    fs::create_directory(caseDir);
    fs::current_path(caseDir);
    ASSERT_TRUE(c.layOut()) << "could not lay the case out: error " << GetLastError();

    std::ofstream log;
    EXPECT_FALSE(openLog(log));
    log << "Tentando realizar coleta de fingerprint" << std::endl;
    EXPECT_TRUE(log.fail());
    for (const std::string& file : c.files) EXPECT_EQ(bytesOf(file), earlier) << file;
    fs::current_path(dir_);
  }
}

}  // namespace
