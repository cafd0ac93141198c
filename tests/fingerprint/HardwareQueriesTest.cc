// The hardware queries over an open scripted session: the class readers'
// rules, the value text and emptiness rules, the failure paths of
// queryProperty and what each path gives back, in which order.
#include <gtest/gtest.h>

#include <map>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fingerprint/FingerprintCollector.h"
#include "platform/com/ComTesting.h"
#include "platform/heap/Heap.h"
#include "tests/fingerprint/FingerprintTesting.h"
#include "tests/support/heap/FailingNew.h"
#include "tests/support/heap/HeapRecorder.h"
#include "tests/support/wmi/WmiSession.h"

namespace {

// An open session as collect leaves it before it reads the hardware text.
class HardwareQueriesTest : public ScriptedFingerprintTest {
 protected:
  // The session opens after the base fixture has installed the scripted source, so each test
  // starts holding a locator and services, as collect does before hardwareText. A failed open
  // stops the test.
  void SetUp() override {
    ScriptedFingerprintTest::SetUp();
    ASSERT_TRUE(openWmiSession(collector_.locator, collector_.services));
  }

  void TearDown() override {
    // Closing runs before the base TearDown, and the fixture's members, the installed source among
    // them, are destroyed only after TearDown returns.
    closeWmiSession(collector_.locator, collector_.services);
    ScriptedFingerprintTest::TearDown();
  }

  // The Get calls seen by the fixture's own source, each written as Get followed by the property
  // name.
  std::vector<std::string> gets() const { return source_.callsOf({ComCall::kGet}); }
};

// A property slot of a scripted object: absent, or a value.
using Slot = std::optional<WmiValue>;
// kAbsent leaves the property out of the object altogether, which is not the same as a slot
// holding WmiValue::null().
const Slot kAbsent = std::nullopt;
Slot text(std::u16string units) { return WmiValue::textValue(std::move(units)); }
Slot null() { return WmiValue::null(); }

// Builds a scripted instance in the order given and skips absent slots, so a property can be
// missing rather than null.
WmiInstance objectOf(std::initializer_list<std::pair<const char*, Slot>> slots) {
  WmiInstance object;
  for (const auto& [name, slot] : slots) {
    if (slot) object.push_back({name, *slot});
  }
  return object;
}

TEST_F(HardwareQueriesTest, ProcessorTakesTheFirstNonEmptyValueAndQueriesNoFurther) {
  struct Case {
    const char* what;
    Slot uniqueId, processorId, name, manufacturer;
    std::string expected;
    std::vector<std::string> gets;
  };
  const std::vector<std::string> all = {"Get UniqueId", "Get ProcessorId", "Get Name",
                                        "Get Manufacturer"};
  // The properties are tried in the order UniqueId, ProcessorId, Name, Manufacturer, each with a
  // query of its own. The first non-empty text wins and ends the reading. Empty covers null,
  // absent, a number, no units, and a first unit that is zero or above U+00FF. When all four are
  // empty the text is ERROR CPU.
  const Case cases[] = {
      {"UniqueId null, ProcessorId set",
       null(),
       text(u"BFEBFBFF000906EA"),
       text(u"N"),
       text(u"M"),
       "BFEBFBFF000906EA",
       {all.begin(), all.begin() + 2}},
      {"UniqueId set",
       text(u"UID-1"),
       text(u"P"),
       text(u"N"),
       text(u"M"),
       "UID-1",
       {all.begin(), all.begin() + 1}},
      {"empty, a number, first unit above U+00FF", text(u""), WmiValue::numberValue(5),
       text(u"\u4E2DCPU"), text(u"AuthenticAMD"), "AuthenticAMD", all},
      {"first unit zero, then a name",
       kAbsent,
       text(std::u16string(u"\0X", 2)),
       text(u"Ryzen"),
       text(u"M"),
       "Ryzen",
       {all.begin(), all.begin() + 3}},
      {"nothing", null(), null(), kAbsent, text(u""), "ERROR CPU", all},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedHardwareSource source;
    source.addObject("Win32_Processor", objectOf({{"UniqueId", c.uniqueId},
                                                  {"ProcessorId", c.processorId},
                                                  {"Name", c.name},
                                                  {"Manufacturer", c.manufacturer}}));
    // Installed over the fixture's source for this case only, while the session opened in SetUp is
    // reused.
    ScopedHardwareSource installed(source);

    EXPECT_EQ(collector_.processorText(), c.expected);
    EXPECT_EQ(source.callsOf({ComCall::kGet}), c.gets);
    EXPECT_EQ(source.countOf(ComCall::kExecQuery), static_cast<int>(c.gets.size()))
        << "one query per property";
  }
}

TEST_F(HardwareQueriesTest, ValueTextIsTheLowByteOfEachUnitUnlessTheValueCountsAsEmpty) {
  struct Case {
    const char* what;
    Slot value;
    std::string expected;
  };
  // Only the first unit decides emptiness: a zero or a unit above U+00FF there empties the whole
  // text. Later units are cut to their low byte, so U+4E2D becomes 0x2D and U+0100 a zero byte.
  // Zero units inside are kept.
  const Case cases[] = {
      {"ASCII", text(u"SN-0042"), "SN-0042"},
      {"Latin-1", text(u"\u00E9t\u00E9"), "\xE9t\xE9"},
      {"U+4E2D after the first unit", text(u"AB\u4E2D"), "AB\x2D"},
      {"U+0100 after the first unit", text(u"\u00FF\u0100"), std::string("\xFF\0", 2)},
      {"zero unit inside", text(std::u16string(u"A\0B", 3)), std::string("A\0B", 3)},
      {"first unit above U+00FF", text(u"\u4E2DAB"), ""},
      {"first unit zero", text(std::u16string(u"\0AB", 3)), ""},
      {"no units", text(u""), ""},
      {"WMI null", null(), ""},
      {"a number", WmiValue::numberValue(42), ""},
      {"no such property", kAbsent, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedHardwareSource source;
    source.addObject("Win32_BIOS", objectOf({{"SerialNumber", c.value}}));
    ScopedHardwareSource installed(source);
    HeapRecorder heap;

    EXPECT_EQ(collector_.queryProperty("Win32_BIOS", "SerialNumber"), c.expected);
    // Whatever the value, no heap block is left and only the two session objects stay alive.
    EXPECT_EQ(heap.liveBlocks(), 0u);
    EXPECT_EQ(liveWbemObjectCount(), 2) << "only the session's locator and services";
  }
}

TEST_F(HardwareQueriesTest, EveryFailureGivesTheEmptyTextAndReleasesWhatWasObtained) {
  const std::string query = "ExecQuery SELECT * FROM Win32_BIOS";
  struct Case {
    const char* what;
    bool withObject;
    std::optional<std::pair<ComCall, CallOverride>> imposed;
    HRESULT lastResult;
    std::vector<std::string> calls;
  };
  // Each failure gives the empty text. lastResult is ExecQuery's result: the imposed error, or
  // S_OK once ExecQuery succeeded, even if Get fails later. Releases follow only what was
  // obtained: with no enumerator there is no release, and the object is always released before the
  // enumerator.
  const Case cases[] = {
      {"ExecQuery fails",
       true,
       std::make_pair(ComCall::kExecQuery, CallOverride{WBEM_E_ACCESS_DENIED, false}),
       WBEM_E_ACCESS_DENIED,
       {query}},
      {"no enumerator",
       true,
       std::make_pair(ComCall::kExecQuery, CallOverride{S_OK, true}),
       S_OK,
       {query}},
      {"no object", false, std::nullopt, S_OK, {query, "Next", "IEnumWbemClassObject::Release"}},
      {"Next delivers nothing",
       true,
       std::make_pair(ComCall::kNext, CallOverride{S_OK, true}),
       S_OK,
       {query, "Next", "IEnumWbemClassObject::Release"}},
      {"Get fails",
       true,
       std::make_pair(ComCall::kGet, CallOverride{WBEM_E_FAILED, false}),
       S_OK,
       {query, "Next", "Get SerialNumber", "IWbemClassObject::Release",
        "IEnumWbemClassObject::Release"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedHardwareSource source;
    // Declaring the class lets ExecQuery succeed even when no object is added, which the no-object
    // case needs.
    source.declareClass("Win32_BIOS");
    if (c.withObject) {
      source.addObject("Win32_BIOS", {{"SerialNumber", WmiValue::textValue(u"SN")}});
    }
    if (c.imposed) source.impose(c.imposed->first, c.imposed->second);
    ScopedHardwareSource installed(source);
    HeapRecorder heap;

    EXPECT_EQ(collector_.queryProperty("Win32_BIOS", "SerialNumber"), "");
    EXPECT_EQ(collector_.lastResult, c.lastResult);
    EXPECT_EQ(source.calls(), c.calls);
    EXPECT_EQ(heap.liveBlocks(), 0u);
    EXPECT_EQ(liveWbemObjectCount(), 2);
  }
}

// Records, for each heap block given back, its size and how many layer
// calls the source had seen by then.
class ReleaseTimeline : public HeapHooks {
 public:
  // Installs itself as the heap hooks and puts the previous hooks back on destruction. Copying is
  // deleted so exactly one object restores them.
  explicit ReleaseTimeline(const ScriptedHardwareSource& source)
      : source_(source), previous_(setHeapHooks(this)) {}
  ~ReleaseTimeline() override { setHeapHooks(previous_); }
  ReleaseTimeline(const ReleaseTimeline&) = delete;
  ReleaseTimeline& operator=(const ReleaseTimeline&) = delete;

  struct Event {
    std::size_t bytes;
    std::size_t callsSeen;
    bool operator==(const Event&) const = default;
  };
  const std::vector<Event>& events() const { return events_; }

  // The size of each allocation is remembered so that releasing can report it, along with how many
  // layer calls the source had seen by then.
  void allocated(void* block, std::size_t bytes) override { sizes_[block] = bytes; }
  void releasing(void* block) override {
    events_.push_back({sizes_[block], source_.calls().size()});
    sizes_.erase(block);
  }

 private:
  const ScriptedHardwareSource& source_;
  HeapHooks* previous_;
  std::map<void*, std::size_t> sizes_;
  std::vector<Event> events_;
};

TEST_F(HardwareQueriesTest, QueryGivesBackBufferThenValueThenObjectThenEnumerator) {
  source_.addObject("Win32_BIOS", {{"SerialNumber", WmiValue::textValue(u"SN-0042")}});
  ReleaseTimeline timeline(source_);
  // before leaves out the calls made while SetUp opened the session.
  const std::size_t before = source_.calls().size();

  EXPECT_EQ(collector_.queryProperty("Win32_BIOS", "SerialNumber"), "SN-0042");

  // Sizes: "WQL" 4 + 2 * 4; the query (24 units) 4 + 2 * 25; the wide name
  // "SerialNumber" 2 * 13; the conversion buffer 7 + 1; the value 4 + 2 * 8.
  const std::vector<std::string>& calls = source_.calls();
  EXPECT_EQ(
      std::vector<std::string>(calls.begin() + before, calls.end()),
      (std::vector<std::string>{"ExecQuery SELECT * FROM Win32_BIOS", "Next", "Get SerialNumber",
                                "IWbemClassObject::Release", "IEnumWbemClassObject::Release"}));
  const std::size_t afterExecQuery = before + 1, afterGet = before + 3;
  // Both BSTRs go back right after ExecQuery, the query (54 = 4 + 2 * 25) before "WQL", and so
  // before Next. The wide name, the conversion buffer and the value go back after Get, ahead of
  // the object and enumerator releases.
  EXPECT_EQ(timeline.events(), (std::vector<ReleaseTimeline::Event>{{54, afterExecQuery},
                                                                    {12, afterExecQuery},
                                                                    {26, afterGet},
                                                                    {8, afterGet},
                                                                    {20, afterGet}}));
}

TEST_F(HardwareQueriesTest, HardwareTextJoinsTheFourClassesInOrder) {
  scriptOrdinaryMachine(source_);
  // A second processor, BIOS and board: only each query's first object counts.
  source_.addObject("Win32_Processor", {{"ProcessorId", WmiValue::textValue(u"SECOND")}});
  source_.addObject("Win32_BIOS", {{"Manufacturer", WmiValue::textValue(u"SECOND")}});

  EXPECT_EQ(collector_.hardwareText(), kOrdinaryHardwareText);
  // Processor stops after ProcessorId (2 queries), BIOS and BaseBoard run three each, and the
  // product one: nine in all. The extra SECOND objects never appear in the text.
  EXPECT_EQ(
      source_.callsOf({ComCall::kExecQuery}),
      (std::vector<std::string>{
          "ExecQuery SELECT * FROM Win32_Processor", "ExecQuery SELECT * FROM Win32_Processor",
          "ExecQuery SELECT * FROM Win32_BIOS", "ExecQuery SELECT * FROM Win32_BIOS",
          "ExecQuery SELECT * FROM Win32_BIOS", "ExecQuery SELECT * FROM Win32_BaseBoard",
          "ExecQuery SELECT * FROM Win32_BaseBoard", "ExecQuery SELECT * FROM Win32_BaseBoard",
          "ExecQuery SELECT * FROM Win32_ComputerSystemProduct"}));
  EXPECT_EQ(gets(),
            (std::vector<std::string>{"Get UniqueId", "Get ProcessorId", "Get Manufacturer",
                                      "Get IdentificationCode", "Get SerialNumber", "Get Model",
                                      "Get Manufacturer", "Get SerialNumber", "Get UUID"}));
  EXPECT_EQ(source_.countOf(ComCall::kNext), 9) << "one first object per query";
}

// The BIOS reader appends each non-empty value, and only an all-empty class gives ERROR BIOS. The
// base board gives plain empty text with no marker. A product class with no object gives ERROR
// Windows UUID.
TEST_F(HardwareQueriesTest, ClassReadersAppendAllValuesAndSayWhenThereIsNone) {
  source_.addObject("Win32_BIOS", {{"SerialNumber", WmiValue::textValue(u"ONLY-SERIAL")}});
  source_.addObject("Win32_BaseBoard",
                    {{"Model", WmiValue::null()}, {"Manufacturer", WmiValue::textValue(u"")}});
  source_.declareClass("Win32_ComputerSystemProduct");
  EXPECT_EQ(collector_.biosText(), "ONLY-SERIAL");
  EXPECT_EQ(collector_.baseBoardText(), "");
  EXPECT_EQ(collector_.systemUuidText(), "ERROR Windows UUID");

  // This source takes over from the fixture's for the rest of the test. Declared but without
  // objects, BIOS still costs all three queries.
  ScriptedHardwareSource empty;
  empty.declareClass("Win32_BIOS");
  ScopedHardwareSource installed(empty);
  EXPECT_EQ(collector_.biosText(), "ERROR BIOS");
  EXPECT_EQ(empty.countOf(ComCall::kExecQuery), 3) << "all three properties are queried";
}

TEST_F(HardwareQueriesTest, WmiFailingEveryQueryGivesThe37ByteText) {
  scriptOrdinaryMachine(source_);
  source_.impose(ComCall::kExecQuery, WBEM_E_FAILED);
  // With every query failing, the processor reader tries all four properties, so the count is 4 +
  // 3 + 3 + 1 = 11 and the eleventh query is the UUID's. The text is 9 + 10 + 0 + 18 = 37 bytes.
  source_.impose(ComCall::kExecQuery, WBEM_E_ACCESS_DENIED, 11);

  const std::string text = collector_.hardwareText();
  EXPECT_EQ(text, "ERROR CPUERROR BIOSERROR Windows UUID");
  EXPECT_EQ(text.size(), 37u);
  EXPECT_EQ(source_.countOf(ComCall::kExecQuery), 11);
  EXPECT_EQ(collector_.lastResult, WBEM_E_ACCESS_DENIED) << "the UUID query's result";
}

TEST_F(HardwareQueriesTest, AllocationFailuresInAQuery) {
  // Heap allocations of one query, in order: "WQL", the query text, the wide
  // property name, the value's string (made by Get), the conversion buffer.
  struct Case {
    const char* what;
    int allocation;
    enum { kComError, kBadAlloc, kEmptyText } outcome;
  };
  // A failed BSTR surfaces as _com_error with E_OUTOFMEMORY and a failed wide name as
  // std::bad_alloc. Failures of the value string or the conversion buffer only empty the text.
  // Number 6 lies past the query's five allocations, so nothing fails and SN comes through.
  const Case cases[] = {
      {"WQL BSTR", 1, Case::kComError},           {"query BSTR", 2, Case::kComError},
      {"wide property name", 3, Case::kBadAlloc}, {"value string", 4, Case::kEmptyText},
      {"conversion buffer", 5, Case::kEmptyText}, {"no failure", 6, Case::kEmptyText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedHardwareSource source;
    source.addObject("Win32_BIOS", {{"SerialNumber", WmiValue::textValue(u"SN")}});
    ScopedHardwareSource installed(source);
    HeapRecorder heap;
    heap.failAllocationNumber(c.allocation);

    std::string result = "unset";
    bool comError = false, badAlloc = false;
    try {
      result = collector_.queryProperty("Win32_BIOS", "SerialNumber");
    } catch (const _com_error& error) {
      comError = error.Error() == E_OUTOFMEMORY;
    } catch (const std::bad_alloc&) {
      badAlloc = true;
    }
    EXPECT_EQ(comError, c.outcome == Case::kComError);
    EXPECT_EQ(badAlloc, c.outcome == Case::kBadAlloc);
    if (c.outcome == Case::kEmptyText) {
      EXPECT_EQ(result, c.allocation == 6 ? "SN" : "");
    }
    EXPECT_EQ(heap.liveBlocks(), 0u);
    EXPECT_EQ(liveWbemObjectCount(), 2) << "the query's own objects are released";
    // Every object and enumerator handed out around Next is released: none of either when the
    // query never reached Next.
    EXPECT_EQ(source.countOf(ComCall::kClassObjectRelease), source.countOf(ComCall::kNext));
    EXPECT_EQ(source.countOf(ComCall::kEnumeratorRelease), source.countOf(ComCall::kNext));
  }
}

// While it lives, the call observer in place of the script's: it passes
// each call on to the script, and from Get's announcement of its call to
// the next call of the layer every allocation fails. The first one made
// there is Get's own: the text of a property name too long to be kept
// without the heap.
class GetRunsOutOfMemory final : public ComCallObserver {
 public:
  // Replaces the current call observer and restores it on destruction. The destructor also ends a
  // failing window that no later call closed, so allocations do not stay failing.
  explicit GetRunsOutOfMemory(ScriptedHardwareSource& script)
      : script_(script), previous_(setComCallObserver(this)) {}
  ~GetRunsOutOfMemory() override {
    if (failing_) testsupport::stopFailingNew();
    setComCallObserver(previous_);
  }
  GetRunsOutOfMemory(const GetRunsOutOfMemory&) = delete;
  GetRunsOutOfMemory& operator=(const GetRunsOutOfMemory&) = delete;

  // Each call first ends the window opened by a preceding Get, recording how many allocations
  // failed inside it, and then passes to the script so its imposed results still apply. Only after
  // Get's own announcement does failNewFrom(1) make each further allocation fail.
  std::optional<CallOverride> onCall(ComCall call, std::string_view detail) override {
    if (failing_) {
      allocationsInsideGet_ = testsupport::stopFailingNew();
      failing_ = false;
    }
    std::optional<CallOverride> imposed = script_.onCall(call, detail);
    if (call == ComCall::kGet) {
      testsupport::failNewFrom(1);
      failing_ = true;
    }
    return imposed;
  }

  long allocationsInsideGet() const { return allocationsInsideGet_; }

 private:
  ScriptedHardwareSource& script_;
  ComCallObserver* previous_;
  bool failing_ = false;
  long allocationsInsideGet_ = 0;
};

// Counts the heap blocks taken and not yet given back, without taking
// memory of its own (every allocation may be failing meanwhile).
class LiveBlocks final : public HeapHooks {
 public:
  // Keeps only a counter, with no map that could allocate, since it must work while every
  // allocation fails. It installs itself and restores the previous hooks the same way
  // ReleaseTimeline does.
  LiveBlocks() : previous_(setHeapHooks(this)) {}
  ~LiveBlocks() override { setHeapHooks(previous_); }
  LiveBlocks(const LiveBlocks&) = delete;
  LiveBlocks& operator=(const LiveBlocks&) = delete;

  void allocated(void* /*block*/, std::size_t /*bytes*/) override { ++live_; }
  void releasing(void* /*block*/) override { --live_; }
  int live() const { return live_; }

 private:
  HeapHooks* previous_;
  int live_ = 0;
};

// Get is a COM method: memory running out inside it is its result, and the
// query ends as on any failing Get, with everything it took given back.
TEST_F(HardwareQueriesTest, AllocationFailureInsideGetGivesTheEmptyTextAndFreesEverything) {
  ScriptedHardwareSource script;
  script.addObject("Win32_BIOS", {{"IdentificationCode", WmiValue::textValue(u"ID-7")}});
  ScopedHardwareSource installed(script);
  // Built after the source is installed, so it takes the script's place as observer and gives it
  // back first when the test ends.
  GetRunsOutOfMemory observer(script);
  // Counting begins after SetUp opened the session, so only the query's own blocks are counted.
  LiveBlocks heap;

  std::string result = "unset";
  EXPECT_NO_THROW(result = collector_.queryProperty("Win32_BIOS", "IdentificationCode"));
  // At least one failed allocation inside Get shows the window was active. The query still ends
  // normally with the empty text, one object release and one enumerator release.
  EXPECT_GE(observer.allocationsInsideGet(), 1) << "no allocation inside Get was failed";
  EXPECT_EQ(result, "");
  EXPECT_EQ(heap.live(), 0) << "the wide property name is freed";
  EXPECT_EQ(liveWbemObjectCount(), 2) << "the query's own objects are released";
  EXPECT_EQ(script.countOf(ComCall::kClassObjectRelease), 1);
  EXPECT_EQ(script.countOf(ComCall::kEnumeratorRelease), 1);
}

}  // namespace
