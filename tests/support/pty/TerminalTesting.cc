/*
 * Draws the "Console Error" message box as the tests expect to read it. confirmBoxes confirms such
 * boxes on a PtyChild's terminal by waiting for each "[ OK ] " button and typing Enter. The rest
 * are small shared helpers: ending signals, no core files, and a file's contents.
 */
#include "tests/support/pty/TerminalTesting.h"

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace testsupport {

std::string messageBox(const std::string& text) {
  const std::string caption = "Console Error";
  // Rows are padded to the longer of caption and text: for "abc" the width is 13, so each rule is
  // "+", 15 dashes and "+\n".
  const std::size_t width = std::max(caption.size(), text.size());
  // Appended piece by piece: gcc 12 at -O3 warns falsely (-Wrestrict) on
  // a literal added to a temporary string.
  std::string rule(1, '+');
  rule.append(width + 2, '-').append("+\n");
  auto row = [&](const std::string& cell) {
    std::string line("| ");
    line.append(cell).append(width - cell.size(), ' ').append(" |\n");
    return line;
  };
  std::string box("\n");
  box.append(rule).append(row(caption)).append(rule).append(row(text)).append(rule);
  return box.append("[ OK ] \n");
}

bool confirmBoxes(PtyChild& child, int boxes, std::chrono::milliseconds timeout) {
  constexpr std::string_view kButton = "[ OK ] ";
  std::size_t from = 0;
  for (int box = 0; box < boxes; ++box) {
    if (!child.waitForOutput(kButton, timeout, from)) return false;
    // The search moves past the button just found, so the next box must draw a new one; find
    // cannot miss, since waitForOutput just found it from the same byte.
    from = child.output().find(kButton, from) + kButton.size();
    if (!child.sendKeys("\r")) return false;
  }
  return true;
}

std::vector<int> endingSignals() {
  return {SIGINT,   SIGTERM, SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2,   SIGALRM,  SIGVTALRM,
          SIGPROF,  SIGXCPU, SIGXFSZ, SIGPWR,  SIGPOLL, SIGSTKFLT, SIGRTMIN, SIGRTMIN + 1,
          SIGRTMAX, SIGABRT, SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,    SIGTRAP,  SIGSYS};
}

void noCoreFiles() {
  rlimit core{};
  ::getrlimit(RLIMIT_CORE, &core);
  core.rlim_cur = 0;
  ::setrlimit(RLIMIT_CORE, &core);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

}  // namespace testsupport
