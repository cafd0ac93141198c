// The WMI interfaces the fingerprint check talks to: the locator, which
// connects to a namespace; the services of "ROOT\CIMV2", which run WQL
// queries; the enumerator of a query's objects; and one class object, whose
// properties are read into VARIANTs.
//
// Every object is created with one reference, owned by whoever received the
// pointer, and deletes itself on its last Release. Objects hold no pointer to
// one another: an enumerator holds a copy of its query's objects, taken from
// the installed hardware source (platform/com/HardwareSource.h) when the query
// ran.
//
// A Windows build takes the system's own (wbemidl.h, wbemuuid), which talk
// to the machine's WMI service; the rest of this header describes the
// stand-in of other platforms.
#ifndef CORVENIX_PLATFORM_COM_WMI_H_
#define CORVENIX_PLATFORM_COM_WMI_H_

#include "platform/com/Com.h"
#include "platform/com/OleAuto.h"

#ifdef _WIN32

#include <wbemidl.h>

#else

constexpr HRESULT WBEM_S_NO_ERROR = 0;
constexpr HRESULT WBEM_S_FALSE = 1;
constexpr HRESULT WBEM_E_FAILED = static_cast<HRESULT>(0x80041001);
constexpr HRESULT WBEM_E_NOT_FOUND = static_cast<HRESULT>(0x80041002);
constexpr HRESULT WBEM_E_ACCESS_DENIED = static_cast<HRESULT>(0x80041003);
constexpr HRESULT WBEM_E_OUT_OF_MEMORY = static_cast<HRESULT>(0x80041006);
constexpr HRESULT WBEM_E_INVALID_PARAMETER = static_cast<HRESULT>(0x80041008);
constexpr HRESULT WBEM_E_INVALID_NAMESPACE = static_cast<HRESULT>(0x8004100E);
constexpr HRESULT WBEM_E_INVALID_CLASS = static_cast<HRESULT>(0x80041010);
constexpr HRESULT WBEM_E_TRANSPORT_FAILURE = static_cast<HRESULT>(0x80041015);
constexpr HRESULT WBEM_E_INVALID_QUERY = static_cast<HRESULT>(0x80041017);
constexpr HRESULT WBEM_E_INVALID_QUERY_TYPE = static_cast<HRESULT>(0x80041018);

constexpr LONG WBEM_FLAG_RETURN_IMMEDIATELY = 0x10;
constexpr LONG WBEM_FLAG_FORWARD_ONLY = 0x20;
// Time-out of Next: wait until an object comes or the enumeration ends
// (0xFFFFFFFF).
constexpr LONG WBEM_INFINITE = -1;

using CIMTYPE = LONG;

extern const CLSID CLSID_WbemLocator;
extern const IID IID_IWbemLocator;

class IWbemContext;  // never created here; calls take nullptr
class IWbemServices;
class IEnumWbemClassObject;

class IWbemClassObject : public IUnknown {
 public:
  // Reads property `name` (case-insensitive) into `*value`: VT_BSTR,
  // VT_I4 or VT_NULL (a WMI null). WBEM_E_NOT_FOUND for an unknown name and
  // WBEM_E_OUT_OF_MEMORY when memory runs out (for the string or for the
  // call's own texts), with `*value` left as it was. `type` and `flavor`
  // are not filled.
  // REQUIRES: `*value` holds nothing that needs clearing.
  virtual HRESULT Get(LPCWSTR name, LONG flags, VARIANT* value, CIMTYPE* type, LONG* flavor) = 0;

 protected:
  ~IWbemClassObject() = default;
};

class IEnumWbemClassObject : public IUnknown {
 public:
  // Hands out up to `count` objects (one reference each) into `objects` and
  // their number into `*returned`: WBEM_S_NO_ERROR when all `count` came,
  // WBEM_S_FALSE when the enumeration ended first. Never waits: the objects
  // are already at hand, whatever `timeout` says.
  virtual HRESULT Next(LONG timeout, ULONG count, IWbemClassObject** objects, ULONG* returned) = 0;

 protected:
  ~IEnumWbemClassObject() = default;
};

class IWbemServices : public IUnknown {
 public:
  // Runs `query` ("SELECT * FROM <class>") in `language` ("WQL") and hands
  // out an enumerator of the class's objects in `*enumerator`, which is
  // null on failure: WBEM_E_INVALID_QUERY_TYPE, WBEM_E_INVALID_QUERY for any
  // other form, WBEM_E_INVALID_CLASS for a class the source does not know.
  virtual HRESULT ExecQuery(const BSTR language, const BSTR query, LONG flags,
                            IWbemContext* context, IEnumWbemClassObject** enumerator) = 0;

 protected:
  ~IWbemServices() = default;
};

class IWbemLocator : public IUnknown {
 public:
  // Connects to `networkResource`, which must name "ROOT\CIMV2" (any case),
  // and hands out its services in `*services`, null on failure:
  // WBEM_E_INVALID_NAMESPACE for another namespace, WBEM_E_INVALID_PARAMETER
  // for none. The connection is local, so the credentials, locale,
  // authority and context are not looked at.
  virtual HRESULT ConnectServer(const BSTR networkResource, const BSTR user, const BSTR password,
                                const BSTR locale, LONG securityFlags, const BSTR authority,
                                IWbemContext* context, IWbemServices** services) = 0;

 protected:
  ~IWbemLocator() = default;
};

#endif  // _WIN32

#endif  // CORVENIX_PLATFORM_COM_WMI_H_
