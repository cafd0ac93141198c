// The COM library of the layer: per-thread initialisation, process-wide
// security, object creation, BSTR and VARIANT, and imposed results.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "platform/com/Com.h"
#include "platform/com/ComTesting.h"
#include "platform/com/OleAuto.h"
#include "platform/com/Wmi.h"
#include "tests/support/heap/HeapRecorder.h"
#include "tests/support/wmi/ComLayerTest.h"
#include "tests/support/wmi/ScriptedHardwareSource.h"

namespace {

// Adds nothing to ComLayerTest. Several tests here begin by expecting CO_E_NOTINITIALIZED or an
// unset security flag, so each test must start on a thread that is not initialised and with
// process security not yet set.
class ComTest : public ComLayerTest {};

TEST_F(ComTest, InitialisationIsCountedPerThreadAndKeepsItsApartmentKind) {
  // The first call returns S_OK and fixes this thread as multithreaded. A flag bit beside the
  // apartment kind, here COINIT_SPEED_OVER_MEMORY, is accepted.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED | COINIT_SPEED_OVER_MEMORY), S_OK);
  // Asking again for the same apartment kind returns S_FALSE and still counts, so this thread now
  // needs two CoUninitialize calls.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
  // Asking for the other apartment kind on a thread that is already initialised is refused.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), RPC_E_CHANGED_MODE);
  EXPECT_EQ(comInitCountOnThisThread(), 2) << "a refused initialisation is not counted";

  HRESULT onOtherThread = E_FAIL;
  int countOnOtherThread = -1;
  // The count is kept per thread. This thread starts from zero, so it may take the apartment kind
  // the main thread was refused, and it gets S_OK with a count of 1.
  std::thread other([&] {
    onOtherThread = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    countOnOtherThread = comInitCountOnThisThread();
    CoUninitialize();
  });
  // The lambda writes the two results through references, so they are read only after the join.
  other.join();
  EXPECT_EQ(onOtherThread, S_OK);
  EXPECT_EQ(countOnOtherThread, 1);

  // These two calls balance the S_OK and the S_FALSE, which brings the count from 2 to 0.
  CoUninitialize();
  CoUninitialize();
  EXPECT_EQ(comInitCountOnThisThread(), 0);
  CoUninitialize();  // one too many does nothing
  EXPECT_EQ(comInitCountOnThisThread(), 0);

  int reserved = 0;
  // A non-null reserved pointer and an unknown flag bit are both refused, and neither changes the
  // count.
  EXPECT_EQ(CoInitializeEx(&reserved, COINIT_MULTITHREADED), E_INVALIDARG);
  EXPECT_EQ(CoInitializeEx(nullptr, 0x100), E_INVALIDARG);
  EXPECT_EQ(comInitCountOnThisThread(), 0);
}

// Every call passes the same arguments, so the result depends only on whether this thread is
// initialised and whether the process already set security.
HRESULT initializeSecurity() {
  return CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                              RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
}

TEST_F(ComTest, SecurityIsSetOnceForTheWholeProcess) {
  // Calling before CoInitializeEx on this thread fails and records nothing.
  EXPECT_EQ(initializeSecurity(), CO_E_NOTINITIALIZED);
  EXPECT_FALSE(comSecurityIsSet());

  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  EXPECT_EQ(initializeSecurity(), S_OK);
  // Security may be set only once. A second call is too late, even on the thread that set it.
  EXPECT_EQ(initializeSecurity(), RPC_E_TOO_LATE);

  HRESULT onOtherThread = E_FAIL;
  // The once-only rule holds across threads: a thread initialised later still gets RPC_E_TOO_LATE.
  std::thread other([&] {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    onOtherThread = initializeSecurity();
    CoUninitialize();
  });
  other.join();
  EXPECT_EQ(onOtherThread, RPC_E_TOO_LATE);

  CoUninitialize();
  EXPECT_TRUE(comSecurityIsSet()) << "uninitialising a thread does not undo process security";
}

TEST_F(ComTest, CreatesOnlyTheLocatorAndOnlyAsAskedFor) {
  // The out pointer is preset to a non-null sentinel. A failed call must then write nullptr, not
  // leave the old value.
  void* object = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(
      CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator, &object),
      CO_E_NOTINITIALIZED);
  EXPECT_EQ(object, nullptr);

  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  void* outer = nullptr;
  ASSERT_EQ(
      CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator, &outer),
      S_OK);
  ASSERT_NE(outer, nullptr);
  // Exactly one WMI object is alive now. Each rejected case below must leave the count at 1.
  EXPECT_EQ(liveWbemObjectCount(), 1);

  // This GUID is neither the locator's class id nor its interface id. It serves as both the wrong
  // class and the wrong interface.
  const GUID other = {0x12345678, 0x1, 0x2, {0, 1, 2, 3, 4, 5, 6, 7}};
  // Each case changes one argument of the successful call above and names the HRESULT that this
  // change must produce.
  struct Case {
    const char* what;
    const CLSID& clsid;
    IUnknown* outer;
    DWORD context;
    const IID& iid;
    HRESULT expected;
  };
  // The live locator becomes the outer object, so the aggregation case passes a real, non-null
  // IUnknown.
  IUnknown* outerObject = static_cast<IWbemLocator*>(outer);
  // Context 0x4 lacks the CLSCTX_INPROC_SERVER bit, so it is answered as if the class were not
  // registered.
  const Case cases[] = {
      {"another class", other, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
       REGDB_E_CLASSNOTREG},
      {"no in-process context", CLSID_WbemLocator, nullptr, 0x4, IID_IWbemLocator,
       REGDB_E_CLASSNOTREG},
      {"an outer object", CLSID_WbemLocator, outerObject, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
       CLASS_E_NOAGGREGATION},
      {"another interface", CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, other, E_NOINTERFACE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The sentinel is reset for each case; otherwise a nullptr left by the previous case would
    // hide a call that did not clear the pointer.
    object = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(CoCreateInstance(c.clsid, c.outer, c.context, c.iid, &object), c.expected);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(liveWbemObjectCount(), 1);
  }
  // The locator holds only the reference from its creation, so this Release returns 0 and destroys
  // it.
  EXPECT_EQ(static_cast<IWbemLocator*>(outer)->Release(), 0u);
  CoUninitialize();
}

TEST_F(ComTest, ProxyBlanketNeedsAProxy) {
  EXPECT_EQ(
      CoSetProxyBlanket(nullptr, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                        RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE),
      E_INVALIDARG);
}

TEST_F(ComTest, ImposedFailureStopsTheCallAndImposedSuccessReplacesTheResult) {
  ScriptedHardwareSource source;
  ScopedHardwareSource installed(source);

  // The third argument picks which call of that kind is affected. Here the first CoInitializeEx
  // gets RPC_E_CHANGED_MODE and the second gets S_FALSE.
  source.impose(ComCall::kCoInitializeEx, RPC_E_CHANGED_MODE, 1);
  source.impose(ComCall::kCoInitializeEx, S_FALSE, 2);
  // An imposed failure stops the call before it does anything, so the count stays 0.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
  EXPECT_EQ(comInitCountOnThisThread(), 0);
  // The imposed S_FALSE replaces the S_OK that a first initialisation would return, but the thread
  // is still initialised.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
  EXPECT_EQ(comInitCountOnThisThread(), 1) << "an imposed success still initialises";

  // An imposed failure of security setup leaves process security unset.
  source.impose(ComCall::kCoInitializeSecurity, RPC_E_TOO_LATE, 1);
  EXPECT_EQ(initializeSecurity(), RPC_E_TOO_LATE);
  EXPECT_FALSE(comSecurityIsSet());

  // This override reports S_OK but withholds the object. The sentinel shows that the out pointer
  // is still written with nullptr.
  source.impose(ComCall::kCoCreateInstance, CallOverride{S_OK, true}, 1);
  void* object = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(
      CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator, &object),
      S_OK);
  EXPECT_EQ(object, nullptr) << "a withheld object is not created";

  CoUninitialize();
  // The source logs each call by name and in order, including the failed and the overridden ones.
  EXPECT_EQ(source.calls(),
            (std::vector<std::string>{"CoInitializeEx", "CoInitializeEx", "CoInitializeSecurity",
                                      "CoCreateInstance", "CoUninitialize"}));
}

// The units of a BSTR, as SysStringLen counts them, and its raw layout.
std::u16string unitsOf(BSTR text) { return std::u16string(text, SysStringLen(text)); }

// Copies the four bytes just before the first unit, where a BSTR keeps its length. It copies them
// with memcpy rather than reading through a cast pointer.
std::uint32_t lengthPrefix(BSTR text) {
  std::uint32_t prefix;
  std::memcpy(&prefix, reinterpret_cast<const char*>(text) - sizeof prefix, sizeof prefix);
  return prefix;
}

TEST_F(ComTest, BstrIsLengthPrefixedAndKeepsZeroUnits) {
  HeapRecorder heap;
  BSTR path = SysAllocString(u"ROOT\\CIMV2");
  ASSERT_NE(path, nullptr);
  // "ROOT\CIMV2" is 10 units, so the prefix holds 10 × 2 = 20 bytes.
  EXPECT_EQ(SysStringLen(path), 10u);
  EXPECT_EQ(lengthPrefix(path), 20u) << "the prefix counts bytes";
  // One zero unit follows the counted units but is not part of the length.
  EXPECT_EQ(path[10], u'\0');
  EXPECT_EQ(unitsOf(path), u"ROOT\\CIMV2");

  // The length comes from the prefix, not from a search for a zero unit. So the inner zero and the
  // unit beyond Latin-1 must both survive.
  const char16_t inner[] = {u'A', u'\0', u'\x4E2D'};
  BSTR withZero = SysAllocStringLen(inner, 3);
  ASSERT_NE(withZero, nullptr);
  EXPECT_EQ(unitsOf(withZero), std::u16string(inner, 3));

  // With no source, SysAllocStringLen still gives the 2 requested units, filled with zeros.
  BSTR blank = SysAllocStringLen(nullptr, 2);
  ASSERT_NE(blank, nullptr);
  EXPECT_EQ(unitsOf(blank), std::u16string(2, u'\0'));

  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  SysFreeString(nullptr);

  SysFreeString(path);
  SysFreeString(withZero);
  SysFreeString(blank);
  // Freeing the three strings returns every recorded block, so each BSTR is a single block owned
  // by SysFreeString.
  EXPECT_EQ(heap.liveBlocks(), 0u);

  // From here on every allocation fails, and both allocators return nullptr instead of throwing.
  heap.failWhen([](std::size_t) { return true; });
  EXPECT_EQ(SysAllocString(u"x"), nullptr);
  EXPECT_EQ(SysAllocStringLen(u"x", 1), nullptr);
}

TEST_F(ComTest, VariantClearFreesTheStringAndEmptiesTheVariant) {
  HeapRecorder heap;
  VARIANT value;
  VariantInit(&value);
  EXPECT_EQ(value.vt, VT_EMPTY);

  value.vt = VT_BSTR;
  value.bstrVal = SysAllocString(u"serial");
  ASSERT_EQ(heap.liveBlocks(), 1u);
  // Clearing a VT_BSTR frees its string, bringing live blocks back to 0, and resets vt.
  EXPECT_EQ(VariantClear(&value), S_OK);
  EXPECT_EQ(value.vt, VT_EMPTY);
  EXPECT_EQ(heap.liveBlocks(), 0u);

  // Types that own nothing also clear to VT_EMPTY.
  for (VARTYPE kept : {VT_EMPTY, VT_NULL, VT_I4}) {
    value.vt = kept;
    EXPECT_EQ(VariantClear(&value), S_OK);
    EXPECT_EQ(value.vt, VT_EMPTY);
  }
  // A type word the layer does not support is refused, and the VARIANT is left as it was.
  value.vt = 0x4000;
  EXPECT_EQ(VariantClear(&value), DISP_E_BADVARTYPE);
  EXPECT_EQ(value.vt, 0x4000);
}

TEST_F(ComTest, ScopedBstrWidensBytesAndThrowsComErrorWithoutMemory) {
  HeapRecorder heap;
  {
    // Each byte widens to one unit, so the byte 0xE9 becomes U+00E9.
    const _bstr_t text("SELECT * FROM \xE9");
    EXPECT_EQ(unitsOf(text), u"SELECT * FROM \u00E9");
    // The _bstr_t owns exactly one block while in scope and frees it when the scope ends.
    EXPECT_EQ(heap.liveBlocks(), 1u);
  }
  EXPECT_EQ(heap.liveBlocks(), 0u);

  // With every allocation failing, construction throws _com_error with E_OUTOFMEMORY. FAIL() runs
  // only if nothing is thrown.
  heap.failWhen([](std::size_t) { return true; });
  try {
    const _bstr_t text("WQL");
    FAIL() << "no exception";
  } catch (const _com_error& error) {
    EXPECT_EQ(error.Error(), E_OUTOFMEMORY);
  }
}

}  // namespace
