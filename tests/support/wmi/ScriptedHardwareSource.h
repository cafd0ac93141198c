// A scripted machine for tests, in both roles the COM and WMI layer has for
// it: the hardware source, with the objects of each WMI class as the test
// scripts them, and the call observer, which imposes a result on any call of
// the layer and records every call the layer made, in order.
//
// ScopedHardwareSource installs a source (and a scripted machine's observer)
// for its own lifetime; the test owns both and keeps the source alive while
// it is installed.
#ifndef CORVENIX_TESTS_SUPPORT_WMI_SCRIPTED_HARDWARE_SOURCE_H_
#define CORVENIX_TESTS_SUPPORT_WMI_SCRIPTED_HARDWARE_SOURCE_H_

#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/com/ComTesting.h"
#include "platform/com/HardwareSource.h"

class ScriptedHardwareSource final : public HardwareSource, public ComCallObserver {
 public:
  static constexpr int kEveryCall = 0;

  // Makes queries of `className` succeed, with no objects so far.
  void declareClass(const std::string& className);
  // Appends one object to `className`, declaring the class.
  void addObject(const std::string& className, WmiInstance properties);

  // Imposes `imposed` on the `occurrence`-th call of `call` (counted from 1
  // over the source's life), or on every one for kEveryCall. A rule for one
  // occurrence wins over a rule for every call.
  void impose(ComCall call, CallOverride imposed, int occurrence = kEveryCall);
  void impose(ComCall call, HRESULT result, int occurrence = kEveryCall) {
    impose(call, CallOverride{result, false}, occurrence);
  }

  // Every call seen, as "Name" or "Name detail" (comCallName and the detail
  // the layer passed), oldest first.
  const std::vector<std::string>& calls() const { return calls_; }
  // How many calls of `call` were seen.
  int countOf(ComCall call) const;
  // The seen calls of the given kinds only, in order.
  std::vector<std::string> callsOf(std::initializer_list<ComCall> kinds) const;

  std::optional<std::vector<WmiInstance>> instances(std::string_view className) override;
  std::optional<CallOverride> onCall(ComCall call, std::string_view detail) override;

 private:
  struct Rule {
    ComCall call;
    int occurrence;
    CallOverride imposed;
  };

  std::vector<std::pair<std::string, std::vector<WmiInstance>>> classes_;
  std::vector<Rule> rules_;
  std::map<ComCall, int> counts_;
  std::vector<std::string> calls_;
  std::vector<ComCall> kinds_;
};

// A source scripted as an ordinary machine: one object of each of the four
// classes, every property the fingerprint reads set (UniqueId a WMI null).
void scriptOrdinaryMachine(ScriptedHardwareSource& source);

class ScopedHardwareSource {
 public:
  // Installs `source` alone: no call observer while it is installed.
  explicit ScopedHardwareSource(HardwareSource& source) : ScopedHardwareSource(source, nullptr) {}
  // Installs the scripted machine as the source and as the call observer.
  explicit ScopedHardwareSource(ScriptedHardwareSource& machine)
      : ScopedHardwareSource(machine, &machine) {}
  ~ScopedHardwareSource() {
    setComCallObserver(previousObserver_);
    setHardwareSource(previousSource_);
  }
  ScopedHardwareSource(const ScopedHardwareSource&) = delete;
  ScopedHardwareSource& operator=(const ScopedHardwareSource&) = delete;

 private:
  ScopedHardwareSource(HardwareSource& source, ComCallObserver* observer)
      : previousSource_(setHardwareSource(&source)),
        previousObserver_(setComCallObserver(observer)) {}

  HardwareSource* previousSource_;
  ComCallObserver* previousObserver_;
};

#endif  // CORVENIX_TESTS_SUPPORT_WMI_SCRIPTED_HARDWARE_SOURCE_H_
