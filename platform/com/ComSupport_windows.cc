// The one piece of the runtime's COM support that <comutil.h> declares and
// the cross compiler's libraries lack: the conversion behind _bstr_t's
// construction from a narrow text. The text is widened through the ANSI
// code page, and a string that cannot be had for want of memory raises
// _com_error(E_OUTOFMEMORY), as in the support library of the platform's
// own compiler.
#include <climits>
#include <cstring>

#include "platform/com/OleAuto.h"

namespace _com_util {

BSTR WINAPI ConvertStringToBSTR(const char* text) {
  if (text == nullptr) return nullptr;
  const std::size_t bytes = std::strlen(text);
  if (bytes >= INT_MAX) return nullptr;
  const int length = static_cast<int>(bytes);
  const int units = MultiByteToWideChar(CP_ACP, 0, text, length, nullptr, 0);
  if (units == 0 && length != 0) return nullptr;
  BSTR wide = SysAllocStringLen(nullptr, static_cast<UINT>(units));
  if (wide == nullptr) _com_issue_error(E_OUTOFMEMORY);
  if (length != 0 && MultiByteToWideChar(CP_ACP, 0, text, length, wide, units) != units) {
    SysFreeString(wide);
    return nullptr;
  }
  return wide;
}

}  // namespace _com_util
