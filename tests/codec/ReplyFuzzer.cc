// Fuzz target: arbitrary bytes as a reply. The first three bytes are the
// key and the two tag bytes, the rest is the scrambled payload; it is
// stored, descrambled and read as the check runner reads a server list,
// until the count is done or a reader raises.
#include <cstddef>
#include <cstdint>

#include "codec/Message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3 || size > UINT32_MAX) return 0;
  const unsigned char key = data[0];
  Message reply;
  reply.buffer.datagramTag[0] = reply.buffer.storage[0] = data[1];
  reply.buffer.datagramTag[1] = reply.buffer.storage[1] = data[2];
  if (reply.buffer.setPayload(data + 3, static_cast<std::uint32_t>(size - 3)) != 1) return 0;
  reply.buffer.descramble(key);
  try {
    const std::uint32_t count = reply.readUInt32();
    for (std::uint32_t i = 0; i < count; ++i) {
      reply.readString();
      reply.readString();
      reply.readUInt16();
      reply.readUInt16();
    }
  } catch (const CodeError&) {
    // A malformed reply ends the reading; that is all the runner does too.
  }
  return 0;
}
