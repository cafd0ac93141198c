// UTF-8 one character at a time: the decoder of well-formed UTF-8 as Unicode
// defines it (the shortest form only, no encoded surrogates, nothing above
// U+10FFFF, every byte of a character present) and the encoder of one code
// point. The hardware source turns identifier files into UTF-16 with them,
// the host display tells a character from the stray bytes around it, and the
// message box writes its wide texts to the terminal.
#ifndef CORVENIX_TEXT_UTF8_H_
#define CORVENIX_TEXT_UTF8_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace text {

struct Utf8Character {
  char32_t codePoint;
  std::size_t length;  // bytes taken; 0 when `bytes` does not start a character
};

// The well-formed character at the start of `bytes`, or length 0 when none
// starts there. Bytes after the character are not looked at.
// REQUIRES: `bytes` is not empty.
Utf8Character firstUtf8Character(std::string_view bytes);

// Appends the UTF-8 form of `codePoint`, one to four bytes.
// REQUIRES: `codePoint` is at most U+10FFFF and no surrogate.
void appendUtf8(std::string& bytes, char32_t codePoint);

}  // namespace text

#endif  // CORVENIX_TEXT_UTF8_H_
