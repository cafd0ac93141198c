/*
 * Keeps the scripted classes as an ordered list of names and their objects, next to the imposed
 * rules, a count per call kind and a record of every call. instances answers class queries from
 * that list. onCall is the observer hook: each call first raises its kind's count, then is
 * recorded by name and detail, then picks its override from the rules. calls_ and kinds_ grow
 * together, one entry per call, so index i of both describes the same call, which callsOf relies
 * on.
 */
#include "tests/support/wmi/ScriptedHardwareSource.h"

#include <algorithm>

// A second declaration of a name already listed is ignored, so the class keeps the objects it
// already has.
void ScriptedHardwareSource::declareClass(const std::string& className) {
  for (const auto& known : classes_) {
    if (known.first == className) return;
  }
  classes_.emplace_back(className, std::vector<WmiInstance>{});
}

void ScriptedHardwareSource::addObject(const std::string& className, WmiInstance properties) {
  declareClass(className);
  // declareClass leaves exactly one entry with this exact name, so the object is appended once.
  for (auto& known : classes_) {
    if (known.first == className) known.second.push_back(std::move(properties));
  }
}

void ScriptedHardwareSource::impose(ComCall call, CallOverride imposed, int occurrence) {
  rules_.push_back({call, occurrence, imposed});
}

// find rather than operator[], so asking about a kind never seen gives 0 without adding it to the
// map.
int ScriptedHardwareSource::countOf(ComCall call) const {
  const auto found = counts_.find(call);
  return found == counts_.end() ? 0 : found->second;
}

std::vector<std::string> ScriptedHardwareSource::callsOf(
    std::initializer_list<ComCall> kinds) const {
  std::vector<std::string> chosen;
  for (std::size_t i = 0; i < calls_.size(); ++i) {
    // kinds_[i] is the kind of calls_[i], both pushed together in onCall.
    if (std::find(kinds.begin(), kinds.end(), kinds_[i]) != kinds.end()) {
      chosen.push_back(calls_[i]);
    }
  }
  return chosen;
}

std::optional<std::vector<WmiInstance>> ScriptedHardwareSource::instances(
    std::string_view className) {
  for (const auto& known : classes_) {
    // A declared class with no objects gives an empty list; only a name matching no class gives
    // nullopt.
    if (sameWmiName(known.first, className)) return known.second;
  }
  return std::nullopt;
}

std::optional<CallOverride> ScriptedHardwareSource::onCall(ComCall call, std::string_view detail) {
  // Counting before the rules are read makes the first call of a kind occurrence 1, as impose
  // numbers them.
  const int occurrence = ++counts_[call];
  std::string seen = comCallName(call);
  if (!detail.empty()) {
    seen += ' ';
    seen += detail;
  }
  calls_.push_back(std::move(seen));
  kinds_.push_back(call);

  // With rules {kEveryCall, E1} and {3, E2}, the third call gets E2 and every other call gets E1.
  // Among rules for one occurrence the first listed wins; among every-call rules the last listed
  // wins.
  std::optional<CallOverride> everyCall;
  for (const Rule& rule : rules_) {
    if (rule.call != call) continue;
    if (rule.occurrence == occurrence) return rule.imposed;
    if (rule.occurrence == kEveryCall) everyCall = rule.imposed;
  }
  // nullopt when no rule names this call: no override is imposed.
  return everyCall;
}

void scriptOrdinaryMachine(ScriptedHardwareSource& source) {
  // Some properties are WMI nulls rather than left out, so the property is present but holds no
  // value.
  source.addObject("Win32_Processor", {{"UniqueId", WmiValue::null()},
                                       {"ProcessorId", WmiValue::textValue(u"BFEBFBFF000906EA")},
                                       {"Name", WmiValue::textValue(u"Scripted CPU @ 3.00GHz")},
                                       {"Manufacturer", WmiValue::textValue(u"GenuineIntel")},
                                       {"NumberOfCores", WmiValue::numberValue(8)}});
  source.addObject("Win32_BIOS", {{"Manufacturer", WmiValue::textValue(u"Scripted BIOS Inc.")},
                                  {"IdentificationCode", WmiValue::null()},
                                  {"SerialNumber", WmiValue::textValue(u"SN-0042")}});
  source.addObject("Win32_BaseBoard", {{"Model", WmiValue::null()},
                                       {"Manufacturer", WmiValue::textValue(u"Board Works")},
                                       {"SerialNumber", WmiValue::textValue(u"BW-7")}});
  source.addObject("Win32_ComputerSystemProduct",
                   {{"UUID", WmiValue::textValue(u"4C4C4544-0042-3510-8052-B4C04F4D3632")}});
}
