#include "net/UdpExchange.h"

#include <cstring>

#include "codec/LittleEndian.h"
#include "net/ResultCodes.h"
#include "net/SocketAddress.h"
#include "platform/heap/Heap.h"

namespace {

constexpr std::uint32_t kReceiveTimeoutMs = 15000;

void setTagBytes(MessageBuffer& buffer, unsigned char tag0, unsigned char tag1) {
  buffer.datagramTag[0] = tag0;
  buffer.datagramTag[1] = tag1;
  buffer.storage[0] = tag0;
  buffer.storage[1] = tag1;
}

bool sameSender(const sockaddr_in& sender, const sockaddr_in& destination) {
  return sender.sin_family == AF_INET && sender.sin_addr.s_addr == destination.sin_addr.s_addr &&
         sender.sin_port == destination.sin_port;
}

// One request and its reply on the socket that openUdpSocket made: the
// request goes out, one datagram comes back, and only the service's reply
// is stored in `reply` and descrambled. `received` is the exchange's
// receive buffer of `endpoint.receiveBufferSize` bytes.
int requestAndReceive(const UdpEndpoint& endpoint, const UdpSocket& udp, Message& request,
                      unsigned char* received, Message& reply) {
  setTagBytes(request.buffer, endpoint.datagramTag[0], endpoint.datagramTag[1]);
  if (sendto(udp.handle, reinterpret_cast<const char*>(request.buffer.storage),
             request.buffer.payloadLength + kDatagramHeaderBytes, 0,
             reinterpret_cast<const sockaddr*>(&udp.address), kIpv4AddressBytes) < 0) {
    return net_result::kUdpSendFailed;
  }
  request.reset();

  std::memset(received, 0, endpoint.receiveBufferSize);
  sockaddr_in sender;
  std::memset(&sender, 0, sizeof sender);
  int senderLength = kIpv4AddressBytes;
  const int got = winsock::recvfrom(udp.handle, reinterpret_cast<char*>(received),
                                    static_cast<int>(endpoint.receiveBufferSize), 0,
                                    reinterpret_cast<sockaddr*>(&sender), &senderLength);
  if (got < 0) return net_result::kUdpNoReply;
  const auto receivedBytes = static_cast<std::uint32_t>(got);

  // The reply keeps the tag bytes of whatever arrived, accepted or not; the
  // zero fill stands in for bytes that a very short datagram lacks.
  setTagBytes(reply.buffer, received[0], received[1]);
  if (!sameSender(sender, udp.address) || received[0] != endpoint.datagramTag[0] ||
      received[1] != endpoint.datagramTag[1]) {
    return net_result::kUdpNotTheReply;
  }

  if (receivedBytes < kDatagramHeaderBytes) return net_result::kUdpLengthDoesNotFit;
  const std::uint32_t payloadLength =
      readLittleEndian(received + kPayloadLengthOffset, kPayloadLengthBytes);
  if (payloadLength > receivedBytes - kDatagramHeaderBytes) return net_result::kUdpLengthDoesNotFit;

  if (reply.buffer.setPayload(received + kDatagramHeaderBytes, payloadLength) == 0) {
    return net_result::kUdpPayloadNotStored;
  }
  reply.buffer.descramble(endpoint.scrambleKey);
  return net_result::kUdpOk;
}

}  // namespace

int openUdpSocket(UdpSocket& udp, const char* addressText, std::uint16_t port) {
  udp.handle = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (udp.handle == INVALID_SOCKET) return net_result::kUdpNoSocket;

  const std::uint32_t timeoutMs = kReceiveTimeoutMs;
  if (winsock::setsockopt(udp.handle, SOL_SOCKET, SO_RCVTIMEO,
                          reinterpret_cast<const char*>(&timeoutMs),
                          sizeof timeoutMs) == SOCKET_ERROR) {
    return net_result::kUdpTimeoutNotSet;
  }

  std::memset(&udp.address, 0, sizeof udp.address);
  udp.address.sin_family = AF_INET;
  udp.address.sin_port = htons(port);
  if (inet_pton(AF_INET, addressText, &udp.address.sin_addr) == 0) {
    return net_result::kUdpBadAddressText;
  }
  return net_result::kUdpOk;
}

int exchangeUdp(const UdpEndpoint& endpoint, Message& reply) {
  Message request;
  auto* received = static_cast<unsigned char*>(heapAllocate(endpoint.receiveBufferSize));
  if (received == nullptr) return net_result::kUdpNoReceiveBuffer;

  UdpSocket udp;
  udp.handle = INVALID_SOCKET;
  int result = openUdpSocket(udp, endpoint.addressText, endpoint.udpPort);
  if (result == net_result::kUdpOk) {
    result = requestAndReceive(endpoint, udp, request, received, reply);
  }
  // The socket belongs to this call: nothing uses it after the call.
  closesocket(udp.handle);
  heapRelease(received);
  return result;
}
