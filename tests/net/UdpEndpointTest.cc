// Endpoint resolution of dotted texts, which needs no name service. Names
// are resolved in UdpEndpointNamesTest.cc.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "net/UdpEndpoint.h"
#include "tests/net/NetTesting.h"

namespace {

using nettest::patternedEndpoint;

TEST(ResolveEndpoint, DottedTextResolvesToItself) {
  // The last one fills the 16 bytes with its terminator in the last.
  for (const std::string text : {"127.0.0.1", "10.0.0.7", "192.168.100.200"}) {
    UdpEndpoint endpoint = patternedEndpoint();
    ASSERT_TRUE(resolveEndpoint(endpoint, text.c_str())) << text;

    EXPECT_EQ(std::string(endpoint.addressText), text);
    for (std::size_t i = text.size(); i < sizeof endpoint.addressText; ++i) {
      EXPECT_EQ(endpoint.addressText[i], '\0') << text << " byte " << i;
    }
    EXPECT_EQ(endpoint.udpPort, 443);
    EXPECT_EQ(endpoint.receiveBufferSize, 4096u);
    EXPECT_EQ(endpoint.scrambleKey, 0);
    // The tag bytes are the runner's to store.
    EXPECT_EQ(endpoint.datagramTag[0], 0xAB);
    EXPECT_EQ(endpoint.datagramTag[1], 0xAB);
  }
}

}  // namespace
