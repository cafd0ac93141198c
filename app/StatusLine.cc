#include "app/StatusLine.h"

#include <cstdio>

#include "platform/console/Console.h"

namespace {

// What sets the two writers apart.
struct StatusStyle {
  const char* opening;
  WORD attribute;
  const char* word;
  const char* closingFormat;
};

constexpr StatusStyle kErrorStyle = {"\n[ ", FOREGROUND_RED | FOREGROUND_INTENSITY, "ERRO",
                                     " ]  %s"};
constexpr StatusStyle kOkStyle = {"\n[  ", FOREGROUND_GREEN | FOREGROUND_INTENSITY, "OK",
                                  "  ]  %s"};

// Every text is flushed before the next console call, so that it is shown
// in the colours in force when it was written.
void writeText(const char* text) {
  std::printf("%s", text);
  std::fflush(stdout);
}

void failWith(LPCWSTR failingCall) {
  MessageBoxW(nullptr, failingCall, TEXT("Console Error"), MB_OK);
}

void printStatus(const StatusStyle& style, const std::string& message) {
  writeText(style.opening);

  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (input == INVALID_HANDLE_VALUE || output == INVALID_HANDLE_VALUE) {
    return failWith(TEXT("GetStdHandle"));
  }

  CONSOLE_SCREEN_BUFFER_INFO screen;
  if (!GetConsoleScreenBufferInfo(output, &screen)) {
    return failWith(TEXT("GetConsoleScreenBufferInfo"));
  }
  WORD savedAttribute = screen.wAttributes;
  if (!SetConsoleTextAttribute(output, style.attribute)) {
    return failWith(TEXT("SetConsoleTextAttribute"));
  }

  // From here on a failure leaves the status colour in force.
  DWORD savedMode;
  if (!GetConsoleMode(input, &savedMode)) return failWith(TEXT("GetConsoleMode"));
  if (!SetConsoleMode(input, savedMode & ~(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT))) {
    return failWith(TEXT("SetConsoleMode"));
  }

  writeText(style.word);

  SetConsoleMode(input, savedMode);
  SetConsoleTextAttribute(output, savedAttribute);

  // The message is an argument, never a format: "%" in it is written as is,
  // and it ends at its first NUL.
  std::printf(style.closingFormat, message.c_str());
  std::fflush(stdout);
}

}  // namespace

void printStatusError(std::string message) { printStatus(kErrorStyle, message); }

void printStatusOk(std::string message) { printStatus(kOkStyle, message); }
