// The run: fingerprint, name resolution, TLS, UDP exchange and one TCP probe
// per listed server, each reported on the console and in the log.
#ifndef CORVENIX_APP_CHECK_RUNNER_H_
#define CORVENIX_APP_CHECK_RUNNER_H_

#include <string>

// Returns 1 when the run reached its end, 0 when it stopped early: after a
// failed name resolution or UDP exchange, or when memory ran out (the log
// then holds every line written before). No exception leaves it.
// REQUIRES: the sockets layer is started.
int runRequirementChecks(std::string regionCode);

#endif  // CORVENIX_APP_CHECK_RUNNER_H_
