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
// Chosen here: the host has no IPv4 address (or its text holds a zero byte,
// which no host name does); no socket was opened.
constexpr int kHostNotResolved = -15;
// Chosen here: the TLS context or a connection object could not be made.
constexpr int kTlsObjectUnavailable = -16;

// openUdpSocket and exchangeUdp.
constexpr int kUdpOk = 0;
constexpr int kUdpTimeoutNotSet = -1;
constexpr int kUdpNotTheReply = -2;
constexpr int kUdpNoReceiveBuffer = -3;
constexpr int kUdpNoSocket = -17;
constexpr int kUdpBadAddressText = -18;
constexpr int kUdpSendFailed = -19;
constexpr int kUdpNoReply = -20;
// Chosen here: the reply holds fewer than 6 bytes, or states a payload
// longer than the bytes that follow its header. Nothing is stored.
constexpr int kUdpLengthDoesNotFit = -21;
// Chosen here: the reply Message could not grow to hold the payload. The
// payload is neither stored nor descrambled.
constexpr int kUdpPayloadNotStored = -22;

}  // namespace net_result

#endif  // CORVENIX_NET_RESULT_CODES_H_
