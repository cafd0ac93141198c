/*
 * Runs a TCP listener on its own poll thread that accepts each connection, records the peer's
 * address under a mutex and wakes any waiters, and binds a refusing port that never listens. The
 * constructor binds and listens before the thread starts, and the destructor stops the thread
 * before the members go away.
 */
#include "tests/support/service/TcpServers.h"

#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>

namespace testnet {

namespace {

constexpr int kListenBacklog = 64;

}  // namespace

TcpAcceptor::TcpAcceptor(const Endpoint& at, std::function<void(const Endpoint&)> onAccepted)
    : listening_(bindSocket(SOCK_STREAM | SOCK_NONBLOCK, at, /*reuseAddress=*/true)),
      endpoint_(boundEndpoint(listening_.get())),
      onAccepted_(std::move(onAccepted)) {
  // Only from here on are connections queued; before listen succeeds, connection attempts to the
  // port are refused.
  if (::listen(listening_.get(), kListenBacklog) != 0) {
    throw std::runtime_error("listen " + endpoint_.text() + ": " + std::strerror(errno));
  }
  thread_.start(listening_.get(), [this] { acceptOne(); });
}

TcpAcceptor::~TcpAcceptor() { thread_.stop(); }

void TcpAcceptor::acceptOne() {
  sockaddr_in peer;
  socklen_t length = sizeof peer;
  std::memset(&peer, 0, sizeof peer);
  Fd connection(::accept4(listening_.get(), reinterpret_cast<sockaddr*>(&peer), &length,
                          SOCK_NONBLOCK | SOCK_CLOEXEC));
  // Fails when no connection is pending (the listening socket was bound nonblocking) or on error;
  // nothing is recorded then.
  if (connection.get() < 0) return;
  const Endpoint from = Endpoint::fromSockaddr(peer);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    peers_.push_back(from);
  }
  accepted_.notify_all();
  // Runs after the peer is recorded and waiters are woken, outside the lock.
  if (onAccepted_) onAccepted_(from);
}

std::vector<Endpoint> TcpAcceptor::peers() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return peers_;
}

bool TcpAcceptor::waitForAccepted(std::size_t count, int timeoutMs) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return accepted_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [&] { return peers_.size() >= count; });
}

RefusingPort::RefusingPort(std::uint32_t address, std::uint16_t port)
    : bound_(bindSocket(SOCK_STREAM, Endpoint{address, port})),
      endpoint_(boundEndpoint(bound_.get())) {}

}  // namespace testnet
