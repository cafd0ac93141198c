/*
 * Stands in for the COM library off Windows. Each call first reports itself to the installed
 * observer, whose answer can end the call at once or be weighed by resultOfCall against the
 * layer's own result. Per-thread state counts initialisations and remembers the apartment kind of
 * the first one, and the process-wide security flag is set at most once. CoCreateInstance hands
 * out only a WBEM locator, and only to a thread that has initialised COM.
 */
#include "platform/com/Com.h"

#include <atomic>

#include "platform/com/ComTesting.h"
#include "platform/com/WmiObjects.h"

namespace {

// COM initialisations of this thread not yet undone, and the apartment kind
// the first of them chose.
thread_local int t_initCount = 0;
// Set by the first initialisation of the thread, and checked against by each later one; it means
// nothing while t_initCount is zero.
thread_local bool t_apartmentThreaded = false;

// Security is set once for the whole process.
std::atomic<bool> g_securitySet{false};

// Borrowed, not owned; while it is null, calls run on their own results alone.
ComCallObserver* g_observer = nullptr;

// Any other bit in coInit is refused with E_INVALIDARG. COINIT_MULTITHREADED is 0, so
// "multithreaded" simply means COINIT_APARTMENTTHREADED is absent.
constexpr DWORD kKnownCoInitFlags =
    COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE | COINIT_SPEED_OVER_MEMORY;

// Example: apartment followed by apartment gives S_OK, then S_FALSE, with the count at 2.
// Apartment followed by multithreaded gives S_OK, then RPC_E_CHANGED_MODE, and the count stays at
// 1.
HRESULT initialiseThread(LPVOID reserved, DWORD coInit) {
  if (reserved != nullptr || (coInit & ~kKnownCoInitFlags) != 0) return E_INVALIDARG;
  const bool apartmentThreaded = (coInit & COINIT_APARTMENTTHREADED) != 0;
  if (t_initCount == 0) {
    t_apartmentThreaded = apartmentThreaded;
    t_initCount = 1;
    return S_OK;
  }
  if (apartmentThreaded != t_apartmentThreaded) return RPC_E_CHANGED_MODE;
  ++t_initCount;
  return S_FALSE;
}

// The checks run in this order: initialised, then class and in-process context, then no
// aggregation, then interface. The first failing check decides, so a wrong class outranks an outer
// object.
HRESULT checkLocatorRequest(const CLSID& clsid, IUnknown* outer, DWORD clsContext, const IID& iid) {
  if (t_initCount == 0) return CO_E_NOTINITIALIZED;
  if (!(clsid == CLSID_WbemLocator) || (clsContext & CLSCTX_INPROC_SERVER) == 0) {
    return REGDB_E_CLASSNOTREG;
  }
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  if (!(iid == IID_IWbemLocator)) return E_NOINTERFACE;
  return S_OK;
}

}  // namespace

const char* comCallName(ComCall call) {
  switch (call) {
    case ComCall::kCoInitializeEx:
      return "CoInitializeEx";
    case ComCall::kCoInitializeSecurity:
      return "CoInitializeSecurity";
    case ComCall::kCoCreateInstance:
      return "CoCreateInstance";
    case ComCall::kConnectServer:
      return "ConnectServer";
    case ComCall::kCoSetProxyBlanket:
      return "CoSetProxyBlanket";
    case ComCall::kExecQuery:
      return "ExecQuery";
    case ComCall::kNext:
      return "Next";
    case ComCall::kGet:
      return "Get";
    case ComCall::kCoUninitialize:
      return "CoUninitialize";
    case ComCall::kLocatorRelease:
      return "IWbemLocator::Release";
    case ComCall::kServicesRelease:
      return "IWbemServices::Release";
    case ComCall::kEnumeratorRelease:
      return "IEnumWbemClassObject::Release";
    case ComCall::kClassObjectRelease:
      return "IWbemClassObject::Release";
  }
  // Reached only for a value outside the enumerators.
  return "?";
}

// The returned observer lets the caller put the earlier one back afterwards.
ComCallObserver* setComCallObserver(ComCallObserver* observer) {
  ComCallObserver* previous = g_observer;
  g_observer = observer;
  return previous;
}

std::optional<CallOverride> announceComCall(ComCall call, std::string_view detail) {
  if (g_observer == nullptr) return std::nullopt;
  return g_observer->onCall(call, detail);
}

const char* _com_error::what() const noexcept {
  return result_ == E_OUTOFMEMORY ? "COM: out of memory" : "COM call failed";
}

HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit) {
  const std::optional<CallOverride> imposed = announceComCall(ComCall::kCoInitializeEx);
  // A stopped call returns before initialiseThread runs, so the thread's count is unchanged.
  // Otherwise the count is updated before resultOfCall chooses the value returned.
  if (stopsCall(imposed)) return imposed->result;
  return resultOfCall(imposed, initialiseThread(reserved, coInit));
}

void CoUninitialize() {
  // Announced even when nothing is left to undo. Its override is ignored, and the count never
  // drops below zero.
  announceComCall(ComCall::kCoUninitialize);
  if (t_initCount > 0) --t_initCount;
}

HRESULT CoInitializeSecurity(void* /*securityDescriptor*/, LONG /*authServiceCount*/,
                             void* /*authServices*/, void* /*reserved1*/, DWORD /*authnLevel*/,
                             DWORD /*impLevel*/, void* /*authList*/, DWORD /*capabilities*/,
                             void* /*reserved3*/) {
  const std::optional<CallOverride> imposed = announceComCall(ComCall::kCoInitializeSecurity);
  if (stopsCall(imposed)) return imposed->result;
  HRESULT own = S_OK;
  if (t_initCount == 0) {
    own = CO_E_NOTINITIALIZED;
  } else if (g_securitySet.exchange(true)) {
    own = RPC_E_TOO_LATE;
  }
  return resultOfCall(imposed, own);
}

HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, DWORD clsContext, const IID& iid,
                         LPVOID* object) {
  *object = nullptr;
  const std::optional<CallOverride> imposed = announceComCall(ComCall::kCoCreateInstance);
  if (stopsCall(imposed)) return imposed->result;
  const HRESULT own = checkLocatorRequest(clsid, outer, clsContext, iid);
  // A locator is made only when the checks pass and handsOutObject allows it. If newWbemLocator
  // returns null, the call returns E_OUTOFMEMORY without consulting the imposed result.
  if (SUCCEEDED(own) && handsOutObject(imposed)) {
    IWbemLocator* locator = newWbemLocator();
    if (locator == nullptr) return E_OUTOFMEMORY;
    *object = locator;
  }
  return resultOfCall(imposed, own);
}

HRESULT CoSetProxyBlanket(IUnknown* proxy, DWORD /*authnService*/, DWORD /*authzService*/,
                          WCHAR* /*serverPrincipalName*/, DWORD /*authnLevel*/, DWORD /*impLevel*/,
                          void* /*authInfo*/, DWORD /*capabilities*/) {
  const std::optional<CallOverride> imposed = announceComCall(ComCall::kCoSetProxyBlanket);
  if (stopsCall(imposed)) return imposed->result;
  // Only a null proxy is refused; the authentication arguments are not looked at.
  return resultOfCall(imposed, proxy == nullptr ? E_INVALIDARG : S_OK);
}

int comInitCountOnThisThread() { return t_initCount; }

bool comSecurityIsSet() { return g_securitySet.load(); }

// After this, the next CoInitializeSecurity from an initialised thread gets S_OK again.
void resetComSecurityForTesting() { g_securitySet.store(false); }
