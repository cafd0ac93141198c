// The service endpoint: the record that name resolution fills and the UDP
// exchange reads. A plain record; its holder (the check runner) owns it.
#ifndef CORVENIX_NET_UDP_ENDPOINT_H_
#define CORVENIX_NET_UDP_ENDPOINT_H_

#include <cstdint>

struct UdpEndpoint {
  char addressText[16];  // dotted IPv4, NUL-terminated, zero after the text
  std::uint16_t udpPort;
  std::uint32_t receiveBufferSize;
  unsigned char scrambleKey;
  unsigned char datagramTag[2];
};

// Resolves `hostName` (IPv4, first address of the resolver's answer) into
// `endpoint`: address text, port 443, buffer size 4096, key 0. Returns false
// and writes nothing when it does not resolve.
// REQUIRES: the sockets layer is started.
bool resolveEndpoint(UdpEndpoint& endpoint, const char* hostName);

#endif  // CORVENIX_NET_UDP_ENDPOINT_H_
