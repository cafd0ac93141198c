// Where the COM and WMI layer gets the objects it answers with: the objects
// of each WMI class, as a hardware source holds them.
//
// One source is installed for the process. The program's entry point
// installs the one that reads this machine
// (platform/hardware/DefaultHardwareSource.h); tests install a scripted
// source. With none installed the layer knows no class. The installer keeps
// the source alive while it is installed; the layer only borrows it.
#ifndef CORVENIX_PLATFORM_COM_HARDWARE_SOURCE_H_
#define CORVENIX_PLATFORM_COM_HARDWARE_SOURCE_H_

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/WindowsTypes.h"

// One property value as WMI delivers it.
struct WmiValue {
  enum class Kind { kNull, kNumber, kText };
  Kind kind = Kind::kNull;
  LONG number = 0;      // kNumber
  std::u16string text;  // kText: any UTF-16 units, zero units included

  static WmiValue null() { return {}; }
  static WmiValue numberValue(LONG value) { return {Kind::kNumber, value, {}}; }
  static WmiValue textValue(std::u16string value) { return {Kind::kText, 0, std::move(value)}; }
};

struct WmiProperty {
  std::string name;
  WmiValue value;
};

// The properties of one object of a class.
using WmiInstance = std::vector<WmiProperty>;

class HardwareSource {
 public:
  virtual ~HardwareSource() = default;

  // The objects of `className` in enumeration order, or nullopt when the
  // source has no such class.
  virtual std::optional<std::vector<WmiInstance>> instances(std::string_view className) = 0;
};

// Installs `source` (nullptr leaves none) and returns the previously
// installed one.
HardwareSource* setHardwareSource(HardwareSource* source);

// The installed source, or one that has no class when none is installed.
HardwareSource& currentHardwareSource();

// Case-insensitive comparison of ASCII names, as WMI compares class,
// property and namespace names.
bool sameWmiName(std::string_view a, std::string_view b);

#endif  // CORVENIX_PLATFORM_COM_HARDWARE_SOURCE_H_
