/*
 * Runs a small in-process WMI. The locator connects only to ROOT\CIMV2 and yields services.
 * ExecQuery parses "SELECT * FROM <class>", asks the installed hardware source for that class, and
 * hands out an enumerator over a copy of its objects; Next turns each copy into a class object
 * that answers Get. After its first null checks, each method but AddRef announces itself to the
 * test observer, whose override can fail the call at once, replace its success code or withhold
 * the object it would hand out. All four classes share WbemObject's reference count and one
 * process-wide count of live objects.
 */
#include "platform/com/Wmi.h"

#include <atomic>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/ComTesting.h"
#include "platform/com/HardwareSource.h"
#include "platform/com/WmiObjects.h"
#include "text/LowBytes.h"

const CLSID CLSID_WbemLocator = {
    0x4590f811, 0x1d3a, 0x11d0, {0x89, 0x1f, 0x00, 0xaa, 0x00, 0x4b, 0x2e, 0x24}};
const IID IID_IWbemLocator = {
    0xdc12a687, 0x737f, 0x11cf, {0x88, 0x4d, 0x00, 0xaa, 0x00, 0x4b, 0x2e, 0x24}};

namespace {

// Raised by every WbemObject constructor and lowered by its destructor, so liveWbemObjectCount
// shows objects that were never fully released.
std::atomic<int> g_liveObjects{0};

constexpr std::string_view kNamespace = "ROOT\\CIMV2";

// The low byte of each unit: how a source sees the texts of a call.
std::string lowBytes(BSTR text) { return text::lowBytes(text, SysStringLen(text)); }

// The units of `text` before its zero unit.
std::size_t unitCount(LPCWSTR text) {
  // REQUIRES: `text` is not null.
  std::size_t count = 0;
  while (text[count] != 0) ++count;
  return count;
}

std::string lowBytes(LPCWSTR text) { return text::lowBytes(text, unitCount(text)); }

bool isAscii(const char16_t* units, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    // A zero unit inside a BSTR also fails the check, so "Na\0me" can never match the name "Name".
    if (units[i] == 0 || units[i] > 0x7F) return false;
  }
  return true;
}

// A null text counts as not ASCII, so each caller treats it as a wrong value.
bool isAsciiText(BSTR text) { return text != nullptr && isAscii(text, SysStringLen(text)); }

bool isWqlNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// The class of a query of the one form this WMI runs, "SELECT * FROM
// <class>" with keywords in any case and blanks between the words, or
// nullopt for anything else.
std::optional<std::string> classOfQuery(const std::string& query) {
  // Splits on blanks and tabs. For example, "select  *  from Win32_BIOS" gives the four words
  // select, *, from and Win32_BIOS, and yields "Win32_BIOS". "SELECT *FROM X" gives only three
  // words, and a trailing WHERE gives more than four; both yield nullopt.
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < query.size()) {
    if (query[at] == ' ' || query[at] == '\t') {
      ++at;
      continue;
    }
    // No blank after `at` means the word runs to the end of the query.
    const std::size_t end = query.find_first_of(" \t", at);
    words.push_back(query.substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end == std::string::npos ? query.size() : end;
  }
  if (words.size() != 4 || !sameWmiName(words[0], "SELECT") || words[1] != "*" ||
      !sameWmiName(words[2], "FROM")) {
    return std::nullopt;
  }
  // The fourth word is never empty, so this only rejects names with characters other than letters,
  // digits and underscores.
  for (char c : words[3]) {
    if (!isWqlNameChar(c)) return std::nullopt;
  }
  return words[3];
}

// Reference counting shared by the objects below. Each starts with the one
// reference of whoever created it and announces every Release.
template <typename Interface, ComCall kRelease>
class WbemObject : public Interface {
 public:
  WbemObject() { ++g_liveObjects; }
  WbemObject(const WbemObject&) = delete;
  WbemObject& operator=(const WbemObject&) = delete;

  ULONG AddRef() override { return ++references_; }

  // Announced before the count drops, so the observer also sees the final Release, which deletes
  // the object.
  ULONG Release() override {
    announceComCall(kRelease);
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  // Protected, so an object ends only through Release.
  virtual ~WbemObject() { --g_liveObjects; }

 private:
  // Starts at the creator's one reference.
  std::atomic<ULONG> references_{1};
};

class WbemClassObject final : public WbemObject<IWbemClassObject, ComCall::kClassObjectRelease> {
 public:
  explicit WbemClassObject(WmiInstance properties) : properties_(std::move(properties)) {}

  HRESULT Get(LPCWSTR name, LONG /*flags*/, VARIANT* value, CIMTYPE* /*type*/,
              LONG* /*flavor*/) override {
    // A null name returns before the announcement, so the observer never sees it.
    if (name == nullptr) return WBEM_E_INVALID_PARAMETER;
    // The name texts below take memory; running out of it is a result, as
    // for every COM method, never an exception through the caller.
    try {
      const std::optional<CallOverride> imposed = announceComCall(ComCall::kGet, lowBytes(name));
      // A failing override returns before the lookup, leaving `*value` untouched.
      if (stopsCall(imposed)) return imposed->result;
      const WmiProperty* property = find(name);
      if (property == nullptr) return WBEM_E_NOT_FOUND;
      // With no `value`, Get only reports whether the property exists.
      if (value != nullptr) {
        const HRESULT filled = fill(property->value, value);
        if (FAILED(filled)) return filled;
      }
      // WBEM_E_NOT_FOUND and fill failures returned above; an imposed result cannot replace them.
      return resultOfCall(imposed, WBEM_S_NO_ERROR);
    } catch (const std::bad_alloc&) {
      return WBEM_E_OUT_OF_MEMORY;
    }
  }

 private:
  const WmiProperty* find(LPCWSTR name) const {
    const std::size_t count = unitCount(name);
    // Non-ASCII names match nothing; otherwise the first property whose name matches, ignoring
    // case, wins.
    if (!isAscii(name, count)) return nullptr;
    const std::string ascii = text::lowBytes(name, count);
    for (const WmiProperty& property : properties_) {
      if (sameWmiName(property.name, ascii)) return &property;
    }
    return nullptr;
  }

  // Writes the variant only on success, so a failed string copy leaves it as it was. A text keeps
  // all its units, zero units included.
  static HRESULT fill(const WmiValue& source, VARIANT* value) {
    switch (source.kind) {
      case WmiValue::Kind::kNull:
        value->vt = VT_NULL;
        return WBEM_S_NO_ERROR;
      case WmiValue::Kind::kNumber:
        value->vt = VT_I4;
        value->lVal = source.number;
        return WBEM_S_NO_ERROR;
      case WmiValue::Kind::kText: {
        BSTR text = SysAllocStringLen(source.text.data(), static_cast<UINT>(source.text.size()));
        if (text == nullptr) return WBEM_E_OUT_OF_MEMORY;
        value->vt = VT_BSTR;
        value->bstrVal = text;
        return WBEM_S_NO_ERROR;
      }
    }
    // Reached only when `kind` holds none of the three enumerators.
    return WBEM_E_FAILED;
  }

  WmiInstance properties_;
};

class WbemEnumerator final : public WbemObject<IEnumWbemClassObject, ComCall::kEnumeratorRelease> {
 public:
  explicit WbemEnumerator(std::vector<WmiInstance> objects) : objects_(std::move(objects)) {}

  HRESULT Next(LONG /*timeout*/, ULONG count, IWbemClassObject** objects,
               ULONG* returned) override {
    // Zeroed before the announcement, so a stopped call reports no objects.
    if (objects == nullptr || returned == nullptr) return WBEM_E_INVALID_PARAMETER;
    *returned = 0;
    const std::optional<CallOverride> imposed = announceComCall(ComCall::kNext);
    if (stopsCall(imposed)) return imposed->result;
    // A withheld object skips the loop, so the call reports 0 and WBEM_S_FALSE unless `count` is
    // 0.
    if (handsOutObject(imposed)) {
      try {
        // With 3 objects left, Next(2) hands out 2 with WBEM_S_NO_ERROR, the next Next(2) hands
        // out 1 with WBEM_S_FALSE, and later calls hand out 0.
        while (*returned < count && next_ < objects_.size()) {
          objects[*returned] = new WbemClassObject(objects_[next_]);
          // Advanced only after `new` succeeds, so a failed allocation does not skip that object.
          ++next_;
          ++*returned;
        }
      } catch (const std::bad_alloc&) {
        // Objects made before the failure stay handed out, and the call returns WBEM_S_FALSE for
        // them because `*returned` is below `count`.
        if (*returned == 0) return WBEM_E_OUT_OF_MEMORY;
      }
    }
    return resultOfCall(imposed, *returned == count ? WBEM_S_NO_ERROR : WBEM_S_FALSE);
  }

 private:
  std::vector<WmiInstance> objects_;
  // Cursor kept across calls; it never goes back.
  std::size_t next_ = 0;
};

class WbemServices final : public WbemObject<IWbemServices, ComCall::kServicesRelease> {
 public:
  HRESULT ExecQuery(const BSTR language, const BSTR query, LONG /*flags*/,
                    IWbemContext* /*context*/, IEnumWbemClassObject** enumerator) override {
    if (enumerator == nullptr) return WBEM_E_INVALID_PARAMETER;
    *enumerator = nullptr;
    try {
      const std::optional<CallOverride> imposed =
          announceComCall(ComCall::kExecQuery, query == nullptr ? std::string() : lowBytes(query));
      if (stopsCall(imposed)) return imposed->result;
      // Checked before the query, so a null language gives WBEM_E_INVALID_QUERY_TYPE even when the
      // query is also wrong.
      if (!isAsciiText(language) || !sameWmiName(lowBytes(language), "WQL")) {
        return WBEM_E_INVALID_QUERY_TYPE;
      }
      if (!isAsciiText(query)) return WBEM_E_INVALID_QUERY;
      const std::optional<std::string> className = classOfQuery(lowBytes(query));
      if (!className) return WBEM_E_INVALID_QUERY;
      std::optional<std::vector<WmiInstance>> objects =
          currentHardwareSource().instances(*className);
      // Only nullopt means an unknown class. An empty list gives an enumerator with no objects.
      if (!objects) return WBEM_E_INVALID_CLASS;
      // A withheld enumerator still returns success, with `*enumerator` null.
      if (handsOutObject(imposed)) *enumerator = new WbemEnumerator(std::move(*objects));
      return resultOfCall(imposed, WBEM_S_NO_ERROR);
    } catch (const std::bad_alloc&) {
      return WBEM_E_OUT_OF_MEMORY;
    }
  }
};

class WbemLocator final : public WbemObject<IWbemLocator, ComCall::kLocatorRelease> {
 public:
  HRESULT ConnectServer(const BSTR networkResource, const BSTR /*user*/, const BSTR /*password*/,
                        const BSTR /*locale*/, LONG /*securityFlags*/, const BSTR /*authority*/,
                        IWbemContext* /*context*/, IWbemServices** services) override {
    if (services == nullptr) return WBEM_E_INVALID_PARAMETER;
    *services = nullptr;
    try {
      const std::optional<CallOverride> imposed =
          announceComCall(ComCall::kConnectServer,
                          networkResource == nullptr ? std::string() : lowBytes(networkResource));
      if (stopsCall(imposed)) return imposed->result;
      // Checked after the announcement, so an observer's failing result takes precedence over this
      // one.
      if (networkResource == nullptr) return WBEM_E_INVALID_PARAMETER;
      if (!isAsciiText(networkResource) || !sameWmiName(lowBytes(networkResource), kNamespace)) {
        return WBEM_E_INVALID_NAMESPACE;
      }
      // Services hold no state; every query goes back to the hardware source.
      if (handsOutObject(imposed)) *services = new WbemServices;
      return resultOfCall(imposed, WBEM_S_NO_ERROR);
    } catch (const std::bad_alloc&) {
      return WBEM_E_OUT_OF_MEMORY;
    }
  }
};

}  // namespace

// Returns nullptr when memory runs out; the live count rises only for a locator that was made.
IWbemLocator* newWbemLocator() { return new (std::nothrow) WbemLocator; }

int liveWbemObjectCount() { return g_liveObjects.load(); }
