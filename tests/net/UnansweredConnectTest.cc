// A connect that gets no answer, for both probes. A listener whose accept
// queue is full (backlog 0 and one connection that is never accepted) makes
// Linux drop every further SYN without a word, and the namespace's SYN
// retransmissions are raised so that the kernel alone would go on for more
// than eight minutes. The probe must give up as the platform it was written
// for does, 21 s after its connect began (and not a timer's slack later,
// when a late answer could still complete the handshake), with the code of
// any failed connect.
//
// Each test runs in a namespace of its own (see tests/support/netns), whose
// settings it may change; outside one it is skipped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "net/ResultCodes.h"
#include "net/SSLSocket.h"
#include "net/Socket.h"
#include "tests/net/NetTesting.h"
#include "tests/support/pty/PtyChild.h"

namespace {

using namespace std::chrono_literals;
using nettest::isOpen;
using nettest::peerOf;
using testsupport::PtyChild;

constexpr int kSynRetries = 8;  // about 511 s of retransmissions
constexpr const char* kSynRetriesSetting = "/proc/sys/net/ipv4/tcp_syn_retries";
constexpr auto kEarliest = 21000ms;
constexpr auto kLatest = 21300ms;
constexpr const char* kTookLabel = "connect took us ";
constexpr std::chrono::milliseconds kChildDeadline = 60s;  // a probe still trying is killed

// A namespace made for the test has the loopback interface and nothing else.
bool inPrivateNamespace() {
  struct if_nameindex* interfaces = if_nameindex();
  if (interfaces == nullptr) return false;
  int count = 0;
  bool onlyLoopback = true;
  for (struct if_nameindex* entry = interfaces; entry->if_index != 0; ++entry) {
    ++count;
    onlyLoopback = onlyLoopback && std::string(entry->if_name) == "lo";
  }
  if_freenameindex(interfaces);
  return count == 1 && onlyLoopback;
}

int synRetries() {
  int value = -1;
  std::ifstream(kSynRetriesSetting) >> value;
  return value;
}

// Listens on loopback with an accept queue that one pending connection
// fills; owns both sockets.
class FullAcceptQueue {
 public:
  FullAcceptQueue() {
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof at;
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    filler_ = ::socket(AF_INET, SOCK_STREAM, 0);
    ready_ = listener_ != -1 && filler_ != -1 &&
             ::bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 &&
             ::listen(listener_, 0) == 0 &&
             ::getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &length) == 0 &&
             ::connect(filler_, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
    port_ = ntohs(at.sin_port);
  }
  ~FullAcceptQueue() {
    if (filler_ != -1) ::close(filler_);
    if (listener_ != -1) ::close(listener_);
  }
  FullAcceptQueue(const FullAcceptQueue&) = delete;
  FullAcceptQueue& operator=(const FullAcceptQueue&) = delete;

  bool ready() const { return ready_; }
  std::uint16_t port() const { return port_; }

 private:
  int listener_ = -1;
  int filler_ = -1;
  std::uint16_t port_ = 0;
  bool ready_ = false;
};

// What a child's probe came to, as its exit status.
enum ProbeOutcome {
  kFailedWithSocketLeft = 0,
  kOtherResult = 1,
  kNoSocketLeft = 2,
  kSocketLeftNonBlocking = 3,
};

// Connects `probe` (a Socket or an SSLSocket) to the full queue's port and
// shows how long its connect took, after kTookLabel.
template <typename Probe>
int unansweredProbe(std::uint16_t port) {
  Probe probe;
  probe.host = "127.0.0.1";
  probe.port = port;
  const auto start = std::chrono::steady_clock::now();
  const int result = probe.connect();
  const auto took = std::chrono::steady_clock::now() - start;
  // No signal of the test under signals may cut the report short.
  sigset_t alarm;
  sigemptyset(&alarm);
  sigaddset(&alarm, SIGALRM);
  sigprocmask(SIG_BLOCK, &alarm, nullptr);
  std::printf(
      "%s%lld\n", kTookLabel,
      static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(took).count()));
  if (result != net_result::kConnectFailed) return kOtherResult;
  // As after any failed connect: the attempt's socket is left, unconnected,
  // and blocking, as it was made.
  if (!isOpen(probe.handle) || peerOf(probe.handle)) return kNoSocketLeft;
  if ((fcntl(probe.handle, F_GETFL) & O_NONBLOCK) != 0) return kSocketLeftNonBlocking;
  return kFailedWithSocketLeft;
}

// The same probe with a signal arriving every second while it waits, to a
// handler installed without SA_RESTART: each one ends the system call under
// way, but neither the attempt nor its 21 seconds.
int unansweredProbeUnderSignals(std::uint16_t port) {
  struct sigaction action {};
  action.sa_handler = [](int) {};
  sigemptyset(&action.sa_mask);
  if (sigaction(SIGALRM, &action, nullptr) != 0) return kOtherResult;
  const itimerval everySecond{{1, 0}, {1, 0}};
  if (setitimer(ITIMER_REAL, &everySecond, nullptr) != 0) return kOtherResult;
  return unansweredProbe<Socket>(port);
}

// Runs `probe` in a child against a full accept queue and checks when and
// how it ended.
void expectGivesUpAfterTwentyOneSeconds(const std::function<int(std::uint16_t)>& probe) {
  if (!inPrivateNamespace()) GTEST_SKIP() << "changes network settings: run in a namespace";
  std::ofstream(kSynRetriesSetting) << kSynRetries << '\n';
  ASSERT_EQ(synRetries(), kSynRetries) << "the namespace's SYN retransmissions were not raised";
  FullAcceptQueue queue;
  ASSERT_TRUE(queue.ready());

  PtyChild child;
  ASSERT_TRUE(child.startFunction([&] { return probe(queue.port()); })) << child.error();
  const testsupport::ChildExit exit = child.waitForExit(kChildDeadline);

  EXPECT_TRUE(exit.exited && exit.exitCode == kFailedWithSocketLeft) << exit;
  const std::size_t label = child.output().find(kTookLabel);
  ASSERT_NE(label, std::string::npos) << child.output();
  const std::chrono::microseconds took(
      std::atoll(child.output().c_str() + label + std::strlen(kTookLabel)));
  EXPECT_GE(took, kEarliest);
  EXPECT_LE(took, kLatest);
}

TEST(UnansweredConnect, TcpProbeGivesUpAfterTwentyOneSeconds) {
  expectGivesUpAfterTwentyOneSeconds(unansweredProbe<Socket>);
}

// The TLS probe's TCP step is the same connect: it gives up the same way,
// and its code is passed on unchanged.
TEST(UnansweredConnect, TlsProbeGivesUpAfterTwentyOneSeconds) {
  expectGivesUpAfterTwentyOneSeconds(unansweredProbe<SSLSocket>);
}

TEST(UnansweredConnect, TcpProbeUnderSignalsGivesUpAfterTwentyOneSeconds) {
  expectGivesUpAfterTwentyOneSeconds(unansweredProbeUnderSignals);
}

}  // namespace
