// Windows Sockets over POSIX sockets. Everything this platform does
// differently from the one the probes were written for is settled here, so
// that the probes' own code reads as written for that platform.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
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

timeval timeValueOf(std::uint32_t milliseconds) {
  timeval value;
  value.tv_sec = static_cast<time_t>(milliseconds / kMsPerSecond);
  value.tv_usec = static_cast<suseconds_t>((milliseconds % kMsPerSecond) * kMicrosecondsPerMs);
  return value;
}

bool isTimeoutOption(int level, int optname) {
  return level == SOL_SOCKET && (optname == SO_RCVTIMEO || optname == SO_SNDTIMEO);
}

// Waits until the attempt under way on the non-blocking socket `s` ends,
// until `deadline` at the latest; after a signal, for what is left.
// Returns 0 when it connected, or SOCKET_ERROR with errno the attempt's own
// error, or ETIMEDOUT when it did not end in time.
int awaitConnection(SOCKET s, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      errno = ETIMEDOUT;
      return SOCKET_ERROR;
    }
    pollfd watched{s, POLLOUT, 0};
    const int ready = ::poll(&watched, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) return SOCKET_ERROR;
    if (ready <= 0) continue;  // interrupted, or the time is up
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return SOCKET_ERROR;
    // A reset ends only a connection that was made (one refused while it
    // was being made reports ECONNREFUSED): the peer accepted and reset it
    // before this poll came round. A blocking connect returns as soon as
    // the connection is made, so it counts as made here too, and whatever
    // follows on the socket meets the reset.
    if (error == 0 || error == ECONNRESET || error == EPIPE) return 0;
    errno = error;
    return SOCKET_ERROR;
  }
}

// Ends an attempt that was given up. The kernel would otherwise go on
// retransmitting, and a late answer would still connect a socket that its
// caller counts as failed. errno is left as it was.
void abandonAttempt(SOCKET s) {
  const int error = errno;
  sockaddr unspecified;
  std::memset(&unspecified, 0, sizeof unspecified);
  unspecified.sa_family = AF_UNSPEC;
  ::connect(s, &unspecified, sizeof unspecified);
  errno = error;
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

int connect(SOCKET s, const sockaddr* name, int namelen) {
  if (namelen < 0) {
    errno = EFAULT;
    return SOCKET_ERROR;
  }
  // Non-blocking for the attempt alone, so that it ends at the deadline
  // itself: a send time-out would bound it too, but the kernel lets a long
  // socket time-out fire up to an eighth of its length late.
  const int flags = ::fcntl(s, F_GETFL);
  if (flags == -1 || ::fcntl(s, F_SETFL, flags | O_NONBLOCK) == -1) return SOCKET_ERROR;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kConnectGiveUpMs);
  int result = ::connect(s, name, static_cast<socklen_t>(namelen)) == 0 ? 0 : SOCKET_ERROR;
  // An attempt that did not end at once goes on in the kernel, also when a
  // signal interrupted the call.
  if (result == SOCKET_ERROR && (errno == EINPROGRESS || errno == EINTR)) {
    result = awaitConnection(s, deadline);
    if (result == SOCKET_ERROR && errno == ETIMEDOUT) abandonAttempt(s);
  }
  const int error = errno;
  ::fcntl(s, F_SETFL, flags);
  errno = error;
  return result;
}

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
  const timeval timeout = timeValueOf(milliseconds);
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
