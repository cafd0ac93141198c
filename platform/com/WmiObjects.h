// Inside the COM layer: the factory through which CoCreateInstance makes the
// WBEM locator. Not for use outside platform/.
#ifndef CORVENIX_PLATFORM_WMI_OBJECTS_H_
#define CORVENIX_PLATFORM_WMI_OBJECTS_H_

#include "platform/com/Wmi.h"

// A new locator with one reference, owned by the caller; nullptr when there
// is no memory for it.
IWbemLocator* newWbemLocator();

#endif  // CORVENIX_PLATFORM_WMI_OBJECTS_H_
