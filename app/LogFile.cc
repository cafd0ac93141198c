#include "app/LogFile.h"

#include "platform/runtime/SharedOpen.h"

std::filebuf* openLogFile(std::filebuf& buffer) {
  if (buffer.is_open()) return nullptr;
  // Create or cut to 0 bytes, denying other processes nothing, so that they
  // may read and write the file while the run holds it; line ends are
  // written as LF.
  return runtime::openSharedForWriting(buffer, kLogFileName);
}
