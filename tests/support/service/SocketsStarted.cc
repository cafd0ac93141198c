// Linked into every test program that opens sockets through the sockets
// layer: the layer is started before the first test and cleaned up after
// the last, as the program's entry point does around a run (which also
// makes the process ignore SIGPIPE).
#include <gtest/gtest.h>

#include "platform/sockets/Sockets.h"

namespace {

class SocketsStarted : public testing::Environment {
 public:
  void SetUp() override { WSAStartup(MAKEWORD(2, 2), &data_); }
  void TearDown() override { WSACleanup(); }

 private:
  WSADATA data_;
};

testing::Environment* const kSocketsStarted = testing::AddGlobalTestEnvironment(new SocketsStarted);

}  // namespace
