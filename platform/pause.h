// The end-of-run pause, done natively instead of through a command
// interpreter: a prompt on stdout and one key press from stdin.
#ifndef CORVENIX_PLATFORM_PAUSE_H_
#define CORVENIX_PLATFORM_PAUSE_H_

inline constexpr const char* kPausePrompt = "Pressione qualquer tecla para continuar. . . ";

// Writes kPausePrompt to stdout and flushes it, waits for one key, then
// writes "\n" to stdout and flushes again. On a terminal the key is read
// raw (no Enter needed, not echoed, Ctrl+C counts as a key) and the
// terminal's settings are put back as they were; input typed before the
// call is not discarded, so a key already typed ends the pause at once.
// From anything else one byte is read. At end of input, or when stdin is
// closed or unreadable, it returns without waiting.
void pauseForKeyPress();

#endif  // CORVENIX_PLATFORM_PAUSE_H_
