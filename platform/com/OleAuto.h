// Automation strings and variants: the BSTR text that WMI takes and returns,
// the VARIANT that a property value arrives in, and _bstr_t, a scoped BSTR
// made from a narrow text.
//
// A BSTR points at UTF-16 units preceded by their length in bytes (32 bits)
// and followed by a zero unit; it may hold zero units inside. Its owner frees
// it with SysFreeString. Every block comes from platform/heap/Heap.h, so tests can
// make one fail. A VARIANT of type VT_BSTR owns its string; VariantClear
// frees it.
//
// A Windows build takes them from the system's automation library
// (oleaut32) and the runtime's <comutil.h>; the rest of this header
// describes the stand-in of other platforms.
#ifndef CORVENIX_PLATFORM_COM_OLE_AUTO_H_
#define CORVENIX_PLATFORM_COM_OLE_AUTO_H_

#include "platform/com/Com.h"

#ifdef _WIN32

#include <oleauto.h>

// The runtime's _bstr_t. Its conversion of a narrow text comes from
// ComSupport_windows.cc: the cross compiler ships no support library for
// it.
#include <comutil.h>

#else

#include <cstdint>

using OLECHAR = WCHAR;
using BSTR = OLECHAR*;

// A literal of OLECHAR units, as the system's OLESTR.
#define OLESTR(str) u##str

// A new BSTR holding `text` up to its zero unit, or nullptr when `text` is
// null or the heap cannot give the block.
BSTR SysAllocString(const OLECHAR* text);

// A new BSTR of `units` units copied from `text` (zero units included), or
// all zero units when `text` is null; nullptr when the heap cannot give it.
BSTR SysAllocStringLen(const OLECHAR* text, UINT units);

// Frees `text`; nullptr is ignored.
void SysFreeString(BSTR text);

// The length of `text` in UTF-16 units, zero units inside included; 0 for
// nullptr.
UINT SysStringLen(BSTR text);

using VARTYPE = std::uint16_t;
constexpr VARTYPE VT_EMPTY = 0;
constexpr VARTYPE VT_NULL = 1;
constexpr VARTYPE VT_I4 = 3;
constexpr VARTYPE VT_BSTR = 8;

constexpr HRESULT DISP_E_BADVARTYPE = static_cast<HRESULT>(0x80020008);

struct VARIANT {
  VARTYPE vt;
  union {
    LONG lVal;     // VT_I4
    BSTR bstrVal;  // VT_BSTR, owned by the variant
  };
};

// Makes `value` VT_EMPTY.
void VariantInit(VARIANT* value);

// Frees what `value` owns and makes it VT_EMPTY. DISP_E_BADVARTYPE, with
// `value` untouched, for a type this layer does not know.
// REQUIRES: `value` is not null.
HRESULT VariantClear(VARIANT* value);

// A BSTR made from a zero-terminated narrow text, freed when the owner goes
// out of scope. Each byte becomes the unit of the same value, which is the
// ANSI widening for the ASCII texts the program passes.
class _bstr_t {
 public:
  // Throws _com_error(E_OUTOFMEMORY) when the string cannot be made.
  // REQUIRES: `text` is not null.
  explicit _bstr_t(const char* text);
  ~_bstr_t();
  _bstr_t(const _bstr_t&) = delete;
  _bstr_t& operator=(const _bstr_t&) = delete;

  operator BSTR() const { return text_; }

 private:
  BSTR text_;
};

#endif  // _WIN32

#endif  // CORVENIX_PLATFORM_COM_OLE_AUTO_H_
