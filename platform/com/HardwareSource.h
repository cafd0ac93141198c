// Where the COM and WMI layer gets what it answers: the objects of each WMI
// class, and any result that replaces the layer's own for a call.
//
// One source is installed for the process. The program runs on the default
// one, which reads this machine's identifiers (platform/hardware/LinuxHardwareSource.h)
// under the built-in hardware root; tests install a scripted source. The
// installer keeps the source alive while it is installed; the layer only
// borrows it.
#ifndef CORVENIX_PLATFORM_HARDWARE_SOURCE_H_
#define CORVENIX_PLATFORM_HARDWARE_SOURCE_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/Com.h"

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

// The calls of the layer that a source sees, and may answer for.
enum class ComCall {
  kCoInitializeEx,
  kCoInitializeSecurity,
  kCoCreateInstance,
  kConnectServer,
  kCoSetProxyBlanket,
  kExecQuery,
  kNext,
  kGet,
  kCoUninitialize,
  kLocatorRelease,
  kServicesRelease,
  kEnumeratorRelease,
  kClassObjectRelease,
};

// The name of `call` as the platform spells it, e.g. "ExecQuery" or
// "IWbemLocator::Release".
const char* comCallName(ComCall call);

// What a source imposes on one call: the result the call returns instead of
// its own. A call that hands out an object hands out none when the result is
// a failure or `withholdObject` is set. Calls that return no HRESULT
// (CoUninitialize, Release) ignore it.
struct CallOverride {
  HRESULT result = S_OK;
  bool withholdObject = false;
};

class HardwareSource {
 public:
  virtual ~HardwareSource() = default;

  // The objects of `className` in enumeration order, or nullopt when the
  // source has no such class.
  virtual std::optional<std::vector<WmiInstance>> instances(std::string_view className) = 0;

  // Called at the start of every call in ComCall. `detail` is the query of
  // ExecQuery, the namespace of ConnectServer, the property of Get (each
  // unit narrowed to its low byte), and empty for the others.
  virtual std::optional<CallOverride> onCall(ComCall /*call*/, std::string_view /*detail*/) {
    return std::nullopt;
  }
};

// Whether `imposed` ends a call before it does anything: a failing result.
inline bool stopsCall(const std::optional<CallOverride>& imposed) {
  return imposed && FAILED(imposed->result);
}

// The result of a call that was not stopped and whose own work gave `own`:
// an imposed success replaces a successful `own`; a failing `own` stands.
inline HRESULT resultOfCall(const std::optional<CallOverride>& imposed, HRESULT own) {
  return imposed && SUCCEEDED(own) ? imposed->result : own;
}

// Whether a call whose own work succeeded hands out its object.
inline bool handsOutObject(const std::optional<CallOverride>& imposed) {
  return !(imposed && imposed->withholdObject);
}

// Installs `source` (nullptr goes back to the default one) and returns the
// previously installed one, nullptr for the default.
HardwareSource* setHardwareSource(HardwareSource* source);

// The installed source, or the default one.
HardwareSource& currentHardwareSource();

// The program's own source: this machine read under settings::kHardwareRoot
// (the link supplies the settings variant), with the CPU's own CPUID.
HardwareSource& defaultHardwareSource();

// Case-insensitive comparison of ASCII names, as WMI compares class,
// property and namespace names.
bool sameWmiName(std::string_view a, std::string_view b);

#endif  // CORVENIX_PLATFORM_HARDWARE_SOURCE_H_
