// The TCP probe by host name, and ports at the ends of the range.
// Runs in a namespace of its own (see tests/support/netns): the test host
// names resolve to 127.0.0.x there, nothing leaves it, and port 443 can be
// bound.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "net/ResultCodes.h"
#include "net/Socket.h"
#include "tests/net/NetTesting.h"
#include "tests/support/service/TcpServers.h"

namespace {

using nettest::resolverAnswers;
using testnet::Endpoint;
using testnet::parseAddress;
using testnet::TcpAcceptor;

constexpr std::uint16_t kProbePort = 8080;

TEST(SocketNamesTest, OnlyTheFirstAddressIsTried) {
  const std::vector<std::string> answers = resolverAnswers("multi.quelt.test");
  ASSERT_GE(answers.size(), 3u);
  std::vector<std::unique_ptr<TcpAcceptor>> others;
  for (std::size_t i = 1; i < answers.size(); ++i) {
    others.push_back(std::make_unique<TcpAcceptor>(Endpoint{parseAddress(answers[i]), kProbePort}));
  }
  Socket probe;
  probe.host = "multi.quelt.test";
  probe.port = kProbePort;

  // The first refuses; the others would accept, but are never tried.
  ASSERT_EQ(probe.connect(), net_result::kConnectFailed);
  EXPECT_EQ(probe.address.sin_addr.s_addr, htonl(parseAddress(answers[0])));
  closesocket(probe.handle);
  for (const auto& other : others) EXPECT_FALSE(other->waitForAccepted(1, 100));

  TcpAcceptor first(Endpoint{parseAddress(answers[0]), kProbePort});
  ASSERT_EQ(probe.connect(), net_result::kConnected);
  EXPECT_EQ(nettest::peerOf(probe.handle), first.endpoint());
  closesocket(probe.handle);
}

TEST(SocketNamesTest, NamedHostWithAFifteenCharacterAddress) {
  TcpAcceptor server(Endpoint{parseAddress("127.100.200.250"), kProbePort});
  Socket probe;
  probe.host = "wide.quelt.test";
  probe.port = kProbePort;
  ASSERT_EQ(probe.connect(), net_result::kConnected);
  EXPECT_EQ(nettest::peerOf(probe.handle), server.endpoint());
  closesocket(probe.handle);
}

TEST(SocketNamesTest, LowestAndHighestPortGoWhereTheyName) {
  TcpAcceptor highest(Endpoint{parseAddress("127.0.0.5"), 65535});
  Socket probe;
  probe.host = "127.0.0.5";
  probe.port = 65535;
  ASSERT_EQ(probe.connect(), net_result::kConnected);
  EXPECT_EQ(probe.address.sin_port, htons(65535));
  EXPECT_EQ(nettest::peerOf(probe.handle), highest.endpoint());
  closesocket(probe.handle);

  probe.port = 0;  // nothing can listen there
  EXPECT_EQ(probe.connect(), net_result::kConnectFailed);
  EXPECT_EQ(probe.address.sin_port, 0);
  closesocket(probe.handle);
}

}  // namespace
