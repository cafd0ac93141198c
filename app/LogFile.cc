#include "app/LogFile.h"

#include "platform/runtime/SharedOpen.h"

std::filebuf* openLogFile(std::filebuf& buffer) {
  if (buffer.is_open()) return nullptr;
  // Create or cut to 0 bytes, denying other processes nothing, so that they
  // may read and write the file while the run holds it; line ends are
  // written as the platform's text mode writes them (LF, on Windows CR LF).
  return runtime::openSharedForWriting(buffer, kLogFileName);
}
