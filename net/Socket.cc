#include "net/Socket.h"

#include <cstring>

#include "net/ResultCodes.h"

namespace {

constexpr int kIpv4AddressBytes = 16;  // sizeof(sockaddr_in) on every platform
constexpr std::size_t kDottedTextBytes = 16;

}  // namespace

Socket::Socket() : port(0), handle(INVALID_SOCKET) {
  std::memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
}

Socket::~Socket() = default;

int Socket::connect() {
  // The resolver reads a C string: a host with a zero byte in it would be
  // resolved by the text before that byte, another host than the one asked
  // for. No host name holds one.
  if (host.find('\0') != std::string::npos) return net_result::kHostNotResolved;

  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  const std::string service = std::to_string(port);

  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0) {
    return net_result::kHostNotResolved;
  }
  if (found == nullptr) return net_result::kHostNotResolved;

  // Only the first answer is ever tried.
  char dotted[kDottedTextBytes] = {};
  const auto* first = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  std::strncpy(dotted, inet_ntoa(first->sin_addr), kDottedTextBytes - 1);
  freeaddrinfo(found);

  address.sin_port = htons(port);
  if (inet_pton(AF_INET, dotted, &address.sin_addr) == 0) {
    return net_result::kAddressTextRejected;
  }

  handle = socket(AF_INET, SOCK_STREAM, 0);
  if (::connect(handle, reinterpret_cast<const sockaddr*>(&address), kIpv4AddressBytes) < 0) {
    return net_result::kConnectFailed;
  }
  return net_result::kConnected;
}
