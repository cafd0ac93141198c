// What the tests of the sockets layer and of its callers look at, and the
// program never does.
#ifndef CORVENIX_PLATFORM_SOCKETS_SOCKETS_TESTING_H_
#define CORVENIX_PLATFORM_SOCKETS_SOCKETS_TESTING_H_

// Start-ups not yet cleaned up.
int wsaStartupCount();

#endif  // CORVENIX_PLATFORM_SOCKETS_SOCKETS_TESTING_H_
