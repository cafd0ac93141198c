/*
 * Fills a UdpEndpoint from the resolver's first IPv4 answer for a host, with a fixed port and
 * buffer size; the key is set to 0 and the tag bytes are left untouched.
 */
#include "net/UdpEndpoint.h"

#include <cstring>
#include <string>

#include "net/FirstAddress.h"

namespace {

constexpr std::uint16_t kServicePort = 443;
constexpr std::uint32_t kReceiveBufferBytes = 4096;

// The whole of `dotted` is copied into addressText, so both buffers must be the same size.
static_assert(sizeof UdpEndpoint::addressText == kDottedTextBytes);

}  // namespace

bool resolveEndpoint(UdpEndpoint& endpoint, const char* hostName) {
  char dotted[kDottedTextBytes];
  if (!resolveFirstAddress(hostName, std::to_string(kServicePort).c_str(), dotted)) return false;

  std::memcpy(endpoint.addressText, dotted, sizeof dotted);
  endpoint.udpPort = kServicePort;
  endpoint.scrambleKey = 0;
  endpoint.receiveBufferSize = kReceiveBufferBytes;
  return true;
}
