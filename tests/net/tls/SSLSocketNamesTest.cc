// SSLSocket with real host names. Runs inside a private network namespace
// (tests/support/netns) whose hosts file gives the region names their
// loopback addresses, so that port 443 can be bound and no query leaves.
#include <gtest/gtest.h>

#include <string>

#include "net/ResultCodes.h"
#include "net/SSLSocket.h"
#include "settings/BuiltinSettings.h"
#include "tests/support/tls/TlsServer.h"

namespace {

constexpr std::uint16_t kPartnerPort = 443;

TEST(SSLSocketNamesTest, ConnectsToTheRegionsPartnerEndpoint) {
  testnet::TlsServerConfig config = testnet::partnerEndpoint();
  config.address = "127.0.0.4";  // parceiros3 in the namespace's hosts file
  config.port = kPartnerPort;
  testnet::TlsServer server(config);

  SSLSocket probe;
  probe.host = std::string("parceiros3") + settings::kServiceDomain;
  probe.port = kPartnerPort;
  EXPECT_EQ(probe.connect(), net_result::kConnected);
}

TEST(SSLSocketNamesTest, UnresolvableHostGivesResolutionCode) {
  SSLSocket probe;
  probe.host = std::string("parceiros99") + settings::kServiceDomain;
  probe.port = kPartnerPort;
  EXPECT_EQ(probe.connect(), net_result::kHostNotResolved);
  EXPECT_EQ(probe.ssl, nullptr);
  EXPECT_EQ(probe.session, nullptr);
}

}  // namespace
