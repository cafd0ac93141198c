// The program's own hardware source: this machine's identifiers
// (platform/hardware/LinuxHardwareSource.h) read under a root directory,
// with this processor's CPUID. The entry point installs it once, with the
// built-in hardware root, before the first check.
//
// A Windows build asks the machine's own WMI service, which needs no source:
// there the call does nothing.
#ifndef CORVENIX_PLATFORM_HARDWARE_DEFAULT_HARDWARE_SOURCE_H_
#define CORVENIX_PLATFORM_HARDWARE_DEFAULT_HARDWARE_SOURCE_H_

#include <string>

#ifdef _WIN32

inline void installDefaultHardwareSource(std::string /*root*/) {}

#else

// Makes this machine under `root` the installed hardware source for the rest
// of the process (the source lives in static storage). A further call
// replaces the root.
void installDefaultHardwareSource(std::string root);

#endif  // _WIN32

#endif  // CORVENIX_PLATFORM_HARDWARE_DEFAULT_HARDWARE_SOURCE_H_
