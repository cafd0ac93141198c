// The processor's own identification (CPUID leaf 1), where the processor has
// the instruction.
#ifndef CORVENIX_PLATFORM_HARDWARE_CPUID_H_
#define CORVENIX_PLATFORM_HARDWARE_CPUID_H_

#include <cstdint>
#include <optional>

// Registers EAX (signature: family, model, stepping) and EDX (feature bits)
// of CPUID leaf 1.
struct CpuidLeaf1 {
  std::uint32_t eax;
  std::uint32_t edx;
};

// Leaf 1 of this processor, or nullopt where there is no CPUID (another
// architecture, or a processor that lacks leaf 1).
std::optional<CpuidLeaf1> readCpuidLeaf1();

#endif  // CORVENIX_PLATFORM_HARDWARE_CPUID_H_
