// What the console layer gives back to the terminal when the process ends:
// the settings that a change of the layer replaced, and the terminal's own
// colours once the layer has written a colour. The record is process-wide
// and written only by the layer's one thread; the exit hook and the handler
// of SIGINT, SIGTERM, SIGHUP and SIGQUIT read it with async-signal-safe
// calls only, and the handler then ends the process as the signal would
// have (default action, raised again), so that the parent still sees the
// death by that signal.
#ifndef CORVENIX_PLATFORM_CONSOLE_TERMINAL_RESTORE_H_
#define CORVENIX_PLATFORM_CONSOLE_TERMINAL_RESTORE_H_

#include <termios.h>

#include <string_view>

namespace terminal_restore {

// What gives the terminal back its own colours.
inline constexpr std::string_view kOwnColoursSequence = "\x1b[0m";

// Installs the exit hook and the handler of each of the four signals whose
// disposition is the default; a signal the process was started with
// ignored stays ignored. Until this is called nothing is given back, but
// the record is kept all the same.
// REQUIRES: called once, from the one thread.
void install();

// Applies `settings` to the terminal `fd` at once (TCSANOW). When they
// depart from the settings in force and no departure of `fd` is open, the
// settings in force are recorded first, and from then until settings equal
// to the recorded ones are applied again, the exit and the four signals
// put the recorded ones back. Returns false when the terminal refuses
// them. REQUIRES: `fd` is a standard descriptor (0, 1 or 2).
bool applySettings(int fd, const termios& settings);

// To be called right before an attribute sequence is written to `fd`:
// from then on the exit and the four signals write kOwnColoursSequence to
// the descriptor of the latest such sequence.
void noteColourWrite(int fd);

}  // namespace terminal_restore

#endif  // CORVENIX_PLATFORM_CONSOLE_TERMINAL_RESTORE_H_
