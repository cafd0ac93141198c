/*
 * Implements PollThread. start() makes a nonblocking eventfd and runs the loop on a new thread,
 * which polls the watched descriptor and the eventfd with a bounded wait. stop() sets the flag,
 * writes to the eventfd to cut the wait short, joins the thread, and only then closes the eventfd
 * that the loop was polling.
 */
#include "tests/support/service/PollThread.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace testnet {

namespace {

// Upper bound of one wait, so that a lost wake-up never hangs a test.
constexpr int kWaitSliceMs = 200;

}  // namespace

PollThread::~PollThread() { stop(); }

void PollThread::start(int fd, std::function<void()> onReadable) {
  wake_ = Fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (wake_.get() < 0) throw std::runtime_error(std::string("eventfd: ") + std::strerror(errno));
  onReadable_ = std::move(onReadable);
  stopping_ = false;
  thread_ = std::thread([this, fd] { run(fd); });
}

void PollThread::stop() {
  if (!thread_.joinable()) return;
  stopping_ = true;
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(wake_.get(), &one, sizeof one);
  thread_.join();
  wake_.reset();
}

void PollThread::run(int fd) {
  while (!stopping_) {
    pollfd watched[2] = {{fd, POLLIN, 0}, {wake_.get(), POLLIN, 0}};
    const int ready = ::poll(watched, 2, kWaitSliceMs);
    // A timeout, a poll error or a stop request skips the handler and goes back to check the flag.
    if (ready <= 0 || stopping_) continue;
    if ((watched[0].revents & (POLLIN | POLLERR)) != 0) onReadable_();
  }
}

}  // namespace testnet
