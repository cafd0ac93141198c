// collect over a scripted machine: each result text, what every path
// releases and in which order, and allocation failures passing through.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>
#include <vector>

#include "fingerprint/FingerprintCollector.h"
#include "fingerprint/Sha256Hex.h"
#include "platform/com/ComTesting.h"
#include "tests/fingerprint/FingerprintTesting.h"
#include "tests/support/heap/HeapRecorder.h"

namespace {

class CollectTest : public ScriptedFingerprintTest {};

// Takes the first count entries of calls and appends then. For example, upTo(kWholeSession, 2,
// {"CoUninitialize"}) gives CoInitializeEx, CoInitializeSecurity, CoUninitialize. count must not
// exceed calls.size().
std::vector<std::string> upTo(const std::vector<std::string>& calls, std::size_t count,
                              std::vector<std::string> then) {
  std::vector<std::string> prefix(calls.begin(), calls.begin() + count);
  prefix.insert(prefix.end(), then.begin(), then.end());
  return prefix;
}

TEST_F(CollectTest, EachFailedSetUpStepBacksOutWhatItAcquired) {
  struct Case {
    const char* what;
    ComCall call;
    HRESULT result;
    const char* text;
    std::vector<std::string> session;
  };
  // Each expected session is the calls up to and including the failing one, then the releases for
  // what had been acquired. A failed CoInitializeEx is followed by nothing, a later failure by
  // CoUninitialize, and once the locator exists its release comes first. A failing blanket still
  // closes the whole session. S_FALSE from CoInitializeSecurity is treated as a failure and gives
  // ERRO -2.
  const Case cases[] = {
      {"CoInitializeEx fails", ComCall::kCoInitializeEx, RPC_E_CHANGED_MODE, "ERRO -1",
       upTo(kWholeSession, 1, {})},
      {"CoInitializeSecurity fails", ComCall::kCoInitializeSecurity, E_FAIL, "ERRO -2",
       upTo(kWholeSession, 2, {"CoUninitialize"})},
      {"CoInitializeSecurity gives another success", ComCall::kCoInitializeSecurity, S_FALSE,
       "ERRO -2", upTo(kWholeSession, 2, {"CoUninitialize"})},
      {"CoCreateInstance fails", ComCall::kCoCreateInstance, REGDB_E_CLASSNOTREG, "ERRO -3",
       upTo(kWholeSession, 3, {"CoUninitialize"})},
      {"ConnectServer fails", ComCall::kConnectServer, WBEM_E_TRANSPORT_FAILURE, "ERRO -4",
       upTo(kWholeSession, 4, {"IWbemLocator::Release", "CoUninitialize"})},
      {"CoSetProxyBlanket fails", ComCall::kCoSetProxyBlanket, WBEM_E_ACCESS_DENIED, "ERRO -5",
       kWholeSession},
  };
  // Each case builds, installs and resets its own source and security state, so an imposed result
  // from one case never reaches the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedHardwareSource source;
    scriptOrdinaryMachine(source);
    source.impose(c.call, c.result);
    ScopedHardwareSource installed(source);
    resetComSecurityForTesting();
    FingerprintCollector collector = {};

    EXPECT_EQ(collector.collect(), c.text);
    EXPECT_EQ(collector.lastResult, c.result);
    EXPECT_EQ(sessionCalls(source), c.session);
    // No failed set-up reaches a query, and the thread's COM count and the live WBEM objects both
    // come back to zero.
    EXPECT_EQ(source.countOf(ComCall::kExecQuery), 0);
    EXPECT_EQ(comInitCountOnThisThread(), 0);
    EXPECT_EQ(liveWbemObjectCount(), 0);
  }
}

TEST_F(CollectTest, SuccessReleasesServicesThenLocatorThenCom) {
  scriptOrdinaryMachine(source_);
  EXPECT_EQ(collector_.collect(), kOrdinaryFingerprint);
  EXPECT_EQ(sessionCalls(source_), kWholeSession);
  const std::vector<std::string>& calls = source_.calls();
  ASSERT_GE(calls.size(), 3u);
  // The last three calls of kWholeSession are the three releases, so the services release standing
  // third from the end means no query came after the services were given back.
  EXPECT_EQ(calls[calls.size() - 3], "IWbemServices::Release") << "nothing after the queries";
  EXPECT_EQ(collector_.lastResult, S_OK);
  // After releasing them, collect leaves both session pointers cleared.
  EXPECT_EQ(collector_.locator, nullptr);
  EXPECT_EQ(collector_.services, nullptr);
}

TEST_F(CollectTest, ComAlreadyInitialisedOrSecurityAlreadySetGoesOn) {
  struct Case {
    const char* what;
    std::function<void(ScriptedHardwareSource&)> before;
    int initialisationsLeft;
  };
  // initialisationsLeft is what stays on the thread after collect. In the first case the test's
  // own CoInitializeEx stays open and counts 1. In the other cases the test undoes its own call or
  // only imposes a result, leaving 0.
  const Case cases[] = {
      {"thread already initialised (S_FALSE)",
       [](ScriptedHardwareSource&) { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }, 1},
      {"security set by an earlier collection (RPC_E_TOO_LATE)",
       [](ScriptedHardwareSource&) {
         CoInitializeEx(nullptr, COINIT_MULTITHREADED);
         CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                              RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
         CoUninitialize();
       },
       0},
      {"imposed S_FALSE",
       [](ScriptedHardwareSource& s) { s.impose(ComCall::kCoInitializeEx, S_FALSE); }, 0},
      {"imposed RPC_E_TOO_LATE",
       [](ScriptedHardwareSource& s) { s.impose(ComCall::kCoInitializeSecurity, RPC_E_TOO_LATE); },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedHardwareSource source;
    scriptOrdinaryMachine(source);
    ScopedHardwareSource installed(source);
    resetComSecurityForTesting();
    // before runs after the reset, so the second case's own CoInitializeSecurity sets the security
    // that collect then finds already set.
    c.before(source);
    const int uninitialisesBefore = source.countOf(ComCall::kCoUninitialize);
    FingerprintCollector collector = {};

    EXPECT_EQ(collector.collect(), kOrdinaryFingerprint);
    // collect calls CoUninitialize exactly once whether its CoInitializeEx initialised or returned
    // S_FALSE. The difference leaves out any CoUninitialize the case made itself.
    EXPECT_EQ(source.countOf(ComCall::kCoUninitialize) - uninitialisesBefore, 1);
    EXPECT_EQ(comInitCountOnThisThread(), c.initialisationsLeft);
    while (comInitCountOnThisThread() > 0) CoUninitialize();
  }
}

TEST_F(CollectTest, SingleThreadedApartmentRefusesWithoutUninitialising) {
  // With the thread already single-threaded, collect's multithreaded CoInitializeEx gets
  // RPC_E_CHANGED_MODE. The expected calls hold only the two CoInitializeEx calls, with no
  // CoUninitialize from collect.
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  EXPECT_EQ(collector_.collect(), "ERRO -1");
  EXPECT_EQ(collector_.lastResult, RPC_E_CHANGED_MODE);
  EXPECT_EQ(source_.calls(), (std::vector<std::string>{"CoInitializeEx", "CoInitializeEx"}));
  EXPECT_EQ(comInitCountOnThisThread(), 1) << "the test's own initialisation stays";
  CoUninitialize();
}

TEST_F(CollectTest, ErrorMarkerInTheHardwareTextFailsWithoutADigest) {
  struct Case {
    const char* what;
    const char16_t* biosSerial;  // nullptr: a WMI null
    const char16_t* uuid;        // nullptr: a WMI null
    bool fails;
  };
  // The marker is an upper-case ERRO anywhere in the hardware text, so Erro and erro pass. The
  // case without a UUID fails because the UUID reader puts in ERROR Windows UUID. A failing case
  // never starts the digest; a passing one runs all three of its steps.
  const Case cases[] = {
      {"serial starting with ERROR", u"ERROR-1234", u"U-1", true},
      {"ERRO inside a serial", u"xxERROyy", u"U-1", true},
      {"Erro is not the marker", u"Erro-77", u"U-1", false},
      {"erro is not the marker", u"erro", u"U-1", false},
      {"no UUID: ERROR Windows UUID", u"S-1", nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedHardwareSource source;
    source.addObject("Win32_Processor", {{"ProcessorId", WmiValue::textValue(u"P")}});
    source.addObject(
        "Win32_BIOS",
        {{"SerialNumber", c.biosSerial ? WmiValue::textValue(c.biosSerial) : WmiValue::null()}});
    // A declared class with no objects makes the base board's part of the text empty without any
    // marker.
    source.declareClass("Win32_BaseBoard");
    source.addObject("Win32_ComputerSystemProduct",
                     {{"UUID", c.uuid ? WmiValue::textValue(c.uuid) : WmiValue::null()}});
    ScopedHardwareSource installed(source);
    Sha256Faults digest;
    FingerprintCollector collector = {};

    const std::string result = collector.collect();
    if (c.fails) {
      EXPECT_EQ(result, "ERRO -6");
      EXPECT_EQ(digest.steps(), 0);
    } else {
      EXPECT_EQ(result.size(), 64u) << result;
      EXPECT_EQ(digest.steps(), 3);
    }
    // A failed check still closes the whole session.
    EXPECT_EQ(sessionCalls(source), kWholeSession);
  }
}

TEST_F(CollectTest, AnEmptyBaseBoardIsNoFailure) {
  source_.addObject("Win32_Processor", {{"ProcessorId", WmiValue::textValue(u"P")}});
  source_.addObject("Win32_BIOS", {{"SerialNumber", WmiValue::textValue(u"S")}});
  source_.addObject("Win32_BaseBoard", {{"Model", WmiValue::null()}});
  source_.addObject("Win32_ComputerSystemProduct", {{"UUID", WmiValue::textValue(u"U")}});
  // The null Model and the missing board properties add nothing, so the text is P + S + U and the
  // fingerprint is sha256Hex of "PSU".
  EXPECT_EQ(collector_.collect(), sha256Hex("PSU"));
}

TEST_F(CollectTest, FailingDigestStepGivesErro7AndClosesAsOnSuccess) {
  // Each SHA-256 step fails in turn. Each failure gives ERRO -7, and the session is still closed
  // in full, just as on success.
  for (Sha256Step step : {Sha256Step::kInit, Sha256Step::kUpdate, Sha256Step::kFinal}) {
    SCOPED_TRACE(static_cast<int>(step));
    ScriptedHardwareSource source;
    scriptOrdinaryMachine(source);
    ScopedHardwareSource installed(source);
    Sha256Faults digest(step);
    FingerprintCollector collector = {};

    EXPECT_EQ(collector.collect(), "ERRO -7");
    EXPECT_EQ(sessionCalls(source), kWholeSession);
  }
}

TEST_F(CollectTest, TextsDifferingAfterANulGiveOneFingerprint) {
  std::vector<std::string> results;
  // The two ids are five units long and differ only after the zero unit. The value text keeps that
  // zero, so equal results, both the digest of "ABC", show the digest input ends at the first NUL,
  // dropping S and U as well.
  for (const std::u16string& id : {std::u16string(u"ABC\0X", 5), std::u16string(u"ABC\0Y", 5)}) {
    ScriptedHardwareSource machine;
    machine.addObject("Win32_Processor", {{"ProcessorId", WmiValue::textValue(id)}});
    machine.addObject("Win32_BIOS", {{"SerialNumber", WmiValue::textValue(u"S")}});
    machine.declareClass("Win32_BaseBoard");
    machine.addObject("Win32_ComputerSystemProduct", {{"UUID", WmiValue::textValue(u"U")}});
    ScopedHardwareSource installed(machine);
    FingerprintCollector collector = {};
    results.push_back(collector.collect());
  }
  EXPECT_EQ(results[0], results[1]);
  EXPECT_EQ(results[0], sha256Hex("ABC")) << "the digest stops at the NUL";
}

// Allocation 1 fails before CoSetProxyBlanket, so only the locator is released before
// CoUninitialize. Allocations 2 to 4 fall inside the first query, after the blanket, so the whole
// session is closed. Failed BSTRs arrive as _com_error with E_OUTOFMEMORY and the wide name as
// std::bad_alloc. In every case the exception leaves collect only after the releases, with no
// block, WBEM object or COM initialisation left.
TEST_F(CollectTest, AllocationFailurePassesThroughAfterTheSessionIsClosed) {
  // Heap allocations of a collection on the scripted machine, in order: the
  // namespace, then per query "WQL", the query text, the wide property name
  // (the first property, UniqueId, is a WMI null and makes no string).
  struct Case {
    const char* what;
    int allocation;
    bool comError;  // else std::bad_alloc
    std::vector<std::string> session;
  };
  const Case cases[] = {
      {"namespace BSTR", 1, true,
       upTo(kWholeSession, 3, {"IWbemLocator::Release", "CoUninitialize"})},
      {"WQL BSTR", 2, true, kWholeSession},
      {"query BSTR", 3, true, kWholeSession},
      {"wide property name", 4, false, kWholeSession},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedHardwareSource source;
    scriptOrdinaryMachine(source);
    ScopedHardwareSource installed(source);
    HeapRecorder heap;
    heap.failAllocationNumber(c.allocation);
    FingerprintCollector collector = {};

    bool comError = false, badAlloc = false;
    try {
      collector.collect();
    } catch (const _com_error& error) {
      comError = error.Error() == E_OUTOFMEMORY;
    } catch (const std::bad_alloc&) {
      badAlloc = true;
    }
    EXPECT_EQ(comError, c.comError);
    EXPECT_EQ(badAlloc, !c.comError);
    EXPECT_EQ(sessionCalls(source), c.session);
    EXPECT_EQ(heap.liveBlocks(), 0u);
    EXPECT_EQ(liveWbemObjectCount(), 0);
    EXPECT_EQ(comInitCountOnThisThread(), 0);
  }
}

}  // namespace
