/*
 * Opens the log file through the shared open and sets the stream's state from whether it opened.
 */
#include "app/LogFile.h"

#include "platform/files/SharedOpen.h"

std::filebuf* openLogFile(std::filebuf& buffer) {
  if (buffer.is_open()) return nullptr;
  return files::openSharedForWriting(buffer, kLogFileName);
}

bool openLog(std::ofstream& log) {
  if (openLogFile(*log.rdbuf()) != nullptr) {
    // Clears any failbit left from an earlier failed open, so writes reach the file.
    log.clear();
    return true;
  }
  log.setstate(std::ios::failbit);
  return false;
}
