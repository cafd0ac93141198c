// Bytes of a Linux identifier file as the UTF-16 text WMI would hold.
#ifndef CORVENIX_PLATFORM_HARDWARE_UTF16_TEXT_H_
#define CORVENIX_PLATFORM_HARDWARE_UTF16_TEXT_H_

#include <string>
#include <string_view>

// Decodes `bytes` as UTF-8 (characters beyond U+FFFF as surrogate pairs).
// A byte that does not belong to a well-formed sequence (a stray
// continuation, a truncated or overlong sequence, an encoded surrogate, a
// code point beyond U+10FFFF) becomes the unit of the same value, so that
// every byte shows in the text.
std::u16string utf16FromUtf8Lossless(std::string_view bytes);

#endif  // CORVENIX_PLATFORM_HARDWARE_UTF16_TEXT_H_
