// The probes of a Windows build over the system's own Windows Sockets,
// against the test service network of the native build (quelt_testnet),
// which tests/net/with_testnet.sh starts in the same namespace before this
// program, as
//
//   quelt_testnet --region 3 --attempt oversize --attempt wrong-tag0
//                 --attempt reply
//
// so that the test host names resolve to its loopback addresses, its UDP
// service answers the first datagram with one longer than the receive
// buffer, the second with wrong tag bytes and every later one with the
// reply, and srv1 and srv2 accept TCP connections.
#include <gtest/gtest.h>

#include <string>

#include "codec/Message.h"
#include "net/ResultCodes.h"
#include "net/SSLSocket.h"
#include "net/Socket.h"
#include "net/UdpEndpoint.h"
#include "net/UdpExchange.h"
#include "platform/sockets/Sockets.h"
#include "settings/BuiltinSettings.h"

namespace {

// Windows Sockets started for the whole program, as the entry point does.
class SocketsStarted : public ::testing::Environment {
 public:
  void SetUp() override {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  }
  void TearDown() override { WSACleanup(); }
};

[[maybe_unused]] ::testing::Environment* const kSocketsStarted =
    ::testing::AddGlobalTestEnvironment(new SocketsStarted);

std::string serviceName(const char* prefix) {
  return std::string(prefix) + "3" + settings::kServiceDomain;
}

// Whether `s` is an open socket of this process.
bool isOpenSocket(SOCKET s) {
  int type = 0;
  int length = sizeof type;
  return getsockopt(s, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &length) == 0;
}

TEST(TestnetProbes, ServiceHostResolvesToItsFirstAddressOnly) {
  UdpEndpoint endpoint;
  ASSERT_TRUE(resolveEndpoint(endpoint, serviceName("m").c_str()));
  EXPECT_STREQ(endpoint.addressText, "127.0.0.3");
  EXPECT_EQ(endpoint.udpPort, 443);
  EXPECT_EQ(endpoint.receiveBufferSize, 4096u);

  for (const char* name : {"m99.quelt.test", "v6only.quelt.test"}) {
    SCOPED_TRACE(name);
    UdpEndpoint unresolved;
    EXPECT_FALSE(resolveEndpoint(unresolved, name));
  }
}

// The system's recvfrom fails on a datagram longer than the buffer
// (WSAEMSGSIZE) instead of cutting it; a datagram with other tag bytes is
// not the reply; the reply's server list arrives whole, its compressed
// strings inflated.
TEST(TestnetProbes, UdpExchangeRejectsOversizeAndForeignDatagramsThenTakesTheReply) {
  UdpEndpoint endpoint;
  ASSERT_TRUE(resolveEndpoint(endpoint, serviceName("m").c_str()));
  endpoint.scrambleKey = settings::kScrambleKey;
  endpoint.datagramTag[0] = settings::kDatagramTag[0];
  endpoint.datagramTag[1] = settings::kDatagramTag[1];

  Message reply;
  EXPECT_EQ(exchangeUdp(endpoint, reply), net_result::kUdpNoReply);
  EXPECT_EQ(exchangeUdp(endpoint, reply), net_result::kUdpNotTheReply);
  ASSERT_EQ(exchangeUdp(endpoint, reply), net_result::kUdpOk);
  EXPECT_EQ(reply.readUInt32(), 2u);
  EXPECT_EQ(reply.readString(), "srv1");
  EXPECT_EQ(reply.readString(), "srv1.quelt.test");
  EXPECT_EQ(reply.readUInt16(), 8001);
  EXPECT_EQ(reply.readUInt16(), 0);
  EXPECT_EQ(reply.readString(), "srv2");
  EXPECT_EQ(reply.readString(), "srv2.quelt.test");
  EXPECT_EQ(reply.readUInt16(), 8002);
}

TEST(TestnetProbes, TcpProbeConnectsRefusesAndLeavesTheSocketToTheCaller) {
  struct Case {
    const char* host;
    std::uint16_t port;
    int result;
    bool socketLeft;
  };
  const Case cases[] = {
      {"srv1.quelt.test", 8001, net_result::kConnected, true},
      {"127.0.0.22", 8002, net_result::kConnected, true},
      {"srv1.quelt.test", 8002, net_result::kConnectFailed, true},  // refused
      {"nowhere.quelt.test", 8001, net_result::kHostNotResolved, false},
      {"v6only.quelt.test", 8001, net_result::kHostNotResolved, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.host) + ":" + std::to_string(c.port));
    Socket probe;
    probe.handle = INVALID_SOCKET;
    probe.host = c.host;
    probe.port = c.port;
    EXPECT_EQ(probe.connect(), c.result);
    EXPECT_EQ(isOpenSocket(probe.handle), c.socketLeft);
    if (c.socketLeft) {
      EXPECT_EQ(closesocket(probe.handle), 0);
    }
  }
}

// The partner endpoint's chain leads to the test CA and names its host; an
// address text is not a name the certificate carries, so the handshake to
// the same server fails and its socket is closed; a region without a
// partner endpoint fails in the TCP step, whose code comes back unchanged.
TEST(TestnetProbes, TlsProbeVerifiesThePartnerEndpoint) {
  SSLSocket partner;
  partner.host = serviceName("parceiros");
  partner.port = 443;
  EXPECT_EQ(partner.connect(), net_result::kConnected);
  EXPECT_TRUE(isOpenSocket(partner.handle));

  SSLSocket byAddress;
  byAddress.host = "127.0.0.4";
  byAddress.port = 443;
  EXPECT_EQ(byAddress.connect(), net_result::kHandshakeFailed);
  EXPECT_FALSE(isOpenSocket(byAddress.handle));

  SSLSocket noPartner;
  noPartner.host = "parceiros12" + std::string(settings::kServiceDomain);
  noPartner.port = 443;
  EXPECT_EQ(noPartner.connect(), net_result::kConnectFailed);
  EXPECT_TRUE(isOpenSocket(noPartner.handle));
  closesocket(noPartner.handle);
}

}  // namespace
