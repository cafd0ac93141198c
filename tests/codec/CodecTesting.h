// Small helpers shared by the codec tests.
#ifndef CORVENIX_TESTS_CODEC_CODECTESTING_H_
#define CORVENIX_TESTS_CODEC_CODECTESTING_H_

#include <stdexcept>
#include <string>
#include <string_view>

#include "codec/Message.h"
#include "tests/support/codec/ReplyWriter.h"

// The code of the CodeError that `action` raises, or -1 when it raises none.
template <typename Action>
int codeRaisedBy(Action action) {
  try {
    action();
  } catch (const CodeError& error) {
    return error.code;
  }
  return -1;
}

inline Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

inline std::string textOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// All `capacity` bytes of the message's storage.
inline Bytes storageOf(const Message& message) {
  return Bytes(message.buffer.storage, message.buffer.storage + message.buffer.capacity);
}

// Stores `payload` in `message` and checks that it was stored.
inline void load(Message& message, const Bytes& payload) {
  if (message.buffer.setPayload(payload.data(), static_cast<std::uint32_t>(payload.size())) != 1)
    throw std::runtime_error("setPayload failed");
}

#endif  // CORVENIX_TESTS_CODEC_CODECTESTING_H_
