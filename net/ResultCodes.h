// Every result code the network probes return, in one place. The check
// runner shows them after "Cod. Erro:" and gives them no meaning of its own.
#ifndef CORVENIX_NET_RESULT_CODES_H_
#define CORVENIX_NET_RESULT_CODES_H_

namespace net_result {

// Socket::connect and SSLSocket::connect.
constexpr int kConnected = 1;
constexpr int kHandshakeFailed = -10;
constexpr int kAddressTextRejected = -13;
constexpr int kConnectFailed = -14;
constexpr int kHostNotResolved = -15;       // chosen here
constexpr int kTlsObjectUnavailable = -16;  // chosen here: context or connection object

// openUdpSocket and exchangeUdp.
constexpr int kUdpOk = 0;
constexpr int kUdpTimeoutNotSet = -1;
constexpr int kUdpNotTheReply = -2;
constexpr int kUdpNoReceiveBuffer = -3;
constexpr int kUdpNoSocket = -17;
constexpr int kUdpBadAddressText = -18;
constexpr int kUdpSendFailed = -19;
constexpr int kUdpNoReply = -20;
constexpr int kUdpLengthDoesNotFit = -21;  // chosen here
constexpr int kUdpPayloadNotStored = -22;  // chosen here

}  // namespace net_result

#endif  // CORVENIX_NET_RESULT_CODES_H_
