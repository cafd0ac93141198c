// Shared by the log file tests of both platforms: the runner's open of its
// log stream.
#ifndef CORVENIX_TESTS_APP_LOG_FILE_TESTING_H_
#define CORVENIX_TESTS_APP_LOG_FILE_TESTING_H_

#include <fstream>

#include "app/LogFile.h"

// The stream is usable after a successful open, failed (every write
// dropped) otherwise. Returns whether the open succeeded.
inline bool openRunnerLog(std::ofstream& log) {
  if (openLogFile(*log.rdbuf())) {
    log.clear();
    return true;
  }
  log.setstate(std::ios::failbit);
  return false;
}

#endif  // CORVENIX_TESTS_APP_LOG_FILE_TESTING_H_
