// The program's entry point: header, region prompt, the run, clean-up, the
// pause and the exit code.
#include <iostream>
#include <optional>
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
// stored with CR LF line ends means the same as with LF. None when memory
// ran out while the line was read: getline then sets badbit and keeps the
// part it had, which nobody typed as a region.
std::optional<std::string> readRegionLine() {
  std::string line;
  std::getline(std::cin, line);
  if (std::cin.bad()) return std::nullopt;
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

  // A region line cut short by running out of memory ends the run as
  // running out of memory in the runner does, before any check: result 0,
  // and no log is opened, so a log of an earlier run stays as it was.
  int result = 0;
  if (std::optional<std::string> regionCode = readRegionLine()) {
    if (regionCode->empty()) *regionCode = std::string(kDefaultRegion);
    // Moved, not copied: handing it over then takes no memory, so running
    // out of memory can only happen inside the runner, which ends the run
    // on it.
    result = runRequirementChecks(std::move(*regionCode));
  }

  WSACleanup();
  pauseForKeyPress();
  return result != 0 ? 0 : 1;
}
