// The sockets layer against this machine's real sockets: the places where
// this platform differs from the one the probes were written for.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/sockets/Sockets.h"
#include "platform/sockets/SocketsTesting.h"

namespace {

// kSmall is a buffer big enough for the short datagrams below. kNoSender and kNoLength pass null
// for the sender record, which recvfrom must accept.
constexpr int kSmall = 8;
sockaddr* const kNoSender = nullptr;
int* const kNoLength = nullptr;

// Start-ups nest: each WSAStartup adds one to the count and each WSACleanup takes one off. The
// record is first filled with 0xEE, so the checks prove the call wrote the versions and put a
// terminating zero in both text fields.
TEST(SocketsStartup, CountsStartupsAndCleanupsAndFillsTheRecord) {
  const int before = wsaStartupCount();
  WSADATA data;
  std::memset(&data, 0xEE, sizeof data);
  EXPECT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  EXPECT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  EXPECT_EQ(wsaStartupCount(), before + 2);
  EXPECT_EQ(data.wVersion, MAKEWORD(2, 2));
  EXPECT_EQ(data.wHighVersion, MAKEWORD(2, 2));
  EXPECT_NE(std::memchr(data.szDescription, '\0', sizeof data.szDescription), nullptr);
  EXPECT_NE(std::memchr(data.szSystemStatus, '\0', sizeof data.szSystemStatus), nullptr);

  EXPECT_EQ(WSACleanup(), 0);
  EXPECT_EQ(WSACleanup(), 0);
  EXPECT_EQ(wsaStartupCount(), before);
}

// Cleanups left over from other tests are drained first, so the next cleanup has no start-up to
// match. It must fail and leave the count at zero.
TEST(SocketsStartup, CleanupWithoutStartupFails) {
  while (wsaStartupCount() > 0) WSACleanup();
  EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
  EXPECT_EQ(wsaStartupCount(), 0);
}

// A fresh process (default SIGPIPE), then the start-up, then a write to a
// connection whose peer is gone: the write fails with EPIPE and the process
// lives on.
TEST(SocketsStartupDeathTest, WritingToAClosedPeerFailsInsteadOfKilling) {
  // The body runs in a child process. Exit code 3 marks a failed socketpair and 1 marks a write
  // that did not fail with EPIPE. A death by SIGPIPE is not an exit with a code, so only a clean
  // EPIPE passes.
  EXPECT_EXIT(
      {
        signal(SIGPIPE, SIG_DFL);
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) _exit(3);
        close(pair[1]);
        const char byte = 'x';
        const ssize_t written = write(pair[0], &byte, 1);
        _exit(written == -1 && errno == EPIPE ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(CloseSocket, ClosesARealSocketAndIgnoresTheInvalidOne) {
  // INVALID_SOCKET gives SOCKET_ERROR. For a real socket the call returns 0, and fcntl failing
  // with EBADF afterwards shows the descriptor is really gone.
  EXPECT_EQ(closesocket(INVALID_SOCKET), SOCKET_ERROR);
  const SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_NE(s, INVALID_SOCKET);
  EXPECT_EQ(closesocket(s), 0);
  EXPECT_EQ(fcntl(s, F_GETFD), -1);
  EXPECT_EQ(errno, EBADF);
}

// Each test of this fixture runs once for SO_RCVTIMEO and once for SO_SNDTIMEO, through the
// instantiation below.
class TimeoutOption : public testing::TestWithParam<int> {};

// Windows Sockets takes a DWORD of milliseconds; this platform a time value.
TEST_P(TimeoutOption, MillisecondCountBecomesTheSameTimeValue) {
  const int option = GetParam();
  const struct {
    std::uint32_t ms;
    long seconds;
    long microseconds;
  } kCases[] = {{15000, 15, 0}, {1500, 1, 500000}, {2000, 2, 0}, {0, 0, 0}};
  for (const auto& c : kCases) {
    const SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    ASSERT_NE(s, INVALID_SOCKET);
    // The value is written through the translating winsock::setsockopt and read back with the
    // system getsockopt, to see what the kernel actually holds.
    EXPECT_EQ(winsock::setsockopt(s, SOL_SOCKET, option, reinterpret_cast<const char*>(&c.ms),
                                  sizeof c.ms),
              0);
    timeval set{};
    socklen_t length = sizeof set;
    ASSERT_EQ(::getsockopt(s, SOL_SOCKET, option, &set, &length), 0);
    EXPECT_EQ(set.tv_sec, c.seconds) << c.ms << " ms";
    EXPECT_EQ(set.tv_usec, c.microseconds) << c.ms << " ms";
    closesocket(s);
  }
}

TEST_P(TimeoutOption, ValueShorterThanADwordOrBadSocketFails) {
  const int option = GetParam();
  const std::uint32_t ms = 1000;
  const SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  ASSERT_NE(s, INVALID_SOCKET);
  // A length of 2 is shorter than the four-byte millisecond count and must be refused. The second
  // call uses the socket after it has been closed.
  EXPECT_EQ(winsock::setsockopt(s, SOL_SOCKET, option, reinterpret_cast<const char*>(&ms), 2),
            SOCKET_ERROR);
  closesocket(s);
  EXPECT_EQ(
      winsock::setsockopt(s, SOL_SOCKET, option, reinterpret_cast<const char*>(&ms), sizeof ms),
      SOCKET_ERROR);
}

// The same option written the POSIX way, a time value passed through a char
// pointer as Windows-era code casts it: it must reach the kernel as given
// (2 s), not be read as a count of milliseconds.
TEST_P(TimeoutOption, PosixStyleCallSetsTheTimeValueUnchanged) {
  const int option = GetParam();
  const SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  ASSERT_NE(s, INVALID_SOCKET);
  // This call has no winsock:: qualifier and passes the size of a timeval. The checks below expect
  // exactly 2 s and 0 µs back.
  const timeval twoSeconds{2, 0};
  ASSERT_EQ(setsockopt(s, SOL_SOCKET, option, reinterpret_cast<const char*>(&twoSeconds),
                       sizeof twoSeconds),
            0);
  timeval set{};
  socklen_t length = sizeof set;
  ASSERT_EQ(::getsockopt(s, SOL_SOCKET, option, &set, &length), 0);
  EXPECT_EQ(set.tv_sec, 2);
  EXPECT_EQ(set.tv_usec, 0);
  closesocket(s);
}

INSTANTIATE_TEST_SUITE_P(ReceiveAndSend, TimeoutOption, testing::Values(SO_RCVTIMEO, SO_SNDTIMEO));

// Options other than the two time-outs must reach the kernel as given: SO_BROADCAST set to 1 reads
// back as 1.
TEST(SetSocketOption, OtherOptionsPassThroughUnchanged) {
  const SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  ASSERT_NE(s, INVALID_SOCKET);
  const int on = 1;
  EXPECT_EQ(winsock::setsockopt(s, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on),
                                sizeof on),
            0);
  int read = 0;
  socklen_t length = sizeof read;
  ASSERT_EQ(::getsockopt(s, SOL_SOCKET, SO_BROADCAST, &read, &length), 0);
  EXPECT_EQ(read, 1);
  closesocket(s);
}

// Two UDP sockets on loopback, one bound where the other sends.
class DatagramPair : public testing::Test {
 protected:
  // Both sockets bind to loopback with port 0, so the system picks free ports. getsockname then
  // fetches them: the receiver's address is where send aims, and the sender's is what recvfrom
  // must report.
  void SetUp() override {
    receiver_ = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sender_ = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    ASSERT_NE(receiver_, INVALID_SOCKET);
    ASSERT_NE(sender_, INVALID_SOCKET);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(receiver_, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(::bind(sender_, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    socklen_t length = sizeof receiverAt_;
    ASSERT_EQ(::getsockname(receiver_, reinterpret_cast<sockaddr*>(&receiverAt_), &length), 0);
    length = sizeof senderAt_;
    ASSERT_EQ(::getsockname(sender_, reinterpret_cast<sockaddr*>(&senderAt_), &length), 0);
    // A 2 s receive time-out stops a lost datagram from blocking the test forever.
    const std::uint32_t timeoutMs = 2000;
    ASSERT_EQ(winsock::setsockopt(receiver_, SOL_SOCKET, SO_RCVTIMEO,
                                  reinterpret_cast<const char*>(&timeoutMs), sizeof timeoutMs),
              0);
  }
  void TearDown() override {
    closesocket(receiver_);
    closesocket(sender_);
  }

  // Byte i of each datagram holds i+1 (mod 256), so the receiver can tell from the contents how
  // far the data reaches.
  void send(std::size_t bytes) {
    std::vector<unsigned char> datagram(bytes);
    for (std::size_t i = 0; i < bytes; ++i) datagram[i] = static_cast<unsigned char>(i + 1);
    ASSERT_EQ(::sendto(sender_, datagram.data(), bytes, 0,
                       reinterpret_cast<const sockaddr*>(&receiverAt_), sizeof receiverAt_),
              static_cast<ssize_t>(bytes));
  }

  SOCKET receiver_ = INVALID_SOCKET;
  SOCKET sender_ = INVALID_SOCKET;
  sockaddr_in receiverAt_{};
  sockaddr_in senderAt_{};
};

// A datagram longer than the buffer fails the receive, as Windows Sockets
// does (WSAEMSGSIZE); this platform would cut it silently.
TEST_F(DatagramPair, DatagramLongerThanTheBufferFailsTheReceive) {
  constexpr int kBuffer = 16;
  const struct {
    std::size_t sent;
    int result;
  } kCases[] = {{0, 0}, {1, 1}, {15, 15}, {16, 16}, {17, SOCKET_ERROR}, {4097, SOCKET_ERROR}};
  for (const auto& c : kCases) {
    send(c.sent);
    // One spare zero byte past the 16 handed to recvfrom shows that nothing was written beyond the
    // buffer.
    char buffer[kBuffer + 1] = {};
    sockaddr_in from{};
    int fromLength = sizeof from;
    // errno is cleared so that an EMSGSIZE left by an earlier case cannot pass the check.
    errno = 0;
    const int got = winsock::recvfrom(receiver_, buffer, kBuffer, 0,
                                      reinterpret_cast<sockaddr*>(&from), &fromLength);
    EXPECT_EQ(got, c.result) << c.sent << " bytes sent";
    if (got == SOCKET_ERROR) {
      EXPECT_EQ(errno, EMSGSIZE);
      // Byte 15 holds 16 because byte i of a sent datagram is i+1.
      EXPECT_EQ(static_cast<unsigned char>(buffer[kBuffer - 1]), kBuffer);  // first 16 bytes kept
      EXPECT_EQ(buffer[kBuffer], 0);
    } else {
      // On success the sender record is filled in: 16 is the size of a sockaddr_in, and the port
      // and address are the sender's bound ones.
      EXPECT_EQ(fromLength, 16);
      EXPECT_EQ(from.sin_port, senderAt_.sin_port);
      EXPECT_EQ(from.sin_addr.s_addr, senderAt_.sin_addr.s_addr);
    }
  }
}

// With a null sender record and length, the 3 bytes still arrive and their count is returned.
TEST_F(DatagramPair, ReceiveWithoutSenderRecord) {
  send(3);
  char buffer[kSmall];
  EXPECT_EQ(winsock::recvfrom(receiver_, buffer, kSmall, 0, kNoSender, kNoLength), 3);
}

TEST_F(DatagramPair, ReceiveTimesOutAfterTheMillisecondsSet) {
  // The time-out drops to 300 ms and nothing is sent, so the receive must fail after about that
  // long. The 250 ms lower bound shows it really waited, and the 3 s upper bound leaves room for
  // scheduling delay.
  const std::uint32_t timeoutMs = 300;
  ASSERT_EQ(winsock::setsockopt(receiver_, SOL_SOCKET, SO_RCVTIMEO,
                                reinterpret_cast<const char*>(&timeoutMs), sizeof timeoutMs),
            0);
  char buffer[kSmall];
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(winsock::recvfrom(receiver_, buffer, kSmall, 0, kNoSender, kNoLength), SOCKET_ERROR);
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - start)
                          .count();
  EXPECT_GE(waited, 250);
  EXPECT_LT(waited, 3000);
}

// The loopback address and the port the system bound s to. The getsockname result is not checked,
// so on failure a zeroed address is returned.
sockaddr_in loopbackAddressOf(SOCKET s) {
  sockaddr_in at{};
  socklen_t length = sizeof at;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&at), &length);
  return at;
}

// An attempt that is answered ends when the answer comes, as before; only an
// unanswered one is bounded (see the namespace tests of the probes). Either
// way the socket is blocking again afterwards and has no time-out of its
// own, so what follows the connect (the TLS handshake) waits as it did.
TEST(Connect, AnsweredAttemptEndsAtOnceAndLeavesTheSocketBlocking) {
  sockaddr_in loopback{};
  loopback.sin_family = AF_INET;
  loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const SOCKET listening = socket(AF_INET, SOCK_STREAM, 0);
  const SOCKET refusing = socket(AF_INET, SOCK_STREAM, 0);  // bound, never listening
  ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&loopback), sizeof loopback), 0);
  ASSERT_EQ(::listen(listening, 4), 0);
  ASSERT_EQ(::bind(refusing, reinterpret_cast<sockaddr*>(&loopback), sizeof loopback), 0);

  const struct {
    const char* what;
    sockaddr_in to;
    int result;
    int error;
  } kCases[] = {{"listening port", loopbackAddressOf(listening), 0, 0},
                {"refusing port", loopbackAddressOf(refusing), SOCKET_ERROR, ECONNREFUSED}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_NE(s, INVALID_SOCKET);
    errno = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(winsock::connect(s, reinterpret_cast<const sockaddr*>(&c.to), sizeof c.to), c.result);
    // errno is saved straight away, before the clock and the checks can change it.
    const int error = errno;
    // Each attempt here is answered, so both cases must end well under 2 s.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    if (c.result == SOCKET_ERROR) {
      EXPECT_EQ(error, c.error);
    } else {
      sockaddr_in peer{};
      socklen_t length = sizeof peer;
      ASSERT_EQ(::getpeername(s, reinterpret_cast<sockaddr*>(&peer), &length), 0);
      EXPECT_EQ(peer.sin_port, c.to.sin_port);
    }
    EXPECT_EQ(fcntl(s, F_GETFL) & O_NONBLOCK, 0) << "the socket is blocking again";
    // Both time-outs start as 1 s 1 µs, so reading back zero proves getsockopt overwrote them and
    // that the socket has no time-out of its own.
    for (int option : {SO_RCVTIMEO, SO_SNDTIMEO}) {
      timeval set{1, 1};
      socklen_t length = sizeof set;
      ASSERT_EQ(::getsockopt(s, SOL_SOCKET, option, &set, &length), 0);
      EXPECT_EQ(set.tv_sec, 0) << "option " << option;
      EXPECT_EQ(set.tv_usec, 0) << "option " << option;
    }
    closesocket(s);
  }
  const sockaddr_in to = loopbackAddressOf(listening);
  // Connecting an INVALID_SOCKET must give SOCKET_ERROR.
  EXPECT_EQ(winsock::connect(INVALID_SOCKET, reinterpret_cast<const sockaddr*>(&to), sizeof to),
            SOCKET_ERROR);
  closesocket(listening);
  closesocket(refusing);
}

}  // namespace
