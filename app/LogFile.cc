#include "app/LogFile.h"

std::filebuf* openLogFile(std::filebuf& buffer) {
  if (buffer.is_open()) return nullptr;
  // Output without ios::binary is the "w" mode: create or cut to 0 bytes.
  // Opens here take no share locks, so other processes may read and write
  // the file while the run holds it; line ends are written as LF.
  return buffer.open(kLogFileName, std::ios::out | std::ios::trunc);
}
