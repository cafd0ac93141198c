// The COM library as the fingerprint check uses it: result codes, the
// per-thread initialisation count, the process-wide security setting, the
// creation of the one class this machine offers (the WBEM locator) and the
// proxy blanket.
//
// Objects handed out by this layer are reference counted: whoever receives an
// interface pointer owns one reference and gives it back with Release(). The
// initialisation count belongs to the calling thread; the security setting to
// the process. Every call first asks the test observer, when one is
// installed (platform/com/ComTesting.h), whether it imposes another result.
//
// A Windows build takes all of it from the system's COM library (ole32);
// the rest of this header describes the stand-in that takes its place
// elsewhere.
#ifndef CORVENIX_PLATFORM_COM_COM_H_
#define CORVENIX_PLATFORM_COM_COM_H_

#ifdef _WIN32

#include <objbase.h>
// _com_error, which the automation strings raise.
#include <comdef.h>

#else

#include <cstdint>
#include <exception>

#include "platform/WindowsTypes.h"

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154);
constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0);
// The thread already belongs to an apartment of the other kind.
constexpr HRESULT RPC_E_CHANGED_MODE = static_cast<HRESULT>(0x80010106);
// Security was already set for the process.
constexpr HRESULT RPC_E_TOO_LATE = static_cast<HRESULT>(0x80010119);

// Apartment and hint flags of CoInitializeEx.
constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
constexpr DWORD COINIT_DISABLE_OLE1DDE = 0x4;
constexpr DWORD COINIT_SPEED_OVER_MEMORY = 0x8;

// Authentication, authorisation and impersonation settings.
constexpr DWORD RPC_C_AUTHN_LEVEL_DEFAULT = 0;
constexpr DWORD RPC_C_AUTHN_LEVEL_CALL = 3;
constexpr DWORD RPC_C_IMP_LEVEL_IMPERSONATE = 3;
constexpr DWORD RPC_C_AUTHN_WINNT = 10;
constexpr DWORD RPC_C_AUTHZ_NONE = 0;
constexpr DWORD EOAC_NONE = 0;

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;

struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];
  friend bool operator==(const GUID&, const GUID&) = default;
};
using CLSID = GUID;
using IID = GUID;

// Base of every interface: shared ownership by explicit reference counts.
// The object deletes itself when its last reference is released.
class IUnknown {
 public:
  // Each returns the reference count after the call.
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};

// Raised where a COM text cannot be made for want of memory.
class _com_error : public std::exception {
 public:
  explicit _com_error(HRESULT result) noexcept : result_(result) {}
  HRESULT Error() const noexcept { return result_; }
  const char* what() const noexcept override;

 private:
  HRESULT result_;
};

// Initialises COM on the calling thread. S_OK for the first initialisation
// of the thread, S_FALSE for a further one in the same apartment kind (each
// needs its CoUninitialize), RPC_E_CHANGED_MODE when the thread is in the
// other kind (nothing is counted then), E_INVALIDARG when `reserved` is set.
HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit);

// Undoes one successful CoInitializeEx of the calling thread; no effect when
// there is none left.
void CoUninitialize();

// Sets the process's COM security once. S_OK the first time, RPC_E_TOO_LATE
// once it is set, CO_E_NOTINITIALIZED when the thread has not initialised
// COM. The settings themselves are accepted as given: every call is local.
HRESULT CoInitializeSecurity(void* securityDescriptor, LONG authServiceCount, void* authServices,
                             void* reserved1, DWORD authnLevel, DWORD impLevel, void* authList,
                             DWORD capabilities, void* reserved3);

// Creates an object of class `clsid` and returns interface `iid` of it in
// `*object` (one reference, owned by the caller); `*object` is null on
// failure. The only class is CLSID_WbemLocator with IID_IWbemLocator.
// REQUIRES: `object` is not null.
HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, DWORD clsContext, const IID& iid,
                         LPVOID* object);

// Sets the authentication of calls through `proxy`. Accepted for any object
// of this layer, since every call stays in the process.
HRESULT CoSetProxyBlanket(IUnknown* proxy, DWORD authnService, DWORD authzService,
                          WCHAR* serverPrincipalName, DWORD authnLevel, DWORD impLevel,
                          void* authInfo, DWORD capabilities);

#endif  // _WIN32

#endif  // CORVENIX_PLATFORM_COM_COM_H_
