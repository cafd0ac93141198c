// This machine's hardware identifiers in the shape of the four WMI classes
// the fingerprint reads:
//
//   Win32_Processor              ProcessorId  CPUID leaf 1 (EDX, then EAX)
//                                Name         proc/cpuinfo "model name"
//                                Manufacturer proc/cpuinfo "vendor_id"
//                                UniqueId     null
//   Win32_BIOS                   Manufacturer sys/class/dmi/id/bios_vendor
//                                SerialNumber sys/class/dmi/id/product_serial
//                                IdentificationCode  null
//   Win32_BaseBoard              Manufacturer sys/class/dmi/id/board_vendor
//                                SerialNumber sys/class/dmi/id/board_serial
//                                Model        null
//   Win32_ComputerSystemProduct  UUID         sys/class/dmi/id/product_uuid,
//                                             upper case
//
// Each class has one object. The files are read under a root directory at
// every query; a missing or unreadable file (or a processor without CPUID)
// is a WMI null. A file's bytes become UTF-16 through
// text::utf16FromUtf8Lossless, without a trailing line end ("\n" or "\r\n"); of
// proc/cpuinfo only the first processor's block counts.
#ifndef CORVENIX_PLATFORM_HARDWARE_LINUX_HARDWARE_SOURCE_H_
#define CORVENIX_PLATFORM_HARDWARE_LINUX_HARDWARE_SOURCE_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/HardwareSource.h"
#include "platform/hardware/Cpuid.h"

using CpuidReader = std::function<std::optional<CpuidLeaf1>()>;

class LinuxHardwareSource final : public HardwareSource {
 public:
  // `root` is the directory that proc/ and sys/ are read under ("/" on a
  // running system); a missing final slash is added. `cpuid` gives the
  // ProcessorId (readCpuidLeaf1 for this processor).
  LinuxHardwareSource(std::string root, CpuidReader cpuid);

  std::optional<std::vector<WmiInstance>> instances(std::string_view className) override;

 private:
  WmiInstance processor() const;
  WmiInstance bios() const;
  WmiInstance baseBoard() const;
  WmiInstance computerSystemProduct() const;
  WmiValue dmiValue(const char* file) const;

  std::string root_;
  CpuidReader cpuid_;
};

// ProcessorId as WMI writes it: EDX, then EAX, each as 8 upper-case hex
// digits ("BFEBFBFF000906EA").
std::u16string processorIdText(CpuidLeaf1 leaf);

#endif  // CORVENIX_PLATFORM_HARDWARE_LINUX_HARDWARE_SOURCE_H_
