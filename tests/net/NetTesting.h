// Helpers of the network probe tests: open descriptors of this process, and
// what a socket is connected to.
#ifndef CORVENIX_TESTS_NET_NETTESTING_H_
#define CORVENIX_TESTS_NET_NETTESTING_H_

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>

#include <optional>

#include "net/UdpEndpoint.h"
#include "settings/BuiltinSettings.h"
#include "tests/support/service/Endpoint.h"

namespace nettest {

// Descriptors open in this process right now.
inline int openDescriptorCount() {
  int count = 0;
  if (DIR* fds = opendir("/proc/self/fd")) {
    while (readdir(fds) != nullptr) ++count;
    closedir(fds);
  }
  return count - 3;  // ".", ".." and the directory's own descriptor
}

inline bool isOpen(int fd) { return fd >= 0 && fcntl(fd, F_GETFD) != -1; }

// The peer `fd` is connected to; none when it is not connected.
inline std::optional<testnet::Endpoint> peerOf(int fd) {
  sockaddr_in peer{};
  socklen_t length = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return std::nullopt;
  return testnet::Endpoint::fromSockaddr(peer);
}

// An endpoint record as the check runner leaves it for the exchange: the
// service's address and port, the buffer size, the built-in key and tags.
inline UdpEndpoint endpointFor(const testnet::Endpoint& service) {
  UdpEndpoint endpoint{};
  const std::string text = service.addressText();
  text.copy(endpoint.addressText, sizeof endpoint.addressText - 1);
  endpoint.udpPort = service.port;
  endpoint.receiveBufferSize = 4096;
  endpoint.scrambleKey = settings::kScrambleKey;
  endpoint.datagramTag[0] = settings::kDatagramTag[0];
  endpoint.datagramTag[1] = settings::kDatagramTag[1];
  return endpoint;
}

}  // namespace nettest

#endif  // CORVENIX_TESTS_NET_NETTESTING_H_
