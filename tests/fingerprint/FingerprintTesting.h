// Shared by the fingerprint tests: the scripted machine's texts, a fixture
// with a scripted source installed, and the SHA-256 step faults.
#ifndef CORVENIX_TESTS_FINGERPRINT_FINGERPRINT_TESTING_H_
#define CORVENIX_TESTS_FINGERPRINT_FINGERPRINT_TESTING_H_

#include <optional>
#include <string>
#include <vector>

#include "fingerprint/FingerprintCollector.h"
#include "tests/fingerprint/Sha256Faults.h"
#include "tests/support/wmi/ComLayerTest.h"
#include "tests/support/wmi/ScriptedHardwareSource.h"

// The hardware text of scriptOrdinaryMachine and its fingerprint.
inline const std::string kOrdinaryHardwareText =
    "BFEBFBFF000906EA"
    "Scripted BIOS Inc.SN-0042"
    "Board WorksBW-7"
    "4C4C4544-0042-3510-8052-B4C04F4D3632";
inline const std::string kOrdinaryFingerprint =
    "2a42147c8ec92c7bffcbac5ac4a698eb05c465fd8ed778f9ca11cc8ab956b638";

// The session calls that `source` saw, without the queries in between.
inline std::vector<std::string> sessionCalls(const ScriptedHardwareSource& source) {
  return source.callsOf({ComCall::kCoInitializeEx, ComCall::kCoInitializeSecurity,
                         ComCall::kCoCreateInstance, ComCall::kConnectServer,
                         ComCall::kCoSetProxyBlanket, ComCall::kServicesRelease,
                         ComCall::kLocatorRelease, ComCall::kCoUninitialize});
}

class ScriptedFingerprintTest : public ComLayerTest {
 protected:
  ScriptedHardwareSource source_;
  ScopedHardwareSource installed_{source_};
  FingerprintCollector collector_ = {};
};

// Every session call of a collection that got as far as the proxy blanket.
inline const std::vector<std::string> kWholeSession = {
    "CoInitializeEx",        "CoInitializeSecurity",
    "CoCreateInstance",      "ConnectServer ROOT\\CIMV2",
    "CoSetProxyBlanket",     "IWbemServices::Release",
    "IWbemLocator::Release", "CoUninitialize"};

#endif  // CORVENIX_TESTS_FINGERPRINT_FINGERPRINT_TESTING_H_
