// The log file "Corvenix.log" in the working directory: a plain copy of one
// run's report, one event per line. The check runner owns the stream.
#ifndef CORVENIX_APP_LOG_FILE_H_
#define CORVENIX_APP_LOG_FILE_H_

#include <fstream>

inline constexpr const char* kLogFileName = "Corvenix.log";

// Opens (creating or emptying) kLogFileName into `buffer`, denying other
// readers and writers nothing. Returns &buffer, or nullptr when the open
// fails or `buffer` already has a file open. A name that is a symbolic
// link, a FIFO, a directory or a second name of a shared file is not
// opened and stays exactly as it is.
std::filebuf* openLogFile(std::filebuf& buffer);

#endif  // CORVENIX_APP_LOG_FILE_H_
