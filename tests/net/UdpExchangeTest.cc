// The UDP exchange against the test UDP service on loopback (ephemeral
// port), with the service's misbehaviours, and against failures of the
// heap and of the system calls.
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

#include "codec/LittleEndian.h"
#include "net/ResultCodes.h"
#include "net/UdpExchange.h"
#include "settings/BuiltinSettings.h"
#include "tests/net/NetTesting.h"
#include "tests/support/heap/HeapRecorder.h"
#include "tests/support/service/UdpService.h"

namespace {

using testnet::UdpAnswer;
using testnet::UdpAttempt;

// The tag bytes a well-formed reply carries in these tests; the wrong-tag cases below expect one
// of them flipped with XOR 0xFF.
const unsigned char kTag0 = settings::kDatagramTag[0];
const unsigned char kTag1 = settings::kDatagramTag[1];

// Two entries, the first with plain strings and the second with compressed ones, so that an
// accepted reply exercises both string forms; tests compare against plainPayload() of a fresh
// copy.
testnet::ReplyContent twoServers() {
  testnet::ReplyContent content;
  content.servers = {
      {"alpha", "127.0.0.1", 8001, 7, StringForm::kPlain, StringForm::kPlain},
      {"beta", "srv2.quelt.test", 8002, 9, StringForm::kCompressed, StringForm::kCompressed},
  };
  return content;
}

// A zero length gives empty Bytes without reading the payload pointer at all.
Bytes payloadOf(const Message& message) {
  const MessageBuffer& b = message.buffer;
  return b.payloadLength == 0 ? Bytes{} : Bytes(b.payload, b.payload + b.payloadLength);
}

// The stated length is the 32-bit little-endian value in storage bytes 2 to 5, right after the two
// tag bytes; the header {tag0, tag1, 1, 0, 0, 0} states 1.
std::uint32_t statedLength(const Message& message) {
  return readLittleEndian(message.buffer.storage + 2, 4);
}

// A reply that already holds an earlier payload and other tag bytes, so
// that what a failed exchange leaves alone shows.
void holdEarlierPayload(Message& reply) {
  // Both copies of the tags, the buffer's fields and the first two storage bytes, get 0xAA and
  // 0xBB, so expectTags shows whether a failed exchange wrote either.
  reply.buffer.datagramTag[0] = reply.buffer.storage[0] = 0xAA;
  reply.buffer.datagramTag[1] = reply.buffer.storage[1] = 0xBB;
  const std::string earlier = "earlier";
  // setPayload gives 1 on success; afterwards the payload is the 7 bytes of "earlier" and the
  // stated length is 7.
  ASSERT_EQ(reply.buffer.setPayload(reinterpret_cast<const unsigned char*>(earlier.data()),
                                    static_cast<std::uint32_t>(earlier.size())),
            1);
}

// Checks the payload bytes and the header's stated length together, because a rejected reply must
// leave both.
void expectEarlierPayload(const Message& reply) {
  const std::string earlier = "earlier";
  EXPECT_EQ(payloadOf(reply), Bytes(earlier.begin(), earlier.end()));
  EXPECT_EQ(statedLength(reply), earlier.size());
}

// The tags are checked in both places, the fields and storage bytes 0 and 1, which an exchange is
// expected to keep equal.
void expectTags(const Message& reply, unsigned char tag0, unsigned char tag1) {
  EXPECT_EQ(reply.buffer.datagramTag[0], tag0);
  EXPECT_EQ(reply.buffer.datagramTag[1], tag1);
  EXPECT_EQ(reply.buffer.storage[0], tag0);
  EXPECT_EQ(reply.buffer.storage[1], tag1);
}

// startService must run before endpoint_ is used, since endpoint_ stays value-initialized until
// then.
class UdpExchangeTest : public testing::Test {
 protected:
  void startService(std::vector<UdpAttempt> attempts,
                    testnet::ReplyContent content = twoServers()) {
    testnet::UdpServiceConfig config;
    config.content = std::move(content);
    config.attempts = std::move(attempts);
    // A second startService call, as in the loop further down, replaces the earlier service and
    // endpoint.
    service_ = std::make_unique<testnet::UdpService>(std::move(config));
    // The endpoint is taken only once the service is up, because its ephemeral port is known only
    // then.
    endpoint_ = nettest::endpointFor(service_->endpoint());
  }

  std::unique_ptr<testnet::UdpService> service_;
  UdpEndpoint endpoint_{};
};

TEST_F(UdpExchangeTest, RequestOnTheWireIsTheTwoTagBytesAndFourZeroBytes) {
  // The raw answer is a six-byte header with the same custom tags and length 0, so only the
  // request sent is under test.
  startService({UdpAttempt{UdpAnswer::kRaw, {0x12, 0x34, 0, 0, 0, 0}}});
  // The endpoint's tag bytes go out, whatever the settings hold.
  endpoint_.datagramTag[0] = 0x12;
  endpoint_.datagramTag[1] = 0x34;
  Message reply;
  ASSERT_EQ(exchangeUdp(endpoint_, reply), net_result::kUdpOk);
  ASSERT_EQ(service_->received().size(), 1u);
  EXPECT_EQ(service_->received()[0].bytes, (Bytes{0x12, 0x34, 0, 0, 0, 0}));
}

// With no attempts listed the service sends its normal reply, as the expected kUdpOk shows.
TEST_F(UdpExchangeTest, AcceptedReplyIsStoredAndDescrambled) {
  startService({});
  Message reply;
  const int before = nettest::openDescriptorCount();

  ASSERT_EQ(exchangeUdp(endpoint_, reply), net_result::kUdpOk);

  const Bytes plain = twoServers().plainPayload();
  expectTags(reply, kTag0, kTag1);
  EXPECT_EQ(statedLength(reply), plain.size());
  EXPECT_EQ(payloadOf(reply), plain);
  // The read position starts at 0, so the readers below begin at the first payload byte.
  EXPECT_EQ(reply.buffer.readPos, 0u);
  // An unchanged descriptor count shows the exchange closed its socket before returning.
  EXPECT_EQ(nettest::openDescriptorCount(), before);

  // Ready for the server-list readers, 'z' strings included.
  EXPECT_EQ(reply.readUInt32(), 2u);
  EXPECT_EQ(reply.readString(), "alpha");
  EXPECT_EQ(reply.readString(), "127.0.0.1");
  EXPECT_EQ(reply.readUInt16(), 8001);
  EXPECT_EQ(reply.readUInt16(), 7);
  EXPECT_EQ(reply.readString(), "beta");
  EXPECT_EQ(reply.readString(), "srv2.quelt.test");
  EXPECT_EQ(reply.readUInt16(), 8002);
  EXPECT_EQ(reply.readUInt16(), 9);

  ASSERT_EQ(service_->received().size(), 1u);
  EXPECT_EQ(service_->received()[0].bytes.size(), 6u);
}

// A header stating length 0 is accepted, and the payload stays empty.
TEST_F(UdpExchangeTest, SixByteReplyGivesAnEmptyPayload) {
  startService({UdpAttempt{UdpAnswer::kRaw, {kTag0, kTag1, 0, 0, 0, 0}}});
  Message reply;
  ASSERT_EQ(exchangeUdp(endpoint_, reply), net_result::kUdpOk);
  expectTags(reply, kTag0, kTag1);
  EXPECT_EQ(reply.buffer.payloadLength, 0u);
  EXPECT_EQ(statedLength(reply), 0u);
}

// Bytes after 6 + n are ignored, up to a datagram of the full 4096 bytes.
TEST_F(UdpExchangeTest, BytesAfterTheStatedPayloadAreIgnored) {
  // For the two-server content replyBytes is 6 plus the payload size; the first total adds three
  // 0x5A bytes and the second fills the 4096-byte receive buffer exactly.
  const std::size_t replyBytes = 6 + twoServers().plainPayload().size();
  for (const std::size_t total : {replyBytes + 3, std::size_t{4096}}) {
    startService({UdpAttempt{UdpAnswer::kReply, Bytes(total - replyBytes, 0x5A)}});
    Message reply;
    ASSERT_EQ(exchangeUdp(endpoint_, reply), net_result::kUdpOk) << total << " bytes";
    EXPECT_EQ(payloadOf(reply), twoServers().plainPayload()) << total << " bytes";
  }
}

// The runner's second attempt: the same endpoint and reply, a new socket,
// and the first one already closed.
TEST_F(UdpExchangeTest, SecondExchangeWithTheSameReplyStartsAfresh) {
  // The first answer has a wrong second tag byte and is refused; the second is the normal reply,
  // which must overwrite the reply's tags and payload.
  startService({UdpAttempt{UdpAnswer::kWrongTag1, {}}, UdpAttempt{UdpAnswer::kReply, {}}});
  Message reply;
  const int before = nettest::openDescriptorCount();
  ASSERT_EQ(exchangeUdp(endpoint_, reply), net_result::kUdpNotTheReply);
  // Checked between the two calls as well, so a socket left by the refused exchange would show
  // here.
  EXPECT_EQ(nettest::openDescriptorCount(), before);
  ASSERT_EQ(exchangeUdp(endpoint_, reply), net_result::kUdpOk);
  EXPECT_EQ(nettest::openDescriptorCount(), before);
  expectTags(reply, kTag0, kTag1);
  EXPECT_EQ(payloadOf(reply), twoServers().plainPayload());
  EXPECT_EQ(service_->received().size(), 2u);
}

// One rejected answer: the attempt the service makes, the code the exchange must give, and the tag
// bytes expected in the reply afterwards.
struct BadReply {
  const char* name;
  UdpAttempt attempt;
  int code;
  // The reply's tag bytes afterwards: the received ones, or (for a datagram
  // the exchange never got) the earlier ones.
  unsigned char tag0;
  unsigned char tag1;
};

// Makes gtest print the case name rather than the bytes of the struct.
void PrintTo(const BadReply& c, std::ostream* out) { *out << c.name; }

class UdpExchangeBadReplyTest : public UdpExchangeTest,
                                public testing::WithParamInterface<BadReply> {};

TEST_P(UdpExchangeBadReplyTest, IsNeitherStoredNorDescrambled) {
  const BadReply& c = GetParam();
  startService({c.attempt});
  Message reply;
  holdEarlierPayload(reply);
  const int before = nettest::openDescriptorCount();

  EXPECT_EQ(exchangeUdp(endpoint_, reply), c.code);

  expectTags(reply, c.tag0, c.tag1);
  // Whatever the failure, the earlier payload and its stated length stay as holdEarlierPayload
  // left them.
  expectEarlierPayload(reply);
  EXPECT_EQ(nettest::openDescriptorCount(), before);
  EXPECT_EQ(service_->received().size(), 1u);
}

// In 32-bit arithmetic 6 + 0xFFFFFFFF would wrap to 5, below the 7 bytes sent in the last case;
// the expected kUdpLengthDoesNotFit shows that the length check does not wrap. The short cases
// show the tags are copied from whatever arrived, with zero fill: one byte gives (kTag0, 0), and
// an empty datagram gives (0, 0).
INSTANTIATE_TEST_SUITE_P(
    Service, UdpExchangeBadReplyTest,
    testing::Values(
        BadReply{"wrong tag byte 0",
                 {UdpAnswer::kWrongTag0, {}},
                 net_result::kUdpNotTheReply,
                 static_cast<unsigned char>(kTag0 ^ 0xFF),
                 kTag1},
        BadReply{"wrong tag byte 1",
                 {UdpAnswer::kWrongTag1, {}},
                 net_result::kUdpNotTheReply,
                 kTag0,
                 static_cast<unsigned char>(kTag1 ^ 0xFF)},
        BadReply{"right tags from another port",
                 {UdpAnswer::kOtherPort, {}},
                 net_result::kUdpNotTheReply,
                 kTag0,
                 kTag1},
        BadReply{"stated length one too long",
                 {UdpAnswer::kBadLength, {}},
                 net_result::kUdpLengthDoesNotFit,
                 kTag0,
                 kTag1},
        BadReply{"4097 bytes", {UdpAnswer::kOversize, {}}, net_result::kUdpNoReply, 0xAA, 0xBB},
        BadReply{"5 bytes with right tags",
                 {UdpAnswer::kShort, {}},
                 net_result::kUdpLengthDoesNotFit,
                 kTag0,
                 kTag1},
        BadReply{"2 bytes, the right tags",
                 {UdpAnswer::kRaw, {kTag0, kTag1}},
                 net_result::kUdpLengthDoesNotFit,
                 kTag0,
                 kTag1},
        BadReply{"1 byte, zero fill for the second",
                 {UdpAnswer::kRaw, {kTag0}},
                 net_result::kUdpNotTheReply,
                 kTag0,
                 0},
        BadReply{"empty datagram", {UdpAnswer::kRaw, {}}, net_result::kUdpNotTheReply, 0, 0},
        BadReply{"header alone stating 1 byte",
                 {UdpAnswer::kRaw, {kTag0, kTag1, 1, 0, 0, 0}},
                 net_result::kUdpLengthDoesNotFit,
                 kTag0,
                 kTag1},
        BadReply{"stated length 0xFFFFFFFF",
                 {UdpAnswer::kRaw, {kTag0, kTag1, 0xFF, 0xFF, 0xFF, 0xFF, 1}},
                 net_result::kUdpLengthDoesNotFit,
                 kTag0,
                 kTag1}),
    [](const testing::TestParamInfo<BadReply>& info) {
      // Keeps only letters and digits, since gtest takes no other characters in parameter names;
      // "4097 bytes" becomes "4097bytes".
      std::string name;
      for (const char* c = info.param.name; *c != '\0'; ++c) {
        if (std::isalnum(static_cast<unsigned char>(*c))) name.push_back(*c);
      }
      return name;
    });

// The one test that waits out the whole receive time-out.
TEST_F(UdpExchangeTest, NoReplyGivesNoReplyAfterFifteenSeconds) {
  // The silent service never answers, so the exchange waits out its whole receive time-out.
  startService({UdpAttempt{UdpAnswer::kSilent, {}}});
  Message reply;
  holdEarlierPayload(reply);
  const auto start = std::chrono::steady_clock::now();

  EXPECT_EQ(exchangeUdp(endpoint_, reply), net_result::kUdpNoReply);

  const auto waitedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
  // 100 ms of slack below the fifteen seconds and five seconds above it.
  EXPECT_GE(waitedMs, 14900);
  EXPECT_LT(waitedMs, 20000);
  expectTags(reply, 0xAA, 0xBB);
  expectEarlierPayload(reply);
}

TEST_F(UdpExchangeTest, AddressTextThatIsNoIpv4AddressIsRejected) {
  // None of these is a dotted IPv4 text: an empty one, a name, an octet over 255, three parts, and
  // a trailing space.
  for (const char* text : {"", "localhost", "256.1.1.1", "1.2.3", "127.0.0.1 "}) {
    UdpEndpoint endpoint{};
    // The text is copied without its terminator; the zeroed endpoint supplies one, and for the
    // empty text nothing is copied.
    std::memcpy(endpoint.addressText, text, std::strlen(text));
    endpoint.udpPort = 443;
    endpoint.receiveBufferSize = 4096;
    Message reply;
    const int before = nettest::openDescriptorCount();
    EXPECT_EQ(exchangeUdp(endpoint, reply), net_result::kUdpBadAddressText) << '"' << text << '"';
    EXPECT_EQ(nettest::openDescriptorCount(), before) << '"' << text << '"';
  }
}

// Broadcast without the broadcast option: the send itself fails.
TEST_F(UdpExchangeTest, RequestThatCannotBeSentGivesSendFailed) {
  UdpEndpoint endpoint{};
  // Fifteen characters copied without the terminator; the zeroed endpoint leaves a terminator in
  // the last of the 16 bytes.
  std::memcpy(endpoint.addressText, "255.255.255.255", 15);
  endpoint.udpPort = 443;
  endpoint.receiveBufferSize = 4096;
  Message reply;
  const int before = nettest::openDescriptorCount();
  EXPECT_EQ(exchangeUdp(endpoint, reply), net_result::kUdpSendFailed);
  EXPECT_EQ(nettest::openDescriptorCount(), before);
}

TEST_F(UdpExchangeTest, ReceiveBufferThatCannotBeHadFailsBeforeAnySocket) {
  startService({});
  Message reply;
  const int before = nettest::openDescriptorCount();
  {
    HeapRecorder heap;
    // Only allocations of exactly the receive buffer's size fail, so the request's own allocation
    // still succeeds.
    heap.failAllocationsOf(endpoint_.receiveBufferSize);
    EXPECT_EQ(exchangeUdp(endpoint_, reply), net_result::kUdpNoReceiveBuffer);
    EXPECT_EQ(heap.allocationsFailed(), 1);
    // No live bytes remain, so the request's allocation was freed on this path.
    EXPECT_EQ(heap.liveBytes(), 0u);  // the request went back to the heap
  }
  EXPECT_EQ(nettest::openDescriptorCount(), before);
  // No datagram reached the service, so the exchange gave up before sending anything.
  EXPECT_FALSE(service_->waitForDatagrams(1, 200));
}

TEST_F(UdpExchangeTest, PayloadThatCannotBeStoredIsNotDescrambled) {
  startService({});
  const std::size_t payloadBytes = twoServers().plainPayload().size();
  Message reply;
  reply.buffer.storage[2] = 0x77;  // a byte that a stored payload would overwrite
  {
    HeapRecorder heap;
    // The size of the six-byte header plus the payload, the storage a stored reply would need.
    heap.failAllocationsOf(payloadBytes + 6);
    EXPECT_EQ(exchangeUdp(endpoint_, reply), net_result::kUdpPayloadNotStored);
    EXPECT_EQ(heap.allocationsFailed(), 1);
  }
  expectTags(reply, kTag0, kTag1);
  EXPECT_EQ(reply.buffer.payloadLength, 0u);
  // The capacity stays six and storage byte 2 keeps 0x77, so no length was written; only the tags
  // were.
  EXPECT_EQ(reply.buffer.capacity, 6u);
  EXPECT_EQ(reply.buffer.storage[2], 0x77);
}

// The exchange does not catch the request's allocation error.
TEST_F(UdpExchangeTest, RequestThatCannotBeMadeRaisesItsCode) {
  startService({});
  Message reply;
  HeapRecorder heap;
  // The first allocation of the exchange, the request's, fails; the test expects CodeError with
  // code 9 to leave exchangeUdp uncaught.
  heap.failAllocationNumber(1);
  try {
    exchangeUdp(endpoint_, reply);
    ADD_FAILURE() << "no error raised";
  } catch (const CodeError& error) {
    EXPECT_EQ(error.code, 9);
  }
}

// Uses up this process's descriptors. In a child process only.
void useUpDescriptors() {
  const rlimit limit{64, 64};
  // Exit code 3 makes the death test fail if the limit cannot be lowered; with 64 descriptors,
  // dup(0) soon fails with none left.
  if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(3);
  while (dup(0) >= 0) {
  }
}

int exchangeWithoutDescriptors() {
  // Made before the descriptors run out: a sanitizer runtime needs one of
  // its own the first time it checks an object of a class.
  const UdpEndpoint endpoint = nettest::endpointFor({testnet::kLoopbackAddress, 9});
  Message reply;
  useUpDescriptors();
  // Gives 0, the exit code the death test expects, only for kUdpNoSocket.
  return exchangeUdp(endpoint, reply) == net_result::kUdpNoSocket ? 0 : 1;
}

TEST(UdpExchangeDeathTest, NoSocketLeftGivesNoSocket) {
  // EXPECT_EXIT runs this in a child, so the descriptor limit and the used-up descriptors never
  // reach the test program.
  EXPECT_EXIT(_exit(exchangeWithoutDescriptors()), testing::ExitedWithCode(0), "");
}

#if defined(__x86_64__)
// The filter compares the syscall's architecture with this value; 0 marks an architecture without
// one, and the test using it is skipped.
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_AARCH64;
#else
constexpr std::uint32_t kAuditArch = 0;
#endif

// Makes every setsockopt(SOL_SOCKET, SO_RCVTIMEO) of this process fail in
// the kernel with ENOPROTOOPT, for good: call it in a child process only.
bool refuseReceiveTimeouts() {
  // Syscalls of another architecture are allowed; setsockopt is refused only when its level
  // (args[1]) is SOL_SOCKET and its option (args[2]) is SO_RCVTIMEO. Each failed comparison jumps
  // forward to the final ALLOW: 5, 3 and 1 instructions past the jump.
  sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_setsockopt, 0, 5),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[1])),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SOL_SOCKET, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SO_RCVTIMEO, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOPROTOOPT),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  // The length is the number of instructions, 11 here.
  sock_fprog filter{static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
  // PR_SET_NO_NEW_PRIVS must be set first, because without it an unprivileged process may not
  // install a seccomp filter.
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

int exchangeWithoutReceiveTimeouts() {
  // Exit code 3 marks a filter that could not be installed, distinct from a wrong result.
  if (!refuseReceiveTimeouts()) return 3;
  const UdpEndpoint endpoint = nettest::endpointFor({testnet::kLoopbackAddress, 9});
  Message reply;
  const int before = nettest::openDescriptorCount();
  const int result = exchangeUdp(endpoint, reply);
  // Also requires the descriptor count to be unchanged, so the socket made before the failed
  // setsockopt must have been closed.
  return result == net_result::kUdpTimeoutNotSet && nettest::openDescriptorCount() == before ? 0
                                                                                             : 1;
}

TEST(UdpExchangeDeathTest, ReceiveTimeOutThatCannotBeSetGivesTimeoutNotSet) {
  if (kAuditArch == 0) GTEST_SKIP() << "no seccomp filter for this architecture";
  EXPECT_EXIT(_exit(exchangeWithoutReceiveTimeouts()), testing::ExitedWithCode(0), "");
}

}  // namespace
