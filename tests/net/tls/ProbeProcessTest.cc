// The probe in a process of its own (tls_probe_child): what it reads from
// its environment, what it prints, whether it survives a peer's reset, and
// what it does when OpenSSL cannot make its objects. In the namespace of
// the other probe tests: the children resolve "localhost" too.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "net/ResultCodes.h"
#include "tests/net/tls/ProbeChild.h"
#include "tests/support/tls/TlsServer.h"

namespace {

using testnet::TlsConnectionRecord;
using testnet::TlsServer;
using testnet::TlsServerConfig;
using Records = std::vector<TlsConnectionRecord>;

// Generous: a sanitizer build starts slowly.
constexpr int kChildTimeoutMs = 30000;

probe_child::Outcome probe(const TlsServer& server, const std::vector<std::string>& environment,
                           const std::string& mode = "") {
  std::vector<std::string> args = {"localhost", std::to_string(server.port())};
  if (!mode.empty()) args.push_back(mode);
  return probe_child::run(args, environment, kChildTimeoutMs);
}

// Expects a child that ended by itself with `code` and printed nothing.
void expectSilentExit(const probe_child::Outcome& outcome, int code) {
  ASSERT_TRUE(outcome.exited) << outcome.output;
  EXPECT_EQ(outcome.code, code) << outcome.output;
  EXPECT_EQ(outcome.output, "");
}

std::string fixture(const char* name) { return std::string(TLS_FIXTURES_DIR) + "/" + name; }

// An OpenSSL configuration file that would change the probe's result if it
// were read: the control child loads it before the probe starts, the real
// one must not notice it.
struct HostileConfiguration {
  const char* name;
  const char* file;
  std::function<TlsServerConfig()> server;
  int code;  // with the file ignored
};

void PrintTo(const HostileConfiguration& file, std::ostream* out) { *out << file.name; }

class HostileConfigurationTest : public ::testing::TestWithParam<HostileConfiguration> {};

TEST_P(HostileConfigurationTest, ChangesNothing) {
  TlsServer server(GetParam().server());
  const std::vector<std::string> environment = {"OPENSSL_CONF=" + fixture(GetParam().file)};

  const probe_child::Outcome loaded = probe(server, environment, probe_child::kLoadConfigFirst);
  ASSERT_TRUE(loaded.exited) << loaded.output;
  ASSERT_NE(loaded.code, GetParam().code) << "the file does not change the probe even when read";

  expectSilentExit(probe(server, environment), GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(
    Files, HostileConfigurationTest,
    ::testing::Values(HostileConfiguration{"Breaking", "breaking_openssl.cnf",
                                           testnet::partnerEndpoint, net_result::kConnected},
                      HostileConfiguration{"Weakening", "weakening_openssl.cnf",
                                           testnet::weakKeyEndpoint, net_result::kHandshakeFailed}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProbeProcessTest, IgnoresCertificateLocationsFromEnvironment) {
  TlsServer server(testnet::selfSignedEndpoint());
  const std::string selfSigned = testnet::testPkiFile("selfsigned.pem");
  expectSilentExit(probe(server, {"SSL_CERT_FILE=" + selfSigned,
                                  "SSL_CERT_DIR=" + selfSigned.substr(0, selfSigned.rfind('/'))}),
                   net_result::kHandshakeFailed);
}

struct ResetMoment {
  const char* name;
  testnet::TlsPeerBehaviour behaviour;
};

void PrintTo(const ResetMoment& moment, std::ostream* out) { *out << moment.name; }

class ResetDuringHandshakeTest : public ::testing::TestWithParam<ResetMoment> {};

TEST_P(ResetDuringHandshakeTest, FailsAndTheProcessLives) {
  TlsServer server(testnet::resettingPeer(GetParam().behaviour));
  expectSilentExit(probe(server, {}), net_result::kHandshakeFailed);
}

INSTANTIATE_TEST_SUITE_P(
    Moments, ResetDuringHandshakeTest,
    ::testing::Values(
        ResetMoment{"OnAccept", testnet::TlsPeerBehaviour::kResetOnAccept},
        ResetMoment{"AfterClientHello", testnet::TlsPeerBehaviour::kResetAfterClientHello},
        ResetMoment{"AfterServerFlight", testnet::TlsPeerBehaviour::kResetAfterServerFlight}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProbeProcessTest, SuccessPrintsNothing) {
  TlsServer server(testnet::partnerEndpoint());
  expectSilentExit(probe(server, {}), net_result::kConnected);
}

// An OpenSSL object that cannot be made: the context (at construction) or
// the connection object (during the connect).
struct UnavailableObject {
  const char* name;
  const char* mode;
};

void PrintTo(const UnavailableObject& object, std::ostream* out) { *out << object.name; }

class UnavailableObjectTest : public ::testing::TestWithParam<UnavailableObject> {};

TEST_P(UnavailableObjectTest, ClosesTheMadeConnectionWithoutAHandshake) {
  TlsServer server(testnet::partnerEndpoint());
  expectSilentExit(probe(server, {}, GetParam().mode), net_result::kTlsObjectUnavailable);

  // The child itself checks that the socket was closed before it exited;
  // here the server shows that the TCP step was made and nothing followed.
  ASSERT_TRUE(server.waitFor(
      [](const Records& records) { return !records.empty() && records[0].peerClosed; },
      testnet::kPeerTimeoutMs));
  EXPECT_FALSE(server.records()[0].clientHelloSeen) << "a handshake was tried";
}

INSTANTIATE_TEST_SUITE_P(Objects, UnavailableObjectTest,
                         ::testing::Values(UnavailableObject{"Context", probe_child::kFailContext},
                                           UnavailableObject{"ConnectionObject",
                                                             probe_child::kFailConnection}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
