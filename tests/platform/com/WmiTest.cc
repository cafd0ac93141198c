// The WMI objects of the layer over a scripted source: connection, the WQL
// form, enumeration, property values, reference counts and imposed results.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/ComTesting.h"
#include "platform/com/Wmi.h"
#include "tests/support/heap/HeapRecorder.h"
#include "tests/support/wmi/ComLayerTest.h"
#include "tests/support/wmi/ScriptedHardwareSource.h"

namespace {

// Each test starts with COM initialised and a locator created. TearDown releases whatever locator_
// and services_ still hold, so a test that releases one itself must set it to nullptr.
class WmiTest : public ComLayerTest {
 protected:
  void SetUp() override {
    ComLayerTest::SetUp();
    // ASSERT inside SetUp stops the test before its body if the layer cannot even make a locator.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    void* created = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                               &created),
              S_OK);
    locator_ = static_cast<IWbemLocator*>(created);
  }

  // Objects are released before CoUninitialize, and the base fixture's teardown runs last,
  // mirroring SetUp in reverse.
  void TearDown() override {
    if (services_ != nullptr) services_->Release();
    if (locator_ != nullptr) locator_->Release();
    CoUninitialize();
    ComLayerTest::TearDown();
  }

  // Writes the result into services_. A caller that connects again must first release the services
  // it already holds.
  HRESULT connect(const char16_t* path) {
    // A null path becomes a null BSTR, so the null-path case reaches ConnectServer unchanged.
    BSTR resource = path == nullptr ? nullptr : SysAllocString(path);
    const HRESULT result = locator_->ConnectServer(resource, nullptr, nullptr, nullptr, 0, nullptr,
                                                   nullptr, &services_);
    // The BSTR is freed whatever the result; freeing a null BSTR does nothing, as ComTest shows.
    SysFreeString(resource);
    return result;
  }

  // Runs `query` in `language`; the enumerator (or nullptr) is the caller's.
  HRESULT query(const char16_t* language, std::u16string text, IEnumWbemClassObject** found) {
    BSTR lang = SysAllocString(language);
    // The explicit length keeps embedded zero units, so a query with a zero in the middle reaches
    // ExecQuery whole.
    BSTR queryText = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    const HRESULT result = services_->ExecQuery(
        lang, queryText, WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr, found);
    SysFreeString(lang);
    SysFreeString(queryText);
    return result;
  }

  // The first object of `className`; the caller releases it.
  IWbemClassObject* firstObject(const char16_t* className) {
    IEnumWbemClassObject* found = nullptr;
    // This uses EXPECT, not ASSERT, because ASSERT works only in functions returning void. A
    // failure shows up as a nullptr result instead.
    EXPECT_EQ(query(u"WQL", std::u16string(u"SELECT * FROM ") + className, &found), S_OK);
    if (found == nullptr) return nullptr;
    IWbemClassObject* object = nullptr;
    ULONG returned = 0;
    // Asks for one object and ignores the count; object stays nullptr when the class has none. The
    // object outlives the enumerator released next.
    found->Next(WBEM_INFINITE, 1, &object, &returned);
    found->Release();
    return object;
  }

  // source_ is declared before installed_, so it is built first and destroyed last, while
  // installed_ still refers to it.
  ScriptedHardwareSource source_;
  ScopedHardwareSource installed_{source_};
  IWbemLocator* locator_ = nullptr;
  IWbemServices* services_ = nullptr;
};

TEST_F(WmiTest, ConnectsOnlyToTheCimv2Namespace) {
  struct Case {
    const char16_t* path;
    HRESULT expected;
  };
  // Only ROOT\CIMV2 is accepted, in any letter case. Another namespace, a deeper path and a
  // near-match ending in U+0132 are invalid namespaces. A null path is an invalid parameter.
  const Case cases[] = {
      {u"ROOT\\DEFAULT", WBEM_E_INVALID_NAMESPACE},
      {u"ROOT\\CIMV2\\x", WBEM_E_INVALID_NAMESPACE},
      {u"ROOT\\CIMV\u0132", WBEM_E_INVALID_NAMESPACE},
      {nullptr, WBEM_E_INVALID_PARAMETER},
      {u"root\\cimv2", S_OK},
  };
  for (const Case& c : cases) {
    // The case number is the element's offset in the array.
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    // Releases the services from the previous successful case before connect overwrites the
    // pointer.
    if (services_ != nullptr) services_->Release();
    // The sentinel proves that a failed connect writes nullptr into services_.
    services_ = reinterpret_cast<IWbemServices*>(0x1);
    EXPECT_EQ(connect(c.path), c.expected);
    EXPECT_EQ(services_ != nullptr, SUCCEEDED(c.expected));
  }
}

TEST_F(WmiTest, RunsOnlySelectAllFromAKnownClassInWql) {
  source_.declareClass("Win32_BIOS");
  ASSERT_EQ(connect(u"ROOT\\CIMV2"), S_OK);
  struct Case {
    const char16_t* language;
    std::u16string text;
    HRESULT expected;
  };
  // Only the exact form SELECT * FROM <class> passes. Language, keywords and class name ignore
  // case, and spaces and tabs may surround them. A column list, a WHERE, a semicolon, or text
  // after an embedded zero is an invalid query. An undeclared class is an invalid class.
  const Case cases[] = {
      {u"WQL", u"SELECT * FROM Win32_BIOS", S_OK},
      {u"wql", u"  select\t*  from win32_bios ", S_OK},
      {u"SQL", u"SELECT * FROM Win32_BIOS", WBEM_E_INVALID_QUERY_TYPE},
      {u"WQL", u"SELECT Name FROM Win32_BIOS", WBEM_E_INVALID_QUERY},
      {u"WQL", u"SELECT * FROM Win32_BIOS WHERE Name = 'x'", WBEM_E_INVALID_QUERY},
      {u"WQL", u"SELECT * FROM", WBEM_E_INVALID_QUERY},
      {u"WQL", u"SELECT * FROM Win32_BIOS;", WBEM_E_INVALID_QUERY},
      {u"WQL", std::u16string(u"SELECT * FROM Win32_BIOS\0X", 26), WBEM_E_INVALID_QUERY},
      {u"WQL", u"SELECT * FROM Win32_Fan", WBEM_E_INVALID_CLASS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    // The sentinel checks that a failed query writes nullptr, not just that it leaves the pointer
    // alone.
    IEnumWbemClassObject* found = reinterpret_cast<IEnumWbemClassObject*>(0x1);
    EXPECT_EQ(query(c.language, c.text, &found), c.expected);
    EXPECT_EQ(found != nullptr, SUCCEEDED(c.expected));
    if (found != nullptr) found->Release();
  }
}

TEST_F(WmiTest, EnumeratorHandsOutEachObjectOnce) {
  source_.addObject("Win32_Processor", {{"Name", WmiValue::textValue(u"first")}});
  source_.addObject("Win32_Processor", {{"Name", WmiValue::textValue(u"second")}});
  source_.declareClass("Win32_BaseBoard");
  ASSERT_EQ(connect(u"ROOT\\CIMV2"), S_OK);

  IEnumWbemClassObject* found = nullptr;
  ASSERT_EQ(query(u"WQL", u"SELECT * FROM Win32_Processor", &found), S_OK);
  // The slots start zeroed, so a slot Next does not fill still reads nullptr.
  IWbemClassObject* objects[3] = {};
  // The count is preset to 99, so each call is seen to write it.
  ULONG returned = 99;
  EXPECT_EQ(found->Next(WBEM_INFINITE, 1, &objects[0], &returned), WBEM_S_NO_ERROR);
  EXPECT_EQ(returned, 1u);
  // Asking for two objects when one remains delivers one, reports 1, and returns WBEM_S_FALSE
  // rather than an error.
  EXPECT_EQ(found->Next(WBEM_INFINITE, 2, &objects[1], &returned), WBEM_S_FALSE);
  EXPECT_EQ(returned, 1u);
  // Once exhausted, the enumerator reports 0 and leaves the slot null.
  EXPECT_EQ(found->Next(WBEM_INFINITE, 1, &objects[2], &returned), WBEM_S_FALSE);
  EXPECT_EQ(returned, 0u);
  EXPECT_EQ(objects[2], nullptr);
  found->Release();

  // Objects come out in the order they were added, and they stay usable after their enumerator is
  // gone.
  for (int i = 0; i < 2; ++i) {
    VARIANT value;
    VariantInit(&value);
    ASSERT_EQ(objects[i]->Get(u"Name", 0, &value, nullptr, nullptr), S_OK);
    EXPECT_EQ(std::u16string(value.bstrVal), i == 0 ? u"first" : u"second");
    VariantClear(&value);
    objects[i]->Release();
  }

  // A declared class without objects gives a successful query whose enumerator is empty from the
  // first call.
  ASSERT_EQ(query(u"WQL", u"SELECT * FROM Win32_BaseBoard", &found), S_OK);
  EXPECT_EQ(found->Next(WBEM_INFINITE, 1, &objects[0], &returned), WBEM_S_FALSE);
  EXPECT_EQ(returned, 0u);
  found->Release();
}

TEST_F(WmiTest, GetDeliversNullsNumbersAndStringsOfAnyUnits) {
  const std::u16string withZero(u"A\0\u4E2D", 3);
  source_.addObject("Win32_BIOS", {{"SerialNumber", WmiValue::textValue(withZero)},
                                   {"IdentificationCode", WmiValue::null()},
                                   {"BiosCharacteristics", WmiValue::numberValue(7)}});
  ASSERT_EQ(connect(u"ROOT\\CIMV2"), S_OK);
  IWbemClassObject* object = firstObject(u"Win32_BIOS");
  ASSERT_NE(object, nullptr);
  // The recorder is made after the object exists, and liveBlocks is expected to be 0 while the
  // object still lives. So only the Get calls below are expected to leave blocks.
  HeapRecorder heap;

  VARIANT value;
  VariantInit(&value);
  // The property name matches whatever its letter case. The value keeps all three units, including
  // the zero, so its length must come from SysStringLen.
  EXPECT_EQ(object->Get(u"serialnumber", 0, &value, nullptr, nullptr), S_OK);
  ASSERT_EQ(value.vt, VT_BSTR);
  EXPECT_EQ(std::u16string(value.bstrVal, SysStringLen(value.bstrVal)), withZero);
  VariantClear(&value);

  // A null property succeeds with VT_NULL; a number comes back as VT_I4.
  EXPECT_EQ(object->Get(u"IdentificationCode", 0, &value, nullptr, nullptr), S_OK);
  EXPECT_EQ(value.vt, VT_NULL);
  EXPECT_EQ(object->Get(u"BiosCharacteristics", 0, &value, nullptr, nullptr), S_OK);
  EXPECT_EQ(value.vt, VT_I4);
  EXPECT_EQ(value.lVal, 7);

  // A VT_I4 owns nothing, so the VARIANT can be reset without clearing it. This shows that a
  // missing property leaves it VT_EMPTY.
  VariantInit(&value);
  EXPECT_EQ(object->Get(u"Manufacturer", 0, &value, nullptr, nullptr), WBEM_E_NOT_FOUND);
  EXPECT_EQ(value.vt, VT_EMPTY);
  // A name with one extra unit at the end does not match.
  EXPECT_EQ(object->Get(u"SerialNumber\u0100", 0, &value, nullptr, nullptr), WBEM_E_NOT_FOUND);

  // When the string cannot be allocated, Get reports WBEM_E_OUT_OF_MEMORY, leaves the VARIANT
  // empty and keeps no block.
  heap.failWhen([](std::size_t) { return true; });
  EXPECT_EQ(object->Get(u"SerialNumber", 0, &value, nullptr, nullptr), WBEM_E_OUT_OF_MEMORY);
  EXPECT_EQ(value.vt, VT_EMPTY);
  EXPECT_EQ(heap.liveBlocks(), 0u);
  object->Release();
}

TEST_F(WmiTest, ObjectsLiveUntilTheirLastReferenceWhateverWasReleasedBefore) {
  source_.addObject("Win32_ComputerSystemProduct", {{"UUID", WmiValue::textValue(u"U")}});
  ASSERT_EQ(connect(u"ROOT\\CIMV2"), S_OK);
  IWbemClassObject* object = firstObject(u"Win32_ComputerSystemProduct");
  ASSERT_NE(object, nullptr);
  // The locator, the services and the class object each count as one live object.
  EXPECT_EQ(liveWbemObjectCount(), 3) << "locator, services, class object";

  // AddRef returns the new count, so the object now holds 2 references.
  EXPECT_EQ(object->AddRef(), 2u);
  // Both pointers are nulled so that TearDown does not release them a second time.
  services_->Release();
  services_ = nullptr;
  locator_->Release();
  locator_ = nullptr;
  // Dropping the extra reference leaves 1. The object is now the only live one, outliving the
  // services and locator it came from.
  EXPECT_EQ(object->Release(), 1u);
  EXPECT_EQ(liveWbemObjectCount(), 1);

  VARIANT value;
  VariantInit(&value);
  EXPECT_EQ(object->Get(u"UUID", 0, &value, nullptr, nullptr), S_OK);
  VariantClear(&value);
  EXPECT_EQ(object->Release(), 0u);
  EXPECT_EQ(liveWbemObjectCount(), 0);
}

TEST_F(WmiTest, SourceSeesEveryCallAndCanImposeOnIt) {
  source_.addObject("Win32_BIOS", {{"SerialNumber", WmiValue::textValue(u"S")}});
  // The first ExecQuery succeeds without an enumerator and the second is denied. The third, inside
  // firstObject, runs normally. Only the first Get is made to fail.
  source_.impose(ComCall::kExecQuery, CallOverride{S_OK, true}, 1);
  source_.impose(ComCall::kExecQuery, WBEM_E_ACCESS_DENIED, 2);
  source_.impose(ComCall::kGet, WBEM_E_FAILED, 1);
  ASSERT_EQ(connect(u"ROOT\\CIMV2"), S_OK);

  IEnumWbemClassObject* found = reinterpret_cast<IEnumWbemClassObject*>(0x1);
  EXPECT_EQ(query(u"WQL", u"SELECT * FROM Win32_BIOS", &found), S_OK);
  EXPECT_EQ(found, nullptr) << "success without an enumerator";
  EXPECT_EQ(query(u"WQL", u"SELECT * FROM Win32_BIOS", &found), WBEM_E_ACCESS_DENIED);
  EXPECT_EQ(found, nullptr);

  // This is the third ExecQuery, with nothing imposed on it, so it returns the object.
  IWbemClassObject* object = firstObject(u"Win32_BIOS");
  ASSERT_NE(object, nullptr);
  VARIANT value;
  VariantInit(&value);
  EXPECT_EQ(object->Get(u"SerialNumber", 0, &value, nullptr, nullptr), WBEM_E_FAILED);
  EXPECT_EQ(value.vt, VT_EMPTY);
  object->Release();

  // ConnectServer and ExecQuery are logged with their argument. The three ExecQuery entries are
  // the two imposed calls and the one inside firstObject; then come Next, the two Releases and
  // Get.
  EXPECT_EQ(source_.calls(),
            (std::vector<std::string>{
                "CoInitializeEx", "CoCreateInstance", "ConnectServer ROOT\\CIMV2",
                "ExecQuery SELECT * FROM Win32_BIOS", "ExecQuery SELECT * FROM Win32_BIOS",
                "ExecQuery SELECT * FROM Win32_BIOS", "Next", "IEnumWbemClassObject::Release",
                "Get SerialNumber", "IWbemClassObject::Release"}));
}

}  // namespace
