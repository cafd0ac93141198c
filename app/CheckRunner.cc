#include "app/CheckRunner.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <new>
#include <optional>
#include <string>

#include "app/HostText.h"
#include "app/LogFile.h"
#include "app/StatusLine.h"
#include "codec/Message.h"
#include "fingerprint/FingerprintCollector.h"
#include "net/FirstAddress.h"
#include "net/ResultCodes.h"
#include "net/SSLSocket.h"
#include "net/Socket.h"
#include "net/UdpEndpoint.h"
#include "net/UdpExchange.h"
#include "platform/sockets/Sockets.h"
#include "settings/BuiltinSettings.h"

namespace {

constexpr std::uint16_t kPartnerPort = 443;
constexpr std::uint16_t kMaxUdpAttempts = 2;

void logLine(std::ofstream& log, const std::string& text) { log << text << std::endl; }

// Every event goes to the console first and to the log second. A progress or
// final text has no line end, and this C library holds terminal output until
// one comes: flush so that the text stands while its check runs.
void reportProgress(std::ofstream& log, const std::string& consoleText,
                    const std::string& logText) {
  std::printf("%s", consoleText.c_str());
  std::fflush(stdout);
  logLine(log, logText);
}

void reportOk(std::ofstream& log, const std::string& message) {
  printStatusOk(message);
  logLine(log, "[  OK  ]  " + message);
}

void reportError(std::ofstream& log, const std::string& message) {
  printStatusError(message);
  logLine(log, "[ ERRO ]  " + message);
}

// A server as the texts show it: "host:port", the port in decimal.
std::string hostAndPort(const std::string& host, std::uint16_t port) {
  return host + ":" + std::to_string(port);
}

std::string udpFailureMessage(const UdpEndpoint& endpoint, int code) {
  return "Erro na comunicacao UDP com o servidor " +
         hostAndPort(endpoint.addressText, endpoint.udpPort) +
         " - Cod. Erro: " + std::to_string(code) + "\n\n";
}

// The fingerprint check. The collector releases what it acquired before an
// allocation failure passes through it; here that failure is just a failed
// check, and the run goes on.
bool collectFingerprint(FingerprintCollector& collector, std::string& fingerprint) {
  try {
    fingerprint = collector.collect();
  } catch (...) {
    return false;
  }
  return fingerprint.size() == kFingerprintLength;
}

// The socket that a TCP probe left open (after 1 and -14), closed once the
// probe's texts are written, or when writing them runs out of memory.
class ProbeSocketCloser {
 public:
  ProbeSocketCloser(SOCKET handle, int result)
      : handle_(handle),
        open_(result == net_result::kConnected || result == net_result::kConnectFailed) {}
  ~ProbeSocketCloser() {
    if (open_) closesocket(handle_);
  }
  ProbeSocketCloser(const ProbeSocketCloser&) = delete;
  ProbeSocketCloser& operator=(const ProbeSocketCloser&) = delete;

 private:
  SOCKET handle_;
  bool open_;
};

// Reads the server list from the accepted reply and probes each entry, each
// read, probed and closed before the next. A malformed list raises CodeError
// out of here; entries before the broken one keep their texts.
void probeServers(std::ofstream& log, Message& reply, Socket& tcpProbe) {
  int tcpFailed = 0;
  std::uint32_t entryCount = reply.readUInt32();
  for (; entryCount != 0; --entryCount) {
    reply.readString();  // first string: not used
    tcpProbe.host = reply.readString();
    tcpProbe.port = reply.readUInt16();
    reply.readUInt16();  // further value: not used

    const std::string server = hostAndPort(printableHost(tcpProbe.host), tcpProbe.port);
    reportProgress(log, "\n\nTentando estabelecer conexao TCP " + server,
                   "\nTentando estabelecer conexao TCP " + server);

    const int result = tcpProbe.connect();
    const ProbeSocketCloser closer(tcpProbe.handle, result);
    if (result != net_result::kConnected) {
      tcpFailed = 1;
      reportError(log, "Problema ao realizar a conexao TCP com o servidor " + server +
                           " - Cod. Erro: " + std::to_string(result));
    } else if (tcpFailed == 0) {
      reportOk(log, "Conexao TCP realizada com sucesso!");
    }
    // After a failed probe later successes stay silent, on both routes.
  }
}

// The checks of one run, over the objects it owns. Returns 1 when the run
// reached its end, 0 when it stopped early. Running out of memory raises
// std::bad_alloc out of here, the owned objects destroyed on the way.
int runChecks(const std::string& regionCode) {
  Socket tcpProbe;
  SSLSocket tlsProbe;
  FingerprintCollector collector = {};
  std::string fingerprint;

  // The reply is set up before the log is opened: when even its 6 bytes
  // cannot be had, no check runs and nothing is logged.
  std::optional<Message> reply;
  try {
    reply.emplace();
  } catch (const CodeError&) {
    return 0;
  }

  std::ofstream log;
  openLog(log);  // when it fails, every write of the run is dropped

  // Fingerprint.
  reportProgress(log, "\n\nTentando realizar coleta de fingerprint",
                 "Tentando realizar coleta de fingerprint");
  if (collectFingerprint(collector, fingerprint)) {
    reportOk(log, "Fingerprint coletado com sucesso!");
  } else {
    reportError(log, "Problema ao realizar coleta de fingerprint...\n\n");
  }

  // Name resolution of the service host.
  const std::string serviceHost = "m" + regionCode + settings::kServiceDomain;
  reportProgress(log, "\n\nTentando resolver DNS", "\nTentando resolver DNS");
  UdpEndpoint endpoint;
  if (holdsZeroByte(serviceHost) || !resolveEndpoint(endpoint, serviceHost.c_str())) {
    reportError(log, "Problema ao resolver DNS\n\n");
    log.close();
    return 0;
  }
  reportOk(log, "DNS resolvido com sucesso!");
  endpoint.scrambleKey = settings::kScrambleKey;
  endpoint.datagramTag[0] = settings::kDatagramTag[0];
  endpoint.datagramTag[1] = settings::kDatagramTag[1];

  // TLS to the partner endpoint; the run goes on either way.
  reportProgress(log, "\n\nTentando estabelecer conexao com a VQM",
                 "\nTentando estabelecer conexao com a VQM");
  tlsProbe.host = "parceiros" + regionCode + settings::kServiceDomain;
  tlsProbe.port = kPartnerPort;
  const int tlsResult = tlsProbe.connect();
  if (tlsResult == net_result::kConnected) {
    reportOk(log, "Conexao com VQM estabelecida com sucesso!");
  } else {
    reportError(log, "Problema ao estabelecer conexao com a VQM - Cod. Erro:" +
                         std::to_string(tlsResult) + "\n\n");
  }

  // UDP exchange, at most two attempts with nothing written between them.
  const std::string service = hostAndPort(endpoint.addressText, endpoint.udpPort);
  reportProgress(log, "\n\nTestando conexao UDP " + service, "\nTestando conexao UDP " + service);
  int udpResult = net_result::kUdpOk;
  try {
    std::uint16_t attempts = 0;
    do {
      udpResult = exchangeUdp(endpoint, *reply);
      ++attempts;
    } while (udpResult != net_result::kUdpOk && attempts < kMaxUdpAttempts);
  } catch (const CodeError& error) {
    udpResult = error.code;  // the request could not be set up: no retry
  }
  if (udpResult != net_result::kUdpOk) {
    reportError(log, udpFailureMessage(endpoint, udpResult));
    log.close();
    return 0;
  }
  reportOk(log, "Comunicacao UDP realizada com sucesso!");

  // One TCP probe per listed server. A list that cannot be read is a failed
  // UDP check: the reply was not what the service sends.
  try {
    probeServers(log, *reply, tcpProbe);
  } catch (const CodeError& error) {
    reportError(log, udpFailureMessage(endpoint, error.code));
    log.close();
    return 0;
  }

  reportProgress(log, "\n\n\nTODOS TESTES FORAM REALIZADOS!\n\n\n",
                 "\n\nTODOS TESTES FORAM REALIZADOS!\n\n\n");
  log.close();
  return 1;
}

}  // namespace

int runRequirementChecks(std::string regionCode) {
  try {
    return runChecks(regionCode);
  } catch (const std::bad_alloc&) {
    // No text can be made without memory: the run ends here as a failed
    // one. Its objects are destroyed by now, the log closed with every line
    // written so far and the socket of the current probe closed.
    return 0;
  }
}
