/*
 * Collects the machine fingerprint over one WMI session, set up in order: COM start-up, process
 * security, a locator connected to ROOT\CIMV2, then a proxy blanket on the services. A failed step
 * returns its own text, "ERRO -1" to "ERRO -5", after undoing only the steps before it. lastResult
 * keeps the HRESULT of the latest COM call. With the session open, hardwareText is read and hashed
 * by sha256Hex. closeSession then releases services, locator and COM on every path, exceptions
 * included.
 */
#include "fingerprint/FingerprintCollector.h"

#include <cstddef>
#include <string>
#include <utility>

#include "fingerprint/Sha256Hex.h"
#include "platform/com/Com.h"
#include "platform/com/OleAuto.h"
#include "platform/com/Wmi.h"

namespace {

// Marker of a failed hardware text or digest text, case-sensitive.
constexpr const char* kErrorMarker = "ERRO";

// Any text that contains the marker counts as failed. The hardware readers' fallback texts, such
// as "ERROR CPU" or "ERROR BIOS", also match it, so collect then returns "ERRO -6".
bool hasErrorMarker(const std::string& text) {
  return text.find(kErrorMarker) != std::string::npos;
}

void releaseLocator(FingerprintCollector& collector) {
  collector.locator->Release();
  collector.locator = nullptr;
}

// Services before locator, both before COM: the reverse of acquisition.
void closeSession(FingerprintCollector& collector) {
  collector.services->Release();
  collector.services = nullptr;
  releaseLocator(collector);
  CoUninitialize();
}

}  // namespace

std::string FingerprintCollector::collect() {
  lastResult = CoInitializeEx(nullptr, COINIT_MULTITHREADED | COINIT_SPEED_OVER_MEMORY);
  if (FAILED(lastResult)) return "ERRO -1";

  lastResult = CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                                    RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
  // RPC_E_TOO_LATE means the process security was already set, and the session can still go on.
  if (lastResult != S_OK && lastResult != RPC_E_TOO_LATE) {
    CoUninitialize();
    return "ERRO -2";
  }

  void* created = nullptr;
  lastResult = CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                &created);
  locator = static_cast<IWbemLocator*>(created);
  if (FAILED(lastResult)) {
    CoUninitialize();
    return "ERRO -3";
  }

  BSTR namespacePath = SysAllocString(OLESTR("ROOT\\CIMV2"));
  if (namespacePath == nullptr) {
    releaseLocator(*this);
    CoUninitialize();
    throw _com_error(E_OUTOFMEMORY);
  }
  lastResult = locator->ConnectServer(namespacePath, nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                      &services);
  SysFreeString(namespacePath);
  if (FAILED(lastResult)) {
    releaseLocator(*this);
    CoUninitialize();
    return "ERRO -4";
  }

  lastResult =
      CoSetProxyBlanket(services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                        RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
  if (FAILED(lastResult)) {
    closeSession(*this);
    return "ERRO -5";
  }

  // The session stays open while the text is read and hashed. An allocation
  // failure on the way passes through, but only after the session is closed.
  std::string result;
  try {
    const std::string hardware = hardwareText();
    if (hasErrorMarker(hardware)) {
      result = "ERRO -6";
    } else {
      std::string digest = sha256Hex(hardware);
      // A complete digest has 64 hex digits, so a shorter text is treated like a failed one.
      if (!hasErrorMarker(digest) && digest.size() >= kFingerprintLength) {
        result = std::move(digest);
      } else {
        result = "ERRO -7";
      }
    }
  } catch (...) {
    closeSession(*this);
    throw;
  }
  closeSession(*this);
  return result;
}
