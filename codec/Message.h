// One datagram of the service protocol, held as it travels: a 6-byte header
// (two tag bytes, the payload length as u32 little-endian) and the payload,
// in one heap block, plus a read position for the element readers and the
// buffers inflated from compressed string elements.
//
// The Message owns its storage, every KeptBuffer record and every buffer a
// record points to; all of them are overwritten with zeros before they go
// back to the heap (platform/heap/Heap.h). A Message is never copied: its holder
// keeps it in place and lends it by reference.
#ifndef CORVENIX_CODEC_MESSAGE_H_
#define CORVENIX_CODEC_MESSAGE_H_

#include <cstdint>
#include <string>

// A datagram's header: the two tag bytes, then the payload length as u32
// little-endian (its offset and width in bytes). The payload follows it.
constexpr std::uint32_t kPayloadLengthOffset = 2;
constexpr std::uint32_t kPayloadLengthBytes = 4;
constexpr std::uint32_t kDatagramHeaderBytes = kPayloadLengthOffset + kPayloadLengthBytes;

// The one kind of exception of the codec: it carries nothing but an integer
// code (9: a Message cannot be set up; 1: an element cannot be read).
struct CodeError {
  int code;
};

// One buffer that a Message owns, in a singly linked list in keeping order.
struct KeptBuffer {
  KeptBuffer* next;
  unsigned char* data;
  std::uint32_t length;  // bytes of `data` wiped on release
};

// All state of a Message. The Message constructor sets it up.
struct MessageBuffer {
  unsigned char datagramTag[2];  // copy of storage bytes 0 and 1
  unsigned char* payload;        // storage + 6 once a payload was stored
  std::uint32_t payloadLength;
  std::uint32_t readPos;   // offset in the payload of the next element
  unsigned char* storage;  // header then payload
  std::uint32_t capacity;  // bytes of storage; never shrinks
  KeptBuffer* keptBuffers;

  // Stores `length` bytes at `data` as the payload, growing the storage when
  // they do not fit. Returns 1, or 0 (message unchanged) when the storage
  // cannot be grown.
  int setPayload(const unsigned char* data, std::uint32_t length);

  // Appends `data` (a heapAllocate block) to the kept buffers; the message
  // owns it from then on. Returns 0, or -1 when no record can be had: the
  // buffer is then still the caller's and the list is unchanged.
  int keep(unsigned char* data, std::uint32_t length);

  // Wipes and releases every kept buffer and its record.
  void freeKept();

  // Undoes the service's scrambling of the payload in place.
  void descramble(unsigned char key);

  // Reads the string element ('S' or 'z') at the read position. Returns its
  // length and sets *value to its first byte; -1 when no string element is
  // there or it would reach past the payload; -2 when the output buffer of
  // a 'z' element cannot be had (zlib without memory for its state, or no
  // record to keep the inflated buffer, count as that too). On -1 and -2
  // *value is not written and the read position stays.
  //
  // An 'S' value stays in the payload; a 'z' value is a kept buffer, or a
  // static empty place when the stream gave nothing.
  std::int32_t readBlob(const unsigned char** value);
};

class Message {
 public:
  // Raises CodeError{9} when the 6 bytes of storage cannot be had.
  Message();
  virtual ~Message();
  Message(const Message&) = delete;
  Message& operator=(const Message&) = delete;

  // Empties the message for reuse; keeps (and wipes) its storage.
  void reset();

  // Element readers. Each takes the element at the read position and raises
  // CodeError{1} when it is missing, of another kind, or reaches past the
  // payload.
  std::string readString();
  std::uint32_t readUInt32();
  std::uint16_t readUInt16();

  MessageBuffer buffer;
};

// Size in bytes of the value of an element with tag `tag` (0 to 10).
int elementSize(unsigned char tag);

#endif  // CORVENIX_CODEC_MESSAGE_H_
