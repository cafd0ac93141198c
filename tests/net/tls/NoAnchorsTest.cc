// The probe linked with built-in trust anchors that do not parse (the
// quelt_settings_no_anchors variant): it has no context to verify with, so
// it must not connect at all.
#include <gtest/gtest.h>

#include "net/ResultCodes.h"
#include "net/SSLSocket.h"
#include "tests/support/tls/TlsClient.h"
#include "tests/support/tls/TlsServer.h"

namespace {

TEST(SSLSocketWithoutAnchorsTest, HasNoContextAndFailsWithoutConnecting) {
  testnet::TlsServer server(testnet::partnerEndpoint());
  SSLSocket probe;
  EXPECT_EQ(probe.context, nullptr);

  probe.host = "localhost";
  probe.port = server.port();
  EXPECT_EQ(probe.connect(), net_result::kTlsObjectUnavailable);
  EXPECT_EQ(probe.ssl, nullptr);
  EXPECT_EQ(probe.handle, INVALID_SOCKET);

  // Connections are accepted in order: had the probe connected, its
  // connection would come before this one.
  ASSERT_TRUE(testnet::clientHandshakeCompletes(server.port(), {}));
  EXPECT_EQ(server.records().size(), 1u);
}

}  // namespace
