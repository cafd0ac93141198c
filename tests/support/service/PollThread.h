// A thread that waits for one file descriptor to become readable and calls
// a handler each time it does, until it is stopped. Every server of the
// test service network runs on one.
//
// The PollThread does not own the descriptor; its owner keeps it open until
// stop() has returned. stop() (also called by the destructor) ends the
// thread within one wait: the wait is bounded and also watches a wake-up
// descriptor.
#ifndef CORVENIX_TESTS_SUPPORT_SERVICE_POLLTHREAD_H_
#define CORVENIX_TESTS_SUPPORT_SERVICE_POLLTHREAD_H_

#include <atomic>
#include <functional>
#include <thread>

#include "tests/support/service/Endpoint.h"

namespace testnet {

class PollThread {
 public:
  PollThread() = default;
  ~PollThread();
  PollThread(const PollThread&) = delete;
  PollThread& operator=(const PollThread&) = delete;

  // Starts the thread. `onReadable` runs on it, once per readiness of `fd`.
  // REQUIRES: not started yet.
  void start(int fd, std::function<void()> onReadable);
  // Ends the thread and waits for it. Does nothing when it is not running.
  void stop();

 private:
  void run(int fd);

  Fd wake_;
  std::atomic<bool> stopping_{false};
  std::function<void()> onReadable_;
  std::thread thread_;
};

}  // namespace testnet

#endif  // CORVENIX_TESTS_SUPPORT_SERVICE_POLLTHREAD_H_
