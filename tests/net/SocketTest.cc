// The TCP probe against real servers on loopback (ephemeral ports). Cases
// that need host names are in SocketNamesTest.cc.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "net/ResultCodes.h"
#include "net/Socket.h"
#include "tests/net/NetTesting.h"
#include "tests/support/service/TcpServers.h"

namespace {

using nettest::isOpen;
using nettest::peerOf;
using testnet::RefusingPort;
using testnet::TcpAcceptor;

constexpr int kWaitMs = 5000;
const testnet::Endpoint kLoopbackAnyPort{testnet::kLoopbackAddress, 0};

TEST(Socket, ConstructionLeavesOnlyTheFamilyInTheAddress) {
  Socket probe;
  EXPECT_TRUE(probe.host.empty());
  EXPECT_EQ(probe.address.sin_family, AF_INET);
  EXPECT_EQ(probe.address.sin_port, 0);
  EXPECT_EQ(probe.address.sin_addr.s_addr, 0u);
  for (unsigned char byte : probe.address.sin_zero) EXPECT_EQ(byte, 0);
}

TEST(Socket, DottedHostIsConnectedAtThatAddressAndPort) {
  TcpAcceptor server(kLoopbackAnyPort);
  Socket probe;
  probe.host = "127.0.0.1";
  probe.port = server.endpoint().port;

  ASSERT_EQ(probe.connect(), net_result::kConnected);
  EXPECT_EQ(peerOf(probe.handle), server.endpoint());
  EXPECT_EQ(probe.address.sin_family, AF_INET);
  EXPECT_EQ(probe.address.sin_port, htons(server.endpoint().port));
  EXPECT_EQ(probe.address.sin_addr.s_addr, htonl(testnet::kLoopbackAddress));
  for (unsigned char byte : probe.address.sin_zero) EXPECT_EQ(byte, 0);
  EXPECT_TRUE(server.waitForAccepted(1, kWaitMs));
  closesocket(probe.handle);
}

TEST(Socket, RefusedConnectionLeavesTheUnconnectedSocketOpen) {
  RefusingPort refusing;
  Socket probe;
  probe.host = "127.0.0.1";
  probe.port = refusing.endpoint().port;

  ASSERT_EQ(probe.connect(), net_result::kConnectFailed);
  EXPECT_TRUE(isOpen(probe.handle));
  EXPECT_FALSE(peerOf(probe.handle).has_value());
  EXPECT_EQ(probe.address.sin_port, htons(refusing.endpoint().port));
  EXPECT_EQ(closesocket(probe.handle), 0);
}

TEST(Socket, NeverClosesASocketItself) {
  TcpAcceptor server(kLoopbackAnyPort);
  SOCKET first = INVALID_SOCKET;
  SOCKET second = INVALID_SOCKET;
  {
    Socket probe;
    probe.host = "127.0.0.1";
    probe.port = server.endpoint().port;
    ASSERT_EQ(probe.connect(), net_result::kConnected);
    first = probe.handle;
    ASSERT_EQ(probe.connect(), net_result::kConnected);
    second = probe.handle;
  }
  // Both connections outlive a second connect and the Socket itself.
  EXPECT_NE(first, second);
  EXPECT_EQ(peerOf(first), server.endpoint());
  EXPECT_EQ(peerOf(second), server.endpoint());
  closesocket(first);
  closesocket(second);
}

// A zero byte would cut the text the resolver reads, and the probe would
// go to the host named by the text before it.
TEST(Socket, HostWithAZeroByteDoesNotResolve) {
  TcpAcceptor server(kLoopbackAnyPort);
  Socket probe;
  probe.host = std::string("127.0.0.1\0.evil", 15);
  probe.port = server.endpoint().port;
  probe.handle = 12345;
  const int before = nettest::openDescriptorCount();

  EXPECT_EQ(probe.connect(), net_result::kHostNotResolved);
  EXPECT_EQ(probe.handle, 12345);
  EXPECT_EQ(probe.address.sin_port, 0);
  EXPECT_EQ(nettest::openDescriptorCount(), before);
  EXPECT_FALSE(server.waitForAccepted(1, 100));
}

// Uses up this process's descriptors. In a child process only.
void useUpDescriptors() {
  const rlimit limit{64, 64};
  if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(3);
  while (dup(0) >= 0) {
  }
}

int connectWithoutDescriptors() {
  // Made before the descriptors run out: a sanitizer runtime needs one of
  // its own the first time it checks an object of a class.
  Socket probe;
  probe.host = "127.0.0.1";
  probe.port = 9;
  useUpDescriptors();
  const int result = probe.connect();
  return result == net_result::kConnectFailed && probe.handle == INVALID_SOCKET ? 0 : 1;
}

// No socket can be created when the process has used up its descriptors:
// the handle is the invalid one and the result is -14.
TEST(SocketDeathTest, NoSocketLeftGivesConnectFailedWithTheInvalidHandle) {
  EXPECT_EXIT(_exit(connectWithoutDescriptors()), testing::ExitedWithCode(0), "");
}

}  // namespace
