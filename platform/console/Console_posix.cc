// The console calls over a POSIX terminal. A handle carries a standard
// descriptor plus one, so that descriptor 0 is not the NULL handle; NULL and
// INVALID_HANDLE_VALUE decode to negative descriptors, which every call
// rejects the way the console rejects a handle that is not its own.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/console/Console.h"
#include "platform/console/TerminalIo.h"
#include "platform/console/TerminalRestore.h"

namespace {

// Console state: the attribute word that the last successful
// SetConsoleTextAttribute made current.
WORD g_attributesInForce = kStartAttributes;

// The standard descriptors that were closed when the process started. They
// are filled since, but stay absent as handles.
bool g_closedAtStart[terminal_io::kStandardDescriptors] = {};

HANDLE handleForDescriptor(int fd) {
  return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(fd) + 1);
}

int descriptorOf(HANDLE handle) {
  std::intptr_t value = reinterpret_cast<std::intptr_t>(handle) - 1;
  if (value < 0 || value > STDOUT_FILENO) return -1;
  return static_cast<int>(value);
}

bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

// Fills the closed descriptor `fd`, so that the next file or socket the
// program opens cannot take a standard descriptor's number: with /dev/null,
// or where that cannot be opened (no /dev in a container or chroot) with
// the read end of a pipe whose write end is closed, which is no file or
// socket of the run: reading it finds the end of input, writing fails.
void fillClosed(int fd) {
  int opened;
  do {
    opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
  } while (opened < 0 && errno == EINTR);
  if (opened < 0) {
    int ends[2];
    if (::pipe(ends) != 0) return;
    ::close(ends[1]);
    opened = ends[0];
  }
  // The lowest free number is `fd` itself when the lower ones are filled.
  if (opened == fd) return;
  ::dup2(opened, fd);
  ::close(opened);
}

// Whether attribute sequences are written at all: not to a terminal that
// cannot show them (TERM unset, empty or "dumb") nor for a user who asked
// for none (NO_COLOR set and not empty). Read from the environment once.
bool coloursShown() {
  static const bool shown = [] {
    const char* noColour = std::getenv("NO_COLOR");
    if (noColour != nullptr && noColour[0] != '\0') return false;
    const char* term = std::getenv("TERM");
    return term != nullptr && term[0] != '\0' && std::strcmp(term, "dumb") != 0;
  }();
  return shown;
}

// The terminal's colour number for the three colour bits of one half of an
// attribute word (blue 1, green 2, red 4 there; red 1, green 2, blue 4 here).
int terminalColour(unsigned bits) {
  return ((bits & 0x4) ? 1 : 0) | ((bits & 0x2) ? 2 : 0) | ((bits & 0x1) ? 4 : 0);
}

std::string attributeSequence(WORD attributes) {
  if (attributes == kStartAttributes) return std::string(terminal_restore::kOwnColoursSequence);
  int foreground = ((attributes & FOREGROUND_INTENSITY) ? 90 : 30) + terminalColour(attributes);
  int background =
      ((attributes & BACKGROUND_INTENSITY) ? 100 : 40) + terminalColour(attributes >> 4);
  return "\x1b[0;" + std::to_string(foreground) + ";" + std::to_string(background) + "m";
}

}  // namespace

HANDLE GetStdHandle(DWORD which) {
  int fd;
  if (which == STD_INPUT_HANDLE) {
    fd = STDIN_FILENO;
  } else if (which == STD_OUTPUT_HANDLE) {
    fd = STDOUT_FILENO;
  } else {
    return INVALID_HANDLE_VALUE;
  }
  return !g_closedAtStart[fd] && isOpen(fd) ? handleForDescriptor(fd) : nullptr;
}

BOOL GetConsoleScreenBufferInfo(HANDLE output, CONSOLE_SCREEN_BUFFER_INFO* info) {
  if (info == nullptr || !terminal_io::isTerminal(descriptorOf(output))) return 0;
  info->wAttributes = g_attributesInForce;
  return 1;
}

BOOL SetConsoleTextAttribute(HANDLE output, WORD attributes) {
  int fd = descriptorOf(output);
  if (!terminal_io::isTerminal(fd)) return 0;
  // What printf has buffered was written before this colour change.
  std::fflush(stdout);
  if (coloursShown()) {
    const std::string sequence = attributeSequence(attributes);
    terminal_restore::noteColourWrite(fd, sequence);
    if (!terminal_io::writeAll(fd, sequence)) return 0;
  }
  g_attributesInForce = attributes;
  return 1;
}

BOOL GetConsoleMode(HANDLE input, DWORD* mode) {
  int fd = descriptorOf(input);
  termios settings;
  if (mode == nullptr || fd < 0 || ::tcgetattr(fd, &settings) != 0) return 0;
  *mode = ((settings.c_lflag & ICANON) ? ENABLE_LINE_INPUT : 0) |
          ((settings.c_lflag & ECHO) ? ENABLE_ECHO_INPUT : 0);
  return 1;
}

BOOL SetConsoleMode(HANDLE input, DWORD mode) {
  int fd = descriptorOf(input);
  termios settings;
  if (fd < 0 || ::tcgetattr(fd, &settings) != 0) return 0;
  settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  if (mode & ENABLE_LINE_INPUT) settings.c_lflag |= ICANON;
  if (mode & ENABLE_ECHO_INPUT) settings.c_lflag |= ECHO;
  // Never TCSAFLUSH: the console drops nothing that was typed ahead.
  return terminal_restore::applySettings(fd, settings);
}

void startConsole() {
  for (int fd = STDIN_FILENO; fd < terminal_io::kStandardDescriptors; ++fd) {
    if (isOpen(fd)) continue;
    g_closedAtStart[fd] = true;
    fillClosed(fd);
  }
  terminal_restore::install();
}
