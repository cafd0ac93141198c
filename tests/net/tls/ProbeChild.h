// The contract between the tests and tls_probe_child, and the runner that
// starts it.
#ifndef CORVENIX_TESTS_NET_TLS_PROBECHILD_H_
#define CORVENIX_TESTS_NET_TLS_PROBECHILD_H_

#include <string>
#include <vector>

namespace probe_child {

// The exit status is kExitBase plus the result code (-22 to 1 fit in 0-255).
constexpr int kExitBase = 100;
constexpr int kSetupFailed = 2;
constexpr int kSocketLeftOpen = 3;

constexpr const char* kLoadConfigFirst = "load-config-first";
constexpr const char* kFailContext = "fail-context";
constexpr const char* kFailConnection = "fail-connection";

struct Outcome {
  bool exited = false;  // false: killed by a signal, or stopped at the time limit
  int code = 0;         // the result code, when it exited
  std::string output;   // everything written to standard output and error
};

// Runs tls_probe_child with `args` in this process's environment changed by
// `environment` ("NAME=value" entries replace NAME), for at most
// `timeoutMs`.
Outcome run(const std::vector<std::string>& args, const std::vector<std::string>& environment,
            int timeoutMs);

}  // namespace probe_child

#endif  // CORVENIX_TESTS_NET_TLS_PROBECHILD_H_
