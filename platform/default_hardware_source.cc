// The one place where the COM layer meets the built-in settings: the
// settings variant comes with the link (the program's own, or the test one
// whose root is a fixture tree).
#include "platform/cpuid.h"
#include "platform/hardware_source.h"
#include "platform/linux_hardware_source.h"
#include "settings/BuiltinSettings.h"

HardwareSource& defaultHardwareSource() {
  static LinuxHardwareSource source(settings::kHardwareRoot, readCpuidLeaf1);
  return source;
}
