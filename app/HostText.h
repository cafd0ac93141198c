// How a server's host text is shown. The host comes from an unauthenticated
// datagram; a terminal would execute control bytes in it (cursor moves,
// rewritten lines, a new title) and a line feed would forge lines in the
// log, so every byte below 0x20 and the byte 0x7F is shown as \xHH. The probe
// itself still connects to the host exactly as read.
#ifndef CORVENIX_APP_HOST_TEXT_H_
#define CORVENIX_APP_HOST_TEXT_H_

#include <string>

// `host` with each control byte written as \xHH (upper-case hex); any other
// byte, a valid host name entirely, unchanged.
std::string printableHost(const std::string& host);

#endif  // CORVENIX_APP_HOST_TEXT_H_
