// The base types of the Windows interfaces, declared once for every layer:
// integer widths as that platform has them (LONG and DWORD are 32 bits),
// handles as opaque pointers, and wide text as UTF-16 code units, which is
// what both the console's wide calls and COM's OLE strings take.
//
// A Windows build takes them from the system headers, where WCHAR is
// wchar_t (16 bits there). Elsewhere they are declared here, with WCHAR
// char16_t, since wchar_t has 32 bits on Linux; TEXT makes a literal of
// WCHAR units on both, as the system's own TEXT does in a Unicode build.
#ifndef CORVENIX_PLATFORM_WINDOWS_TYPES_H_
#define CORVENIX_PLATFORM_WINDOWS_TYPES_H_

#ifdef _WIN32

// The build defines UNICODE, WIN32_LEAN_AND_MEAN and NOMINMAX for every
// file, so that every header that takes <windows.h> in sees it alike.
#include <windows.h>

#else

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

#define TEXT(quote) u##quote

#endif  // _WIN32

#endif  // CORVENIX_PLATFORM_WINDOWS_TYPES_H_
