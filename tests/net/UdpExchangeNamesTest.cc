// The UDP exchange with a service found by its host name, on port 443.
// Runs in a namespace of its own (see tests/support/netns): the test host
// names resolve to 127.0.0.x there, nothing leaves it, and port 443 can be
// bound.
#include <gtest/gtest.h>

#include "codec/Message.h"
#include "net/ResultCodes.h"
#include "net/UdpEndpoint.h"
#include "net/UdpExchange.h"
#include "tests/net/NetTesting.h"
#include "tests/support/service/UdpService.h"

namespace {

using nettest::resolveServiceEndpoint;
using testnet::Endpoint;
using testnet::parseAddress;

TEST(UdpExchangeNamesTest, ServiceFoundByNameAnswersOnPort443) {
  testnet::UdpServiceConfig config;
  config.at = Endpoint{parseAddress("127.0.0.3"), 443};
  config.content.servers = {
      {"", "srv1.quelt.test", 8001, 0, StringForm::kCompressed, StringForm::kCompressed}};
  testnet::UdpService service(config);

  UdpEndpoint endpoint;
  ASSERT_TRUE(resolveServiceEndpoint(endpoint, "m3.quelt.test"));
  Message reply;
  ASSERT_EQ(exchangeUdp(endpoint, reply), net_result::kUdpOk);
  EXPECT_EQ(reply.readUInt32(), 1u);
  EXPECT_EQ(reply.readString(), "");
  EXPECT_EQ(reply.readString(), "srv1.quelt.test");
  EXPECT_EQ(reply.readUInt16(), 8001);
}

}  // namespace
