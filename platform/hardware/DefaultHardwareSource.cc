/*
 * Keeps this machine's source in static storage and installs it.
 */
#include "platform/hardware/DefaultHardwareSource.h"

#include <optional>
#include <utility>

#include "platform/com/HardwareSource.h"
#include "platform/hardware/Cpuid.h"
#include "platform/hardware/LinuxHardwareSource.h"

namespace {
std::optional<LinuxHardwareSource> g_machine;
}  // namespace

void installDefaultHardwareSource(std::string root) {
  // Uninstalled first: emplace destroys any source still installed.
  setHardwareSource(nullptr);
  g_machine.emplace(std::move(root), readCpuidLeaf1);
  setHardwareSource(&*g_machine);
}
