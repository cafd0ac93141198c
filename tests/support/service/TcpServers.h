// The TCP side of the test service network: servers that accept every
// connection, and ports that refuse every connection.
//
// A TcpAcceptor owns its listening socket and its thread; it accepts each
// connection, records the peer and closes the connection at once. A
// RefusingPort owns a socket that is bound but never listens: nothing else
// can take its port while it lives, and every connection to it is refused.
#ifndef CORVENIX_TESTS_SUPPORT_SERVICE_TCPSERVERS_H_
#define CORVENIX_TESTS_SUPPORT_SERVICE_TCPSERVERS_H_

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "tests/support/service/Endpoint.h"
#include "tests/support/service/PollThread.h"

namespace testnet {

class TcpAcceptor {
 public:
  // Listens at `at` (port 0: ephemeral); throws std::runtime_error when it
  // cannot. `onAccepted` (optional) runs on the acceptor's thread.
  explicit TcpAcceptor(const Endpoint& at,
                       std::function<void(const Endpoint& peer)> onAccepted = nullptr);
  ~TcpAcceptor();
  TcpAcceptor(const TcpAcceptor&) = delete;
  TcpAcceptor& operator=(const TcpAcceptor&) = delete;

  Endpoint endpoint() const { return endpoint_; }
  std::vector<Endpoint> peers() const;
  // Waits until `count` connections were accepted or `timeoutMs` passed.
  bool waitForAccepted(std::size_t count, int timeoutMs) const;

 private:
  void acceptOne();

  Fd listening_;
  Endpoint endpoint_;
  std::function<void(const Endpoint&)> onAccepted_;
  mutable std::mutex mutex_;
  mutable std::condition_variable accepted_;
  std::vector<Endpoint> peers_;
  PollThread thread_;
};

class RefusingPort {
 public:
  // Reserves a port at `address` (ephemeral unless `port` is given).
  explicit RefusingPort(std::uint32_t address = kLoopbackAddress, std::uint16_t port = 0);

  Endpoint endpoint() const { return endpoint_; }

 private:
  Fd bound_;
  Endpoint endpoint_;
};

}  // namespace testnet

#endif  // CORVENIX_TESTS_SUPPORT_SERVICE_TCPSERVERS_H_
