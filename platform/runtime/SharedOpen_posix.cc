// The shared open over POSIX files. The name is opened once, without
// following a final symbolic link and without waiting (a FIFO with no
// reader fails at once, one with a reader is opened and then refused), and
// everything after that works on the open descriptor, so the file that is
// checked is the file that is emptied and written.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ext/stdio_filebuf.h>

#include "platform/runtime/SharedOpen.h"

namespace runtime {
namespace {

constexpr mode_t kCreateMode = 0666;  // less the umask, as the runtime creates files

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
  int fd = ::open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                  kCreateMode);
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

}  // namespace runtime
