#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/console/TerminalIo.h"
#include "platform/console/TerminalRestore.h"

namespace terminal_restore {
namespace {

// The catchable signals whose default action ends the process, SIGPIPE
// aside; the real-time signals, whose default action ends it too, are
// added by range. The last seven report a fault or an abort.
constexpr int kEndingSignals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2,   SIGALRM,
    SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGPOLL, SIGSTKFLT, SIGPWR,
    SIGABRT,   SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,  SIGTRAP,   SIGSYS,
};

// The record. Written only with the handled signals blocked.
termios g_inputBefore{};                  // valid while g_inputChanged
std::atomic<bool> g_inputChanged{false};  // a change of the input's settings is open
std::atomic<int> g_colourDescriptor{-1};  // where the latest colour went; -1 before the first
char g_colourInForce[kLongestColourSequence];
std::size_t g_colourInForceSize = 0;

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the record is read from a signal handler");

sigset_t g_handled;            // every handled signal; filled by install()
struct sigaction g_onStop {};  // put back after each stop

// Blocks the handled signals for its lifetime, so that a handler never
// finds the record half written.
class HandledSignalsBlocked {
 public:
  HandledSignalsBlocked() { ::sigprocmask(SIG_BLOCK, &g_handled, &saved_); }
  ~HandledSignalsBlocked() { ::sigprocmask(SIG_SETMASK, &saved_, nullptr); }
  HandledSignalsBlocked(const HandledSignalsBlocked&) = delete;
  HandledSignalsBlocked& operator=(const HandledSignalsBlocked&) = delete;

 private:
  sigset_t saved_;
};

// Async-signal-safe, as is everything below up to install().
void giveBack() {
  if (g_inputChanged) terminal_io::applySettingsNow(STDIN_FILENO, g_inputBefore);
  const int colour = g_colourDescriptor;
  if (colour >= 0) terminal_io::writeAll(colour, kOwnColoursSequence);
}

// Delivers `signalNumber` again with its default action. Returns only when
// that action is a stop and the process has gone on.
void raiseWithDefaultAction(int signalNumber) {
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  ::sigaction(signalNumber, &byDefault, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signalNumber);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signalNumber);
  ::sigprocmask(SIG_BLOCK, &only, nullptr);
}

void atExit() {
  // What printf still holds was written before the colours are given back.
  std::fflush(stdout);
  giveBack();
}

void onEndingSignal(int signalNumber) {
  giveBack();
  raiseWithDefaultAction(signalNumber);
}

void onStopSignal(int signalNumber) {
  const int savedErrno = errno;
  termios inForce;
  const bool settingsToPutBack = g_inputChanged && ::tcgetattr(STDIN_FILENO, &inForce) == 0;
  giveBack();
  raiseWithDefaultAction(signalNumber);
  ::sigaction(signalNumber, &g_onStop, nullptr);
  if (settingsToPutBack) terminal_io::applySettingsNow(STDIN_FILENO, inForce);
  const int colour = g_colourDescriptor;
  const std::string_view sequence(g_colourInForce, g_colourInForceSize);
  if (colour >= 0 && sequence != kOwnColoursSequence) terminal_io::writeAll(colour, sequence);
  errno = savedErrno;
}

// Installs `handler` for `signalNumber` when its disposition is the default.
void takeOver(int signalNumber, const struct sigaction& handler) {
  struct sigaction current {};
  if (::sigaction(signalNumber, nullptr, &current) != 0) return;
  if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) return;
  ::sigaction(signalNumber, &handler, nullptr);
}

}  // namespace

void install() {
  std::atexit(atExit);
  sigemptyset(&g_handled);
  for (int signalNumber : kEndingSignals) sigaddset(&g_handled, signalNumber);
  for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber) {
    sigaddset(&g_handled, signalNumber);
  }
  sigaddset(&g_handled, SIGTSTP);

  // One handler at a time: a second signal waits until the first has
  // given everything back, and then finds the process gone or the record
  // as it was.
  struct sigaction onEnding {};
  onEnding.sa_handler = onEndingSignal;
  onEnding.sa_mask = g_handled;
  g_onStop.sa_handler = onStopSignal;
  g_onStop.sa_mask = g_handled;
  // A read of the pause or a write of a text goes on after the stop.
  g_onStop.sa_flags = SA_RESTART;

  for (int signalNumber : kEndingSignals) takeOver(signalNumber, onEnding);
  for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber) {
    takeOver(signalNumber, onEnding);
  }
  takeOver(SIGTSTP, g_onStop);
}

bool applySettings(int fd, const termios& settings) {
  if (fd != STDIN_FILENO) return terminal_io::applySettingsNow(fd, settings);
  HandledSignalsBlocked blocked;
  if (g_inputChanged) {
    if (!terminal_io::applySettingsNow(fd, settings)) return false;
    // Back to where it began: nothing is left to put back.
    if (terminal_io::sameSettings(settings, g_inputBefore)) g_inputChanged = false;
    return true;
  }
  termios inForce;
  if (::tcgetattr(fd, &inForce) != 0) return false;
  if (!terminal_io::applySettingsNow(fd, settings)) return false;
  if (!terminal_io::sameSettings(settings, inForce)) {
    g_inputBefore = inForce;
    g_inputChanged = true;
  }
  return true;
}

void noteColourWrite(int fd, std::string_view sequence) {
  HandledSignalsBlocked blocked;
  std::memcpy(g_colourInForce, sequence.data(), sequence.size());
  g_colourInForceSize = sequence.size();
  g_colourDescriptor = fd;
}

}  // namespace terminal_restore
