// One request and reply with the service over UDP: a 6-byte request from a
// fresh socket to the endpoint, then one datagram back, accepted as the
// reply only when it comes from the endpoint's address and port and begins
// with the endpoint's tag bytes.
//
// Each exchange owns its request Message, its receive buffer and its UDP
// socket, and releases all three before it returns. The reply Message is
// the caller's.
#ifndef CORVENIX_NET_UDP_EXCHANGE_H_
#define CORVENIX_NET_UDP_EXCHANGE_H_

#include <cstdint>

#include "codec/Message.h"
#include "net/UdpEndpoint.h"
#include "platform/sockets/Sockets.h"

// The socket and destination of one exchange; it belongs to that call.
struct UdpSocket {
  SOCKET handle;
  sockaddr_in address;
};

// Creates the UDP socket with its receive time-out and fills the
// destination. Returns 0, -1, -17 or -18. After 0, -1 and -18 the socket is
// in `udp.handle` and the caller closes it; after -17 there is none.
int openUdpSocket(UdpSocket& udp, const char* addressText, std::uint16_t port);

// Sends the 6-byte request to `endpoint` and waits up to 15000 ms for the
// reply; on 0 the reply's payload is stored in `reply` and descrambled.
// Returns 0 or a negative code (net/ResultCodes.h). Whenever a datagram
// arrived, the reply's tag bytes hold its first two bytes; only 0 changes the
// reply's payload. Raises CodeError{9} when the request Message cannot be
// made.
// REQUIRES: the sockets layer is started; `endpoint` was filled by
// resolveEndpoint and its key and tag bytes stored.
int exchangeUdp(const UdpEndpoint& endpoint, Message& reply);

#endif  // CORVENIX_NET_UDP_EXCHANGE_H_
