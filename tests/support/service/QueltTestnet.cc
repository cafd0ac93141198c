// quelt_testnet: the whole test service network in one process, for a
// person to start by hand or for a script to start around a run of the
// program. Run it inside a test namespace (tests/support/netns), where the
// test host names resolve and port 443 can be bound:
//
//   tests/support/netns/run_in_netns.sh tests/support/netns/hosts
//       build/tests/support/service/quelt_testnet --region 3
//
// (one command line).
//
// It prints one line per service it started, then "ready", then one line
// per datagram or connection it served, and ends on SIGINT or SIGTERM (or
// after --seconds). Options (text forms in ServiceScript.h):
//
//   --region R        region code (default 3): the UDP service listens on
//                     m<R><domain>:443, the TLS partner endpoint on
//                     parceiros<R><domain>:443
//   --udp HOST:PORT   listen there instead
//   --server SPEC     one entry of the server list, in order (repeatable).
//                     Without any: two servers, srv1<domain>:8001 in 'S'
//                     strings and srv2<domain>:8002 in 'z' strings
//   --count N         the entry count the reply states (default: the number
//                     of entries)
//   --payload HEX     the plain payload, in place of the server list
//   --attempt ANSWER  answer to the next datagram (repeatable; the last one
//                     repeats; default: reply)
//   --tcp HOST:PORT   a TCP server that accepts (repeatable). Without any:
//                     one on every listed server whose host resolves
//   --no-tcp          no TCP servers at all
//   --seconds N       end after N seconds
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "settings/BuiltinSettings.h"
#include "tests/support/service/ServiceScript.h"
#include "tests/support/service/TcpServers.h"
#include "tests/support/service/UdpService.h"
#include "tests/support/tls/TlsServer.h"

namespace {

constexpr std::uint16_t kServicePort = 443;

struct Options {
  std::string region = "3";
  std::string udp;  // empty: m<region><domain>:443
  std::vector<testnet::ServerSpec> servers;
  std::optional<std::uint32_t> count;
  std::optional<Bytes> payload;
  std::vector<testnet::UdpAttempt> attempts;
  std::vector<std::string> tcp;
  bool noTcp = false;
  long seconds = 0;  // 0: until a signal
};

std::mutex g_outputMutex;

void say(const std::string& line) {
  std::lock_guard<std::mutex> lock(g_outputMutex);
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

[[noreturn]] void usage(const std::string& problem) {
  std::fprintf(stderr,
               "quelt_testnet: %s\n"
               "usage: quelt_testnet [--region R] [--udp HOST:PORT] [--server SPEC]...\n"
               "       [--count N] [--payload HEX] [--attempt ANSWER]... [--tcp HOST:PORT]...\n"
               "       [--no-tcp] [--seconds N]\n",
               problem.c_str());
  std::exit(2);
}

Options parseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--no-tcp") {
      options.noTcp = true;
      continue;
    }
    if (i + 1 >= argc) usage("missing value after " + option);
    const std::string value = argv[++i];
    if (option == "--region") {
      options.region = value;
    } else if (option == "--udp") {
      options.udp = value;
    } else if (option == "--server") {
      options.servers.push_back(testnet::parseServer(value));
    } else if (option == "--count") {
      options.count = static_cast<std::uint32_t>(std::stoul(value));
    } else if (option == "--payload") {
      options.payload = testnet::parseHex(value);
    } else if (option == "--attempt") {
      options.attempts.push_back(testnet::parseAttempt(value));
    } else if (option == "--tcp") {
      options.tcp.push_back(value);
    } else if (option == "--seconds") {
      options.seconds = std::stol(value);
    } else {
      usage("unknown option " + option);
    }
  }
  return options;
}

std::vector<testnet::ServerSpec> defaultServers() {
  const std::string domain = settings::kServiceDomain;
  testnet::ServerSpec plain{"srv1", "srv1" + domain,    8001,
                            0,      StringForm::kPlain, StringForm::kPlain};
  testnet::ServerSpec compressed{"srv2", "srv2" + domain,         8002,
                                 0,      StringForm::kCompressed, StringForm::kCompressed};
  return {plain, compressed};
}

// The TCP servers to start: the ones asked for, else one per listed server
// whose host resolves here.
std::vector<testnet::Endpoint> tcpEndpoints(const Options& options) {
  std::vector<testnet::Endpoint> endpoints;
  if (options.noTcp) return endpoints;
  for (const std::string& text : options.tcp) endpoints.push_back(testnet::parseEndpoint(text));
  if (!options.tcp.empty() || options.payload) return endpoints;
  for (const testnet::ServerSpec& server : options.servers) {
    try {
      endpoints.push_back(testnet::Endpoint{testnet::resolveAddress(server.host), server.port});
    } catch (const std::runtime_error& unresolved) {
      say(std::string("tcp not started: ") + unresolved.what());
    }
  }
  return endpoints;
}

// Waits for SIGINT or SIGTERM, which main blocked before any thread began,
// or for the end of the run time.
void waitForTheEnd(long seconds) {
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGINT);
  sigaddset(&ending, SIGTERM);
  if (seconds <= 0) {
    int signal = 0;
    sigwait(&ending, &signal);
    return;
  }
  timespec limit{seconds, 0};
  sigtimedwait(&ending, nullptr, &limit);
}

}  // namespace

int main(int argc, char** argv) {
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGINT);
  sigaddset(&ending, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &ending, nullptr);

  try {
    Options options = parseOptions(argc, argv);
    if (options.servers.empty() && !options.payload) options.servers = defaultServers();

    testnet::UdpServiceConfig udp;
    const std::string udpText =
        options.udp.empty()
            ? "m" + options.region + settings::kServiceDomain + ":" + std::to_string(kServicePort)
            : options.udp;
    udp.at = testnet::parseEndpoint(udpText);
    udp.content.servers = options.servers;
    udp.content.statedCount = options.count;
    udp.content.payload = options.payload;
    udp.attempts = options.attempts;
    udp.onDatagram = [](const testnet::ReceivedDatagram& datagram) {
      say("udp received " + std::to_string(datagram.bytes.size()) + " bytes from " +
          datagram.from.text() + ": " + testnet::hexText(datagram.bytes) + "; answered " +
          testnet::answerName(datagram.answer));
    };
    testnet::UdpService service(udp);
    say("udp listening " + service.endpoint().text() + " (" + udpText + ")");

    std::vector<std::unique_ptr<testnet::TcpAcceptor>> acceptors;
    for (const testnet::Endpoint& at : tcpEndpoints(options)) {
      acceptors.push_back(
          std::make_unique<testnet::TcpAcceptor>(at, [at](const testnet::Endpoint& peer) {
            say("tcp accepted " + at.text() + " from " + peer.text());
          }));
      say("tcp listening " + at.text());
    }

    // The TLS partner endpoint, with the leaf for the regions 3 and 12.
    std::unique_ptr<testnet::TlsServer> partner;
    const std::string partnerHost = "parceiros" + options.region + settings::kServiceDomain;
    try {
      testnet::TlsServerConfig tls = testnet::partnerEndpoint();
      tls.address = testnet::Endpoint{testnet::resolveAddress(partnerHost), 0}.addressText();
      tls.port = kServicePort;
      tls.onHandshake = [partnerHost](const testnet::TlsConnectionRecord& record) {
        say("tls " + partnerHost +
            (record.handshakeCompleted ? ": handshake completed" : ": handshake failed") +
            (record.sessionReused ? ", session resumed" : ""));
      };
      partner = std::make_unique<testnet::TlsServer>(tls);
      say("tls listening " + tls.address + ":" + std::to_string(kServicePort) + " (" + partnerHost +
          ")");
    } catch (const std::runtime_error& notStarted) {
      say(std::string("tls not started: ") + notStarted.what());
    }

    say("ready");
    waitForTheEnd(options.seconds);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "quelt_testnet: %s\n", failure.what());
    return 1;
  }
  return 0;
}
