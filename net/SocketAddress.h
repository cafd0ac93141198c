// The length that the probes pass with every IPv4 socket address they hand
// to the sockets layer, as the platform's calls take it: a sockaddr_in of
// 16 bytes, on every platform.
#ifndef CORVENIX_NET_SOCKET_ADDRESS_H_
#define CORVENIX_NET_SOCKET_ADDRESS_H_

#include "platform/sockets/Sockets.h"

constexpr int kIpv4AddressBytes = 16;

static_assert(sizeof(sockaddr_in) == kIpv4AddressBytes);

#endif  // CORVENIX_NET_SOCKET_ADDRESS_H_
