/*
 * Starts the probe child with the given arguments and environment, sends its standard output and
 * error into one pipe, and collects what it writes until the pipe closes or the time limit passes.
 * mergedEnvironment and pointers build the null-terminated argv and envp arrays, whose pointers
 * into the string vectors stay valid only while those vectors are unchanged. After the child ends,
 * its exit status less kExitBase becomes the result code.
 */
#include "tests/net/tls/ProbeChild.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

extern char** environ;

namespace probe_child {
namespace {

// Drops each inherited entry whose name a change also sets, then appends the changes: with A=1 and
// B=2 inherited and A=9 given, the result is B=2, A=9.
std::vector<std::string> mergedEnvironment(const std::vector<std::string>& changes) {
  std::vector<std::string> merged;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string current = *entry;
    const std::string name = current.substr(0, current.find('='));
    bool replaced = false;
    for (const std::string& change : changes) {
      replaced = replaced || change.substr(0, change.find('=')) == name;
    }
    if (!replaced) merged.push_back(current);
  }
  merged.insert(merged.end(), changes.begin(), changes.end());
  return merged;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

Outcome run(const std::vector<std::string>& args, const std::vector<std::string>& environment,
            int timeoutMs) {
  Outcome outcome;
  std::vector<std::string> argvTexts = {TLS_PROBE_CHILD};
  argvTexts.insert(argvTexts.end(), args.begin(), args.end());
  std::vector<std::string> envTexts = mergedEnvironment(environment);
  std::vector<char*> argv = pointers(argvTexts);
  std::vector<char*> envp = pointers(envTexts);

  int output[2];
  if (pipe2(output, O_CLOEXEC) != 0) return outcome;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDERR_FILENO);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write end, or read would never see end of file.
  close(output[1]);
  if (spawned != 0) {
    close(output[0]);
    outcome.output = std::string("cannot start the child: ") + std::strerror(spawned);
    return outcome;
  }

  // Collects the output until the child closes it or the time is up.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd wait = {output[0], POLLIN, 0};
    // A used-up deadline or a failed poll kills the child, and the loop ends without reading.
    if (left.count() <= 0 || poll(&wait, 1, static_cast<int>(left.count())) <= 0) {
      kill(pid, SIGKILL);
      break;
    }
    char chunk[512];
    const ssize_t n = read(output[0], chunk, sizeof chunk);
    if (n <= 0) break;
    outcome.output.append(chunk, static_cast<std::size_t>(n));
  }
  close(output[0]);

  int status = 0;
  waitpid(pid, &status, 0);
  outcome.exited = WIFEXITED(status);
  // An exit status of 100 gives code 0, and 78 gives -22.
  if (outcome.exited) outcome.code = WEXITSTATUS(status) - kExitBase;
  if (WIFSIGNALED(status))
    outcome.output += "[killed by signal " + std::to_string(WTERMSIG(status)) + "]";
  return outcome;
}

}  // namespace probe_child
