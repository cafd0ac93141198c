// One request and reply with the service over UDP.
#ifndef CORVENIX_NET_UDP_EXCHANGE_H_
#define CORVENIX_NET_UDP_EXCHANGE_H_

#include <cstdint>

#include "codec/Message.h"
#include "net/UdpEndpoint.h"
#include "platform/sockets.h"

// The socket and destination of one exchange; it belongs to that call.
struct UdpSocket {
  SOCKET handle;
  sockaddr_in address;
};

// Creates the UDP socket with its receive time-out and fills the
// destination. Returns 0, -1, -17 or -18.
int openUdpSocket(UdpSocket& udp, const char* addressText, std::uint16_t port);

// Sends the 6-byte request to `endpoint` and waits up to 15000 ms for the
// reply; on 0 the reply's payload is stored in `reply` and descrambled.
// Returns 0 or a negative code (net/ResultCodes.h). Raises CodeError{9}
// when the request Message cannot be made.
int exchangeUdp(const UdpEndpoint& endpoint, Message& reply);

#endif  // CORVENIX_NET_UDP_EXCHANGE_H_
