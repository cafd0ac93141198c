#include "net/UdpEndpoint.h"

#include <cstring>
#include <string>

#include "platform/sockets.h"

namespace {

constexpr std::uint16_t kServicePort = 443;
constexpr std::uint32_t kReceiveBufferBytes = 4096;

}  // namespace

bool resolveEndpoint(UdpEndpoint& endpoint, const char* hostName) {
  // Stream and TCP, although the address serves the UDP exchange: only the
  // address is taken from the answer.
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  const std::string service = std::to_string(kServicePort);

  addrinfo* found = nullptr;
  if (getaddrinfo(hostName, service.c_str(), &hints, &found) != 0) return false;
  if (found == nullptr) return false;

  char dotted[sizeof endpoint.addressText] = {};
  const auto* first = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  std::strncpy(dotted, inet_ntoa(first->sin_addr), sizeof dotted - 1);

  std::memcpy(endpoint.addressText, dotted, sizeof dotted);
  endpoint.udpPort = kServicePort;
  endpoint.scrambleKey = 0;
  endpoint.receiveBufferSize = kReceiveBufferBytes;
  freeaddrinfo(found);
  return true;
}
