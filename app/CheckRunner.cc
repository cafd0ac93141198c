#include "app/CheckRunner.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

#include "app/HostText.h"
#include "app/LogFile.h"
#include "app/StatusLine.h"
#include "codec/Message.h"
#include "fingerprint/FingerprintCollector.h"
#include "net/SSLSocket.h"
#include "net/Socket.h"
#include "net/UdpEndpoint.h"
#include "net/UdpExchange.h"
#include "platform/sockets/Sockets.h"
#include "settings/BuiltinSettings.h"

namespace {

constexpr std::uint16_t kPartnerPort = 443;
constexpr std::uint16_t kMaxUdpAttempts = 2;
constexpr std::size_t kFingerprintLength = 64;

// Every event goes to the console first and to the log second. A progress or
// final text has no line end, and this C library holds terminal output until
// one comes: flush so that the text stands while its check runs.
void flushConsole() { std::fflush(stdout); }

void logLine(std::ofstream& log, const std::string& text) { log << text << std::endl; }

void reportOk(std::ofstream& log, const std::string& message) {
  printStatusOk(message);
  logLine(log, "[  OK  ]  " + message);
}

void reportError(std::ofstream& log, const std::string& message) {
  printStatusError(message);
  logLine(log, "[ ERRO ]  " + message);
}

std::string udpFailureMessage(const UdpEndpoint& endpoint, int code) {
  return "Erro na comunicacao UDP com o servidor " + std::string(endpoint.addressText) + ":" +
         std::to_string(endpoint.udpPort) + " - Cod. Erro: " + std::to_string(code) + "\n\n";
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

    const std::string shownHost = printableHost(tcpProbe.host);
    const std::string port = std::to_string(tcpProbe.port);
    std::printf("\n\nTentando estabelecer conexao TCP %s:%d", shownHost.c_str(), tcpProbe.port);
    flushConsole();
    logLine(log, "\nTentando estabelecer conexao TCP " + shownHost + ":" + port);

    const int result = tcpProbe.connect();
    if (result != 1) {
      tcpFailed = 1;
      reportError(log, "Problema ao realizar a conexao TCP com o servidor " + shownHost + ":" +
                           port + " - Cod. Erro: " + std::to_string(result));
    } else if (tcpFailed == 0) {
      reportOk(log, "Conexao TCP realizada com sucesso!");
    }
    // After a failed probe later successes stay silent, on both routes.

    if (result == 1 || result == -14) closesocket(tcpProbe.handle);
  }
}

}  // namespace

int runRequirementChecks(std::string regionCode) {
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
  if (openLogFile(*log.rdbuf()) != nullptr) {
    log.clear();
  } else {
    log.setstate(std::ios::failbit);  // every write of the run is dropped
  }

  // Fingerprint.
  std::printf("\n\nTentando realizar coleta de fingerprint");
  flushConsole();
  logLine(log, "Tentando realizar coleta de fingerprint");
  if (collectFingerprint(collector, fingerprint)) {
    reportOk(log, "Fingerprint coletado com sucesso!");
  } else {
    reportError(log, "Problema ao realizar coleta de fingerprint...\n\n");
  }

  // Name resolution of the service host.
  const std::string serviceHost = "m" + regionCode + settings::kServiceDomain;
  std::printf("\n\nTentando resolver DNS");
  flushConsole();
  logLine(log, "\nTentando resolver DNS");
  UdpEndpoint endpoint;
  if (!resolveEndpoint(endpoint, serviceHost.c_str())) {
    reportError(log, "Problema ao resolver DNS\n\n");
    log.close();
    return 0;
  }
  reportOk(log, "DNS resolvido com sucesso!");
  endpoint.scrambleKey = settings::kScrambleKey;
  endpoint.datagramTag[0] = settings::kDatagramTag[0];
  endpoint.datagramTag[1] = settings::kDatagramTag[1];

  // TLS to the partner endpoint; the run goes on either way.
  std::printf("\n\nTentando estabelecer conexao com a VQM");
  flushConsole();
  logLine(log, "\nTentando estabelecer conexao com a VQM");
  tlsProbe.host = "parceiros" + regionCode + settings::kServiceDomain;
  tlsProbe.port = kPartnerPort;
  const int tlsResult = tlsProbe.connect();
  if (tlsResult == 1) {
    reportOk(log, "Conexao com VQM estabelecida com sucesso!");
  } else {
    reportError(log, "Problema ao estabelecer conexao com a VQM - Cod. Erro:" +
                         std::to_string(tlsResult) + "\n\n");
  }

  // UDP exchange, at most two attempts with nothing written between them.
  std::printf("\n\nTestando conexao UDP %s:%d", endpoint.addressText, endpoint.udpPort);
  flushConsole();
  logLine(log, "\nTestando conexao UDP " + std::string(endpoint.addressText) + ":" +
                   std::to_string(endpoint.udpPort));
  int udpResult = 0;
  try {
    std::uint16_t attempts = 0;
    do {
      udpResult = exchangeUdp(endpoint, *reply);
      ++attempts;
    } while (udpResult != 0 && attempts < kMaxUdpAttempts);
  } catch (const CodeError& error) {
    udpResult = error.code;  // the request could not be set up: no retry
  }
  if (udpResult != 0) {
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

  std::printf("\n\n\nTODOS TESTES FORAM REALIZADOS!\n\n\n");
  flushConsole();
  logLine(log, "\n\nTODOS TESTES FORAM REALIZADOS!\n\n\n");
  log.close();
  return 1;
}
