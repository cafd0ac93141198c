#include "net/FirstAddress.h"

#include <cstring>

#include "platform/sockets/Sockets.h"

bool resolveFirstAddress(const char* host, const char* service, char (&dotted)[kDottedTextBytes]) {
  // Stream and TCP, also where the address serves the UDP exchange: only
  // the address is taken from the answer.
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;

  addrinfo* found = nullptr;
  if (getaddrinfo(host, service, &hints, &found) != 0) return false;
  if (found == nullptr) return false;

  const auto* first = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  std::memset(dotted, 0, kDottedTextBytes);
  std::strncpy(dotted, inet_ntoa(first->sin_addr), kDottedTextBytes - 1);
  freeaddrinfo(found);
  return true;
}
