/*
 * Implements the descriptor owner and the IPv4 helpers that the test servers share. Fd closes what
 * it holds on destruction or reset, and hands it off on move or release. Endpoint keeps the
 * address and port in host byte order and converts them to and from sockaddr_in only at the socket
 * calls. The parsers turn command-line text into endpoints through the system resolver, and
 * bindSocket returns its socket already wrapped in an Fd.
 */
#include "tests/support/service/Endpoint.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace testnet {

Fd::~Fd() { reset(); }

// The self-move check keeps reset() from closing the descriptor that is about to be taken back.
Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = other.release();
  }
  return *this;
}

int Fd::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void Fd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

sockaddr_in Endpoint::toSockaddr() const {
  sockaddr_in out;
  std::memset(&out, 0, sizeof out);
  out.sin_family = AF_INET;
  out.sin_addr.s_addr = htonl(address);
  out.sin_port = htons(port);
  return out;
}

Endpoint Endpoint::fromSockaddr(const sockaddr_in& in) {
  return Endpoint{ntohl(in.sin_addr.s_addr), ntohs(in.sin_port)};
}

std::string Endpoint::addressText() const {
  const sockaddr_in in = toSockaddr();
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
  return text;
}

std::string Endpoint::text() const { return addressText() + ":" + std::to_string(port); }

std::uint32_t parseAddress(const std::string& dotted) {
  in_addr parsed;
  if (inet_pton(AF_INET, dotted.c_str(), &parsed) != 1) {
    throw std::invalid_argument("not an IPv4 address: " + dotted);
  }
  return ntohl(parsed.s_addr);
}

std::uint32_t resolveAddress(const std::string& host) {
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  const int error = getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (error != 0 || found == nullptr) {
    throw std::runtime_error("cannot resolve " + host + ": " + gai_strerror(error));
  }
  // Only the first IPv4 result is used, and the list is freed after the value has been copied out.
  const auto address = ntohl(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
  freeaddrinfo(found);
  return address;
}

Endpoint parseEndpoint(const std::string& text) {
  const auto colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) {
    throw std::invalid_argument("not host:port: " + text);
  }
  const std::string portText = text.substr(colon + 1);
  std::size_t used = 0;
  const unsigned long port = std::stoul(portText, &used);
  // stoul throws on its own for text without digits; the used count rejects trailing text such as
  // "80x".
  if (used != portText.size() || port > 65535) throw std::invalid_argument("bad port: " + text);
  return Endpoint{resolveAddress(text.substr(0, colon)), static_cast<std::uint16_t>(port)};
}

Fd bindSocket(int type, const Endpoint& at, bool reuseAddress) {
  Fd fd(::socket(AF_INET, type | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  if (reuseAddress) {
    const int on = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  }
  const sockaddr_in address = at.toSockaddr();
  // On a failed bind, fd's destructor closes the socket as the exception leaves.
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    throw std::runtime_error("bind " + at.text() + ": " + std::strerror(errno));
  }
  return fd;
}

Endpoint boundEndpoint(int fd) {
  sockaddr_in address;
  socklen_t length = sizeof address;
  std::memset(&address, 0, sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  // After a bind to port 0, this is how the ephemeral port that was chosen is learned.
  return Endpoint::fromSockaddr(address);
}

}  // namespace testnet
