// What the console layer gives back to the terminal when the process ends
// or is stopped: the input's settings that a change of the layer replaced
// (the layer changes no other descriptor's), and the terminal's own colours
// once the layer has written a colour. The record is process-wide and
// written only by the layer's one thread, with the handled signals blocked,
// so that a handler always finds it whole; the exit hook and the handlers
// read it with async-signal-safe calls only.
//
// The handled signals: every catchable one whose default action ends the
// process (SIGPIPE aside, which the sockets layer ignores), and SIGTSTP.
// An ending signal gives the terminal back and then ends the process as it
// would have (default action, raised again), so that the parent still sees
// the death by that signal and a core is dumped where the system makes
// one. SIGTSTP gives the terminal back, stops the process by its default
// action, and once the process goes on (SIGCONT, or a stop that the kernel
// refused to an orphaned process group) puts back the settings and the
// colour that were in force. While a handler runs, all of them are blocked.
#ifndef CORVENIX_PLATFORM_CONSOLE_TERMINAL_RESTORE_H_
#define CORVENIX_PLATFORM_CONSOLE_TERMINAL_RESTORE_H_

#include <termios.h>

#include <cstddef>
#include <string_view>

namespace terminal_restore {

// What gives the terminal back its own colours.
inline constexpr std::string_view kOwnColoursSequence = "\x1b[0m";

// The longest attribute sequence the layer writes: ESC "[0;97;107m".
inline constexpr std::size_t kLongestColourSequence = 11;

// Installs the exit hook and the handler of each handled signal whose
// disposition is the default. A signal the process was started with
// ignored stays ignored; one that already has a handler (a sanitizer's
// runtime installs some before main) is left to it. Until this is called
// nothing is given back, but the record is kept all the same.
// REQUIRES: called once, from the one thread.
void install();

// Applies `settings` to the terminal `fd` at once (TCSANOW). For standard
// input: when they depart from the settings in force and no change is open,
// the settings in force are recorded first, and from then until settings
// equal to the recorded ones are applied again, the exit and the handled
// signals put the recorded ones back. Returns false when the terminal
// refuses them.
bool applySettings(int fd, const termios& settings);

// To be called right before the attribute sequence `sequence` is written
// to `fd`: from then on the exit and the handled signals write
// kOwnColoursSequence to `fd`, and the end of a stop writes `sequence`
// again unless it is kOwnColoursSequence.
// REQUIRES: sequence.size() <= kLongestColourSequence.
void noteColourWrite(int fd, std::string_view sequence);

}  // namespace terminal_restore

#endif  // CORVENIX_PLATFORM_CONSOLE_TERMINAL_RESTORE_H_
