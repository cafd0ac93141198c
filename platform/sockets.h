// The Windows Sockets names the probes are written against, over this
// machine's POSIX sockets. The probes call getaddrinfo, freeaddrinfo,
// inet_ntoa, inet_pton, htons, socket, connect, setsockopt, sendto and
// recvfrom directly; where this platform behaves differently from the one
// the probes assume, the difference is handled here (see each function).
#ifndef CORVENIX_PLATFORM_SOCKETS_H_
#define CORVENIX_PLATFORM_SOCKETS_H_

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>

using SOCKET = int;
constexpr SOCKET INVALID_SOCKET = -1;
constexpr int SOCKET_ERROR = -1;

using WORD = std::uint16_t;
constexpr WORD MAKEWORD(unsigned low, unsigned high) {
  return static_cast<WORD>((low & 0xFF) | ((high & 0xFF) << 8));
}

// Start-up record that WSAStartup fills.
struct WSADATA {
  WORD wVersion;
  WORD wHighVersion;
  char szDescription[257];
  char szSystemStatus[129];
};

// Counts one start-up of the sockets layer and fills `data`. The first
// start-up of the process also makes it ignore SIGPIPE: a write to a
// connection the peer has reset then fails with EPIPE instead of killing
// the process (OpenSSL writes during the handshake). Returns 0.
int WSAStartup(WORD requestedVersion, WSADATA* data);

// Counts one clean-up. Returns 0, or SOCKET_ERROR when there was no
// start-up left to clean up.
int WSACleanup();

// Start-ups not yet cleaned up (for tests).
int wsaStartupCount();

// Closes `s`. INVALID_SOCKET is a no-op that returns SOCKET_ERROR.
int closesocket(SOCKET s);

#endif  // CORVENIX_PLATFORM_SOCKETS_H_
