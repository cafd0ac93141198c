// The fingerprint over the machine's own COM and WMI service, the road a
// run takes on Windows: the session the collector opens and closes, the
// queries it makes, and its text, against what the service itself holds.
#include <gtest/gtest.h>

#include <string>

#include "fingerprint/FingerprintCollector.h"
#include "fingerprint/Sha256Hex.h"
#include "platform/com/Com.h"
#include "platform/com/OleAuto.h"
#include "platform/com/Wmi.h"

namespace {

bool isLowercaseHex(const std::string& text) {
  return text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Whether the calling thread has no COM apartment: a first initialisation
// of any kind then succeeds with S_OK, and is undone at once.
bool threadHasNoApartment() {
  const HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (SUCCEEDED(result)) CoUninitialize();
  return result == S_OK;
}

// A WMI session of the test's own, set up as the collector sets up its
// own, so that the collector's queries can be asked on their own.
class MachineSession : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    const HRESULT security =
        CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                             RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
    ASSERT_TRUE(security == S_OK || security == RPC_E_TOO_LATE) << std::hex << security;
    void* created = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                               &created),
              S_OK);
    collector_.locator = static_cast<IWbemLocator*>(created);
    BSTR path = SysAllocString(OLESTR("ROOT\\CIMV2"));
    const HRESULT connected = collector_.locator->ConnectServer(
        path, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &collector_.services);
    SysFreeString(path);
    ASSERT_EQ(connected, WBEM_S_NO_ERROR);
    ASSERT_EQ(
        CoSetProxyBlanket(collector_.services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                          RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE),
        S_OK);
  }

  void TearDown() override {
    if (collector_.services != nullptr) collector_.services->Release();
    if (collector_.locator != nullptr) collector_.locator->Release();
    CoUninitialize();
  }

  FingerprintCollector collector_ = {};
};

// The service answers every class the fingerprint reads, so the machine
// has a fingerprint: the digest of the hardware text that the same queries
// give, every time, with the session closed and COM left as it was found.
TEST(MachineWmi, CollectGivesTheDigestOfTheHardwareTextAndClosesItsSession) {
  ASSERT_TRUE(threadHasNoApartment());
  FingerprintCollector first = {};
  const std::string fingerprint = first.collect();
  ASSERT_EQ(fingerprint.size(), kFingerprintLength) << fingerprint;
  EXPECT_TRUE(isLowercaseHex(fingerprint)) << fingerprint;
  EXPECT_EQ(first.locator, nullptr);
  EXPECT_EQ(first.services, nullptr);
  EXPECT_TRUE(threadHasNoApartment()) << "collect left COM initialised";

  FingerprintCollector second = {};
  EXPECT_EQ(second.collect(), fingerprint);
}

// A thread that already belongs to a single-threaded apartment cannot join
// the multithreaded one: the first step fails, nothing is created, and the
// caller's own initialisation is not undone by the collector.
TEST(MachineWmi, ThreadInAnotherApartmentGivesTheFirstErrorText) {
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  FingerprintCollector collector = {};
  EXPECT_EQ(collector.collect(), "ERRO -1");
  EXPECT_EQ(collector.lastResult, RPC_E_CHANGED_MODE);
  EXPECT_EQ(collector.locator, nullptr);
  EXPECT_EQ(collector.services, nullptr);
  // Still initialised by this test: a further initialisation only counts.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
  CoUninitialize();
  CoUninitialize();
  EXPECT_TRUE(threadHasNoApartment());
}

TEST_F(MachineSession, FingerprintIsTheDigestOfTheHardwareText) {
  const std::string hardware = collector_.hardwareText();
  EXPECT_EQ(hardware.find("ERRO"), std::string::npos) << hardware;
  EXPECT_FALSE(collector_.processorText().empty());
  EXPECT_NE(collector_.systemUuidText(), "ERROR Windows UUID");
  // The UUID query is the last one of the text.
  EXPECT_EQ(collector_.lastResult, WBEM_S_NO_ERROR);

  FingerprintCollector own = {};
  EXPECT_EQ(own.collect(), sha256Hex(hardware));
}

// What the service refuses or lacks gives the empty text: a class it does
// not know (the query is semi-synchronous, so its failure may come only
// with the first object) and a property the class does not have.
TEST_F(MachineSession, UnknownClassOrPropertyGivesTheEmptyText) {
  EXPECT_EQ(collector_.queryProperty("Win32_NoSuchClass", "Name"), "");

  EXPECT_EQ(collector_.queryProperty("Win32_Processor", "NoSuchProperty"), "");
  EXPECT_EQ(collector_.lastResult, WBEM_S_NO_ERROR);
}

// A property that holds a number, not a string, gives the empty text.
TEST_F(MachineSession, NumberValueGivesTheEmptyText) {
  EXPECT_EQ(collector_.queryProperty("Win32_Processor", "NumberOfCores"), "");
  EXPECT_EQ(collector_.lastResult, WBEM_S_NO_ERROR);
}

}  // namespace
