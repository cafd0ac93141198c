// OpenSSL as the TLS test peers use it in the same process as the probe.
#ifndef CORVENIX_TESTS_SUPPORT_TLS_TLSLIBRARY_H_
#define CORVENIX_TESTS_SUPPORT_TLS_TLSLIBRARY_H_

#include <string>

namespace testnet {

// Starts OpenSSL without reading any configuration file. Whichever start-up
// of the process comes first decides whether the configuration is loaded,
// and a loaded one applies to every context of the process, the probe's
// included; the test peers must not change what the probe sees.
void startTlsLibraryWithoutConfig();

// The text of the oldest queued OpenSSL error (for failure messages), and
// empties the queue.
std::string tlsErrorText();

}  // namespace testnet

#endif  // CORVENIX_TESTS_SUPPORT_TLS_TLSLIBRARY_H_
