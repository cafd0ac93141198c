// The typed element readers of a Message, the blob reader under the string
// reader, and the table of value sizes by tag letter.
#include <zlib.h>

#include <cstring>
#include <limits>

#include "codec/LittleEndian.h"
#include "codec/Message.h"
#include "platform/heap/Heap.h"

namespace {

constexpr unsigned char kTagU32 = 'U';
constexpr unsigned char kTagU16 = 'u';
constexpr unsigned char kTagPlain = 'S';
constexpr unsigned char kTagCompressed = 'z';

// Deflate cannot do better than 1032 output bytes per input byte: every
// code takes at least one bit, and the longest match, 258 bytes, takes a
// length code and a distance code. The one inflate call over m bytes can
// therefore never write more than m * 1032 bytes, whatever the element's
// stated size claims.
constexpr std::uint64_t kMaxInflateRatio = 1032;

// Handed out for a compressed string that inflated to nothing: its buffer
// is released at once, so the caller must not get a pointer into it.
const unsigned char kNoBytes[1] = {0};

// The widths come from the element-size table, as the wire format defines
// them; the size fields of 'S' and 'z' are as wide as a 'U' value.
std::uint32_t sizeFieldBytes() { return static_cast<std::uint32_t>(elementSize(kTagU32)); }

// zlib's own state goes through the program heap too, so that a test can
// make inflateInit_ run out of memory.
voidpf zlibAllocate(voidpf /*opaque*/, uInt items, uInt size) {
  return heapAllocate(static_cast<std::size_t>(items) * size);
}

void zlibRelease(voidpf /*opaque*/, voidpf block) { heapRelease(block); }

// The bytes one inflate call writes from `m` bytes at `in` into `out`,
// which has room for `room` bytes. Returns -1 when zlib cannot set up its
// state; no stream then exists, so inflate and inflateEnd are not called.
std::int64_t inflateOnce(const unsigned char* in, std::uint32_t m, unsigned char* out,
                         std::uint32_t room) {
  z_stream stream;
  std::memset(&stream, 0, sizeof stream);
  stream.next_in = const_cast<Bytef*>(in);
  stream.avail_in = m;
  stream.next_out = out;
  stream.avail_out = room;
  stream.zalloc = zlibAllocate;
  stream.zfree = zlibRelease;
  stream.opaque = Z_NULL;
  if (inflateInit_(&stream, ZLIB_VERSION, static_cast<int>(sizeof(z_stream))) != Z_OK) return -1;
  // One call and no result check: the value is whatever it wrote. A corrupt,
  // cut-short, gzip-wrapped or dictionary-asking stream gives what came out
  // before inflate stopped, possibly nothing.
  inflate(&stream, Z_NO_FLUSH);
  const std::int64_t written = static_cast<std::int64_t>(stream.total_out);
  inflateEnd(&stream);
  return written;
}

}  // namespace

int elementSize(unsigned char tag) {
  switch (tag) {
    case 'D':
      return 10;
    case 'G':
    case 'd':
    case 'f':
    case 'l':
      return 8;
    case 'U':
    case 'i':
      return 4;
    case 's':
    case 'u':
      return 2;
    case 'c':
    case 'w':
      return 1;
    default:
      return 0;
  }
}

std::int32_t MessageBuffer::readBlob(const unsigned char** value) {
  if (readPos >= payloadLength) return -1;
  // Every bound below compares against what is left of the payload, so no
  // sum of a position and a 32-bit size field can wrap.
  const std::uint32_t left = payloadLength - readPos;
  const unsigned char* element = payload + readPos;
  const std::uint32_t field = sizeFieldBytes();
  // A length the signed result cannot carry would read as an error code.
  constexpr std::uint32_t kMaxValue = std::numeric_limits<std::int32_t>::max();

  if (element[0] == kTagPlain) {
    const std::uint32_t header = 1 + field;
    if (left < header) return -1;
    const std::uint32_t n = readLittleEndian(element + 1, field);
    if (n > left - header || n > kMaxValue) return -1;
    *value = element + header;
    readPos += header + n;
    return static_cast<std::int32_t>(n);
  }

  if (element[0] == kTagCompressed) {
    const std::uint32_t header = 1 + 2 * field;
    if (left < header) return -1;
    const std::uint32_t r = readLittleEndian(element + 1, field);
    const std::uint32_t m = readLittleEndian(element + 1 + field, field);
    if (m > left - header) return -1;

    // Memory is taken only for what the stream can write; the value is the
    // same as with a buffer of all r bytes.
    std::uint64_t room = r;
    if (room > m * kMaxInflateRatio) room = m * kMaxInflateRatio;
    if (room > kMaxValue) room = kMaxValue;
    auto* out = static_cast<unsigned char*>(heapAllocate(static_cast<std::size_t>(room)));
    if (out == nullptr) return -2;
    std::memset(out, 0, static_cast<std::size_t>(room));

    const std::int64_t written =
        inflateOnce(element + header, m, out, static_cast<std::uint32_t>(room));
    if (written < 0) {
      // zlib could not get memory for its state: as much a missing buffer
      // as a failed output allocation, and reported the same way, rather
      // than passed off as an empty string.
      heapRelease(out);
      return -2;
    }
    const auto length = static_cast<std::uint32_t>(written);
    if (length == 0) {
      heapRelease(out);
      *value = kNoBytes;
    } else if (keep(out, length) != 0) {
      // Nothing would own the buffer after this call, and the pointer must
      // stay valid after it, so the value cannot be handed out.
      wipeBytes(out, length);
      heapRelease(out);
      return -2;
    } else {
      *value = out;
    }
    readPos += header + m;
    return static_cast<std::int32_t>(length);
  }

  return -1;
}

std::string Message::readString() {
  const unsigned char* value = nullptr;
  const std::int32_t length = buffer.readBlob(&value);
  if (length < 0) throw CodeError{1};
  return std::string(reinterpret_cast<const char*>(value), static_cast<std::size_t>(length));
}

namespace {

// The numeric readers differ only in tag and width.
std::uint32_t readNumber(MessageBuffer& buffer, unsigned char tag) {
  const auto width = static_cast<std::uint32_t>(elementSize(tag));
  if (buffer.readPos >= buffer.payloadLength) throw CodeError{1};
  const unsigned char* element = buffer.payload + buffer.readPos;
  if (element[0] != tag) throw CodeError{1};
  if (buffer.payloadLength - buffer.readPos < 1 + width) throw CodeError{1};
  const std::uint32_t value = readLittleEndian(element + 1, width);
  buffer.readPos += 1 + width;
  return value;
}

}  // namespace

std::uint32_t Message::readUInt32() { return readNumber(buffer, kTagU32); }

std::uint16_t Message::readUInt16() {
  return static_cast<std::uint16_t>(readNumber(buffer, kTagU16));
}
