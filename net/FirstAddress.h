// Name resolution as both probes do it: IPv4 only, the first answer of the
// resolver and none of the others. Nothing of the resolver's answer
// outlives the call but the address text.
#ifndef CORVENIX_NET_FIRST_ADDRESS_H_
#define CORVENIX_NET_FIRST_ADDRESS_H_

#include <cstddef>
#include <string>

constexpr std::size_t kDottedTextBytes = 16;  // 15 characters and the NUL

// Whether `name` holds a zero byte. The resolver reads a C string, so such a
// name would be resolved by the text before that byte: another host than
// the one asked for. No host name holds one; callers treat it as a name
// that does not resolve.
inline bool holdsZeroByte(const std::string& name) { return name.find('\0') != std::string::npos; }

// Resolves `host` for `service` with stream and TCP hints and writes the
// dotted text of the first IPv4 answer into `dotted`, zero-filled first.
// Returns false, with `dotted` untouched, when it does not resolve.
// REQUIRES: the sockets layer is started.
bool resolveFirstAddress(const char* host, const char* service, char (&dotted)[kDottedTextBytes]);

#endif  // CORVENIX_NET_FIRST_ADDRESS_H_
