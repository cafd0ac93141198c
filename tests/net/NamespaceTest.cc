// Resolution, the TCP probe and the UDP exchange by host name, against the
// test service network. Runs in a namespace of its own (see
// tests/support/netns): the test host names resolve to 127.0.0.x there,
// nothing leaves it, and port 443 can be bound.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "net/ResultCodes.h"
#include "net/Socket.h"
#include "net/UdpEndpoint.h"
#include "net/UdpExchange.h"
#include "settings/BuiltinSettings.h"
#include "tests/net/NetTesting.h"
#include "tests/support/service/TcpServers.h"
#include "tests/support/service/UdpService.h"

// Passed to posix_spawn so the spawned test-network program gets this process's environment.
extern char** environ;

namespace {

using testnet::Endpoint;
using testnet::parseAddress;
using testnet::TcpAcceptor;

// The TCP port of the probes; acceptors are created on it per test, so an address without one
// refuses.
constexpr std::uint16_t kProbePort = 8080;
// The bound on each readUntil call, in milliseconds.
constexpr int kWaitMs = 5000;

// The IPv4 answers of the system resolver, in its own order, asked the way
// the probes ask.
std::vector<std::string> resolverAnswers(const char* host) {
  addrinfo hints{};
  // IPv4 with a single socket type and protocol, so each address comes back once rather than once
  // per socket type.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* found = nullptr;
  std::vector<std::string> answers;
  // A failed lookup gives an empty list, which the callers' size assertions turn into a test
  // failure.
  if (getaddrinfo(host, "443", &hints, &found) != 0) return answers;
  for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    answers.push_back(Endpoint::fromSockaddr(*reinterpret_cast<const sockaddr_in*>(entry->ai_addr))
                          .addressText());
  }
  freeaddrinfo(found);
  return answers;
}

// Resolves the service host and stores the built-in key and tag bytes, as
// the check runner does before its exchanges.
bool resolveServiceEndpoint(UdpEndpoint& endpoint, const char* host) {
  if (!resolveEndpoint(endpoint, host)) return false;
  // resolveEndpoint zeroes the key and leaves the tag bytes untouched (see
  // ServiceHostResolvesToItsAddress), so both are written after it.
  endpoint.scrambleKey = settings::kScrambleKey;
  endpoint.datagramTag[0] = settings::kDatagramTag[0];
  endpoint.datagramTag[1] = settings::kDatagramTag[1];
  return true;
}

UdpEndpoint patternedEndpoint() {
  UdpEndpoint endpoint;
  // Every byte is 0xAB, so fields that resolveEndpoint does not write still show the pattern, and
  // a failed call can be compared byte for byte.
  std::memset(&endpoint, 0xAB, sizeof endpoint);
  return endpoint;
}

TEST(NamespaceResolve, ServiceHostResolvesToItsAddress) {
  for (const auto& [host, address] :
       {std::pair{"m3.quelt.test", "127.0.0.3"}, std::pair{"wide.quelt.test", "127.100.200.250"}}) {
    UdpEndpoint endpoint = patternedEndpoint();
    ASSERT_TRUE(resolveEndpoint(endpoint, host)) << host;
    EXPECT_STREQ(endpoint.addressText, address);
    // Every byte after the text must be NUL rather than 0xAB, so the whole field is cleared, not
    // just terminated.
    for (std::size_t i = std::strlen(address); i < sizeof endpoint.addressText; ++i) {
      EXPECT_EQ(endpoint.addressText[i], '\0') << host << " byte " << i;
    }
    // Port, buffer size and a zero key come from resolution itself; the tag bytes keep the
    // pattern.
    EXPECT_EQ(endpoint.udpPort, 443);
    EXPECT_EQ(endpoint.receiveBufferSize, 4096u);
    EXPECT_EQ(endpoint.scrambleKey, 0);
    EXPECT_EQ(endpoint.datagramTag[0], 0xAB);
  }
}

// The resolver may sort the answers of a name, so "first" is whatever it
// puts first, not the first line of the hosts file.
TEST(NamespaceResolve, NameWithSeveralAddressesGivesTheResolversFirst) {
  const std::vector<std::string> answers = resolverAnswers("multi.quelt.test");
  ASSERT_GE(answers.size(), 3u);
  UdpEndpoint endpoint = patternedEndpoint();
  ASSERT_TRUE(resolveEndpoint(endpoint, "multi.quelt.test"));
  EXPECT_EQ(std::string(endpoint.addressText), answers[0]);
}

TEST(NamespaceResolve, HostsThatDoNotResolveLeaveEverythingAsItWas) {
  // An IPv6-only name, an unknown name, an octet above 255, a control byte, a space, and the empty
  // text. "\0013" is byte 1 followed by '3', since an octal escape takes at most three digits.
  const char* const kUnresolvable[] = {"v6only.quelt.test", "nosuch.quelt.test", "300.1.1.1",
                                       "m\0013.quelt.test", "m 3.quelt.test",    ""};
  for (const char* host : kUnresolvable) {
    UdpEndpoint endpoint = patternedEndpoint();
    const UdpEndpoint before = endpoint;
    EXPECT_FALSE(resolveEndpoint(endpoint, host)) << '"' << host << '"';
    // A failed resolution must write nothing: the record still equals its copy in every byte.
    EXPECT_EQ(std::memcmp(&endpoint, &before, sizeof endpoint), 0) << '"' << host << '"';

    Socket probe;
    probe.host = host;
    probe.port = kProbePort;
    // A made-up handle: a failed lookup must neither overwrite it nor open a descriptor, which the
    // count before and after checks.
    probe.handle = 4242;
    const int descriptors = nettest::openDescriptorCount();
    EXPECT_EQ(probe.connect(), net_result::kHostNotResolved) << '"' << host << '"';
    EXPECT_EQ(probe.handle, 4242);
    // Zero shows the address was never filled in, since the port is set only after resolution.
    EXPECT_EQ(probe.address.sin_port, 0);
    EXPECT_EQ(nettest::openDescriptorCount(), descriptors);
  }
}

TEST(NamespaceTcpProbe, OnlyTheFirstAddressIsTried) {
  const std::vector<std::string> answers = resolverAnswers("multi.quelt.test");
  ASSERT_GE(answers.size(), 3u);
  std::vector<std::unique_ptr<TcpAcceptor>> others;
  // Every answer except the resolver's first gets a listening acceptor.
  for (std::size_t i = 1; i < answers.size(); ++i) {
    others.push_back(std::make_unique<TcpAcceptor>(Endpoint{parseAddress(answers[i]), kProbePort}));
  }
  Socket probe;
  probe.host = "multi.quelt.test";
  probe.port = kProbePort;

  // The first refuses; the others would accept, but are never tried.
  ASSERT_EQ(probe.connect(), net_result::kConnectFailed);
  // The first answer's address is recorded, in network byte order, even though the connection was
  // refused.
  EXPECT_EQ(probe.address.sin_addr.s_addr, htonl(parseAddress(answers[0])));
  closesocket(probe.handle);
  // None of the other addresses may have seen a connection, which shows connect did not fall back
  // to them.
  for (const auto& other : others) EXPECT_FALSE(other->waitForAccepted(1, 100));

  // With the first address now listening, the same probe connects, and its peer is that acceptor.
  TcpAcceptor first(Endpoint{parseAddress(answers[0]), kProbePort});
  ASSERT_EQ(probe.connect(), net_result::kConnected);
  EXPECT_EQ(nettest::peerOf(probe.handle), first.endpoint());
  closesocket(probe.handle);
}

TEST(NamespaceTcpProbe, NamedHostWithAFifteenCharacterAddress) {
  TcpAcceptor server(Endpoint{parseAddress("127.100.200.250"), kProbePort});
  Socket probe;
  probe.host = "wide.quelt.test";
  probe.port = kProbePort;
  ASSERT_EQ(probe.connect(), net_result::kConnected);
  EXPECT_EQ(nettest::peerOf(probe.handle), server.endpoint());
  closesocket(probe.handle);
}

TEST(NamespaceTcpProbe, LowestAndHighestPortGoWhereTheyName) {
  TcpAcceptor highest(Endpoint{parseAddress("127.0.0.5"), 65535});
  Socket probe;
  probe.host = "127.0.0.5";
  probe.port = 65535;
  ASSERT_EQ(probe.connect(), net_result::kConnected);
  // The port is stored in network byte order: htons(65535) rather than the host value.
  EXPECT_EQ(probe.address.sin_port, htons(65535));
  EXPECT_EQ(nettest::peerOf(probe.handle), highest.endpoint());
  closesocket(probe.handle);

  probe.port = 0;  // nothing can listen there
  EXPECT_EQ(probe.connect(), net_result::kConnectFailed);
  // Zero is kept as given; no default port replaces it.
  EXPECT_EQ(probe.address.sin_port, 0);
  closesocket(probe.handle);
}

TEST(NamespaceUdpExchange, ServiceFoundByNameAnswersOnPort443) {
  testnet::UdpServiceConfig config;
  // The address that m3.quelt.test resolves to, on the port that resolution sets.
  config.at = Endpoint{parseAddress("127.0.0.3"), 443};
  config.content.servers = {
      {"", "srv1.quelt.test", 8001, 0, StringForm::kCompressed, StringForm::kCompressed}};
  testnet::UdpService service(config);

  UdpEndpoint endpoint;
  ASSERT_TRUE(resolveServiceEndpoint(endpoint, "m3.quelt.test"));
  Message reply;
  ASSERT_EQ(exchangeUdp(endpoint, reply), net_result::kUdpOk);
  // The reply reads as a server count, then for each server a string, the host name and the port.
  EXPECT_EQ(reply.readUInt32(), 1u);
  EXPECT_EQ(reply.readString(), "");
  EXPECT_EQ(reply.readString(), "srv1.quelt.test");
  EXPECT_EQ(reply.readUInt16(), 8001);
}

// quelt_testnet as a script starts it: a scripted server list and answers.
class TestNetworkProgram : public testing::Test {
 protected:
  // Spawns the program with its stdout on a pipe and returns only after it has printed "ready", so
  // no test talks to it earlier.
  void start(std::vector<std::string> arguments) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, stdout becomes the pipe's write end, and the read end is closed so only the
    // parent holds it.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    arguments.insert(arguments.begin(), QUELT_TESTNET_PATH);
    std::vector<char*> argv;
    // data() gives the writable char* that argv needs; the pointers stay valid because arguments
    // is not changed afterwards.
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const int spawned =
        posix_spawn(&pid_, QUELT_TESTNET_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its write end, so read returns 0 once the child exits instead of blocking.
    close(out[1]);
    output_ = out[0];
    // Checked only after output_ is stored, so TearDown closes the pipe even when the spawn
    // failed.
    ASSERT_EQ(spawned, 0);
    ASSERT_TRUE(readUntil("ready\n")) << output_text_;
  }

  // Reads the program's output until it holds `text` or 5 s have passed.
  bool readUntil(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    // Output collects across calls, so text printed before an earlier call returned still counts.
    while (output_text_.find(text) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd readable{output_, POLLIN, 0};
      // A poll timeout or error loops back to the deadline check rather than ending the wait at
      // once.
      if (poll(&readable, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[512];
      const ssize_t got = read(output_, chunk, sizeof chunk);
      // End of file (the program has exited) or a read error ends the wait as not found.
      if (got <= 0) return false;
      output_text_.append(chunk, static_cast<std::size_t>(got));
    }
    return true;
  }

  // Ends the program with SIGTERM; returns its exit status.
  int stop() {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    // Reset so that TearDown does not signal and wait for the same process again.
    pid_ = -1;
    return status;
  }

  void TearDown() override {
    if (pid_ > 0) stop();
    if (output_ >= 0) close(output_);
  }

  pid_t pid_ = -1;
  int output_ = -1;
  std::string output_text_;
};

TEST_F(TestNetworkProgram, ServesTheScriptedListAndAnswers) {
  // Region 12 matches the service name m12.quelt.test. The two --attempt values script the first
  // and second UDP answers. The "\\x01" reaches the program as four characters and returns in the
  // reply as the single byte 1.
  start({"--region", "12", "--server", "S:a,z:srv1.quelt.test,8001", "--server",
         "S:b,S:bad\\x01host,80,7", "--attempt", "wrong-tag0", "--attempt", "reply", "--tcp",
         "srv1.quelt.test:8001", "--seconds", "30"});

  UdpEndpoint endpoint;
  ASSERT_TRUE(resolveServiceEndpoint(endpoint, "m12.quelt.test"));
  Message reply;
  // The first scripted answer is rejected as not the reply; the second exchange gets the scripted
  // list.
  EXPECT_EQ(exchangeUdp(endpoint, reply), net_result::kUdpNotTheReply);
  ASSERT_EQ(exchangeUdp(endpoint, reply), net_result::kUdpOk);

  ASSERT_EQ(reply.readUInt32(), 2u);
  Socket probe;
  EXPECT_EQ(reply.readString(), "a");
  probe.host = reply.readString();
  probe.port = reply.readUInt16();
  // The second 16-bit field of each entry: 0 here, and 7 for the second server, its fourth
  // scripted value.
  EXPECT_EQ(reply.readUInt16(), 0);
  // srv1.quelt.test:8001 is the --tcp listener of the program, so this connect reaches it.
  EXPECT_EQ(probe.connect(), net_result::kConnected);
  closesocket(probe.handle);
  EXPECT_EQ(reply.readString(), "b");
  probe.host = reply.readString();
  EXPECT_EQ(probe.host, "bad\x01host");
  probe.port = reply.readUInt16();
  EXPECT_EQ(reply.readUInt16(), 7);
  // The control byte in the name keeps it from resolving.
  EXPECT_EQ(probe.connect(), net_result::kHostNotResolved);

  // Waited for rather than searched, since the program may log the accepted connection after the
  // probe returns.
  EXPECT_TRUE(readUntil("tcp accepted 127.0.0.21:8001")) << output_text_;
  EXPECT_NE(output_text_.find("udp received 6 bytes"), std::string::npos) << output_text_;
  EXPECT_NE(output_text_.find("answered wrong-tag0"), std::string::npos) << output_text_;
  const int status = stop();
  // The program must exit normally with status 0 on SIGTERM.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
