// Helpers of the network probe tests: open descriptors of this process,
// what a socket is connected to, endpoint records and the resolver's own
// answers.
#ifndef CORVENIX_TESTS_NET_NETTESTING_H_
#define CORVENIX_TESTS_NET_NETTESTING_H_

#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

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

// A record full of a pattern, so that untouched fields show.
inline UdpEndpoint patternedEndpoint() {
  UdpEndpoint endpoint;
  std::memset(&endpoint, 0xAB, sizeof endpoint);
  return endpoint;
}

// Resolves the service host and stores the built-in key and tag bytes, as
// the check runner does before its exchanges.
inline bool resolveServiceEndpoint(UdpEndpoint& endpoint, const char* host) {
  if (!resolveEndpoint(endpoint, host)) return false;
  endpoint.scrambleKey = settings::kScrambleKey;
  endpoint.datagramTag[0] = settings::kDatagramTag[0];
  endpoint.datagramTag[1] = settings::kDatagramTag[1];
  return true;
}

// The IPv4 answers of the system resolver, in its own order, asked the way
// the probes ask.
inline std::vector<std::string> resolverAnswers(const char* host) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* found = nullptr;
  std::vector<std::string> answers;
  if (getaddrinfo(host, "443", &hints, &found) != 0) return answers;
  for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    answers.push_back(
        testnet::Endpoint::fromSockaddr(*reinterpret_cast<const sockaddr_in*>(entry->ai_addr))
            .addressText());
  }
  freeaddrinfo(found);
  return answers;
}

}  // namespace nettest

#endif  // CORVENIX_TESTS_NET_NETTESTING_H_
