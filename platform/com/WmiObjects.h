// Inside the COM layer: the factory through which CoCreateInstance makes the
// WBEM locator, and how every call of the layer consults the test observer
// (platform/com/ComTesting.h). Not for use outside platform/com/.
#ifndef CORVENIX_PLATFORM_COM_WMI_OBJECTS_H_
#define CORVENIX_PLATFORM_COM_WMI_OBJECTS_H_

#include <optional>
#include <string_view>

#include "platform/com/ComTesting.h"
#include "platform/com/Wmi.h"

// A new locator with one reference, owned by the caller; nullptr when there
// is no memory for it.
IWbemLocator* newWbemLocator();

// Tells the installed observer, if any, of `call` and returns what it
// imposes; nullopt without an observer.
std::optional<CallOverride> announceComCall(ComCall call, std::string_view detail = {});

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

#endif  // CORVENIX_PLATFORM_COM_WMI_OBJECTS_H_
