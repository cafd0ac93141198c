#include "platform/hardware/Cpuid.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

std::optional<CpuidLeaf1> readCpuidLeaf1() {
#if defined(__x86_64__) || defined(__i386__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  // __get_cpuid checks the highest leaf first and fails when leaf 1 is
  // beyond it.
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return std::nullopt;
  return CpuidLeaf1{eax, edx};
#else
  return std::nullopt;
#endif
}
