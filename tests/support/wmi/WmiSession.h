// Opening and closing a WMI session the way collect does around the hardware
// queries, for tests that call the queries directly.
#ifndef CORVENIX_TESTS_SUPPORT_WMI_WMI_SESSION_H_
#define CORVENIX_TESTS_SUPPORT_WMI_WMI_SESSION_H_

#include "platform/com/Com.h"
#include "platform/com/OleAuto.h"
#include "platform/com/Wmi.h"

// Initialises COM and connects to "ROOT\CIMV2" into `locator` and
// `services`. False, with nothing left open, when a step fails.
inline bool openWmiSession(IWbemLocator*& locator, IWbemServices*& services) {
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return false;
  void* created = nullptr;
  if (FAILED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                              &created))) {
    CoUninitialize();
    return false;
  }
  locator = static_cast<IWbemLocator*>(created);
  BSTR path = SysAllocString(u"ROOT\\CIMV2");
  const HRESULT connected =
      locator->ConnectServer(path, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services);
  SysFreeString(path);
  if (FAILED(connected)) {
    locator->Release();
    locator = nullptr;
    CoUninitialize();
    return false;
  }
  return true;
}

// Undoes openWmiSession; pointers already null are skipped.
inline void closeWmiSession(IWbemLocator*& locator, IWbemServices*& services) {
  if (services != nullptr) services->Release();
  if (locator != nullptr) locator->Release();
  services = nullptr;
  locator = nullptr;
  CoUninitialize();
}

#endif  // CORVENIX_TESTS_SUPPORT_WMI_WMI_SESSION_H_
