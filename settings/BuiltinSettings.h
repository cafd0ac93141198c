// The program's built-in settings: the service domain, the descrambling key,
// the datagram tag bytes, the trusted certificate authorities and the
// directory the hardware identifiers are read under.
//
// The values live in one generated source per build variant (see
// settings/CMakeLists.txt): the program links the variant made from the
// QUELT_* cache variables, the tests link one that points at the test service
// network. Nothing else in the code holds these values.
#ifndef CORVENIX_SETTINGS_BUILTIN_SETTINGS_H_
#define CORVENIX_SETTINGS_BUILTIN_SETTINGS_H_

#include <cstddef>

namespace settings {

// Suffix after the region code in both host names, leading dot included.
extern const char* const kServiceDomain;

// Key byte of the reply descrambler; the service scrambles with the same byte.
extern const unsigned char kScrambleKey;

// The two bytes that open every request and reply datagram, byte 0 first.
extern const unsigned char kDatagramTag[2];

// PEM text of the certificate authorities the TLS check trusts, and nothing
// else. kTrustAnchorsPemLength excludes the terminating NUL.
extern const char kTrustAnchorsPem[];
extern const std::size_t kTrustAnchorsPemLength;

// Directory that proc/cpuinfo and sys/class/dmi/id/ are read under; ends in
// a slash.
extern const char* const kHardwareRoot;

}  // namespace settings

#endif  // CORVENIX_SETTINGS_BUILTIN_SETTINGS_H_
