// The console's colours given back at the end of a run, on the system's
// console. The attribute is compared rather than a write recorded: the
// status writers call the system directly, and an attribute that is the one
// found at start needs nothing given back.
#include <cstdio>
#include <cstdlib>

#include "platform/console/Console.h"

namespace {

// Standard output as startConsole found it, and its attribute then. Written
// once, before the exit hook and the control handler are installed; read by
// both, the handler on a thread of the system's.
HANDLE g_output = nullptr;
WORD g_startAttributes = 0;

void giveBackColours() {
  CONSOLE_SCREEN_BUFFER_INFO screen;
  if (!GetConsoleScreenBufferInfo(g_output, &screen)) return;
  if (screen.wAttributes != g_startAttributes) SetConsoleTextAttribute(g_output, g_startAttributes);
}

void atExit() {
  // What printf still holds was written in the colour in force.
  std::fflush(stdout);
  giveBackColours();
}

// FALSE: the next handler, in the end the system's, still ends the process.
BOOL WINAPI onControlEvent(DWORD /*event*/) {
  giveBackColours();
  return FALSE;
}

}  // namespace

void startConsole() {
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO screen;
  if (output == nullptr || output == INVALID_HANDLE_VALUE ||
      !GetConsoleScreenBufferInfo(output, &screen)) {
    return;
  }
  g_output = output;
  g_startAttributes = screen.wAttributes;
  std::atexit(atExit);
  SetConsoleCtrlHandler(onControlEvent, TRUE);
}
