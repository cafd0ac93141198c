#include <termios.h>
#include <unistd.h>

#include <cstdio>

#include "platform/console/Console.h"
#include "platform/console/TerminalIo.h"
#include "platform/console/TerminalRestore.h"

namespace {

// Puts the terminal into single-key mode for its lifetime. Signals are off
// as well, so that Ctrl+C ends the pause like any key instead of killing
// the process with echo still switched off; a signal sent from elsewhere
// finds the saved settings in the restore record.
class SingleKeyMode {
 public:
  explicit SingleKeyMode(int fd) : fd_(fd) {
    if (::tcgetattr(fd_, &saved_) != 0) return;
    termios raw = saved_;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    active_ = terminal_restore::applySettings(fd_, raw);
  }
  ~SingleKeyMode() {
    if (active_) terminal_restore::applySettings(fd_, saved_);
  }
  SingleKeyMode(const SingleKeyMode&) = delete;
  SingleKeyMode& operator=(const SingleKeyMode&) = delete;

 private:
  int fd_;
  termios saved_{};
  bool active_ = false;
};

}  // namespace

void pauseForKeyPress() {
  {
    // The mode changes before the prompt appears, so a key pressed as soon
    // as it shows is neither echoed nor held back waiting for Enter.
    SingleKeyMode singleKey(STDIN_FILENO);
    std::fputs(kPausePrompt, stdout);
    std::fflush(stdout);
    char key;
    terminal_io::readByte(STDIN_FILENO, &key);
  }
  std::fputs("\n", stdout);
  std::fflush(stdout);
}
