// A console program for the test of the colours given back: it starts the
// console layer, writes "red" in bright red and then ends as its argument
// says: "exit" returns from main, "control-c" sends itself Ctrl+C and waits
// (at most 10 s) for the system to end it.
#include <cstdio>
#include <cstring>

#include "platform/console/Console.h"

namespace {
constexpr DWORD kControlWaitMs = 10000;
constexpr WORD kBrightRed = FOREGROUND_RED | FOREGROUND_INTENSITY;
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  startConsole();
  SetConsoleTextAttribute(GetStdHandle(STD_OUTPUT_HANDLE), kBrightRed);
  std::printf("red");
  std::fflush(stdout);
  if (std::strcmp(argv[1], "control-c") == 0) {
    GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
    Sleep(kControlWaitMs);
    return 3;
  }
  return 0;
}
