// The text forms in which quelt_testnet's command line (and any script that
// starts it) describes the service network: server-list entries, answers
// of the UDP service, byte strings.
//
//   server:  [S:|z:]first,[S:|z:]host,port[,further]
//            S: writes the string as an 'S' element (the default), z: as a
//            compressed 'z' element. Strings take \xHH for any byte (a comma
//            is \x2c, a backslash \\).
//   answer:  reply | reply:HEX (reply, then these bytes) | wrong-tag0 |
//            wrong-tag1 | other-port | bad-length | oversize | short |
//            silent | raw:HEX (these bytes alone)
//   HEX:     two hex digits per byte; blanks are ignored.
//
// Every parser throws std::invalid_argument with the offending text.
#ifndef CORVENIX_TESTS_SUPPORT_SERVICE_SERVICESCRIPT_H_
#define CORVENIX_TESTS_SUPPORT_SERVICE_SERVICESCRIPT_H_

#include <string>

#include "tests/support/service/ReplyContent.h"
#include "tests/support/service/UdpService.h"

namespace testnet {

std::string unescape(const std::string& text);
Bytes parseHex(const std::string& text);
std::string hexText(const Bytes& bytes);  // "51 4c 00 ..."
ServerSpec parseServer(const std::string& text);
UdpAttempt parseAttempt(const std::string& text);

}  // namespace testnet

#endif  // CORVENIX_TESTS_SUPPORT_SERVICE_SERVICESCRIPT_H_
