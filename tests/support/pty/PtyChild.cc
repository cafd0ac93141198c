#include "tests/support/pty/PtyChild.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>
#include <thread>

#include "platform/console/TerminalIo.h"

namespace testsupport {
namespace {

// How long waitForExit keeps reading after the child ended while something
// else (a grandchild) still holds the terminal open.
constexpr std::chrono::milliseconds kAfterExitGrace{300};
// Longest single poll, so that waitForExit notices the child's end soon.
constexpr std::chrono::milliseconds kPollSlice{50};

// The stage of the child's set-up that failed, sent back with its errno.
enum ChildStage : int {
  kStageTerminal = 1,
  kStageStdin,
  kStageStdout,
  kStageStderr,
  kStageDirectory,
  kStageEmptyDev,
  kStageJob,
  kStageRun,
};

// In a function child: where failStep writes.
int g_failedStepFd = -1;

const char* stageName(int stage) {
  switch (stage) {
    case kStageTerminal:
      return "making the terminal the controlling terminal";
    case kStageStdin:
      return "setting up stdin";
    case kStageStdout:
      return "opening the stdout file";
    case kStageStderr:
      return "opening the stderr file";
    case kStageDirectory:
      return "changing to the working directory";
    case kStageEmptyDev:
      return "putting an empty tmpfs over /dev";
    case kStageJob:
      return "starting the job under its session leader";
    default:
      return "starting the program";
  }
}

// A descriptor above 2 and closed on exec, so that the child's dup2 onto
// 0..2 never overwrites one it still needs.
int keepAboveStdio(int fd) {
  if (fd < 0 || fd > STDERR_FILENO) return fd;
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  ::close(fd);
  return moved;
}

// Only async-signal-safe calls from here to the end of the child's set-up.
[[noreturn]] void failInChild(int reportFd, int stage) {
  int report[2] = {stage, errno};
  ssize_t ignored = ::write(reportFd, report, sizeof report);
  (void)ignored;
  ::_exit(127);
}

int openOutputFile(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

// Reads the int the session leader sends. False when it is gone first.
bool readInt(int fd, int* value) {
  ssize_t got;
  do {
    got = ::read(fd, value, sizeof *value);
  } while (got < 0 && errno == EINTR);
  return got == static_cast<ssize_t>(sizeof *value);
}

// The session leader of an asJob child, which `job` runs under, once it
// has sent the job's pid: sends the job's wait status, and ends with it.
[[noreturn]] void leadTheSession(pid_t job, int jobFd) {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) ::close(fd);
  int status = 0;
  pid_t done;
  do {
    done = ::waitpid(job, &status, 0);
  } while (done < 0 && errno == EINTR);
  ssize_t ignored = ::write(jobFd, &status, sizeof status);
  (void)ignored;
  ::_exit(0);
}

// The job's own process group, made the terminal's foreground group.
bool becomeForegroundJob(int terminal) {
  if (::setpgid(0, 0) != 0) return false;
  // A background group may take the terminal only with SIGTTOU blocked.
  sigset_t ttou;
  sigset_t before;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  ::sigprocmask(SIG_BLOCK, &ttou, &before);
  const bool taken = ::tcsetpgrp(terminal, ::getpgrp()) == 0;
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  return taken;
}

}  // namespace

int failStep(std::string_view step) {
  if (g_failedStepFd >= 0) terminal_io::writeAll(g_failedStepFd, step);
  return 1;
}

std::ostream& operator<<(std::ostream& out, const ChildExit& exit) {
  if (exit.timedOut) return out << "timed out (killed)";
  if (exit.exited) {
    out << "exit code " << exit.exitCode;
    if (!exit.failedStep.empty()) out << ", failed: " << exit.failedStep;
    return out;
  }
  return out << "signal " << exit.signal;
}

std::string onTerminal(std::string_view text) {
  std::string shown;
  for (char c : text) {
    if (c == '\n') shown += '\r';
    shown += c;
  }
  return shown;
}

std::vector<std::string> terminalEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view variable(*entry);
    if (variable.starts_with("TERM=") || variable.starts_with("NO_COLOR=")) continue;
    environment.emplace_back(variable);
  }
  environment.insert(environment.end(), extra.begin(), extra.end());
  return environment;
}

bool PtyChild::settingsNow(termios* settings) const {
  // The master side reports the settings of the side the child uses.
  return master_ >= 0 && ::tcgetattr(master_, settings) == 0;
}

bool PtyChild::setSettings(const termios& settings) {
  return master_ >= 0 && terminal_io::applySettingsNow(master_, settings);
}

PtyChild::~PtyChild() {
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    reap(true);
  }
  for (int fd : {master_, stdinPipe_, stepPipe_, jobPipe_}) {
    if (fd >= 0) ::close(fd);
  }
}

bool PtyChild::spawn(const ChildSetup& setup, const std::function<void(int)>& inChild) {
  if (pid_ != -1 || master_ != -1) {
    error_ = "this PtyChild was started already";
    return false;
  }
  master_ = keepAboveStdio(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  char slaveName[128];
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
      ::ptsname_r(master_, slaveName, sizeof slaveName) != 0) {
    error_ = std::string("opening a pseudo-terminal: ") + std::strerror(errno);
    return false;
  }
  int slave = keepAboveStdio(::open(slaveName, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (slave < 0) {
    error_ = std::string("opening ") + slaveName + ": " + std::strerror(errno);
    return false;
  }
  winsize window{};
  window.ws_row = 24;
  window.ws_col = 80;
  ::ioctl(master_, TIOCSWINSZ, &window);
  ::tcgetattr(master_, &settingsAtStart_);

  // Made here, because the child of a process with threads may only make
  // async-signal-safe calls until it execs or exits.
  std::vector<std::string> environment =
      setup.environment ? *setup.environment : terminalEnvironment({"TERM=xterm"});
  std::vector<char*> environmentPointers;
  for (std::string& entry : environment) environmentPointers.push_back(entry.data());
  environmentPointers.push_back(nullptr);

  int stdinFds[2] = {-1, -1};
  int reportFds[2] = {-1, -1};
  int stepFds[2] = {-1, -1};
  int jobFds[2] = {-1, -1};
  if ((setup.stdinFrom == StdinFrom::kPipe && ::pipe2(stdinFds, O_CLOEXEC) != 0) ||
      ::pipe2(reportFds, O_CLOEXEC) != 0 || ::pipe2(stepFds, O_CLOEXEC) != 0 ||
      (setup.asJob && ::pipe2(jobFds, O_CLOEXEC) != 0)) {
    error_ = std::string("making a pipe: ") + std::strerror(errno);
    ::close(slave);
    return false;
  }
  for (int* pipe : {stdinFds, reportFds, stepFds, jobFds}) {
    for (int end = 0; end < 2; ++end) pipe[end] = keepAboveStdio(pipe[end]);
  }

  // What the test has buffered must not be written a second time by the child.
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(master_);
    ::close(reportFds[0]);
    ::close(stepFds[0]);
    if (jobFds[0] >= 0) ::close(jobFds[0]);
    if (stdinFds[1] >= 0) ::close(stdinFds[1]);
    g_failedStepFd = stepFds[1];
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    ::setsid();
    if (setup.controllingTerminal && ::ioctl(slave, TIOCSCTTY, 0) != 0) {
      failInChild(reportFds[1], kStageTerminal);
    }
    switch (setup.stdinFrom) {
      case StdinFrom::kTerminal:
        if (::dup2(slave, STDIN_FILENO) < 0) failInChild(reportFds[1], kStageStdin);
        break;
      case StdinFrom::kPipe:
        if (::dup2(stdinFds[0], STDIN_FILENO) < 0) failInChild(reportFds[1], kStageStdin);
        ::close(stdinFds[0]);
        break;
      case StdinFrom::kClosed:
        ::close(STDIN_FILENO);
        break;
    }
    // Stdout and stderr: closed, a file or the terminal.
    auto setUpOutput = [&](int fd, bool closed, const std::string& path, int stage) {
      if (closed) {
        ::close(fd);
        return;
      }
      int target = path.empty() ? slave : openOutputFile(path);
      if (target < 0 || ::dup2(target, fd) < 0) failInChild(reportFds[1], stage);
      if (target != slave) ::close(target);
    };
    setUpOutput(STDOUT_FILENO, setup.stdoutClosed, setup.stdoutPath, kStageStdout);
    setUpOutput(STDERR_FILENO, setup.stderrClosed, setup.stderrPath, kStageStderr);
    if (setup.asJob) {
      const pid_t job = ::fork();
      if (job < 0) failInChild(reportFds[1], kStageJob);
      if (job > 0) {
        ::close(slave);
        ::close(stepFds[1]);
        // Sent before the report pipe closes here, so that the test has it
        // once the set-up is reported done.
        const int jobFd = jobFds[1];
        int pid = job;
        ssize_t ignored = ::write(jobFd, &pid, sizeof pid);
        (void)ignored;
        ::close(reportFds[1]);
        leadTheSession(job, jobFd);
      }
      ::close(jobFds[1]);
      if (!becomeForegroundJob(slave)) failInChild(reportFds[1], kStageJob);
    }
    ::close(slave);
    if (!setup.workingDirectory.empty() && ::chdir(setup.workingDirectory.c_str()) != 0) {
      failInChild(reportFds[1], kStageDirectory);
    }
    if (setup.emptyDev && (::unshare(CLONE_NEWNS) != 0 ||
                           ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                           ::mount("none", "/dev", "tmpfs", 0, nullptr) != 0)) {
      failInChild(reportFds[1], kStageEmptyDev);
    }
    environ = environmentPointers.data();
    // A function child closes the report pipe before it runs its body; an
    // exec closes it through O_CLOEXEC.
    inChild(reportFds[1]);
    failInChild(reportFds[1], kStageRun);
  }

  ::close(slave);
  if (stdinFds[0] >= 0) ::close(stdinFds[0]);
  stdinPipe_ = stdinFds[1];
  ::close(reportFds[1]);
  ::close(stepFds[1]);
  stepPipe_ = stepFds[0];
  ::fcntl(stepPipe_, F_SETFL, O_NONBLOCK);
  if (jobFds[1] >= 0) ::close(jobFds[1]);
  jobPipe_ = jobFds[0];
  if (pid < 0) {
    error_ = std::string("fork: ") + std::strerror(errno);
    ::close(reportFds[0]);
    return false;
  }
  pid_ = pid;
  if (setup.asJob) {
    leader_ = pid;
    int job = -1;
    // Sent before anything else: when it does not come, the leader failed.
    if (readInt(jobPipe_, &job)) pid_ = job;
  }

  int report[2] = {0, 0};
  ssize_t got;
  do {
    got = ::read(reportFds[0], report, sizeof report);
  } while (got < 0 && errno == EINTR);
  ::close(reportFds[0]);
  if (got > 0) {
    error_ = std::string(stageName(report[0])) + ": " + std::strerror(report[1]);
    reap(true);
    return false;
  }
  return true;
}

bool PtyChild::startFunction(std::function<int()> body, const ChildSetup& setup) {
  return spawn(setup, [&body](int reportFd) {
    ::close(reportFd);
    int status = body();
    std::fflush(nullptr);
    ::_exit(status & 0xFF);
  });
}

bool PtyChild::startExecutable(const std::string& path, const std::vector<std::string>& argv,
                               const ChildSetup& setup) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  return spawn(setup, [&path, &args](int) { ::execv(path.c_str(), args.data()); });
}

bool PtyChild::sendKeys(std::string_view keys) {
  return master_ >= 0 && terminal_io::writeAll(master_, keys);
}

bool PtyChild::writeStdin(std::string_view bytes) {
  if (stdinPipe_ < 0) return false;
  // A child that stopped reading must fail the write, not kill the test.
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &previous);
  bool written = terminal_io::writeAll(stdinPipe_, bytes);
  ::sigaction(SIGPIPE, &previous, nullptr);
  return written;
}

void PtyChild::closeStdin() {
  if (stdinPipe_ >= 0) ::close(stdinPipe_);
  stdinPipe_ = -1;
}

void PtyChild::readOnce(Clock::time_point deadline) {
  if (master_ < 0 || terminalClosed_) return;
  auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  wait = std::clamp(wait, std::chrono::milliseconds(0), kPollSlice);
  pollfd watch{master_, POLLIN, 0};
  int ready = ::poll(&watch, 1, static_cast<int>(wait.count()));
  if (ready <= 0) return;
  char buffer[4096];
  ssize_t got = ::read(master_, buffer, sizeof buffer);
  if (got > 0) {
    output_.append(buffer, static_cast<std::size_t>(got));
  } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
    // EIO: every descriptor of the terminal's child side is closed.
    terminalClosed_ = true;
  }
}

bool PtyChild::waitForOutput(std::string_view text, std::chrono::milliseconds timeout,
                             std::size_t from) {
  Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    if (from <= output_.size() && output_.find(text, from) != std::string::npos) return true;
    if (terminalClosed_ || master_ < 0 || Clock::now() >= deadline) return false;
    readOnce(deadline);
  }
}

void PtyChild::collectFor(std::chrono::milliseconds duration) {
  Clock::time_point deadline = Clock::now() + duration;
  while (Clock::now() < deadline) {
    if (terminalClosed_ || master_ < 0) {
      std::this_thread::sleep_until(deadline);
      return;
    }
    readOnce(deadline);
  }
}

bool PtyChild::running() {
  reap(false);
  return pid_ > 0 && !reaped_;
}

void PtyChild::reap(bool block) {
  if (pid_ <= 0 || reaped_) return;
  int status = 0;
  if (leader_ > 0) {
    // The job's status comes from its session leader, which then ends.
    pollfd sent{jobPipe_, POLLIN, 0};
    if (!block && ::poll(&sent, 1, 0) != 1) return;
    const bool reported = pid_ != leader_ && readInt(jobPipe_, &status);
    int leaderStatus = 0;
    while (::waitpid(leader_, &leaderStatus, 0) < 0 && errno == EINTR) {
    }
    if (!reported) status = leaderStatus;
  } else {
    pid_t done;
    do {
      done = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
    } while (done < 0 && errno == EINTR);
    if (done != pid_) return;
  }
  reaped_ = true;
  if (WIFEXITED(status)) {
    exit_.exited = true;
    exit_.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    exit_.signal = WTERMSIG(status);
  }
  char step[512];
  ssize_t got;
  while ((got = ::read(stepPipe_, step, sizeof step)) > 0) {
    exit_.failedStep.append(step, static_cast<std::size_t>(got));
  }
}

bool PtyChild::waitForStop(std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  const std::string statPath = "/proc/" + std::to_string(pid_) + "/stat";
  for (;;) {
    // The state follows the parenthesised command name: T when stopped.
    std::ifstream in(statPath);
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t nameEnd = stat.rfind(')');
    if (nameEnd != std::string::npos && nameEnd + 2 < stat.size() && stat[nameEnd + 2] == 'T') {
      return true;
    }
    if (Clock::now() >= deadline) return false;
    readOnce(std::min(deadline, Clock::now() + std::chrono::milliseconds(10)));
  }
}

ChildExit PtyChild::waitForExit(std::chrono::milliseconds timeout) {
  Clock::time_point deadline = Clock::now() + timeout;
  std::optional<Clock::time_point> endedAt;
  while (pid_ > 0) {
    reap(false);
    if (reaped_ && !endedAt) endedAt = Clock::now();
    if (reaped_ && (terminalClosed_ || Clock::now() >= *endedAt + kAfterExitGrace)) break;
    if (Clock::now() >= deadline) {
      if (!reaped_) {
        ::kill(pid_, SIGKILL);
        reap(true);
        exit_.timedOut = true;
      }
      break;
    }
    readOnce(deadline);
  }
  // Whatever the terminal still holds.
  for (;;) {
    std::size_t before = output_.size();
    readOnce(Clock::now());
    if (terminalClosed_ || master_ < 0 || output_.size() == before) break;
  }
  return exit_;
}

}  // namespace testsupport
