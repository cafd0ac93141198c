// Endpoint resolution by host name, and the TCP probe of a host that does
// not resolve. Runs in a namespace of its own (see tests/support/netns): the test host
// names resolve to 127.0.0.x there, nothing leaves it, and port 443 can be
// bound.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/ResultCodes.h"
#include "net/Socket.h"
#include "net/UdpEndpoint.h"
#include "tests/net/NetTesting.h"

namespace {

using nettest::patternedEndpoint;
using nettest::resolverAnswers;

constexpr std::uint16_t kProbePort = 8080;

TEST(UdpEndpointNamesTest, ServiceHostResolvesToItsAddress) {
  for (const auto& [host, address] :
       {std::pair{"m3.quelt.test", "127.0.0.3"}, std::pair{"wide.quelt.test", "127.100.200.250"}}) {
    UdpEndpoint endpoint = patternedEndpoint();
    ASSERT_TRUE(resolveEndpoint(endpoint, host)) << host;
    EXPECT_STREQ(endpoint.addressText, address);
    for (std::size_t i = std::strlen(address); i < sizeof endpoint.addressText; ++i) {
      EXPECT_EQ(endpoint.addressText[i], '\0') << host << " byte " << i;
    }
    EXPECT_EQ(endpoint.udpPort, 443);
    EXPECT_EQ(endpoint.receiveBufferSize, 4096u);
    EXPECT_EQ(endpoint.scrambleKey, 0);
    EXPECT_EQ(endpoint.datagramTag[0], 0xAB);
  }
}

// The resolver may sort the answers of a name, so "first" is whatever it
// puts first, not the first line of the hosts file.
TEST(UdpEndpointNamesTest, NameWithSeveralAddressesGivesTheResolversFirst) {
  const std::vector<std::string> answers = resolverAnswers("multi.quelt.test");
  ASSERT_GE(answers.size(), 3u);
  UdpEndpoint endpoint = patternedEndpoint();
  ASSERT_TRUE(resolveEndpoint(endpoint, "multi.quelt.test"));
  EXPECT_EQ(std::string(endpoint.addressText), answers[0]);
}

TEST(UdpEndpointNamesTest, HostsThatDoNotResolveLeaveEverythingAsItWas) {
  const char* const kUnresolvable[] = {"v6only.quelt.test",
                                       "nosuch.quelt.test",
                                       "300.1.1.1",
                                       ("m\x01"
                                        "3.quelt.test"),
                                       "m 3.quelt.test",
                                       ""};
  for (const char* host : kUnresolvable) {
    UdpEndpoint endpoint = patternedEndpoint();
    const UdpEndpoint before = endpoint;
    EXPECT_FALSE(resolveEndpoint(endpoint, host)) << '"' << host << '"';
    EXPECT_EQ(std::memcmp(&endpoint, &before, sizeof endpoint), 0) << '"' << host << '"';

    Socket probe;
    probe.host = host;
    probe.port = kProbePort;
    probe.handle = 4242;
    const int descriptors = nettest::openDescriptorCount();
    EXPECT_EQ(probe.connect(), net_result::kHostNotResolved) << '"' << host << '"';
    EXPECT_EQ(probe.handle, 4242);
    EXPECT_EQ(probe.address.sin_port, 0);
    EXPECT_EQ(nettest::openDescriptorCount(), descriptors);
  }
}

}  // namespace
