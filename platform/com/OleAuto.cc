/*
 * Gives each BSTR a heap block laid out as a 32-bit byte count, then the units, then one zero
 * unit, and hands out the pointer just past the count. blockOf steps back from that pointer to
 * free the block, and SysStringLen steps back to read the count. VariantClear frees only a
 * VT_BSTR's string. _bstr_t widens a narrow text into such a string and owns it.
 */
#include "platform/com/OleAuto.h"

#include <cstring>
#include <limits>
#include <string_view>

#include "platform/heap/Heap.h"
#include "text/LowBytes.h"

namespace {

// Bytes of the length prefix in front of the units.
constexpr std::size_t kPrefixBytes = sizeof(std::uint32_t);
// Longest BSTR: its byte length must fit the 32-bit prefix.
constexpr UINT kMaxUnits = std::numeric_limits<std::uint32_t>::max() / sizeof(OLECHAR) - 1;

// Undoes the offset that SysAllocStringLen adds. REQUIRES: a non-null BSTR made here.
char* blockOf(BSTR text) { return reinterpret_cast<char*>(text) - kPrefixBytes; }

}  // namespace

BSTR SysAllocStringLen(const OLECHAR* text, UINT units) {
  // With two-byte units the limit is 4294967295 / 2 - 1 = 2147483646 units, whose 4294967292 bytes
  // still fit the prefix.
  if (units > kMaxUnits) return nullptr;
  const std::size_t unitBytes = static_cast<std::size_t>(units) * sizeof(OLECHAR);
  void* block = heapAllocate(kPrefixBytes + unitBytes + sizeof(OLECHAR));
  if (block == nullptr) return nullptr;
  // The prefix counts bytes, not units: 3 units store 6.
  const std::uint32_t prefix = static_cast<std::uint32_t>(unitBytes);
  std::memcpy(block, &prefix, kPrefixBytes);
  char* units0 = static_cast<char*>(block) + kPrefixBytes;
  if (text != nullptr) {
    std::memcpy(units0, text, unitBytes);
  } else {
    std::memset(units0, 0, unitBytes);
  }
  // The closing zero unit lies outside the counted bytes, so it never adds to the length.
  std::memset(units0 + unitBytes, 0, sizeof(OLECHAR));
  return reinterpret_cast<BSTR>(units0);
}

BSTR SysAllocString(const OLECHAR* text) {
  if (text == nullptr) return nullptr;
  std::size_t units = 0;
  while (text[units] != 0) ++units;
  // Checked before the cast to UINT, so a longer text fails instead of wrapping to a short length.
  if (units > kMaxUnits) return nullptr;
  return SysAllocStringLen(text, static_cast<UINT>(units));
}

void SysFreeString(BSTR text) {
  if (text == nullptr) return;
  heapRelease(blockOf(text));
}

UINT SysStringLen(BSTR text) {
  if (text == nullptr) return 0;
  std::uint32_t prefix;
  std::memcpy(&prefix, blockOf(text), kPrefixBytes);
  // Bytes back to units: a prefix of 6 gives 3.
  return prefix / sizeof(OLECHAR);
}

void VariantInit(VARIANT* value) { value->vt = VT_EMPTY; }

HRESULT VariantClear(VARIANT* value) {
  switch (value->vt) {
    case VT_BSTR:
      SysFreeString(value->bstrVal);
      break;
    case VT_EMPTY:
    case VT_NULL:
    case VT_I4:
      break;
    default:
      // Returns before vt is reset, so an unknown variant stays as it was.
      return DISP_E_BADVARTYPE;
  }
  value->vt = VT_EMPTY;
  return S_OK;
}

_bstr_t::_bstr_t(const char* text) {
  const std::size_t length = std::strlen(text);
  if (length > kMaxUnits) throw _com_error(E_OUTOFMEMORY);
  // Allocated zero-filled at the full length, then filled in place, one unit for each byte.
  text_ = SysAllocStringLen(nullptr, static_cast<UINT>(length));
  if (text_ == nullptr) throw _com_error(E_OUTOFMEMORY);
  text::widenBytes(std::string_view(text, length), text_);
}

_bstr_t::~_bstr_t() { SysFreeString(text_); }
