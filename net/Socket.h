// The TCP connection probe: resolves `host` to its first IPv4 address,
// opens a blocking TCP socket and connects it to `port` there.
//
// The Socket owns its `host` text but not the socket in `handle`: neither a
// later connect nor the destructor closes it; the caller does, after the
// results 1 and -14 (the only ones after which this call opened a socket).
#ifndef CORVENIX_NET_SOCKET_H_
#define CORVENIX_NET_SOCKET_H_

#include <cstdint>
#include <string>

#include "platform/sockets/Sockets.h"

class Socket {
 public:
  Socket();
  virtual ~Socket();
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  // REQUIRES: the sockets layer is started; `host` and `port` are set.
  // Returns 1, -13, -14 or net_result::kHostNotResolved (net/ResultCodes.h).
  int connect();

  std::uint16_t port;
  std::string host;
  SOCKET handle;
  sockaddr_in address;
};

#endif  // CORVENIX_NET_SOCKET_H_
