// A child process on a fresh pseudo-terminal, for tests that need a real
// console. PtyChild owns the terminal's master side, the write end of the
// child's stdin pipe (when it has one), the read ends of the pipes that
// bring back a failed step and a job's status, and the child (with its
// session leader, for a job) until it is reaped; its destructor kills and
// reaps a child still running. Every wait takes a time-out and ends by
// itself.
//
// The terminal starts with the kernel's default settings (canonical input,
// echo, ONLCR: "\n" written by the child is read here as "\r\n"; a typed
// "\r" reaches the child as "\n") and an 80x24 window. Unless told
// otherwise, the child's environment says what a terminal emulator's would:
// TERM=xterm and no NO_COLOR, whatever the environment the tests run in.
#ifndef CORVENIX_TESTS_SUPPORT_PTY_PTY_CHILD_H_
#define CORVENIX_TESTS_SUPPORT_PTY_PTY_CHILD_H_

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

enum class StdinFrom {
  kTerminal,  // the terminal (keys sent with sendKeys)
  kPipe,      // a pipe fed with writeStdin and ended with closeStdin
  kClosed,    // descriptor 0 closed
};

struct ChildSetup {
  StdinFrom stdinFrom = StdinFrom::kTerminal;
  std::string stdoutPath;     // empty: the terminal; else this file, created or emptied
  std::string stderrPath;     // empty: the terminal; else this file, created or emptied
  bool stdoutClosed = false;  // descriptor 1 closed (stdoutPath is then unused)
  bool stderrClosed = false;  // descriptor 2 closed (stderrPath is then unused)
  // false: the child runs in a session of its own without a controlling
  // terminal (its stdin/stdout may still be the terminal).
  bool controllingTerminal = true;
  // true: a session leader of the test's holds the terminal, and the child
  // runs under it as the foreground job, in a process group of its own, as
  // a shell runs a command. Only then do the stop signals stop the child:
  // the kernel drops them for the group of a session leader that the test
  // started, which counts as orphaned.
  bool asJob = false;
  // true: the child runs in a mount namespace of its own with an empty
  // tmpfs over /dev, as in a container without it. Needs the rights that
  // the namespace launcher gives.
  bool emptyDev = false;
  std::string workingDirectory;  // empty: the test's own
  // "NAME=value", exactly these; nullopt: terminalEnvironment({"TERM=xterm"}).
  std::optional<std::vector<std::string>> environment;
};

struct ChildExit {
  bool exited = false;     // ended by itself; exitCode holds its status
  int exitCode = -1;       // 0..255 when exited
  int signal = 0;          // the signal that ended it, 0 when it exited
  bool timedOut = false;   // killed with SIGKILL by waitForExit at its deadline
  std::string failedStep;  // what a function child said with failStep
};

std::ostream& operator<<(std::ostream& out, const ChildExit& exit);

// For the body of a function child: says which step failed, so that the
// test's ChildExit tells it, and returns 1 for the body to return.
int failStep(std::string_view step);

// `text` as a terminal with ONLCR shows it: every "\n" becomes "\r\n".
std::string onTerminal(std::string_view text);

// The test's own environment without TERM and NO_COLOR, which decide
// whether a terminal shows colours, and with `extra` ("NAME=value") added.
std::vector<std::string> terminalEnvironment(const std::vector<std::string>& extra);

class PtyChild {
 public:
  using Clock = std::chrono::steady_clock;

  PtyChild() = default;
  ~PtyChild();
  PtyChild(const PtyChild&) = delete;
  PtyChild& operator=(const PtyChild&) = delete;

  // Runs `body` in a forked child; its result becomes the exit status
  // (stdout and stderr are flushed first). Returns false, with error(), when
  // the child could not be set up.
  // REQUIRES: nothing started yet on this object.
  bool startFunction(std::function<int()> body, const ChildSetup& setup = {});

  // Runs `path` with `argv` (argv[0] included) in the child. `path` is not
  // looked up in PATH and, when relative, is taken from the child's working
  // directory: pass an absolute one. Returns false when the child could not be set up or the exec
  // failed. REQUIRES: nothing started yet on this object.
  bool startExecutable(const std::string& path, const std::vector<std::string>& argv,
                       const ChildSetup& setup = {});

  const std::string& error() const { return error_; }
  // The child's process id; with asJob, the job's, not its session leader's.
  pid_t pid() const { return pid_; }

  // Types `keys` on the terminal. False when the terminal is gone.
  bool sendKeys(std::string_view keys);

  // Feeds the stdin pipe (StdinFrom::kPipe). False when it is closed or the
  // child no longer reads it.
  bool writeStdin(std::string_view bytes);
  // Closes the stdin pipe: the child reads end of input.
  void closeStdin();

  // Reads the terminal until output() holds `text` after byte `from`, the
  // terminal closes or `timeout` passes. True when the text was found.
  bool waitForOutput(std::string_view text, std::chrono::milliseconds timeout,
                     std::size_t from = 0);

  // Reads whatever reaches the terminal during `duration`.
  void collectFor(std::chrono::milliseconds duration);

  // True while the child has not ended (reaps it when it has).
  bool running();

  // Reads the terminal until the child is stopped by a signal or `timeout`
  // passes. True when it is stopped.
  bool waitForStop(std::chrono::milliseconds timeout);

  // Reads the terminal until the child has ended and the terminal is closed,
  // killing the child with SIGKILL when `timeout` passes first. Later calls
  // return the same result.
  ChildExit waitForExit(std::chrono::milliseconds timeout);

  // Every byte read from the terminal so far.
  const std::string& output() const { return output_; }

  // The terminal's settings as they were before the child started.
  const termios& settingsAtStart() const { return settingsAtStart_; }
  // The terminal's settings now, as the child sees them. False when the
  // terminal cannot be asked.
  bool settingsNow(termios* settings) const;
  // Sets the terminal's settings, as a shell does when a job has stopped.
  bool setSettings(const termios& settings);

 private:
  // Forks a child set up as `setup` says, which then runs `inChild` with the
  // descriptor of the set-up report pipe. `inChild` must not return when it
  // succeeds; the errno it leaves when it does is reported as the failure
  // to start. The parent waits until that pipe closes (exec, or the
  // function child closing it) or carries a failure.
  bool spawn(const ChildSetup& setup, const std::function<void(int)>& inChild);
  // Reads once, waiting until `deadline` at the most.
  void readOnce(Clock::time_point deadline);
  void reap(bool block);

  std::string error_;
  std::string output_;
  int master_ = -1;
  int stdinPipe_ = -1;
  int stepPipe_ = -1;  // read end of what failStep writes
  int jobPipe_ = -1;   // with asJob: the job's pid, then its wait status
  pid_t pid_ = -1;
  pid_t leader_ = -1;  // with asJob: the session leader
  bool reaped_ = false;
  bool terminalClosed_ = false;
  ChildExit exit_;
  termios settingsAtStart_{};
};

}  // namespace testsupport

#endif  // CORVENIX_TESTS_SUPPORT_PTY_PTY_CHILD_H_
