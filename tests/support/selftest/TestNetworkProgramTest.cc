// The test service network as a program (quelt_testnet), started the way a
// script starts it, and probed the way the program under test probes it.
// Runs in a namespace of its own (see tests/support/netns): the test host
// names resolve to 127.0.0.x there, nothing leaves it, and port 443 can be
// bound.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "codec/Message.h"
#include "net/ResultCodes.h"
#include "net/Socket.h"
#include "net/UdpEndpoint.h"
#include "net/UdpExchange.h"
#include "tests/net/NetTesting.h"

extern char** environ;

namespace {

using nettest::resolveServiceEndpoint;

constexpr int kWaitMs = 5000;

// quelt_testnet as a script starts it: a scripted server list and answers.
class TestNetworkProgram : public testing::Test {
 protected:
  void start(std::vector<std::string> arguments) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    arguments.insert(arguments.begin(), QUELT_TESTNET_PATH);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const int spawned =
        posix_spawn(&pid_, QUELT_TESTNET_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    output_ = out[0];
    ASSERT_EQ(spawned, 0);
    ASSERT_TRUE(readUntil("ready\n")) << output_text_;
  }

  // Reads the program's output until it holds `text` or 5 s have passed.
  bool readUntil(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (output_text_.find(text) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd readable{output_, POLLIN, 0};
      if (poll(&readable, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[512];
      const ssize_t got = read(output_, chunk, sizeof chunk);
      if (got <= 0) return false;
      output_text_.append(chunk, static_cast<std::size_t>(got));
    }
    return true;
  }

  // Ends the program with SIGTERM; returns its exit status.
  int stop() {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

  void TearDown() override {
    if (pid_ > 0) stop();
    if (output_ >= 0) close(output_);
  }

  pid_t pid_ = -1;
  int output_ = -1;
  std::string output_text_;
};

TEST_F(TestNetworkProgram, ServesTheScriptedListAndAnswers) {
  start({"--region", "12", "--server", "S:a,z:srv1.quelt.test,8001", "--server",
         "S:b,S:bad\\x01host,80,7", "--attempt", "wrong-tag0", "--attempt", "reply", "--tcp",
         "srv1.quelt.test:8001", "--seconds", "30"});

  UdpEndpoint endpoint;
  ASSERT_TRUE(resolveServiceEndpoint(endpoint, "m12.quelt.test"));
  Message reply;
  EXPECT_EQ(exchangeUdp(endpoint, reply), net_result::kUdpNotTheReply);
  ASSERT_EQ(exchangeUdp(endpoint, reply), net_result::kUdpOk);

  ASSERT_EQ(reply.readUInt32(), 2u);
  Socket probe;
  EXPECT_EQ(reply.readString(), "a");
  probe.host = reply.readString();
  probe.port = reply.readUInt16();
  EXPECT_EQ(reply.readUInt16(), 0);
  EXPECT_EQ(probe.connect(), net_result::kConnected);
  closesocket(probe.handle);
  EXPECT_EQ(reply.readString(), "b");
  probe.host = reply.readString();
  EXPECT_EQ(probe.host, "bad\x01host");
  probe.port = reply.readUInt16();
  EXPECT_EQ(reply.readUInt16(), 7);
  EXPECT_EQ(probe.connect(), net_result::kHostNotResolved);

  EXPECT_TRUE(readUntil("tcp accepted 127.0.0.21:8001")) << output_text_;
  EXPECT_NE(output_text_.find("udp received 6 bytes"), std::string::npos) << output_text_;
  EXPECT_NE(output_text_.find("answered wrong-tag0"), std::string::npos) << output_text_;
  const int status = stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
