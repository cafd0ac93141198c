// Test hooks of the COM and WMI layer, which the program never installs or
// reads: an observer that sees every call of the layer and may impose its
// result (how tests drive the failure paths), and the layer's own state.
//
// The test installs the observer and keeps it alive while it is installed;
// the layer only borrows it. One thread only, like the layer's callers.
#ifndef CORVENIX_PLATFORM_COM_COM_TESTING_H_
#define CORVENIX_PLATFORM_COM_COM_TESTING_H_

#include <optional>
#include <string_view>

#include "platform/com/Com.h"

// The calls of the layer that an observer sees, and may answer for.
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

// What an observer imposes on one call: the result the call returns instead
// of its own. A call that hands out an object hands out none when the result
// is a failure or `withholdObject` is set. Calls that return no HRESULT
// (CoUninitialize, Release) ignore it.
struct CallOverride {
  HRESULT result = S_OK;
  bool withholdObject = false;
};

class ComCallObserver {
 public:
  virtual ~ComCallObserver() = default;

  // Called at the start of every call in ComCall. `detail` is the query of
  // ExecQuery, the namespace of ConnectServer, the property of Get (each
  // unit narrowed to its low byte), and empty for the others.
  virtual std::optional<CallOverride> onCall(ComCall call, std::string_view detail) = 0;
};

// Installs `observer` (nullptr removes it) and returns the previous one.
ComCallObserver* setComCallObserver(ComCallObserver* observer);

// The calling thread's COM initialisations not yet undone.
int comInitCountOnThisThread();

// Whether the process's COM security is set, and forgetting it as a fresh
// process would.
bool comSecurityIsSet();
void resetComSecurityForTesting();

// How many WMI objects of this layer are alive.
int liveWbemObjectCount();

#endif  // CORVENIX_PLATFORM_COM_COM_TESTING_H_
