/*
 * Implements the descriptor helpers over raw system calls, retrying any call that a signal
 * interrupted (EINTR) instead of reporting it as a failure.
 */
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/console/TerminalIo.h"

namespace terminal_io {

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A short write drops only the bytes taken, and the loop sends the rest: 7 of 10 bytes written
    // leaves 3.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

bool readByte(int fd, char* byte) {
  for (;;) {
    ssize_t got = ::read(fd, byte, 1);
    if (got == 1) return true;
    if (got < 0 && errno == EINTR) continue;
    // A read of 0 bytes, end of input, lands here too.
    return false;
  }
}

bool applySettingsNow(int fd, const termios& settings) {
  int result;
  do {
    result = ::tcsetattr(fd, TCSANOW, &settings);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

bool sameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc);
}

bool isTerminal(int fd) { return fd >= 0 && ::isatty(fd) == 1; }

}  // namespace terminal_io
