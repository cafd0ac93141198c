// The Windows console names the status writers are written against, over a
// POSIX terminal. The layer owns its state: the text attribute in force, a
// process-wide WORD that starts at kStartAttributes, the standard
// descriptors that were closed at start, and what is given back to the
// terminal when the process ends. Handles are borrowed views of the
// process's standard descriptors, which nothing here closes; the message
// box opens the controlling terminal for its own use.
//
// What reaches the terminal, byte for byte (the whole-run tests compare it):
//
// * Text attribute. SetConsoleTextAttribute writes to the descriptor behind
//   the handle, after flushing stdout so that everything printf wrote before
//   it arrives first. It renders the low byte of the word (the high byte is
//   kept in the word but not rendered):
//     - kStartAttributes (0x0007) stands for the terminal's own colours and
//       is written as ESC "[0m";
//     - any other word as ESC "[0;<fg>;<bg>m", where <fg> is 30 + c for the
//       colour c of bits 0-2, or 90 + c with FOREGROUND_INTENSITY, and <bg>
//       is 40 + c for bits 4-6, or 100 + c with BACKGROUND_INTENSITY. The
//       colour c is the terminal's: red 1, green 2, blue 4, summed (so the
//       console's blue bit 0x1 gives 4 and its red bit 0x4 gives 1).
//   Hence 10 (bright green on black) is ESC "[0;92;40m", 12 (bright red on
//   black) is ESC "[0;91;40m", and setting 7 back is ESC "[0m".
//   The sequence is written whenever the call succeeds, also when the word
//   is the one in force already.
// * No colours. When TERM is unset, empty or "dumb", or NO_COLOR is set and
//   not empty (the environment is read once, at the first
//   SetConsoleTextAttribute), no sequence is written at all, at exit
//   neither; the calls succeed and keep the word in force as above.
// * End of the process. After startConsole, once any attribute sequence was
//   written, ESC "[0m" is written to the descriptor of the latest one when
//   the process exits (after stdout is flushed) and when a signal ends it
//   (any catchable one whose default action does, SIGPIPE aside, which the
//   sockets layer ignores). Such a signal first puts back the input's
//   terminal settings that the pause or a reduced SetConsoleMode replaced,
//   then ends the process by the same signal.
// * A stop. SIGTSTP gives the terminal back the same way, then stops the
//   process; when it goes on, the settings and the colour in force at the
//   stop are put back, so that the pause is single-key again.
// * Message box. MessageBoxW flushes stdout, then draws on the controlling
//   terminal (/dev/tty), whatever stdin and stdout are. With W the longer of
//   caption and text in code points, it writes
//     "\n" R "| " caption pad " |\n" R "| " text pad " |\n" R "[ OK ] "
//   where R is "+" followed by W + 2 dashes and "+\n", and pad fills with
//   blanks to W. It then reads that terminal up to the first CR or LF (the
//   terminal's own echo, if on, shows what is typed, the Enter included).
//   Without a controlling terminal, or when it cannot be written, it writes
//   caption ": " text "\n" to stderr and returns at once. The colours in
//   force are left alone.
// * The pause. pauseForKeyPress writes kPausePrompt to stdout, and "\n" to
//   stdout once the key has come.
#ifndef CORVENIX_PLATFORM_CONSOLE_CONSOLE_H_
#define CORVENIX_PLATFORM_CONSOLE_CONSOLE_H_

#include <cstdint>

#include "platform/WindowsTypes.h"

inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));

constexpr DWORD STD_INPUT_HANDLE = static_cast<DWORD>(-10);
constexpr DWORD STD_OUTPUT_HANDLE = static_cast<DWORD>(-11);

// Bits of a text attribute word.
constexpr WORD FOREGROUND_BLUE = 0x0001;
constexpr WORD FOREGROUND_GREEN = 0x0002;
constexpr WORD FOREGROUND_RED = 0x0004;
constexpr WORD FOREGROUND_INTENSITY = 0x0008;
constexpr WORD BACKGROUND_BLUE = 0x0010;
constexpr WORD BACKGROUND_GREEN = 0x0020;
constexpr WORD BACKGROUND_RED = 0x0040;
constexpr WORD BACKGROUND_INTENSITY = 0x0080;

// The attribute in force before anything was set: grey on black, which this
// layer takes to mean "the terminal's own colours".
constexpr WORD kStartAttributes = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE;

// Bits of an input mode. Line input maps to the terminal's canonical mode
// (ICANON), echo to ECHO; GetConsoleMode reports no other bit, and
// SetConsoleMode accepts and ignores the others.
constexpr DWORD ENABLE_LINE_INPUT = 0x0002;
constexpr DWORD ENABLE_ECHO_INPUT = 0x0004;

constexpr UINT MB_OK = 0x00000000;
constexpr int IDOK = 1;

struct CONSOLE_SCREEN_BUFFER_INFO {
  WORD wAttributes;
};

// Returns the handle of standard input or output: NULL when that
// descriptor is closed or was closed when startConsole ran,
// INVALID_HANDLE_VALUE for any other `which`.
HANDLE GetStdHandle(DWORD which);

// Fills `info` with the attribute in force. Returns 0 when `output` is not
// a terminal (a redirected or NULL handle), nonzero otherwise.
BOOL GetConsoleScreenBufferInfo(HANDLE output, CONSOLE_SCREEN_BUFFER_INFO* info);

// Writes the sequence for `attributes` (see above) to `output` and makes it
// the attribute in force. Returns 0, writing nothing, when `output` is not a
// terminal; also 0, with the word in force unchanged, when the write fails.
BOOL SetConsoleTextAttribute(HANDLE output, WORD attributes);

// Reports ENABLE_LINE_INPUT and ENABLE_ECHO_INPUT as the terminal behind
// `input` has them. Returns 0 when it is not a terminal.
BOOL GetConsoleMode(HANDLE input, DWORD* mode);

// Sets canonical mode and echo of the terminal behind `input` from `mode`,
// at once (TCSANOW): input typed so far stays queued, pending output is not
// waited for. Returns 0 when it is not a terminal or the change is refused.
BOOL SetConsoleMode(HANDLE input, DWORD mode);

// Shows `text` under `caption` (see above) and returns IDOK once the person
// has confirmed it, or at once when there is no controlling terminal.
// `owner` and `type` are ignored: the box always has the one OK button.
// A null `text` or `caption` counts as empty.
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

// Prepares the process as a console program finds it: each of the standard
// descriptors 0-2 that is closed is filled (with /dev/null, or without
// /dev with the read end of a pipe whose write end is closed), so that no
// file or socket opened later takes its number, and remembered as absent
// for GetStdHandle; and the terminal is given back at exit, at the ending
// signals and at a stop (see above). Signals the process was started with
// ignored stay ignored.
// REQUIRES: called once, first in the entry point, before anything is
// opened, read or written.
void startConsole();

// The end-of-run pause, done natively instead of through a command
// interpreter.
inline constexpr const char* kPausePrompt = "Pressione qualquer tecla para continuar. . . ";

// Writes kPausePrompt to stdout and flushes it, waits for one key, then
// writes "\n" to stdout and flushes again. On a terminal the key is read
// raw (no Enter needed, not echoed, Ctrl+C counts as a key) and the
// terminal's settings are put back as they were; input typed before the
// call is not discarded, so a key already typed ends the pause at once.
// From anything else one byte is read. At end of input, or when stdin is
// closed or unreadable, it returns without waiting.
void pauseForKeyPress();

#endif  // CORVENIX_PLATFORM_CONSOLE_CONSOLE_H_
