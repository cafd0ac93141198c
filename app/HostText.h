// How a server's host text is shown. The host comes from an unauthenticated
// datagram; a terminal would execute control bytes in it (cursor moves,
// rewritten lines, a new title) and a line feed would forge lines in the
// log, so printableHost below writes every control as an escape (the bytes
// it escapes are listed there). The 8-bit controls count in both of their
// forms, since many terminals act on UTF-8 C2 9B and on the raw byte 0x9B
// alike (CSI). The probe itself still connects to the host exactly as read.
#ifndef CORVENIX_APP_HOST_TEXT_H_
#define CORVENIX_APP_HOST_TEXT_H_

#include <string>

// `host` with each control written as \xHH (upper-case hex): a byte below
// 0x20 or 0x7F; both bytes of a UTF-8 character U+0080-U+009F; a byte
// 0x80-0x9F that is no part of a well-formed UTF-8 character (a stray
// continuation byte, or one of a cut-off, overlong, surrogate or
// out-of-range sequence). Any other byte is unchanged, a valid host name
// entirely, and so is a well-formed UTF-8 character from U+00A0 on, even
// where one of its bytes lies in 0x80-0x9F.
std::string printableHost(const std::string& host);

#endif  // CORVENIX_APP_HOST_TEXT_H_
