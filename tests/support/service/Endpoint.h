// Small pieces that every server of the test service network shares: an
// owned file descriptor, and IPv4 addresses with their port as the servers
// bind them and as the service reports them.
//
// The service network is test code on this machine only: its servers bind
// loopback addresses (127.0.0.0/8), or any address inside a namespace that
// the test made itself.
#ifndef CORVENIX_TESTS_SUPPORT_SERVICE_ENDPOINT_H_
#define CORVENIX_TESTS_SUPPORT_SERVICE_ENDPOINT_H_

#include <netinet/in.h>

#include <cstdint>
#include <string>

namespace testnet {

constexpr std::uint32_t kLoopbackAddress = 0x7F000001;  // 127.0.0.1

// Owns one file descriptor and closes it on destruction. -1 is none.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd();
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int get() const { return fd_; }
  int release();
  void reset();

 private:
  int fd_ = -1;
};

// An IPv4 address and port, both in host byte order.
struct Endpoint {
  std::uint32_t address = 0;
  std::uint16_t port = 0;

  sockaddr_in toSockaddr() const;
  static Endpoint fromSockaddr(const sockaddr_in& address);
  // "a.b.c.d:port".
  std::string text() const;
  // The dotted address alone.
  std::string addressText() const;
  bool operator==(const Endpoint&) const = default;
};

// Parses dotted IPv4 text; throws std::invalid_argument when it is not one.
std::uint32_t parseAddress(const std::string& dotted);

// Resolves `host` (a name or dotted text) to its first IPv4 address with
// the system resolver; throws std::runtime_error when it does not resolve.
std::uint32_t resolveAddress(const std::string& host);

// Parses "host:port" (host a name or dotted text, resolved as above).
Endpoint parseEndpoint(const std::string& text);

// Binds a new socket of `type` (SOCK_DGRAM or SOCK_STREAM) to `at`; port 0
// takes an ephemeral port. `reuseAddress` (for listening sockets only) lets
// a server bind its fixed port again while old connections linger. Throws
// std::runtime_error with the reason.
Fd bindSocket(int type, const Endpoint& at, bool reuseAddress = false);

// Where `fd` is bound.
Endpoint boundEndpoint(int fd);

}  // namespace testnet

#endif  // CORVENIX_TESTS_SUPPORT_SERVICE_ENDPOINT_H_
