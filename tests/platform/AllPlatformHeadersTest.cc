// Every header of the platform layer in one translation unit (the list is
// made from platform/ by the build), so that two layers can never again
// declare one Windows name differently. Built, not run: it fails by not
// compiling.
#include <type_traits>

#include "AllPlatformHeaders.inc"

// The console's wide text and WMI's are one type, as on the platform itself.
static_assert(std::is_same_v<LPCWSTR, const OLECHAR*>);
static_assert(std::is_same_v<decltype(&MessageBoxW), int (*)(HWND, LPCWSTR, LPCWSTR, UINT)>);
