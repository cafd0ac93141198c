// The probe linked with built-in trust anchors that do not parse (the
// quelt_settings_no_anchors variant): it has no context to verify with. The
// TCP step still comes first and reports its own failures; only a TCP
// connection that was made ends in the no-context code, closed again and
// with no handshake tried.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "net/ResultCodes.h"
#include "net/SSLSocket.h"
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
  // A bound socket that does not listen refuses connections, and holds its
  // port so that nothing else can take it meanwhile.
  const int bound = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(bound, reinterpret_cast<const sockaddr*>(&at), sizeof at), 0);
  socklen_t length = sizeof at;
  getsockname(bound, reinterpret_cast<sockaddr*>(&at), &length);

  SSLSocket probe;
  probe.host = "127.0.0.1";
  probe.port = ntohs(at.sin_port);
  EXPECT_EQ(probe.connect(), net_result::kConnectFailed);
  EXPECT_EQ(probe.ssl, nullptr);
  ASSERT_NE(probe.handle, INVALID_SOCKET);
  EXPECT_EQ(closesocket(probe.handle), 0) << "no open socket was left in handle";
  close(bound);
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
