// SSLSocket against the TLS endpoints of the test network on loopback. The
// test build trusts only the test CA, and "localhost" is in every leaf
// meant for the probe. The probe resolves that name, so the tests run in a
// private namespace whose hosts file names it (tests/support/netns), never
// through the machine's own configuration.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <functional>
#include <ostream>
#include <string>

#include "net/ResultCodes.h"
#include "net/SSLSocket.h"
#include "platform/sockets/SocketsTesting.h"
#include "tests/support/service/TcpServers.h"
#include "tests/support/tls/TlsClient.h"
#include "tests/support/tls/TlsServer.h"

namespace {

using testnet::TlsClientConfig;
using testnet::TlsConnectionRecord;
using testnet::TlsServer;
using testnet::TlsServerConfig;
using Records = std::vector<TlsConnectionRecord>;

int connectTo(SSLSocket& probe, const TlsServer& server) {
  probe.host = "localhost";
  probe.port = server.port();
  return probe.connect();
}

// Waits until the server's record `index` satisfies `holds`.
bool recordBecomes(const TlsServer& server, std::size_t index,
                   const std::function<bool(const TlsConnectionRecord&)>& holds) {
  return server.waitFor(
      [&](const Records& records) { return records.size() > index && holds(records[index]); },
      testnet::kPeerTimeoutMs);
}

bool handshakeDone(const TlsConnectionRecord& r) { return r.handshakeCompleted; }
bool closedByProbe(const TlsConnectionRecord& r) { return r.peerClosed; }

bool isOpen(SOCKET handle) { return fcntl(handle, F_GETFD) != -1; }

TEST(SSLSocketTest, ConnectsWithTls12ToTrustedPartnerAndLeavesConnectionOpen) {
  // The partner also speaks TLS 1.3: the probe must still get 1.2.
  TlsServer server(testnet::partnerEndpoint());
  SSLSocket probe;

  ASSERT_EQ(connectTo(probe, server), net_result::kConnected);
  ASSERT_NE(probe.ssl, nullptr);
  EXPECT_NE(probe.session, nullptr);
  EXPECT_EQ(SSL_get_fd(probe.ssl), probe.handle);
  EXPECT_TRUE(isOpen(probe.handle));
  EXPECT_EQ(SSL_version(probe.ssl), TLS1_2_VERSION);

  ASSERT_TRUE(recordBecomes(server, 0, handshakeDone));
  const TlsConnectionRecord record = server.records()[0];
  EXPECT_EQ(record.version, TLS1_2_VERSION);
  EXPECT_FALSE(record.serverNameSent);
  EXPECT_FALSE(record.sessionReused);
}

TEST(SSLSocketTest, FurtherConnectOffersSessionAndEndsEarlierConnection) {
  TlsServer server(testnet::partnerEndpoint());
  SSLSocket probe;

  ASSERT_EQ(connectTo(probe, server), net_result::kConnected);
  ASSERT_EQ(connectTo(probe, server), net_result::kConnected);

  ASSERT_TRUE(recordBecomes(server, 1, handshakeDone));
  EXPECT_TRUE(server.records()[1].sessionReused);
  EXPECT_TRUE(recordBecomes(server, 0, closedByProbe)) << "the first connection is still open";
  EXPECT_TRUE(isOpen(probe.handle));
}

TEST(SSLSocketTest, FailedHandshakeKeepsSessionForTheNextConnect) {
  TlsServer partner(testnet::partnerEndpoint());
  TlsServer other(testnet::otherNameEndpoint());
  SSLSocket probe;

  ASSERT_EQ(connectTo(probe, partner), net_result::kConnected);
  SSL_SESSION* const kept = probe.session;
  EXPECT_EQ(connectTo(probe, other), net_result::kHandshakeFailed);
  EXPECT_EQ(probe.session, kept);
  EXPECT_TRUE(recordBecomes(partner, 0, closedByProbe)) << "the first connection is still open";

  ASSERT_EQ(connectTo(probe, partner), net_result::kConnected);
  ASSERT_TRUE(recordBecomes(partner, 1, handshakeDone));
  EXPECT_TRUE(partner.records()[1].sessionReused);
}

// An endpoint the probe must refuse, and a client of the tests' own that
// completes a handshake with it: the endpoint works, and only the property
// under test makes the probe refuse it.
struct RefusedEndpoint {
  const char* name;
  std::function<TlsServerConfig()> server;
  TlsClientConfig control;
};

void PrintTo(const RefusedEndpoint& endpoint, std::ostream* out) { *out << endpoint.name; }

TlsClientConfig atLevelZero() {
  TlsClientConfig config;
  config.securityLevel = 0;
  return config;
}

std::vector<RefusedEndpoint> refusedEndpoints() {
  TlsClientConfig otherName;
  otherName.host = "other.quelt.test";
  TlsClientConfig trustingSelfSigned;
  trustingSelfSigned.trustedFile = testnet::testPkiFile("selfsigned.pem");
  TlsClientConfig tls11 = atLevelZero();
  tls11.minVersion = TLS1_1_VERSION;
  tls11.maxVersion = TLS1_1_VERSION;
  TlsClientConfig tls13;
  tls13.minVersion = TLS1_3_VERSION;
  return {
      {"OtherName", testnet::otherNameEndpoint, otherName},
      // The control client keeps OpenSSL's fallback to the common name.
      {"CommonNameOnly", testnet::commonNameOnlyEndpoint, {}},
      {"SelfSigned", testnet::selfSignedEndpoint, trustingSelfSigned},
      {"Tls11Only", testnet::legacyOnlyEndpoint, tls11},
      {"Tls13Only", testnet::tls13OnlyEndpoint, tls13},
      // Refused by OpenSSL 3's default security level, which the probe keeps.
      {"WeakRsaKey", testnet::weakKeyEndpoint, atLevelZero()},
      {"Sha1Signature", testnet::sha1SignedEndpoint, atLevelZero()},
  };
}

class RefusedEndpointTest : public ::testing::TestWithParam<RefusedEndpoint> {};

TEST_P(RefusedEndpointTest, HandshakeFailsAndSocketIsClosed) {
  TlsServer server(GetParam().server());
  ASSERT_TRUE(testnet::clientHandshakeCompletes(server.port(), GetParam().control))
      << "the endpoint does not work even for a client that accepts it";

  SSLSocket probe;
  EXPECT_EQ(connectTo(probe, server), net_result::kHandshakeFailed);
  EXPECT_EQ(probe.ssl, nullptr);
  EXPECT_EQ(probe.session, nullptr);
  EXPECT_EQ(probe.handle, INVALID_SOCKET);
  // Record 0 is the control client's.
  EXPECT_TRUE(recordBecomes(server, 1, closedByProbe)) << "the probe's socket is still open";
}

INSTANTIATE_TEST_SUITE_P(Endpoints, RefusedEndpointTest, ::testing::ValuesIn(refusedEndpoints()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SSLSocketTest, RefusedPortGivesTcpCodeWithoutConnectionObject) {
  testnet::RefusingPort refusing;
  SSLSocket probe;
  probe.host = "127.0.0.1";
  probe.port = refusing.endpoint().port;
  const int startups = wsaStartupCount();
  EXPECT_EQ(probe.connect(), net_result::kConnectFailed);
  EXPECT_EQ(wsaStartupCount(), startups + 1) << "every connect starts the sockets layer";
  EXPECT_EQ(probe.ssl, nullptr);
  EXPECT_EQ(probe.session, nullptr);

  // As Socket::connect leaves it: the unconnected socket is the caller's.
  closesocket(probe.handle);
}

// Counts the releases of the contexts marked with it, through OpenSSL's own
// clean-up of a context's extra data: the context is really freed only when
// no connection object holds it any more.
class ContextReleases {
 public:
  ContextReleases() {
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, onFree);
    index_ = index;
  }
  void mark(SSL_CTX* context) { SSL_CTX_set_ex_data(context, index_, &released_); }
  int released() const { return released_; }

 private:
  static void onFree(void* /*parent*/, void* data, CRYPTO_EX_DATA* /*ad*/, int /*index*/,
                     long /*argl*/, void* /*argp*/) {
    if (data != nullptr) ++*static_cast<int*>(data);
  }

  int index_;
  int released_ = 0;
};

struct ConnectSequence {
  const char* name;
  std::vector<bool> toPartner;  // true: the partner, false: the other-name endpoint
  bool contextReleased;         // when the probe is destroyed
};

void PrintTo(const ConnectSequence& sequence, std::ostream* out) { *out << sequence.name; }

class ContextReleaseTest : public ::testing::TestWithParam<ConnectSequence> {};

TEST_P(ContextReleaseTest, DestroyedProbeReleasesContextUnlessAConnectionLives) {
  TlsServer partner(testnet::partnerEndpoint());
  TlsServer other(testnet::otherNameEndpoint());
  ContextReleases releases;
  {
    SSLSocket probe;
    ASSERT_NE(probe.context, nullptr);
    releases.mark(probe.context);
    for (bool toPartner : GetParam().toPartner) {
      connectTo(probe, toPartner ? partner : other);
    }
  }
  EXPECT_EQ(releases.released(), GetParam().contextReleased ? 1 : 0);
}

// A successful connection is never released by design: the last row leaves
// its connection object (and with it the context) alive until the process
// ends, which the leak checker is told about (tests/lsan.supp).
INSTANTIATE_TEST_SUITE_P(
    Sequences, ContextReleaseTest,
    ::testing::Values(ConnectSequence{"NeverConnected", {}, true},
                      ConnectSequence{"FailedHandshake", {false}, true},
                      ConnectSequence{"SuccessThenFailure", {true, false}, true},
                      ConnectSequence{"SuccessTwiceThenFailure", {true, true, false}, true},
                      ConnectSequence{"SuccessLast", {false, true}, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
