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

namespace {

struct Utf8Text {
  std::string bytes;
  std::size_t codePoints = 0;
};

// The next code point of UTF-16 `wide`, which it steps past. A surrogate
// that is not half of a pair becomes U+FFFD, so that the terminal never
// receives malformed UTF-8.
char32_t nextCodePoint(LPCWSTR& wide) {
  const char32_t unit = *wide++;
  if (unit < 0xD800 || unit > 0xDFFF) return unit;
  if (unit <= 0xDBFF && *wide >= 0xDC00 && *wide <= 0xDFFF) {
    const char32_t low = *wide++;
    return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
  }
  return 0xFFFD;
}

Utf8Text toUtf8(LPCWSTR wide) {
  Utf8Text text;
  if (wide == nullptr) return text;
  while (*wide != u'\0') {
    const char32_t c = nextCodePoint(wide);
    if (c < 0x80) {
      text.bytes += static_cast<char>(c);
    } else if (c < 0x800) {
      text.bytes += static_cast<char>(0xC0 | (c >> 6));
      text.bytes += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      text.bytes += static_cast<char>(0xE0 | (c >> 12));
      text.bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      text.bytes += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      text.bytes += static_cast<char>(0xF0 | (c >> 18));
      text.bytes += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      text.bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      text.bytes += static_cast<char>(0x80 | (c & 0x3F));
    }
    ++text.codePoints;
  }
  return text;
}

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
  Utf8Text captionText = toUtf8(caption);
  Utf8Text bodyText = toUtf8(text);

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
