#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/console/TerminalIo.h"
#include "platform/console/TerminalRestore.h"

namespace terminal_restore {
namespace {

using terminal_io::kStandardDescriptors;
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// A change of one standard descriptor's terminal settings not undone yet.
struct Departure {
  termios before{};  // the settings in force when it began
  // 0 while none is open; else when it began, counted from 1, so that open
  // departures of several descriptors are undone newest first and the
  // terminal ends with the oldest settings.
  std::atomic<unsigned> begun{0};
};

static_assert(std::atomic<unsigned>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the record is read from a signal handler");

Departure g_departures[kStandardDescriptors];
unsigned g_departuresBegun = 0;
// The descriptor of the latest attribute sequence; -1 before the first.
std::atomic<int> g_colourDescriptor{-1};

bool sameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc);
}

// Async-signal-safe: it runs in the signal handler.
void giveBack() {
  for (;;) {
    int newest = -1;
    for (int fd = 0; fd < kStandardDescriptors; ++fd) {
      unsigned begun = g_departures[fd].begun;
      if (begun != 0 && (newest < 0 || begun > g_departures[newest].begun)) newest = fd;
    }
    if (newest < 0) break;
    terminal_io::applySettingsNow(newest, g_departures[newest].before);
    g_departures[newest].begun = 0;
  }
  int colour = g_colourDescriptor.exchange(-1);
  if (colour >= 0) terminal_io::writeAll(colour, kOwnColoursSequence);
}

void atExit() {
  // What printf still holds was written before the colours are given back.
  std::fflush(stdout);
  giveBack();
}

void onEndingSignal(int signalNumber) {
  giveBack();
  ::signal(signalNumber, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signalNumber);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signalNumber);
}

}  // namespace

void install() {
  std::atexit(atExit);
  struct sigaction handler {};
  handler.sa_handler = onEndingSignal;
  // One handler at a time: a second signal waits until the first has
  // given everything back, and then finds nothing left to do.
  sigemptyset(&handler.sa_mask);
  for (int signalNumber : kEndingSignals) sigaddset(&handler.sa_mask, signalNumber);
  for (int signalNumber : kEndingSignals) {
    struct sigaction current {};
    if (::sigaction(signalNumber, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) {
      continue;
    }
    ::sigaction(signalNumber, &handler, nullptr);
  }
}

bool applySettings(int fd, const termios& settings) {
  if (fd < 0 || fd >= kStandardDescriptors) return terminal_io::applySettingsNow(fd, settings);
  Departure& departure = g_departures[fd];
  if (departure.begun != 0) {
    if (!sameSettings(settings, departure.before)) {
      return terminal_io::applySettingsNow(fd, settings);
    }
    // Back to where it began: the departure ends once the settings are in force.
    if (!terminal_io::applySettingsNow(fd, settings)) return false;
    departure.begun = 0;
    return true;
  }
  termios inForce;
  if (::tcgetattr(fd, &inForce) != 0) return false;
  if (sameSettings(settings, inForce)) return terminal_io::applySettingsNow(fd, settings);
  // Recorded before the change, so that a signal at any moment from here on
  // finds the settings to put back.
  departure.before = inForce;
  departure.begun = ++g_departuresBegun;
  if (terminal_io::applySettingsNow(fd, settings)) return true;
  departure.begun = 0;
  return false;
}

void noteColourWrite(int fd) { g_colourDescriptor = fd; }

}  // namespace terminal_restore
