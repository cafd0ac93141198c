// The probe linked with built-in trust anchors that do not parse (the
// test_settings_no_anchors variant): it has no context to verify with. The
// TCP step still comes first and reports its own failures; only a TCP
// connection that was made ends in the no-context code, closed again and
// with no handshake tried.
#include <gtest/gtest.h>

#include <string>

#include "net/ResultCodes.h"
#include "net/SSLSocket.h"
#include "tests/support/service/TcpServers.h"
#include "tests/support/tls/TlsServer.h"

namespace {

using Records = std::vector<testnet::TlsConnectionRecord>;

TEST(SSLSocketWithoutAnchorsTest, HasNoContext) {
  SSLSocket probe;
  EXPECT_EQ(probe.context, nullptr);
}

TEST(SSLSocketWithoutAnchorsTest, UnresolvableHostGivesTheResolutionCode) {
  SSLSocket probe;
  // A zero byte makes the host unresolvable without asking any name service.
  probe.host = std::string("127.0.0.1\0.nosuch", 17);
  probe.port = 443;
  EXPECT_EQ(probe.connect(), net_result::kHostNotResolved);
  EXPECT_EQ(probe.ssl, nullptr);
  EXPECT_EQ(probe.handle, INVALID_SOCKET);
}

TEST(SSLSocketWithoutAnchorsTest, RefusedPortGivesTheTcpCodeWithTheSocketInHandle) {
  testnet::RefusingPort refusing;
  SSLSocket probe;
  probe.host = "127.0.0.1";
  probe.port = refusing.endpoint().port;
  EXPECT_EQ(probe.connect(), net_result::kConnectFailed);
  EXPECT_EQ(probe.ssl, nullptr);
  ASSERT_NE(probe.handle, INVALID_SOCKET);
  EXPECT_EQ(closesocket(probe.handle), 0) << "no open socket was left in handle";
}

TEST(SSLSocketWithoutAnchorsTest, MadeConnectionIsClosedWithoutAHandshake) {
  testnet::TlsServer server(testnet::partnerEndpoint());
  SSLSocket probe;
  probe.host = "127.0.0.1";
  probe.port = server.port();
  EXPECT_EQ(probe.connect(), net_result::kTlsObjectUnavailable);
  EXPECT_EQ(probe.ssl, nullptr);
  EXPECT_EQ(probe.handle, INVALID_SOCKET);

  ASSERT_TRUE(server.waitFor(
      [](const Records& records) { return !records.empty() && records[0].peerClosed; },
      testnet::kPeerTimeoutMs))
      << "the TCP connection was not made, or not closed";
  EXPECT_FALSE(server.records()[0].clientHelloSeen) << "a handshake was tried";
}

}  // namespace
