// The TLS connection probe: a Socket whose connect makes the TCP connection
// and then a verified TLS 1.2 client handshake over it. The server's chain
// must lead to one of the built-in trust anchors (settings/) and its
// certificate must name `host` among its DNS subject-alternative names (the
// common name is never taken instead); nothing is sent after the handshake.
//
// The SSLSocket owns `context` and the reference held in `session`. A
// connection object that completed its handshake stays alive with its open
// connection until the process ends, or until a further connect of the same
// object releases it and closes its socket, so that at most one connection
// object is ever alive. One whose handshake failed is released and its
// socket closed at once.
#ifndef CORVENIX_NET_SSL_SOCKET_H_
#define CORVENIX_NET_SSL_SOCKET_H_

#include <openssl/ssl.h>

#include "net/Socket.h"
#include "platform/sockets/Sockets.h"

class SSLSocket : public Socket {
 public:
  // Starts OpenSSL (reading no configuration file) and makes the client
  // context with the trust anchors. When the context cannot be made,
  // `context` stays null and every connect whose TCP step succeeds fails
  // with net_result::kTlsObjectUnavailable.
  SSLSocket();
  ~SSLSocket() override;
  SSLSocket(const SSLSocket&) = delete;
  SSLSocket& operator=(const SSLSocket&) = delete;

  // REQUIRES: `host` and `port` are set.
  // The TCP step comes first: when it fails, its code is returned unchanged
  // (with a -14 its unconnected socket is left in `handle` for the caller),
  // whether or not there is a context. After it succeeded: 1, -10
  // (handshake or verification failed; the socket is closed), or
  // net_result::kTlsObjectUnavailable (no context, or no connection object
  // could be made; no handshake was tried and the socket is closed).
  int connect();

  SSL* ssl;              // the latest connection object; null when none is alive
  SSL_CTX* context;      // null when it could not be made
  SSL_SESSION* session;  // our own reference; null until a handshake succeeded
  WSADATA wsaData;
};

#endif  // CORVENIX_NET_SSL_SOCKET_H_
