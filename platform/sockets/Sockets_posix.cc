// Windows Sockets over POSIX sockets. Everything this platform does
// differently from the one the probes were written for is settled here, so
// that the probes' own code reads as written for that platform.
#include <signal.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/sockets/Sockets.h"
#include "platform/sockets/SocketsTesting.h"

namespace {

constexpr WORD kSupportedVersion = MAKEWORD(2, 2);
constexpr int kWindowsTimeoutBytes = 4;  // a DWORD of milliseconds
constexpr std::uint32_t kMicrosecondsPerMs = 1000;
constexpr std::uint32_t kMsPerSecond = 1000;

int g_startups = 0;
bool g_brokenPipeIgnored = false;

// That platform has no SIGPIPE: a write to a reset connection just fails.
// Here the signal would end the process, and OpenSSL writes to the socket
// during the handshake.
void ignoreBrokenPipe() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  sigaction(SIGPIPE, &action, nullptr);
}

void copyText(char* out, std::size_t size, const char* text) {
  std::strncpy(out, text, size - 1);
  out[size - 1] = '\0';
}

bool isTimeoutOption(int level, int optname) {
  return level == SOL_SOCKET && (optname == SO_RCVTIMEO || optname == SO_SNDTIMEO);
}

}  // namespace

int WSAStartup(WORD /*requestedVersion*/, WSADATA* data) {
  if (!g_brokenPipeIgnored) {
    ignoreBrokenPipe();
    g_brokenPipeIgnored = true;
  }
  ++g_startups;
  std::memset(data, 0, sizeof *data);
  data->wVersion = kSupportedVersion;
  data->wHighVersion = kSupportedVersion;
  copyText(data->szDescription, sizeof data->szDescription, "POSIX sockets");
  copyText(data->szSystemStatus, sizeof data->szSystemStatus, "Running");
  return 0;
}

int WSACleanup() {
  if (g_startups == 0) return SOCKET_ERROR;
  --g_startups;
  return 0;
}

int wsaStartupCount() { return g_startups; }

int closesocket(SOCKET s) {
  if (s == INVALID_SOCKET) return SOCKET_ERROR;
  return ::close(s) == 0 ? 0 : SOCKET_ERROR;
}

namespace winsock {

int setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen) {
  if (optlen < 0 || (optval == nullptr && optlen > 0)) {
    errno = EFAULT;
    return SOCKET_ERROR;
  }
  if (!isTimeoutOption(level, optname)) {
    return ::setsockopt(s, level, optname, static_cast<const void*>(optval),
                        static_cast<socklen_t>(optlen)) == 0
               ? 0
               : SOCKET_ERROR;
  }
  // Windows Sockets reads a DWORD of milliseconds and refuses a shorter value.
  if (optlen < kWindowsTimeoutBytes) {
    errno = EFAULT;
    return SOCKET_ERROR;
  }
  std::uint32_t milliseconds;
  std::memcpy(&milliseconds, optval, sizeof milliseconds);
  timeval timeout;
  timeout.tv_sec = static_cast<time_t>(milliseconds / kMsPerSecond);
  timeout.tv_usec = static_cast<suseconds_t>((milliseconds % kMsPerSecond) * kMicrosecondsPerMs);
  return ::setsockopt(s, level, optname, &timeout, sizeof timeout) == 0 ? 0 : SOCKET_ERROR;
}

int recvfrom(SOCKET s, char* buf, int len, int flags, sockaddr* from, int* fromlen) {
  if (len < 0 || (from != nullptr && (fromlen == nullptr || *fromlen < 0))) {
    errno = EFAULT;
    return SOCKET_ERROR;
  }
  // recvmsg reports in msg_flags whether the datagram was longer than the
  // buffer, which recvfrom here would hide.
  iovec part;
  part.iov_base = buf;
  part.iov_len = static_cast<std::size_t>(len);
  msghdr message;
  std::memset(&message, 0, sizeof message);
  message.msg_name = from;
  message.msg_namelen = from != nullptr ? static_cast<socklen_t>(*fromlen) : 0;
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  const ssize_t received = ::recvmsg(s, &message, flags);
  if (received < 0) return SOCKET_ERROR;
  if ((message.msg_flags & MSG_TRUNC) != 0) {
    errno = EMSGSIZE;
    return SOCKET_ERROR;
  }
  if (from != nullptr) *fromlen = static_cast<int>(message.msg_namelen);
  return static_cast<int>(received);
}

}  // namespace winsock
