// How a server's host text is shown. The host comes from an unauthenticated
// datagram; a terminal would execute control bytes in it (cursor moves,
// rewritten lines, a new title) and a line feed would forge lines in the
// log, so the controls are shown as \xHH: every byte below 0x20, the byte
// 0x7F, and the 8-bit controls U+0080-U+009F, which many terminals act on
// both as UTF-8 (C2 80 to C2 9F; C2 9B is CSI) and as the raw bytes
// 0x80-0x9F. A well-formed UTF-8 character from U+00A0 on is shown as it is,
// even where one of its bytes lies in 0x80-0x9F. The probe itself still
// connects to the host exactly as read.
#ifndef CORVENIX_APP_HOST_TEXT_H_
#define CORVENIX_APP_HOST_TEXT_H_

#include <string>

// `host` with each control written as \xHH (upper-case hex): a byte below
// 0x20 or 0x7F; both bytes of a UTF-8 character U+0080-U+009F; a byte
// 0x80-0x9F that is no part of a well-formed UTF-8 character (a stray
// continuation byte, or one of a cut-off, overlong, surrogate or
// out-of-range sequence). Any other byte, a valid host name entirely,
// unchanged.
std::string printableHost(const std::string& host);

#endif  // CORVENIX_APP_HOST_TEXT_H_
