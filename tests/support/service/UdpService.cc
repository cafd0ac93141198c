/*
 * Plays a scripted UDP service: a poll thread reads each datagram, picks the scripted answer by
 * arrival count, records the datagram under a mutex, wakes waiters, then sends the answer built
 * from the configured reply. Answers leave from the main socket, or from a second socket bound to
 * another port of the same address. The config is fixed at construction; only the record list
 * changes afterwards.
 */
#include "tests/support/service/UdpService.h"

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "codec/LittleEndian.h"
#include "codec/Message.h"
#include "settings/BuiltinSettings.h"

namespace testnet {

namespace {

constexpr std::size_t kLargestDatagram = 65536;
constexpr std::size_t kShortBytes = 5;

}  // namespace

UdpServiceConfig::UdpServiceConfig()
    : at{kLoopbackAddress, 0},
      key(settings::kScrambleKey),
      tag0(settings::kDatagramTag[0]),
      tag1(settings::kDatagramTag[1]) {}

// config_ is declared first, so config_.at is ready for the binds; endpoint_ reads the bound
// socket, which turns a requested port 0 into the real one.
UdpService::UdpService(UdpServiceConfig config)
    : config_(std::move(config)),
      socket_(bindSocket(SOCK_DGRAM, config_.at)),
      otherPort_(bindSocket(SOCK_DGRAM, Endpoint{config_.at.address, 0})),
      endpoint_(boundEndpoint(socket_.get())) {
  thread_.start(socket_.get(), [this] { answerOne(); });
}

UdpService::~UdpService() { thread_.stop(); }

Bytes UdpService::replyDatagram() const {
  return datagram(
      config_.tag0, config_.tag1,
      scramblePayload(config_.content.plainPayload(), config_.key, config_.tag0, config_.tag1));
}

Bytes UdpService::answerBytes(const UdpAttempt& attempt) const {
  Bytes bytes;
  switch (attempt.answer) {
    case UdpAnswer::kRaw:
      return attempt.extra;
    case UdpAnswer::kSilent:
      return bytes;
    case UdpAnswer::kShort:
      // tag0, tag1, 0, 0, 0; no extra bytes are added.
      bytes.assign(kShortBytes, 0);
      bytes[0] = config_.tag0;
      bytes[1] = config_.tag1;
      return bytes;
    default:
      break;
  }
  bytes = replyDatagram();
  switch (attempt.answer) {
    case UdpAnswer::kWrongTag0:
      bytes[0] ^= 0xFF;
      break;
    case UdpAnswer::kWrongTag1:
      bytes[1] ^= 0xFF;
      break;
    case UdpAnswer::kBadLength:
      // States one more payload byte than follows the header: with a 10-byte payload the field
      // says 11.
      writeLittleEndian(bytes.data() + kPayloadLengthOffset,
                        static_cast<std::uint32_t>(bytes.size() - kDatagramHeaderBytes + 1),
                        kPayloadLengthBytes);
      break;
    case UdpAnswer::kOversize:
      // Pads only up to 4097; a longer reply is left as it is.
      if (bytes.size() < kOversizeBytes) bytes.resize(kOversizeBytes, 0);
      break;
    default:
      break;
  }
  // Appended after the changes above, so extra bytes can push a kOversize answer past 4097.
  bytes.insert(bytes.end(), attempt.extra.begin(), attempt.extra.end());
  return bytes;
}

void UdpService::answerOne() {
  Bytes buffer(kLargestDatagram);
  sockaddr_in sender;
  socklen_t senderLength = sizeof sender;
  std::memset(&sender, 0, sizeof sender);
  const ssize_t got = ::recvfrom(socket_.get(), buffer.data(), buffer.size(), MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&sender), &senderLength);
  // MSG_DONTWAIT: a wake-up with nothing queued, or a failed read, just returns.
  if (got < 0) return;
  buffer.resize(static_cast<std::size_t>(got));

  // Recorded before the answer goes out, so that whoever got the answer
  // finds the datagram that caused it in the record.
  UdpAttempt attempt;
  ReceivedDatagram record{std::move(buffer), Endpoint::fromSockaddr(sender), UdpAnswer::kReply};
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!config_.attempts.empty()) {
      // With two attempts, the third datagram (received_.size() == 2) takes index min(2, 1) = 1,
      // so the last attempt repeats. An empty script keeps the default kReply with no extra bytes.
      attempt = config_.attempts[std::min(received_.size(), config_.attempts.size() - 1)];
    }
    record.answer = attempt.answer;
    received_.push_back(record);
  }
  arrived_.notify_all();

  const Bytes answer = answerBytes(attempt);
  if (attempt.answer != UdpAnswer::kSilent) {
    // kOtherPort sends from otherPort_, so the answer's source port differs from endpoint().
    const int from = attempt.answer == UdpAnswer::kOtherPort ? otherPort_.get() : socket_.get();
    ::sendto(from, answer.data(), answer.size(), 0, reinterpret_cast<const sockaddr*>(&sender),
             senderLength);
  }
  // Runs after the answer is sent and outside the lock.
  if (config_.onDatagram) config_.onDatagram(record);
}

std::vector<ReceivedDatagram> UdpService::received() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

bool UdpService::waitForDatagrams(std::size_t count, int timeoutMs) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return arrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return received_.size() >= count; });
}

std::string answerName(UdpAnswer answer) {
  switch (answer) {
    case UdpAnswer::kReply:
      return "reply";
    case UdpAnswer::kWrongTag0:
      return "wrong-tag0";
    case UdpAnswer::kWrongTag1:
      return "wrong-tag1";
    case UdpAnswer::kOtherPort:
      return "other-port";
    case UdpAnswer::kBadLength:
      return "bad-length";
    case UdpAnswer::kOversize:
      return "oversize";
    case UdpAnswer::kShort:
      return "short";
    case UdpAnswer::kSilent:
      return "silent";
    case UdpAnswer::kRaw:
      return "raw";
  }
  // Reached only for a value outside the enumerators.
  return "?";
}

}  // namespace testnet
