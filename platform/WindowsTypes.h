// The base types of the Windows interfaces that the platform layer stands in
// for, declared once for every layer: integer widths as that platform has
// them (LONG and DWORD are 32 bits), handles as opaque pointers, and wide
// text as UTF-16 code units, which is what both the console's wide calls and
// COM's OLE strings take there.
#ifndef CORVENIX_PLATFORM_WINDOWS_TYPES_H_
#define CORVENIX_PLATFORM_WINDOWS_TYPES_H_

#include <cstdint>

using BOOL = int;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = std::uint32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using HRESULT = std::int32_t;

using LPVOID = void*;
using HANDLE = void*;
using HWND = void*;

using WCHAR = char16_t;
using LPCWSTR = const WCHAR*;

#endif  // CORVENIX_PLATFORM_WINDOWS_TYPES_H_
