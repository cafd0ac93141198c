// What the console layer writes on a pseudo-terminal, as the tests expect
// it, and small checks shared by the tests that run code there.
#ifndef CORVENIX_TESTS_SUPPORT_PTY_TERMINAL_TESTING_H_
#define CORVENIX_TESTS_SUPPORT_PTY_TERMINAL_TESTING_H_

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/pty/PtyChild.h"

namespace testsupport {

// The status colours and the terminal's own colours.
inline constexpr const char* kGreen = "\x1b[0;92;40m";
inline constexpr const char* kRed = "\x1b[0;91;40m";
inline constexpr const char* kOwnColours = "\x1b[0m";

// The "Console Error" box with the ASCII `text`, as the message box draws
// it, followed by the echo of the Enter that confirms it (before the
// terminal turns "\n" into "\r\n": pass it through onTerminal).
std::string messageBox(const std::string& text);

// Confirms `boxes` message boxes on `child`'s terminal one after the
// other, each once it is drawn. False when one is not drawn within
// `timeout`.
bool confirmBoxes(PtyChild& child, int boxes, std::chrono::milliseconds timeout);

// Every catchable signal whose default action ends the process, SIGPIPE
// aside (the program ignores it): each gives the terminal back first. The
// ones that report a fault come last.
std::vector<int> endingSignals();

// Makes this process, and the children it starts from now on, leave no
// core file when a signal that dumps one ends them.
void noCoreFiles();

// The bytes of the file at `path`; empty when it cannot be read.
std::string readFile(const std::string& path);

}  // namespace testsupport

#endif  // CORVENIX_TESTS_SUPPORT_PTY_TERMINAL_TESTING_H_
