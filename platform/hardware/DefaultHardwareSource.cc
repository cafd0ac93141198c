// The one place where the COM layer meets the built-in settings: the
// settings variant comes with the link (the program's own, or the test one
// whose root is a fixture tree).
#include "platform/com/HardwareSource.h"
#include "platform/hardware/Cpuid.h"
#include "platform/hardware/LinuxHardwareSource.h"
#include "settings/BuiltinSettings.h"

HardwareSource& defaultHardwareSource() {
  static LinuxHardwareSource source(settings::kHardwareRoot, readCpuidLeaf1);
  return source;
}
