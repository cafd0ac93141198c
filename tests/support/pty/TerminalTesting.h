// Small checks shared by the tests that run code on a pseudo-terminal.
#ifndef CORVENIX_TESTS_SUPPORT_PTY_TERMINAL_TESTING_H_
#define CORVENIX_TESTS_SUPPORT_PTY_TERMINAL_TESTING_H_

#include <termios.h>

#include <string>

namespace testsupport {

// True when the two settings agree in every flag and control character.
bool sameTerminalSettings(const termios& a, const termios& b);

// The bytes of the file at `path`; empty when it cannot be read.
std::string readFile(const std::string& path);

}  // namespace testsupport

#endif  // CORVENIX_TESTS_SUPPORT_PTY_TERMINAL_TESTING_H_
