// The shared open over POSIX files. Each try opens the name without
// following a final symbolic link and without waiting (a FIFO with no
// reader fails at once, one with a reader is opened and then refused), and
// everything after the open works on its descriptor, so the file that is
// checked is the file that is emptied and written.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ext/stdio_filebuf.h>
#include <thread>

#include "platform/files/SharedOpen.h"

namespace files {
namespace {

constexpr mode_t kCreateMode = 0666;  // less the umask, as the runtime creates files
constexpr const char* kLeaseBreakTimeSetting = "/proc/sys/fs/lease-break-time";
constexpr int kDefaultLeaseBreakSeconds = 45;  // the kernel's own default
constexpr std::chrono::milliseconds kLeaseRetryMs{10};

// How long the kernel gives a lease holder to let go before it breaks the
// lease itself.
std::chrono::seconds leaseBreakTime() {
  int seconds = kDefaultLeaseBreakSeconds;
  if (FILE* setting = std::fopen(kLeaseBreakTimeSetting, "re")) {
    if (std::fscanf(setting, "%d", &seconds) != 1) seconds = kDefaultLeaseBreakSeconds;
    std::fclose(setting);
  }
  return std::chrono::seconds(seconds);
}

int openOnce(const char* path) {
  return ::open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                kCreateMode);
}

// A non-blocking open of a file that another process holds a lease on
// fails with EWOULDBLOCK, and starts the break of the lease all the same.
// The open is tried again until the holder lets go or the kernel, at the
// end of its lease-break time, breaks the lease itself. A blocking open
// would wait for that too, but also for whatever FIFO took the name
// meanwhile.
int openWhenNoLeaseHolds(const char* path) {
  int fd = openOnce(path);
  if (fd != -1 || errno != EWOULDBLOCK) return fd;
  const auto deadline = std::chrono::steady_clock::now() + leaseBreakTime();
  do {
    std::this_thread::sleep_for(kLeaseRetryMs);
    fd = openOnce(path);
  } while (fd == -1 && errno == EWOULDBLOCK && std::chrono::steady_clock::now() < deadline);
  return fd;
}

// A regular file with exactly one name: emptying it touches nobody else's
// file.
bool isPlainFileOfOneName(int fd) {
  struct stat status;
  return ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_nlink == 1;
}

bool makeBlocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  return flags != -1 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

}  // namespace

std::filebuf* openSharedForWriting(std::filebuf& buffer, const char* path) {
  const int fd = openWhenNoLeaseHolds(path);
  if (fd == -1) return nullptr;
  if (!isPlainFileOfOneName(fd) || !makeBlocking(fd)) {
    ::close(fd);
    return nullptr;
  }
  // std::filebuf cannot take a descriptor; libstdc++'s descriptor buffer is
  // a std::filebuf that can, and moving it hands the open file, its buffer
  // and its mode over to `buffer`.
  __gnu_cxx::stdio_filebuf<char> adopted(fd, std::ios::out);
  if (!adopted.is_open()) {
    ::close(fd);
    return nullptr;
  }
  if (::ftruncate(fd, 0) != 0) return nullptr;  // `adopted` closes the file
  buffer = std::move(adopted);
  return &buffer;
}

}  // namespace files
