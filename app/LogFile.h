// The log file "Corvenix.log" in the working directory: a plain copy of one
// run's report, one event per line. The check runner owns the stream; what
// the open does with the name, and which names it refuses, is said in
// platform/files/SharedOpen.h.
#ifndef CORVENIX_APP_LOG_FILE_H_
#define CORVENIX_APP_LOG_FILE_H_

#include <fstream>

inline constexpr const char* kLogFileName = "Corvenix.log";

// Opens kLogFileName into `buffer` with the shared open. Returns &buffer,
// or nullptr when that open fails or `buffer` already has a file open.
std::filebuf* openLogFile(std::filebuf& buffer);

// Opens the log into `log`'s own buffer and sets the stream's state to
// match: cleared when the file is open, failed otherwise, so that every
// write of the run is then dropped. Returns whether the file is open.
bool openLog(std::ofstream& log);

#endif  // CORVENIX_APP_LOG_FILE_H_
