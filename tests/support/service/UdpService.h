// The Quelt UDP service of the test network: it answers each datagram it
// receives with a reply built from its ReplyContent (scrambled, framed with
// the tag bytes), or, on demand, misbehaves: wrong tag bytes, an answer from
// another port, a stated length that does not fit, 4097 bytes, fewer than 6
// bytes, raw bytes, or no answer at all. The i-th datagram gets the i-th
// answer of the script; the last answer repeats. It records every datagram
// it received, with its sender and the answer given.
//
// The service owns its sockets and its thread; both end with it. Its key
// and tag bytes default to the built-in settings that the test build links
// (settings/BuiltinSettings.h), the values the program under test uses.
#ifndef CORVENIX_TESTS_SUPPORT_SERVICE_UDPSERVICE_H_
#define CORVENIX_TESTS_SUPPORT_SERVICE_UDPSERVICE_H_

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/codec/ReplyWriter.h"
#include "tests/support/service/Endpoint.h"
#include "tests/support/service/PollThread.h"
#include "tests/support/service/ReplyContent.h"

namespace testnet {

enum class UdpAnswer {
  kReply,      // the reply, then the attempt's extra bytes
  kWrongTag0,  // the reply with tag byte 0 changed
  kWrongTag1,  // the reply with tag byte 1 changed
  kOtherPort,  // the reply, sent from another port of the same address
  kBadLength,  // the reply, stating one payload byte more than it holds
  kOversize,   // the reply, padded with zero bytes to kOversizeBytes
  kShort,      // the two tag bytes and three zero bytes
  kSilent,     // nothing
  kRaw,        // the attempt's extra bytes as they stand
};

// One byte more than the receive buffer of the exchange.
constexpr std::size_t kOversizeBytes = 4097;

struct UdpAttempt {
  UdpAnswer answer = UdpAnswer::kReply;
  Bytes extra;
};

struct ReceivedDatagram {
  Bytes bytes;
  Endpoint from;
  UdpAnswer answer;  // what the service answered it with
};

struct UdpServiceConfig {
  UdpServiceConfig();

  Endpoint at;  // default 127.0.0.1, ephemeral port
  unsigned char key;
  unsigned char tag0;
  unsigned char tag1;
  ReplyContent content;
  std::vector<UdpAttempt> attempts;  // empty: always kReply
  // Called on the service's thread after each answer (for logs).
  std::function<void(const ReceivedDatagram&)> onDatagram;
};

class UdpService {
 public:
  // Binds and starts answering; throws std::runtime_error when it cannot.
  explicit UdpService(UdpServiceConfig config);
  ~UdpService();
  UdpService(const UdpService&) = delete;
  UdpService& operator=(const UdpService&) = delete;

  Endpoint endpoint() const { return endpoint_; }
  // The datagram that kReply sends (without extra bytes).
  Bytes replyDatagram() const;
  std::vector<ReceivedDatagram> received() const;
  // Waits until `count` datagrams have arrived or `timeoutMs` has passed;
  // returns whether they arrived.
  bool waitForDatagrams(std::size_t count, int timeoutMs) const;

 private:
  void answerOne();
  Bytes answerBytes(const UdpAttempt& attempt) const;

  const UdpServiceConfig config_;
  Fd socket_;
  Fd otherPort_;
  Endpoint endpoint_;
  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::vector<ReceivedDatagram> received_;
  PollThread thread_;
};

// Name of an answer as the command line of quelt_testnet writes it.
std::string answerName(UdpAnswer answer);

}  // namespace testnet

#endif  // CORVENIX_TESTS_SUPPORT_SERVICE_UDPSERVICE_H_
