// The code unit of wide text, as the Windows interfaces take it: a 16-bit
// UTF-16 unit. Its C++ type is char16_t in the Linux build and wchar_t where
// wchar_t is 16 bits (Windows); the conversions of text/ take either, so that
// they serve whatever WCHAR is.
#ifndef CORVENIX_TEXT_WIDE_UNIT_H_
#define CORVENIX_TEXT_WIDE_UNIT_H_

#include <type_traits>

namespace text {

template <typename Unit>
concept WideUnit = std::is_integral_v<Unit> && sizeof(Unit) == 2;

}  // namespace text

#endif  // CORVENIX_TEXT_WIDE_UNIT_H_
