// One TLS probe in a process of its own, started the way the program starts
// it: the sockets layer first, then one SSLSocket, one connect. The tests
// run it where the process itself is under test: with an environment set
// before OpenSSL starts, with OpenSSL's allocator failing on purpose, or to
// see that it prints nothing and outlives a peer's reset.
//
// Usage: tls_probe_child <host> <port> [mode]
//   mode load-config-first  starts OpenSSL with configuration loading first
//                           (what the probe must not do; a control)
//   mode fail-context       OpenSSL allocations fail while the context is made
//   mode fail-connection    OpenSSL allocations fail during the connect
// Exit status: kExitBase + the connect's result code; kSetupFailed when the
// child could not set itself up, kSocketLeftOpen when a failed connect left
// a descriptor open that it should have closed (each with a message on
// standard error).
#include <dirent.h>
#include <openssl/crypto.h>
#include <openssl/ssl.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "net/ResultCodes.h"
#include "net/SSLSocket.h"
#include "platform/sockets/Sockets.h"
#include "tests/net/tls/ProbeChild.h"

namespace {

bool g_failAllocations = false;

void* allocate(std::size_t bytes, const char* /*file*/, int /*line*/) {
  return g_failAllocations ? nullptr : std::malloc(bytes);
}

void* reallocate(void* block, std::size_t bytes, const char* /*file*/, int /*line*/) {
  return g_failAllocations ? nullptr : std::realloc(block, bytes);
}

void release(void* block, const char* /*file*/, int /*line*/) { std::free(block); }

int setupFailed(const char* why) {
  std::fprintf(stderr, "tls_probe_child: %s\n", why);
  return probe_child::kSetupFailed;
}

int openDescriptors() {
  int count = 0;
  DIR* fds = opendir("/proc/self/fd");
  if (fds == nullptr) return -1;
  while (readdir(fds) != nullptr) ++count;
  closedir(fds);
  return count;
}

// After these results the connect leaves a socket open on purpose: the
// connection, or the unconnected socket that Socket::connect hands over.
bool leavesSocketOpen(int code) {
  return code == net_result::kConnected || code == net_result::kConnectFailed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) return setupFailed("usage: tls_probe_child <host> <port> [mode]");
  const std::string mode = argc == 4 ? argv[3] : "";
  const bool failContext = mode == probe_child::kFailContext;
  const bool failConnection = mode == probe_child::kFailConnection;
  if (!mode.empty() && !failContext && !failConnection && mode != probe_child::kLoadConfigFirst) {
    return setupFailed("unknown mode");
  }
  // Must come before anything of OpenSSL allocates.
  if ((failContext || failConnection) &&
      CRYPTO_set_mem_functions(allocate, reallocate, release) != 1) {
    return setupFailed("OpenSSL's allocator cannot be replaced");
  }
  if (mode == probe_child::kLoadConfigFirst) {
    OPENSSL_init_ssl(OPENSSL_INIT_LOAD_CONFIG, nullptr);
  }

  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  int code;
  {
    // In fail-context mode a first probe starts the library, so that it is
    // the context, and not the start-up, that meets the failing allocator.
    std::optional<SSLSocket> first;
    if (failContext) first.emplace();
    g_failAllocations = failContext;
    SSLSocket probe;
    g_failAllocations = failConnection;
    probe.host = argv[1];
    probe.port = static_cast<std::uint16_t>(std::strtoul(argv[2], nullptr, 10));
    const int before = openDescriptors();
    code = probe.connect();
    g_failAllocations = false;
    if (!leavesSocketOpen(code) && openDescriptors() != before) {
      std::fprintf(stderr, "tls_probe_child: result %d left a descriptor open\n", code);
      return probe_child::kSocketLeftOpen;
    }
  }
  WSACleanup();
  return probe_child::kExitBase + code;
}
