// Descriptor I/O shared by the console layer and the pause: the retry on
// interruption and on short writes lives here, so that the callers read
// like the console calls they stand in for.
#ifndef CORVENIX_PLATFORM_CONSOLE_TERMINAL_IO_H_
#define CORVENIX_PLATFORM_CONSOLE_TERMINAL_IO_H_

#include <termios.h>

#include <string_view>

namespace terminal_io {

// How many standard descriptors there are: 0, 1 and 2.
inline constexpr int kStandardDescriptors = 3;

// Writes all of `bytes` to `fd`. Returns false on the first error.
// Async-signal-safe.
bool writeAll(int fd, std::string_view bytes);

// Reads one byte from `fd` into `byte`. Returns false at end of input and on
// error (a closed or write-only descriptor included).
bool readByte(int fd, char* byte);

// Applies `settings` to the terminal `fd` at once (TCSANOW): input typed
// ahead stays queued, which TCSAFLUSH would throw away. Returns false when
// the terminal refuses them. Async-signal-safe. The console layer's own
// changes go through terminal_restore::applySettings instead, which keeps
// what the exit and the ending signals put back.
bool applySettingsNow(int fd, const termios& settings);

// True when the two settings agree in every flag and control character.
bool sameSettings(const termios& a, const termios& b);

// True when `fd` is open and refers to a terminal.
bool isTerminal(int fd);

}  // namespace terminal_io

#endif  // CORVENIX_PLATFORM_CONSOLE_TERMINAL_IO_H_
