#include "net/Socket.h"

#include <cstring>

#include "net/FirstAddress.h"
#include "net/ResultCodes.h"
#include "net/SocketAddress.h"

Socket::Socket() : port(0), handle(INVALID_SOCKET) {
  std::memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
}

Socket::~Socket() = default;

int Socket::connect() {
  if (holdsZeroByte(host)) return net_result::kHostNotResolved;

  char dotted[kDottedTextBytes];
  if (!resolveFirstAddress(host.c_str(), std::to_string(port).c_str(), dotted)) {
    return net_result::kHostNotResolved;
  }

  // The resolver's port is not used: `port` is.
  address.sin_port = htons(port);
  if (inet_pton(AF_INET, dotted, &address.sin_addr) == 0) {
    return net_result::kAddressTextRejected;
  }

  handle = socket(AF_INET, SOCK_STREAM, 0);
  // The layer's connect lasts as long as the platform's own attempt: an
  // unanswered one gives up after winsock::kConnectGiveUpMs.
  const sockaddr* destination = reinterpret_cast<const sockaddr*>(&address);
  if (winsock::connect(handle, destination, kIpv4AddressBytes) < 0) {
    return net_result::kConnectFailed;
  }
  return net_result::kConnected;
}
