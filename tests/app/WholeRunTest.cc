// Whole runs of the program as an operator starts it: the test build of
// corvenix (test domain, test CA, fixture hardware tree) on a pseudo-terminal
// for its input and output, against the test service network, inside a
// private network namespace where m3.quelt.test is 127.0.0.3 and
// parceiros3.quelt.test is 127.0.0.4. Each run's console bytes and its
// Corvenix.log are compared byte for byte with what the run must write.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/Version.h"
#include "gtest/gtest.h"
#include "platform/console/Console.h"
#include "platform/console/TerminalIo.h"
#include "tests/support/pty/PtyChild.h"
#include "tests/support/pty/TerminalTesting.h"
#include "tests/support/service/Endpoint.h"
#include "tests/support/service/ReplyContent.h"
#include "tests/support/service/TcpServers.h"
#include "tests/support/service/UdpService.h"
#include "tests/support/tls/TlsServer.h"

namespace {

using namespace std::chrono_literals;
using testnet::ReplyContent;
using testnet::ServerSpec;
using testnet::UdpAnswer;
using testnet::UdpAttempt;
using testsupport::ChildSetup;
using testsupport::kGreen;
using testsupport::kOwnColours;
using testsupport::kRed;
using testsupport::messageBox;
using testsupport::PtyChild;
using testsupport::StdinFrom;

constexpr const char* kServiceAddress = "127.0.0.3";
constexpr const char* kPartnerAddress = "127.0.0.4";
constexpr std::uint16_t kServicePort = 443;

// The version line takes its number from the build, as the program does.
constexpr const char* kVersionLine = "Versao " CORVENIX_VERSION "\n";
// What follows the version line up to the cursor at the prompt, byte for
// byte; the whole runs under wine expect the same file.
std::string bannerAndPrompt() {
  std::ifstream file(CORVENIX_BANNER_AND_PROMPT, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}
const std::string kHeader = std::string(kVersionLine) + bannerAndPrompt();

// A run is over well within this: its slowest wait is one UDP time-out.
constexpr auto kRunTimeout = 60s;

// Confirms `boxes` message boxes on `program`'s terminal, each once it is
// drawn.
void confirmBoxes(PtyChild& program, int boxes) {
  ASSERT_TRUE(testsupport::confirmBoxes(program, boxes, kRunTimeout)) << program.output();
}

// Waits until the pause has put the terminal into its single-key mode, for
// runs whose pause prompt cannot be seen.
void waitForSingleKeyMode(PtyChild& program) {
  termios now{};
  for (int i = 0; i < 1000; ++i) {
    if (program.settingsNow(&now) && (now.c_lflag & ICANON) == 0) return;
    usleep(10000);
  }
  FAIL() << "the terminal never left canonical mode";
}

// What one run must write: the console bytes (before the terminal turns
// "\n" into "\r\n") and the log file.
class Expected {
 public:
  // `echo`: what the terminal echoes of the region line typed on it.
  // `coloursShown`: false where the environment asks for no colours.
  explicit Expected(const std::string& echo, bool coloursShown = true)
      : console_(std::string(kHeader) + echo), coloursShown_(coloursShown) {}

  void progress(const std::string& text) {
    console_ += "\n\n" + text;
    log_ += (log_.empty() ? "" : "\n") + text + "\n";
  }
  void ok(const std::string& message) { status("  ", kGreen, "OK", "  ", message); }
  void error(const std::string& message) { status(" ", kRed, "ERRO", " ", message); }
  void finalText() { progress("\nTODOS TESTES FORAM REALIZADOS!\n\n\n"); }
  // The pause, ended by a key, and the exit, which gives the terminal its
  // own colours back once a status line has set one.
  void pause() { console_ += std::string(kPausePrompt) + "\n" + exitReset(); }
  // The pause, ended by a signal that gives the colours back the same way.
  void pauseEndedBySignal() { console_ += std::string(kPausePrompt) + exitReset(); }
  // The pause, stopped (which gives the colours back as well), continued
  // and ended by a key.
  void pauseWithAStop() {
    console_ += std::string(kPausePrompt) + exitReset() + "\n" + exitReset();
  }

  // A passing fingerprint check and name resolution.
  void fingerprintAndDns() {
    progress("Tentando realizar coleta de fingerprint");
    ok("Fingerprint coletado com sucesso!");
    progress("Tentando resolver DNS");
    ok("DNS resolvido com sucesso!");
  }

  // The standard checks up to a successful UDP exchange, region 3.
  void upToUdp() {
    fingerprintAndDns();
    progress("Tentando estabelecer conexao com a VQM");
    ok("Conexao com VQM estabelecida com sucesso!");
    progress("Testando conexao UDP 127.0.0.3:443");
    ok("Comunicacao UDP realizada com sucesso!");
  }

  std::string console() const { return testsupport::onTerminal(console_); }
  const std::string& log() const { return log_; }

 private:
  void status(const char* before, const char* colour, const char* word, const char* after,
              const std::string& message) {
    const std::string on = coloursShown_ ? colour : "";
    const std::string off = coloursShown_ ? kOwnColours : "";
    console_ += std::string("\n[") + before + on + word + off + after + "]  " + message;
    log_ += std::string("[") + before + word + after + "]  " + message + "\n";
    colourSet_ = coloursShown_;
  }
  std::string exitReset() const { return colourSet_ ? kOwnColours : ""; }

  std::string console_;
  std::string log_;
  bool coloursShown_;
  bool colourSet_ = false;
};

// The console of a run whose stdin is no terminal, with `box` drawn after
// each of the four status lines' colour (GetConsoleMode fails): everything
// from the first status line on stays in green, until the exit.
std::string consoleWithoutInputTerminal(const std::string& box) {
  std::string console = kHeader;
  for (const char* progress :
       {"Tentando realizar coleta de fingerprint", "Tentando resolver DNS",
        "Tentando estabelecer conexao com a VQM", "Testando conexao UDP 127.0.0.3:443"}) {
    console += std::string("\n\n") + progress + "\n[  " + kGreen + box;
  }
  console +=
      std::string("\n\n\nTODOS TESTES FORAM REALIZADOS!\n\n\n") + kPausePrompt + "\n" + kOwnColours;
  return testsupport::onTerminal(console);
}

// A run with an empty server list whose TLS check fails on a self-signed
// partner, typed at the terminal with the default region.
Expected tlsFailureRun(bool coloursShown = true) {
  Expected expected("\n", coloursShown);
  expected.fingerprintAndDns();
  expected.progress("Tentando estabelecer conexao com a VQM");
  expected.error("Problema ao estabelecer conexao com a VQM - Cod. Erro:-10\n\n");
  expected.progress("Testando conexao UDP 127.0.0.3:443");
  expected.ok("Comunicacao UDP realizada com sucesso!");
  expected.finalText();
  expected.pause();
  return expected;
}

// The log of a passing run with an empty server list.
// A run in which every check passes and the reply lists no server, its
// region line echoed as `echo`, ended by a key at the pause.
Expected passingRunWithoutServers(const std::string& echo) {
  Expected e(echo);
  e.upToUdp();
  e.finalText();
  e.pause();
  return e;
}

std::string passingLogWithoutServers() { return passingRunWithoutServers("").log(); }

std::string tcpProgress(const std::string& shownHost, std::uint16_t port) {
  return "Tentando estabelecer conexao TCP " + shownHost + ":" + std::to_string(port);
}

std::string tcpFailure(const std::string& shownHost, std::uint16_t port, int code) {
  return "Problema ao realizar a conexao TCP com o servidor " + shownHost + ":" +
         std::to_string(port) + " - Cod. Erro: " + std::to_string(code);
}

std::string udpFailure(int code) {
  return "Erro na comunicacao UDP com o servidor 127.0.0.3:443 - Cod. Erro: " +
         std::to_string(code) + "\n\n";
}

ServerSpec server(std::string host, std::uint16_t port, bool compressed = false) {
  ServerSpec spec;
  spec.first = "servidor " + host;
  spec.host = std::move(host);
  spec.port = port;
  spec.further = 7;
  if (compressed) {
    spec.firstForm = StringForm::kCompressed;
    spec.hostForm = StringForm::kCompressed;
  }
  return spec;
}

// A reply listing `servers`, with a count element of `statedCount` when
// given, else of their number.
ReplyContent listing(std::vector<ServerSpec> servers,
                     std::optional<std::uint32_t> statedCount = std::nullopt) {
  ReplyContent content;
  content.servers = std::move(servers);
  content.statedCount = statedCount;
  return content;
}

class WholeRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/corvenix-run-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    workDir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(workDir_, ignored);
  }

  // The service network of region 3.
  void startService(ReplyContent content, std::vector<UdpAttempt> attempts = {}) {
    testnet::UdpServiceConfig config;
    config.at = {testnet::parseAddress(kServiceAddress), kServicePort};
    config.content = std::move(content);
    config.attempts = std::move(attempts);
    udp_ = std::make_unique<testnet::UdpService>(std::move(config));
  }
  void startPartner(testnet::TlsServerConfig config = testnet::partnerEndpoint()) {
    config.address = kPartnerAddress;
    config.port = kServicePort;
    partner_ = std::make_unique<testnet::TlsServer>(std::move(config));
  }
  testnet::TcpAcceptor& acceptAt(const std::string& address, std::uint16_t port) {
    acceptors_.push_back(std::make_unique<testnet::TcpAcceptor>(
        testnet::Endpoint{testnet::parseAddress(address), port}));
    return *acceptors_.back();
  }
  void refuseAt(const std::string& address, std::uint16_t port) {
    refusing_.push_back(
        std::make_unique<testnet::RefusingPort>(testnet::parseAddress(address), port));
  }

  std::string logPath() const { return workDir_ + "/Corvenix.log"; }
  ChildSetup setup() const {
    ChildSetup s;
    s.workingDirectory = workDir_;
    return s;
  }

  // Starts the program on the terminal, types `typed` and Enter at the
  // prompt, and ends the pause with a key once its prompt is shown.
  void runTyped(const std::string& typed) { runTypedOn(program_, typed, setup(), exit_); }
  void runTypedOn(PtyChild& program, const std::string& typed, const ChildSetup& s,
                  testsupport::ChildExit& exit) {
    ASSERT_TRUE(program.startExecutable(CORVENIX_TEST_EXE, {"corvenix"}, s)) << program.error();
    ASSERT_TRUE(program.waitForOutput("(padrao 3): ", 10s)) << program.output();
    ASSERT_TRUE(program.sendKeys(typed + "\r"));
    ASSERT_TRUE(program.waitForOutput(kPausePrompt, kRunTimeout)) << program.output();
    ASSERT_TRUE(program.sendKeys("x"));
    exit = program.waitForExit(10s);
    ASSERT_TRUE(exit.exited) << exit << "\n" << program.output();
  }

  // The partner endpoint's one connection: a completed handshake, and not
  // a byte from the program after it, up to the program's end.
  void expectNothingSentToThePartner() {
    ASSERT_TRUE(partner_->waitFor(
        [](const auto& records) { return records.size() == 1 && records[0].peerClosed; }, 5000));
    const auto records = partner_->records();
    EXPECT_TRUE(records[0].handshakeCompleted);
    EXPECT_EQ(records[0].afterHandshake, "");
  }

  bool start(const ChildSetup& s) {
    const bool started = program_.startExecutable(CORVENIX_TEST_EXE, {"corvenix"}, s);
    EXPECT_TRUE(started) << program_.error();
    return started;
  }
  void finish() {
    exit_ = program_.waitForExit(10s);
    ASSERT_TRUE(exit_.exited) << exit_ << "\n" << program_.output();
  }

  void expectRun(const Expected& expected, int exitCode) {
    EXPECT_EQ(exit_.exitCode, exitCode);
    EXPECT_EQ(program_.output(), expected.console());
    EXPECT_EQ(testsupport::readFile(logPath()), expected.log());
  }

  // Types `typed` at the prompt of a region 3 network: the name resolution
  // fails, and the run ends there without touching the network.
  void expectRunEndsUnresolved(const std::string& typed, const std::string& echo) {
    startService({});
    startPartner();

    runTyped(typed);

    Expected expected(echo);
    expected.progress("Tentando realizar coleta de fingerprint");
    expected.ok("Fingerprint coletado com sucesso!");
    expected.progress("Tentando resolver DNS");
    expected.error("Problema ao resolver DNS\n\n");
    expected.pause();
    expectRun(expected, 1);
    EXPECT_TRUE(udp_->received().empty());
    EXPECT_TRUE(partner_->records().empty());
  }

  std::string workDir_;
  std::unique_ptr<testnet::UdpService> udp_;
  std::unique_ptr<testnet::TlsServer> partner_;
  std::vector<std::unique_ptr<testnet::TcpAcceptor>> acceptors_;
  std::vector<std::unique_ptr<testnet::RefusingPort>> refusing_;
  PtyChild program_;
  testsupport::ChildExit exit_;
};

// Every check passes; hosts come as plain and as compressed strings, by name
// and as dotted text; the request on the wire is the 6-byte datagram.
TEST_F(WholeRunTest, EveryCheckPasses) {
  startService(listing({server("srv1.quelt.test", 8001), server("srv2.quelt.test", 8002, true),
                        server("127.0.0.31", 8003, true)}));
  startPartner();
  acceptAt("127.0.0.21", 8001);
  acceptAt("127.0.0.22", 8002);
  acceptAt("127.0.0.31", 8003);

  runTyped("");

  Expected expected("\n");
  expected.upToUdp();
  for (const auto& [host, port] : std::vector<std::pair<std::string, std::uint16_t>>{
           {"srv1.quelt.test", 8001}, {"srv2.quelt.test", 8002}, {"127.0.0.31", 8003}}) {
    expected.progress(tcpProgress(host, port));
    expected.ok("Conexao TCP realizada com sucesso!");
  }
  expected.finalText();
  expected.pause();
  expectRun(expected, 0);

  for (const auto& acceptor : acceptors_) EXPECT_TRUE(acceptor->waitForAccepted(1, 1000));
  const auto received = udp_->received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].bytes, (Bytes{81, 76, 0, 0, 0, 0}));
  // The partner's thread records the handshake on its own time; on a loaded
  // machine that may come after the program has ended.
  ASSERT_TRUE(partner_->waitFor(
      [](const auto& records) { return records.size() == 1 && records[0].handshakeCompleted; },
      5000));
  const auto handshakes = partner_->records();
  EXPECT_FALSE(handshakes[0].serverNameSent);
}

TEST_F(WholeRunTest, EmptyServerListEndsAfterTheUdpCheck) {
  startService({});
  startPartner();

  runTyped("3");

  Expected expected("3\n");
  expected.upToUdp();
  expected.finalText();
  expected.pause();
  expectRun(expected, 0);
}

// After the first failed probe, later successful probes write no status
// line, on the console and in the log.
TEST_F(WholeRunTest, FailedProbeSilencesLaterSuccesses) {
  startService(listing({server("srv1.quelt.test", 8001), server("srv2.quelt.test", 8002),
                        server("127.0.0.31", 8003)}));
  startPartner();
  acceptAt("127.0.0.21", 8001);
  refuseAt("127.0.0.22", 8002);
  testnet::TcpAcceptor& last = acceptAt("127.0.0.31", 8003);

  runTyped("");

  Expected expected("\n");
  expected.upToUdp();
  expected.progress(tcpProgress("srv1.quelt.test", 8001));
  expected.ok("Conexao TCP realizada com sucesso!");
  expected.progress(tcpProgress("srv2.quelt.test", 8002));
  expected.error(tcpFailure("srv2.quelt.test", 8002, -14));
  expected.progress(tcpProgress("127.0.0.31", 8003));
  expected.finalText();
  expected.pause();
  expectRun(expected, 0);
  EXPECT_TRUE(last.waitForAccepted(1, 1000));  // probed, only not reported
}

TEST_F(WholeRunTest, TlsFailureIsReportedAndTheRunGoesOn) {
  startService({});
  startPartner(testnet::selfSignedEndpoint());

  runTyped("");

  expectRun(tlsFailureRun(), 0);
}

// The region is used unchanged: " 3" names no host, and the run ends there.
TEST_F(WholeRunTest, UnresolvableRegionEndsTheRunEarly) { expectRunEndsUnresolved(" 3", " 3\n"); }

// A region typed with a zero byte (echoed as ^@) makes a service host name
// that holds one. No host name does, so it does not resolve, although the
// text before the zero, m3.quelt.test, names the service.
TEST_F(WholeRunTest, ZeroByteInTheRegionMakesAnUnresolvableName) {
  expectRunEndsUnresolved(std::string("3.quelt.test\0x", 14), "3.quelt.test^@x\n");
}

TEST_F(WholeRunTest, BothUdpAttemptsFailingEndTheRun) {
  startService(listing({server("srv1.quelt.test", 8001)}),
               {{UdpAnswer::kWrongTag0, {}}, {UdpAnswer::kWrongTag1, {}}});
  startPartner();

  runTyped("");

  Expected expected("\n");
  expected.fingerprintAndDns();
  expected.progress("Tentando estabelecer conexao com a VQM");
  expected.ok("Conexao com VQM estabelecida com sucesso!");
  expected.progress("Testando conexao UDP 127.0.0.3:443");
  expected.error(udpFailure(-2));
  expected.pause();
  expectRun(expected, 1);
  EXPECT_EQ(udp_->received().size(), 2u);
}

// A rejected first datagram leaves no trace: one progress text, then success.
TEST_F(WholeRunTest, WrongTagBytesThenAGoodReply) {
  startService(listing({server("srv1.quelt.test", 8001)}),
               {{UdpAnswer::kWrongTag0, {}}, {UdpAnswer::kReply, {}}});
  startPartner();
  acceptAt("127.0.0.21", 8001);

  runTyped("");

  Expected expected("\n");
  expected.upToUdp();
  expected.progress(tcpProgress("srv1.quelt.test", 8001));
  expected.ok("Conexao TCP realizada com sucesso!");
  expected.finalText();
  expected.pause();
  expectRun(expected, 0);
  EXPECT_EQ(udp_->received().size(), 2u);
}

// The UDP progress text stands on the console while the service is silent;
// the second attempt, after the 15000 ms time-out, gets the reply.
TEST_F(WholeRunTest, UdpProgressIsShownWhileTheServiceIsSilent) {
  startService({}, {{UdpAnswer::kSilent, {}}, {UdpAnswer::kReply, {}}});
  startPartner();

  ASSERT_TRUE(start(setup()));
  ASSERT_TRUE(program_.waitForOutput("(padrao 3): ", 10s));
  ASSERT_TRUE(program_.sendKeys("\r"));
  ASSERT_TRUE(program_.waitForOutput("Testando conexao UDP 127.0.0.3:443", 10s));
  ASSERT_TRUE(udp_->waitForDatagrams(1, 5000));
  program_.collectFor(1s);
  EXPECT_EQ(udp_->received().size(), 1u);  // still waiting on the first attempt
  EXPECT_EQ(program_.output().find("Comunicacao UDP"), std::string::npos);
  EXPECT_EQ(testsupport::readFile(logPath()).find("Comunicacao UDP"), std::string::npos);
  EXPECT_NE(testsupport::readFile(logPath()).find("\nTestando conexao UDP 127.0.0.3:443\n"),
            std::string::npos);  // the log line is there at once, for another reader

  ASSERT_TRUE(program_.waitForOutput(kPausePrompt, kRunTimeout)) << program_.output();
  ASSERT_TRUE(program_.sendKeys("x"));
  finish();

  Expected expected("\n");
  expected.upToUdp();
  expected.finalText();
  expected.pause();
  expectRun(expected, 0);
}

// A count larger than the entries present: the entry that is there is
// probed, then the unreadable rest fails the UDP check with the readers'
// code and ends the run.
TEST_F(WholeRunTest, TruncatedServerListFailsTheUdpCheck) {
  startService(listing({server("srv1.quelt.test", 8001)}, 3));
  startPartner();
  acceptAt("127.0.0.21", 8001);

  runTyped("");

  Expected expected("\n");
  expected.upToUdp();
  expected.progress(tcpProgress("srv1.quelt.test", 8001));
  expected.ok("Conexao TCP realizada com sucesso!");
  expected.error(udpFailure(1));
  expected.pause();
  expectRun(expected, 1);
}

// A host with control bytes is shown with them escaped, in both places,
// the 8-bit ones as UTF-8 and raw among them, while a UTF-8 letter stays;
// the probe uses it as read (and it resolves to nothing).
TEST_F(WholeRunTest, ControlBytesOfAHostAreShownEscaped) {
  const std::string host =
      "evil\x1b]0;owned\x07\n[  OK  ]  forged\x7f\xc2\x9b[2J\x9b[1Acaf\xc3\xa9";
  const std::string shown =
      "evil\\x1B]0;owned\\x07\\x0A[  OK  ]  forged\\x7F\\xC2\\x9B[2J\\x9B[1Acaf\xc3\xa9";
  startService(listing({server(host, 8001), server("srv1.quelt.test", 8001)}));
  startPartner();
  acceptAt("127.0.0.21", 8001);

  runTyped("");

  Expected expected("\n");
  expected.upToUdp();
  expected.progress(tcpProgress(shown, 8001));
  expected.error(tcpFailure(shown, 8001, -15));
  expected.progress(tcpProgress("srv1.quelt.test", 8001));
  expected.finalText();
  expected.pause();
  expectRun(expected, 0);
}

// A log that cannot be opened changes nothing on the console.
TEST_F(WholeRunTest, LogThatCannotBeOpenedLeavesTheConsoleAsItIs) {
  ASSERT_EQ(mkdir(logPath().c_str(), 0755), 0);
  startService({});
  startPartner();

  runTyped("");

  EXPECT_EQ(exit_.exitCode, 0);
  EXPECT_EQ(program_.output(), passingRunWithoutServers("\n").console());
  EXPECT_TRUE(std::filesystem::is_directory(logPath()));
  EXPECT_TRUE(std::filesystem::is_empty(logPath()));
}

// What a lease holder's child came to, as its exit status.
enum LeaseOutcome { kLetGoWhenTold = 0, kNoLease = 1, kNeverTold = 2 };
constexpr const char* kLeaseTaken = "lease taken";
constexpr int kLeaseHeldAtMostSeconds = 30;

// Holds a read lease on `path`, as a file server does for a client that has
// the file open, until the kernel says that a writer wants it; lets go a
// moment later.
int holdLeaseUntilBroken(const std::string& path) {
  sigset_t breaking;  // the lease-break signal, taken with sigtimedwait
  sigemptyset(&breaking);
  sigaddset(&breaking, SIGIO);
  if (sigprocmask(SIG_BLOCK, &breaking, nullptr) != 0) return kNoLease;
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd == -1 || fcntl(fd, F_SETLEASE, F_RDLCK) != 0) return kNoLease;
  std::printf("%s", kLeaseTaken);
  std::fflush(stdout);
  const timespec longest{kLeaseHeldAtMostSeconds, 0};
  if (sigtimedwait(&breaking, nullptr, &longest) != SIGIO) return kNeverTold;
  usleep(100000);
  fcntl(fd, F_SETLEASE, F_UNLCK);
  close(fd);
  return kLetGoWhenTold;
}

// A reader holding a lease on the log of an earlier run is told to let go
// when the run opens the log, and does: the run's log is written whole.
TEST_F(WholeRunTest, LeasedLogIsWrittenWhole) {
  std::ofstream(logPath()) << "Tentando realizar coleta de fingerprint\nlinha antiga\n";
  PtyChild holder;
  ASSERT_TRUE(holder.startFunction([this] { return holdLeaseUntilBroken(logPath()); }))
      << holder.error();
  ASSERT_TRUE(holder.waitForOutput(kLeaseTaken, 10s)) << holder.output();
  startService({});
  startPartner();

  runTyped("");

  expectRun(passingRunWithoutServers("\n"), 0);
  const testsupport::ChildExit held = holder.waitForExit(10s);
  EXPECT_TRUE(held.exited && held.exitCode == kLetGoWhenTold) << held << "\n" << holder.output();
}

// Standard output to a file: each status line puts only its opening there
// and shows the box "GetConsoleScreenBufferInfo" on the terminal; no colour
// is written anywhere.
TEST_F(WholeRunTest, RedirectedOutputShowsABoxPerStatusLine) {
  startService({});
  startPartner();
  ChildSetup s = setup();
  s.stdoutPath = workDir_ + "/stdout.txt";

  ASSERT_TRUE(start(s));
  // Nothing reaches the terminal before the prompt (it goes to the file).
  for (int i = 0;
       i < 500 && testsupport::readFile(s.stdoutPath).find("(padrao 3): ") == std::string::npos;
       ++i) {
    usleep(10000);
  }
  ASSERT_TRUE(program_.sendKeys("\r"));
  const std::string box = testsupport::onTerminal(messageBox("GetConsoleScreenBufferInfo"));
  confirmBoxes(program_, 4);
  for (int i = 0;
       i < 500 && testsupport::readFile(s.stdoutPath).find(kPausePrompt) == std::string::npos;
       ++i) {
    usleep(10000);
  }
  ASSERT_TRUE(program_.sendKeys("x"));
  finish();
  EXPECT_EQ(exit_.exitCode, 0);

  std::string terminal = testsupport::onTerminal("\n");  // echo of the region line
  for (int status = 0; status < 4; ++status) terminal += box;
  EXPECT_EQ(program_.output(), terminal);

  const std::string file = testsupport::readFile(s.stdoutPath);
  EXPECT_EQ(file, std::string(kHeader) +
                      "\n\nTentando realizar coleta de fingerprint\n[  "
                      "\n\nTentando resolver DNS\n[  "
                      "\n\nTentando estabelecer conexao com a VQM\n[  "
                      "\n\nTestando conexao UDP 127.0.0.3:443\n[  "
                      "\n\n\nTODOS TESTES FORAM REALIZADOS!\n\n\n" +
                      kPausePrompt + "\n");
  EXPECT_EQ(testsupport::readFile(logPath()), passingLogWithoutServers());
}

// Standard input from a pipe: the region comes from the pipe however its
// line ends; each status line shows the box "GetConsoleMode" after its
// colour was set, so from then on everything stays in the colour of the
// writer called last, until the exit gives the terminal its own colours
// back. The pause ends at once at the end of the input.
TEST_F(WholeRunTest, RegionFromAPipeWhateverItsLineEnd) {
  for (const std::string input : {"3", "3\r\n", "3\n", ""}) {
    SCOPED_TRACE(testing::PrintToString(input));
    startService({});
    startPartner();
    std::filesystem::remove(logPath());
    ChildSetup s = setup();
    s.stdinFrom = StdinFrom::kPipe;

    PtyChild program;
    ASSERT_TRUE(program.startExecutable(CORVENIX_TEST_EXE, {"corvenix"}, s)) << program.error();
    ASSERT_TRUE(program.writeStdin(input));
    program.closeStdin();
    confirmBoxes(program, 4);
    const testsupport::ChildExit exit = program.waitForExit(kRunTimeout);
    ASSERT_TRUE(exit.exited) << exit;
    EXPECT_EQ(exit.exitCode, 0);

    // The green left in force is given back at the exit.
    EXPECT_EQ(program.output(), consoleWithoutInputTerminal(messageBox("GetConsoleMode")));
    EXPECT_EQ(testsupport::readFile(logPath()), passingLogWithoutServers());

    udp_.reset();
    partner_.reset();
  }
}

struct ClosedDescriptorCase {
  const char* name;
  bool stdoutClosed;  // else stderr is the closed one
  bool logOpens;      // else a directory stands where the log would be
};

// A standard descriptor closed at start is taken by neither the log nor a
// socket. Stdout closed: the console texts reach no file and no peer, and
// the boxes are drawn on the terminal. Stderr closed, with no controlling
// terminal so that the boxes fall back to stderr: the box texts reach
// neither.
TEST_F(WholeRunTest, ClosedStdoutOrStderrReachesNeitherTheLogNorThePartner) {
  const ClosedDescriptorCase cases[] = {
      {"stdout closed", true, true},
      {"stdout closed, no log", true, false},
      {"stderr closed", false, true},
      {"stderr closed, no log", false, false},
  };
  for (const ClosedDescriptorCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(logPath());
    if (!c.logOpens) {
      ASSERT_EQ(mkdir(logPath().c_str(), 0755), 0);
    }
    startService({});
    startPartner();
    ChildSetup s = setup();
    PtyChild program;
    if (c.stdoutClosed) {
      s.stdoutClosed = true;
      ASSERT_TRUE(program.startExecutable(CORVENIX_TEST_EXE, {"corvenix"}, s)) << program.error();
      ASSERT_TRUE(program.sendKeys("\r"));  // the region line, echoed as it is typed
      confirmBoxes(program, 4);
      waitForSingleKeyMode(program);
      ASSERT_TRUE(program.sendKeys("x"));
    } else {
      s.stderrClosed = true;
      s.controllingTerminal = false;
      s.stdinFrom = StdinFrom::kPipe;
      ASSERT_TRUE(program.startExecutable(CORVENIX_TEST_EXE, {"corvenix"}, s)) << program.error();
      ASSERT_TRUE(program.writeStdin("\n"));
      program.closeStdin();
    }
    const testsupport::ChildExit exit = program.waitForExit(kRunTimeout);
    ASSERT_TRUE(exit.exited) << exit << "\n" << program.output();
    EXPECT_EQ(exit.exitCode, 0);

    if (c.stdoutClosed) {
      std::string terminal = testsupport::onTerminal("\n");
      for (int box = 0; box < 4; ++box) {
        terminal += testsupport::onTerminal(messageBox("GetConsoleScreenBufferInfo"));
      }
      EXPECT_EQ(program.output(), terminal);
    } else {
      EXPECT_EQ(program.output(), consoleWithoutInputTerminal(""));
    }
    if (c.logOpens) {
      EXPECT_EQ(testsupport::readFile(logPath()), passingLogWithoutServers());
    } else {
      EXPECT_TRUE(std::filesystem::is_empty(logPath()));
    }
    expectNothingSentToThePartner();

    udp_.reset();
    partner_.reset();
  }
}

// Standard input closed and no log: the pause finds the end of input at
// once, instead of reading whatever socket would have taken descriptor 0.
TEST_F(WholeRunTest, ClosedStdinWithoutALogEndsByItself) {
  ASSERT_EQ(mkdir(logPath().c_str(), 0755), 0);
  startService({});
  startPartner();
  ChildSetup s = setup();
  s.stdinFrom = StdinFrom::kClosed;

  ASSERT_TRUE(start(s));
  confirmBoxes(program_, 4);
  exit_ = program_.waitForExit(10s);
  ASSERT_TRUE(exit_.exited) << exit_ << "\n" << program_.output();
  EXPECT_EQ(exit_.exitCode, 0);
  // No region could be read: the default region, and GetConsoleMode fails
  // on the absent input handle.
  EXPECT_EQ(program_.output(), consoleWithoutInputTerminal(messageBox("GetConsoleMode")));
  EXPECT_TRUE(std::filesystem::is_empty(logPath()));
}

// The environment of a run that a signal reporting a fault is to end: the
// sanitizers' runtimes would otherwise handle those signals themselves, so
// the program finds them at their default action, as in every other build.
std::vector<std::string> signalsAtTheirDefaultAction() {
  std::vector<std::string> environment = testsupport::terminalEnvironment({"TERM=xterm"});
  std::string asan = "ASAN_OPTIONS=";
  for (auto entry = environment.begin(); entry != environment.end(); ++entry) {
    if (entry->starts_with(asan)) {
      asan = *entry + ":";
      environment.erase(entry);
      break;
    }
  }
  environment.push_back(asan +
                        "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_abort=0:"
                        "handle_sigill=0:handle_sigtrap=0");
  return environment;
}

// A signal sent during the pause, whose single-key mode has line input,
// echo and the signal keys off: the terminal gets back the settings it had
// before the program started and its own colours, and the program ends by
// that very signal.
TEST_F(WholeRunTest, SignalDuringThePauseGivesTheTerminalBack) {
  testsupport::noCoreFiles();
  ChildSetup s = setup();
  s.environment = signalsAtTheirDefaultAction();

  for (int signalNumber : testsupport::endingSignals()) {
    SCOPED_TRACE(strsignal(signalNumber));
    startService({});
    startPartner();
    PtyChild program;
    ASSERT_TRUE(program.startExecutable(CORVENIX_TEST_EXE, {"corvenix"}, s)) << program.error();
    ASSERT_TRUE(program.waitForOutput("(padrao 3): ", 10s)) << program.output();
    ASSERT_TRUE(program.sendKeys("\r"));
    ASSERT_TRUE(program.waitForOutput(kPausePrompt, kRunTimeout)) << program.output();
    ASSERT_EQ(kill(program.pid(), signalNumber), 0);
    const testsupport::ChildExit exit = program.waitForExit(10s);
    EXPECT_FALSE(exit.exited) << exit;
    EXPECT_EQ(exit.signal, signalNumber) << exit;

    termios after{};
    ASSERT_TRUE(program.settingsNow(&after));
    EXPECT_TRUE(terminal_io::sameSettings(after, program.settingsAtStart()));
    Expected expected("\n");
    expected.upToUdp();
    expected.finalText();
    expected.pauseEndedBySignal();
    EXPECT_EQ(program.output(), expected.console());

    udp_.reset();
    partner_.reset();
  }
}

// The program as a shell's foreground job, stopped at the pause: the
// terminal has its settings of before the program and its own colours
// while the job is stopped; once the shell has put its settings back and
// continued it, one key ends the pause, not echoed.
TEST_F(WholeRunTest, StopAtThePauseGivesTheTerminalBackUntilTheRunGoesOn) {
  startService({});
  startPartner();
  ChildSetup s = setup();
  s.asJob = true;

  ASSERT_TRUE(start(s));
  ASSERT_TRUE(program_.waitForOutput("(padrao 3): ", 10s)) << program_.output();
  ASSERT_TRUE(program_.sendKeys("\r"));
  ASSERT_TRUE(program_.waitForOutput(kPausePrompt, kRunTimeout)) << program_.output();
  waitForSingleKeyMode(program_);

  ASSERT_EQ(kill(program_.pid(), SIGTSTP), 0);
  ASSERT_TRUE(program_.waitForStop(10s)) << "the run was not stopped";
  termios stopped{};
  ASSERT_TRUE(program_.settingsNow(&stopped));
  EXPECT_TRUE(terminal_io::sameSettings(stopped, program_.settingsAtStart()));

  ASSERT_TRUE(program_.setSettings(program_.settingsAtStart()));
  ASSERT_EQ(kill(program_.pid(), SIGCONT), 0);
  waitForSingleKeyMode(program_);
  ASSERT_TRUE(program_.sendKeys("x"));
  finish();

  Expected expected("\n");
  expected.upToUdp();
  expected.finalText();
  expected.pauseWithAStop();
  expectRun(expected, 0);
}

// Without /dev (a container or chroot without it), a closed stdout still
// keeps its number from the log: the log is that of the same run with
// stdout open. The boxes, with no terminal to open, go to stderr.
TEST_F(WholeRunTest, ClosedStdoutWithoutDevKeepsTheLogAsItIs) {
  for (bool stdoutClosed : {false, true}) {
    SCOPED_TRACE(stdoutClosed ? "stdout closed" : "stdout open");
    std::filesystem::remove(logPath());
    startService({});
    startPartner();
    ChildSetup s = setup();
    s.emptyDev = true;
    s.stdoutClosed = stdoutClosed;
    PtyChild program;
    ASSERT_TRUE(program.startExecutable(CORVENIX_TEST_EXE, {"corvenix"}, s)) << program.error();
    ASSERT_TRUE(program.sendKeys("\r"));  // the region line, echoed as it is typed
    if (!stdoutClosed) {
      ASSERT_TRUE(program.waitForOutput(kPausePrompt, kRunTimeout)) << program.output();
    }
    waitForSingleKeyMode(program);
    ASSERT_TRUE(program.sendKeys("x"));
    const testsupport::ChildExit exit = program.waitForExit(kRunTimeout);
    ASSERT_TRUE(exit.exited) << exit << "\n" << program.output();
    EXPECT_EQ(exit.exitCode, 0);

    EXPECT_EQ(testsupport::readFile(logPath()), passingLogWithoutServers());
    if (stdoutClosed) {
      std::string terminal = testsupport::onTerminal("\n");
      for (int box = 0; box < 4; ++box) {
        terminal += testsupport::onTerminal("Console Error: GetConsoleScreenBufferInfo\n");
      }
      EXPECT_EQ(program.output(), terminal);
    }

    udp_.reset();
    partner_.reset();
  }
}

struct ColourEnvironment {
  const char* name;
  std::vector<std::string> variables;
  bool coloursShown;
};

// A terminal that cannot show colours, or a user who asks for none: the
// texts of a coloured run without a single escape sequence, and no box.
TEST_F(WholeRunTest, NoColourSequenceForADumbTerminalOrNoColor) {
  const ColourEnvironment cases[] = {
      {"TERM unset", {}, false},
      {"TERM=dumb", {"TERM=dumb"}, false},
      {"NO_COLOR=1", {"TERM=xterm", "NO_COLOR=1"}, false},
      {"NO_COLOR empty", {"TERM=xterm", "NO_COLOR="}, true},
  };
  for (const ColourEnvironment& c : cases) {
    SCOPED_TRACE(c.name);
    startService({});
    startPartner(testnet::selfSignedEndpoint());
    ChildSetup s = setup();
    s.environment = testsupport::terminalEnvironment(c.variables);

    PtyChild program;
    testsupport::ChildExit exit;
    runTypedOn(program, "", s, exit);

    const Expected expected = tlsFailureRun(c.coloursShown);
    EXPECT_EQ(exit.exitCode, 0);
    EXPECT_EQ(program.output(), expected.console());
    EXPECT_EQ(testsupport::readFile(logPath()), expected.log());

    udp_.reset();
    partner_.reset();
  }
}

}  // namespace
