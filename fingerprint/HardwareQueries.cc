// The hardware queries of the fingerprint: one WQL query per property, the
// first object's value as a narrow text, and the four class texts that make
// up the hardware text (processor, BIOS, base board, system UUID), each with
// the fallback text it has when its values are empty.
//
// A property's value counts only when its single-byte conversion gives a
// non-empty text; the text kept is then the low byte of every unit. Every
// buffer of a query comes from the heap seam and goes back on every way out.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "fingerprint/FingerprintCollector.h"
#include "platform/com/OleAuto.h"
#include "platform/com/Wmi.h"
#include "platform/heap/Heap.h"
#include "text/LowBytes.h"

namespace {

// The query text buffer, terminating NUL included: class names of up to 85
// characters fit "SELECT * FROM %s"; a longer one is cut, and WMI rejects
// the query.
constexpr std::size_t kQueryBufferBytes = 100;

// What one query holds from ExecQuery on. Every way out of the query, an
// exception included, gives back what was obtained in this order: the
// conversion buffer, the value, the class object, the enumerator.
struct QueryHold {
  IEnumWbemClassObject* enumerator = nullptr;
  IWbemClassObject* object = nullptr;
  VARIANT value;
  char* converted = nullptr;

  QueryHold() { VariantInit(&value); }
  ~QueryHold() {
    heapRelease(converted);
    VariantClear(&value);
    if (object != nullptr) object->Release();
    if (enumerator != nullptr) enumerator->Release();
  }
  QueryHold(const QueryHold&) = delete;
  QueryHold& operator=(const QueryHold&) = delete;
};

// A new zero-terminated UTF-16 copy of an ASCII name, each byte widened to
// the unit of the same value. Throws std::bad_alloc when the heap cannot
// give the buffer. The caller frees it with heapRelease.
WCHAR* widenedName(const char* name) {
  const std::size_t length = std::strlen(name);
  auto* wide = static_cast<WCHAR*>(heapAllocate((length + 1) * sizeof(WCHAR)));
  if (wide == nullptr) throw std::bad_alloc();
  text::widenBytes(std::string_view(name, length + 1), wide);
  return wide;
}

// Single-byte conversion of at most `units` units into `bytes`: units 1 to
// 255 become the byte of the same value; it stops at a zero unit and fails
// at a unit above 255, keeping what it converted before.
void convertToSingleBytes(const OLECHAR* text, UINT units, char* bytes) {
  for (UINT i = 0; i < units; ++i) {
    if (text[i] == 0 || text[i] > 0xFF) return;
    bytes[i] = static_cast<char>(text[i]);
  }
}

template <std::size_t N>
std::string appendAll(FingerprintCollector& collector, const char* className,
                      const char* const (&properties)[N]) {
  std::string text;
  for (const char* property : properties) text += collector.queryProperty(className, property);
  return text;
}

}  // namespace

std::string FingerprintCollector::hardwareText() {
  std::string text;
  text += processorText();
  text += biosText();
  text += baseBoardText();
  text += systemUuidText();
  return text;
}

std::string FingerprintCollector::processorText() {
  static constexpr const char* kProperties[] = {"UniqueId", "ProcessorId", "Name", "Manufacturer"};
  std::string text;
  for (const char* property : kProperties) {
    text += queryProperty("Win32_Processor", property);
    if (!text.empty()) return text;
  }
  return "ERROR CPU";
}

std::string FingerprintCollector::biosText() {
  static constexpr const char* kProperties[] = {"Manufacturer", "IdentificationCode",
                                                "SerialNumber"};
  std::string text = appendAll(*this, "Win32_BIOS", kProperties);
  if (text.empty()) return "ERROR BIOS";
  return text;
}

std::string FingerprintCollector::baseBoardText() {
  static constexpr const char* kProperties[] = {"Model", "Manufacturer", "SerialNumber"};
  return appendAll(*this, "Win32_BaseBoard", kProperties);
}

std::string FingerprintCollector::systemUuidText() {
  std::string text = queryProperty("Win32_ComputerSystemProduct", "UUID");
  if (text.empty()) return "ERROR Windows UUID";
  return text;
}

std::string FingerprintCollector::queryProperty(const char* className, const char* property) {
  std::string result;
  char query[kQueryBufferBytes] = {};
  std::snprintf(query, sizeof query, "SELECT * FROM %s", className);

  QueryHold hold;
  {
    const _bstr_t language("WQL");
    const _bstr_t queryText(query);
    lastResult = services->ExecQuery(language, queryText,
                                     WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr,
                                     &hold.enumerator);
  }
  if (FAILED(lastResult) || hold.enumerator == nullptr) return result;

  ULONG returned = 0;
  hold.enumerator->Next(WBEM_INFINITE, 1, &hold.object, &returned);
  if (returned == 0) return result;

  WCHAR* name = widenedName(property);
  hold.object->Get(name, 0, &hold.value, nullptr, nullptr);
  heapRelease(name);

  if (hold.value.vt != VT_BSTR || hold.value.bstrVal == nullptr) return result;

  const UINT units = SysStringLen(hold.value.bstrVal);
  hold.converted = static_cast<char*>(heapAllocate(static_cast<std::size_t>(units) + 1));
  if (hold.converted == nullptr) return result;
  std::memset(hold.converted, 0, static_cast<std::size_t>(units) + 1);
  convertToSingleBytes(hold.value.bstrVal, units, hold.converted);
  if (hold.converted[0] == 0) return result;

  // The value text: the low byte of every unit, in order.
  result = text::lowBytes(hold.value.bstrVal, units);
  return result;
}
