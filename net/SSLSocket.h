// The TLS connection probe: a Socket whose connect makes the TCP connection
// and then a verified TLS 1.2 client handshake over it.
//
// The SSLSocket owns `context` and the reference held in `session`. A
// connection object that completed its handshake stays alive with its open
// connection until the process ends, or until a further connect of the same
// object replaces it; one whose handshake failed is released and its socket
// closed at once.
#ifndef CORVENIX_NET_SSL_SOCKET_H_
#define CORVENIX_NET_SSL_SOCKET_H_

#include <openssl/ssl.h>

#include "net/Socket.h"
#include "platform/sockets.h"

class SSLSocket : public Socket {
 public:
  // Starts OpenSSL (reading no configuration) and makes the client context.
  SSLSocket();
  ~SSLSocket() override;

  // REQUIRES: `host` and `port` are set.
  // Returns 1, -10, the code of Socket::connect unchanged, or
  // net_result::kTlsObjectUnavailable.
  int connect();

  SSL* ssl;
  SSL_CTX* context;
  SSL_SESSION* session;
  WSADATA wsaData;
};

#endif  // CORVENIX_NET_SSL_SOCKET_H_
