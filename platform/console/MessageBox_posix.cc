// The message box as a terminal can show one: a frame drawn on the
// controlling terminal and a wait for Enter there. The controlling terminal
// is used rather than stdin/stdout because the box must still reach the
// person when those are redirected, which is when the status writers fail.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/console/Console.h"
#include "platform/console/TerminalIo.h"
#include "text/Utf16.h"

namespace {

using text::Utf8Text;

// Each piece is appended in place: gcc 12 at -O3 sees overlapping copies in
// the temporaries of an operator+ chain that cannot happen.
void appendRule(std::string& box, std::size_t width) {
  box += '+';
  box.append(width + 2, '-');
  box += "+\n";
}

void appendRow(std::string& box, const Utf8Text& text, std::size_t width) {
  box += "| ";
  box += text.bytes;
  box.append(width - text.codePoints, ' ');
  box += " |\n";
}

std::string drawBox(const Utf8Text& caption, const Utf8Text& text) {
  std::size_t width = std::max(caption.codePoints, text.codePoints);
  std::string box;
  // The opening newline, three rules, two rows and the button.
  box.reserve(1 + 5 * (width + 5) + caption.bytes.size() + text.bytes.size() + 7);
  box += '\n';
  appendRule(box, width);
  appendRow(box, caption, width);
  appendRule(box, width);
  appendRow(box, text, width);
  appendRule(box, width);
  box += "[ OK ] ";
  return box;
}

// Returns when the person has pressed Enter, or when the terminal can no
// longer be read (hang-up), so that a lost terminal never stalls the run.
void waitForEnter(int tty) {
  char key;
  while (terminal_io::readByte(tty, &key)) {
    if (key == '\n' || key == '\r') return;
  }
}

int openControllingTerminal() {
  int fd;
  do {
    fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

int MessageBoxW(HWND /*owner*/, LPCWSTR text, LPCWSTR caption, UINT /*type*/) {
  std::fflush(stdout);
  Utf8Text captionText = text::utf8FromUtf16(caption);
  Utf8Text bodyText = text::utf8FromUtf16(text);

  int tty = openControllingTerminal();
  if (tty >= 0) {
    bool drawn = terminal_io::writeAll(tty, drawBox(captionText, bodyText));
    if (drawn) waitForEnter(tty);
    ::close(tty);
    if (drawn) return IDOK;
  }
  // No one can confirm a box: say it on stderr and go on.
  terminal_io::writeAll(STDERR_FILENO, captionText.bytes + ": " + bodyText.bytes + "\n");
  return IDOK;
}
