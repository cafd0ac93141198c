// The program's entry point: header, region prompt, the run, clean-up, the
// pause and the exit code.
#include <iostream>
#include <string>
#include <utility>

#include "app/CheckRunner.h"
#include "app/Version.h"
#include "platform/console/Console.h"
#include "platform/hardware/DefaultHardwareSource.h"
#include "platform/sockets/Sockets.h"
#include "settings/BuiltinSettings.h"

namespace {

constexpr const char* kVersionLine = "Versao " CORVENIX_VERSION;
constexpr const char* kTitle = " Verificador de requisitos ";
constexpr const char* kPrompt = "\n\nInforme a regiao dos testes (padrao 3): ";
constexpr const char* kDefaultRegion = "3";

// "Quelt", five lines of exactly 28 characters each.
constexpr const char* kBanner[] = {
    "  ___                _  _   ",       " / _ \\  _   _   ___ | || |_ ",
    "| | | || | | | / _ \\| || __|",      "| |_| || |_| ||  __/| || |_ ",
    " \\__\\_\\ \\__,_| \\___||_| \\__|",
};

// One line from standard input, without its line end. A carriage return
// right before the line end is dropped as well, so that a line typed or
// stored with CR LF line ends means the same as with LF.
std::string readRegionLine() {
  std::string line;
  std::getline(std::cin, line);
  const bool endedByLineEnd = !std::cin.eof();
  if (endedByLineEnd && !line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

int wmain(int /*argc*/, wchar_t** /*argv*/, wchar_t** /*envp*/) {
  // Before anything opens a file or a socket, which could otherwise take
  // the number of a closed standard descriptor where the platform has
  // descriptors.
  startConsole();

  // Where the platform has no WMI service of its own, the WMI layer answers
  // from this machine's own files under the built-in root.
  installDefaultHardwareSource(settings::kHardwareRoot);

  WSADATA wsaData;
  WSAStartup(MAKEWORD(2, 2), &wsaData);

  std::cout << kVersionLine << std::endl;
  for (const char* line : kBanner) std::cout << line << std::endl;
  std::cout << std::endl;
  std::cout << kTitle << std::endl;
  std::cout << kPrompt << std::flush;

  std::string regionCode = readRegionLine();
  if (regionCode.empty()) regionCode = std::string(kDefaultRegion);

  // Moved, not copied: handing it over then takes no memory, so running out
  // of memory can only happen inside the runner, which ends the run on it.
  const int result = runRequirementChecks(std::move(regionCode));

  WSACleanup();
  pauseForKeyPress();
  return result != 0 ? 0 : 1;
}
