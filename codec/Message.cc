// The datagram buffer: its storage block, its payload and the buffers it
// keeps for the element readers.
#include "codec/Message.h"

#include <cstring>

#include "codec/LittleEndian.h"
#include "platform/heap/Heap.h"

Message::Message() : buffer{} {
  buffer.payloadLength = 0;
  buffer.readPos = 0;
  buffer.keptBuffers = nullptr;
  buffer.storage = static_cast<unsigned char*>(heapAllocate(kDatagramHeaderBytes));
  if (buffer.storage == nullptr) throw CodeError{9};
  std::memset(buffer.storage, 0, kDatagramHeaderBytes);
  buffer.capacity = kDatagramHeaderBytes;
}

Message::~Message() {
  buffer.freeKept();
  wipeBytes(buffer.storage, buffer.capacity);
  heapRelease(buffer.storage);
}

void Message::reset() {
  buffer.freeKept();
  wipeBytes(buffer.storage, buffer.capacity);
  buffer.payloadLength = 0;
  buffer.readPos = 0;
}

// REQUIRES: `data` does not point into this message's storage (a growing
// store wipes the old block before the payload is copied).
int MessageBuffer::setPayload(const unsigned char* data, std::uint32_t length) {
  if (length > capacity - kDatagramHeaderBytes) {
    // A block of length + 6 bytes must still have a 32-bit size.
    if (length > UINT32_MAX - kDatagramHeaderBytes) return 0;
    const std::uint32_t grown = length + kDatagramHeaderBytes;
    auto* block = static_cast<unsigned char*>(heapAllocate(grown));
    if (block == nullptr) return 0;
    // The whole old block moves over, tag bytes included: the caller set
    // them before storing the payload.
    std::memcpy(block, storage, capacity);
    wipeBytes(storage, capacity);
    heapRelease(storage);
    storage = block;
    capacity = grown;
  }
  payloadLength = length;
  payload = storage + kDatagramHeaderBytes;
  writeLittleEndian(storage + kPayloadLengthOffset, payloadLength, kPayloadLengthBytes);
  if (length > 0) std::memcpy(payload, data, length);
  return 1;
}

int MessageBuffer::keep(unsigned char* data, std::uint32_t length) {
  auto* record = static_cast<KeptBuffer*>(heapAllocate(sizeof(KeptBuffer)));
  if (record == nullptr) return -1;
  record->next = nullptr;
  record->data = data;
  record->length = length;
  KeptBuffer** tail = &keptBuffers;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = record;
  return 0;
}

void MessageBuffer::freeKept() {
  KeptBuffer* record = keptBuffers;
  while (record != nullptr) {
    wipeBytes(record->data, record->length);
    heapRelease(record->data);
    KeptBuffer* next = record->next;
    heapRelease(record);
    record = next;
  }
  keptBuffers = nullptr;
}
