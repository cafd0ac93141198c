// The Windows Sockets names the probes are written against. The probes call
// getaddrinfo, freeaddrinfo, inet_ntoa, inet_pton, htons, socket and sendto
// directly.
//
// A call whose Windows Sockets form shares its name with a POSIX function
// but differs from it (connect, setsockopt, recvfrom) is spelt
// winsock::connect, winsock::setsockopt and winsock::recvfrom by the
// probes, so that a call written the POSIX way always reaches the POSIX
// function. Nothing here owns a socket: whoever opens one closes it with
// closesocket.
//
// A Windows build takes every name from the system's Windows Sockets 2
// (ws2_32), and the three winsock calls are the system's own. Elsewhere
// they stand over this machine's POSIX sockets, and where this platform
// behaves differently from Windows the difference is handled here (see each
// function).
#ifndef CORVENIX_PLATFORM_SOCKETS_SOCKETS_H_
#define CORVENIX_PLATFORM_SOCKETS_SOCKETS_H_

#ifdef _WIN32

#include <winsock2.h>
#include <ws2tcpip.h>

namespace winsock {

// How long the system's own connection attempt that gets no answer lasts
// with its default settings: its SYN and two retransmissions, from an
// initial retransmission time-out of 3 s (3 + 6 + 12 s).
constexpr int kConnectGiveUpMs = 21000;

inline int connect(SOCKET s, const sockaddr* name, int namelen) {
  return ::connect(s, name, namelen);
}

inline int setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen) {
  return ::setsockopt(s, level, optname, optval, optlen);
}

inline int recvfrom(SOCKET s, char* buf, int len, int flags, sockaddr* from, int* fromlen) {
  return ::recvfrom(s, buf, len, flags, from, fromlen);
}

}  // namespace winsock

#else

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "platform/WindowsTypes.h"

using SOCKET = int;
constexpr SOCKET INVALID_SOCKET = -1;
constexpr int SOCKET_ERROR = -1;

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
// REQUIRES: `data` is not null.
int WSAStartup(WORD requestedVersion, WSADATA* data);

// Counts one clean-up. Returns 0, or SOCKET_ERROR when there was no
// start-up left to clean up.
int WSACleanup();

// Closes `s`. INVALID_SOCKET is a no-op that returns SOCKET_ERROR.
int closesocket(SOCKET s);

namespace winsock {

// How long a connection attempt that gets no answer lasts. The platform the
// probes were written for gives up after its first SYN and two
// retransmissions, from an initial retransmission time-out of 3 s:
// 3 + 6 + 12 s. Linux's own attempt lasts about 127 s with its defaults (6
// retransmissions), which would make a run against blocked servers six
// times as long.
constexpr int kConnectGiveUpMs = 21000;

// Connects the blocking socket `s` to `name` as that platform does: an
// attempt that gets no answer gives up after kConnectGiveUpMs (errno
// ETIMEDOUT, where Windows Sockets reports WSAETIMEDOUT) and is abandoned,
// leaving the socket unconnected; a refusal or any other failure is
// reported when it happens. Only the attempt is bounded: afterwards,
// whatever the outcome, the socket is blocking again, and the connect has
// set no time-out on it. Returns 0, or SOCKET_ERROR.
// REQUIRES: `s` is a blocking socket (or INVALID_SOCKET, which fails).
int connect(SOCKET s, const sockaddr* name, int namelen);

// Sets a socket option the Windows Sockets way. SO_RCVTIMEO and SO_SNDTIMEO
// at SOL_SOCKET take a 4-byte count of milliseconds there (0: no time-out)
// and a time value here; the count is converted. Every other option is
// passed on unchanged. Returns 0, or SOCKET_ERROR when the option cannot be
// set (for the two time-outs also when `optlen` is not 4).
int setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen);

// Receives one datagram the Windows Sockets way: a datagram longer than
// `len` fills the buffer with its first `len` bytes and fails the call
// (SOCKET_ERROR, errno EMSGSIZE, where Windows Sockets reports WSAEMSGSIZE)
// instead of being cut silently. Otherwise returns the bytes received and,
// when `from` is given, the sender and its length in *fromlen.
// REQUIRES: `fromlen` is given with `from` and holds its size.
int recvfrom(SOCKET s, char* buf, int len, int flags, sockaddr* from, int* fromlen);

}  // namespace winsock

#endif  // _WIN32

#endif  // CORVENIX_PLATFORM_SOCKETS_SOCKETS_H_
