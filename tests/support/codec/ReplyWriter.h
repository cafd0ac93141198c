// The service's side of the reply format, for tests and the test service:
// an element writer for reply payloads, the zlib streams that go into
// compressed string elements, the scrambling that the service applies to a
// payload, and the datagram framing.
//
// Typical use, a scrambled reply datagram with one server:
//
//   Bytes plain = ReplyWriter().u32(1).serverEntry("", "127.0.0.1", 8080).bytes();
//   Bytes wire = datagram(tag0, tag1, scramblePayload(plain, key, tag0, tag1));
//
// Everything here is plain values; the writer owns its bytes.
#ifndef CORVENIX_TESTS_SUPPORT_CODEC_REPLYWRITER_H_
#define CORVENIX_TESTS_SUPPORT_CODEC_REPLYWRITER_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using Bytes = std::vector<unsigned char>;

// zlib streams of `data`: RFC 1950 (what a 'z' element holds), the same
// data wrapped as gzip (RFC 1952), and a zlib stream made against a preset
// dictionary (its header asks for the dictionary). `level` is zlib's 0-9.
std::string zlibStream(std::string_view data, int level = 9);
std::string gzipStream(std::string_view data);
std::string dictionaryStream(std::string_view data, std::string_view dictionary);

// How serverEntry writes its two strings.
enum class StringForm { kPlain, kCompressed };

// Appends elements to a reply payload, in the order of the calls.
class ReplyWriter {
 public:
  ReplyWriter& u32(std::uint32_t value);             // 'U'
  ReplyWriter& u16(std::uint16_t value);             // 'u'
  ReplyWriter& plainString(std::string_view value);  // 'S'
  // 'z' holding zlibStream(value), with r the value's size.
  ReplyWriter& compressedString(std::string_view value);
  // 'z' with the given r and any stream bytes; m is the stream's size.
  ReplyWriter& compressedElement(std::uint32_t r, std::string_view stream);
  // 'z' with the given r and m and nothing after them: for size fields that
  // do not match the bytes that follow.
  ReplyWriter& compressedHeader(std::uint32_t r, std::uint32_t m);
  // 'S' with the given length field and nothing after it.
  ReplyWriter& plainHeader(std::uint32_t n);
  // Bytes as they stand: other tags, cut elements, trailing garbage.
  ReplyWriter& raw(std::string_view bytes);
  // One server-list entry: first string, host, port, further value.
  ReplyWriter& serverEntry(std::string_view first, std::string_view host, std::uint16_t port,
                           std::uint16_t further = 0, StringForm form = StringForm::kPlain);

  const Bytes& bytes() const { return bytes_; }

 private:
  void tag(char letter);
  void le(std::uint32_t value, int width);
  void append(std::string_view bytes);

  Bytes bytes_;
};

// The service's scrambling of a reply payload: the exact inverse of
// MessageBuffer::descramble with the same key and tag bytes.
Bytes scramblePayload(Bytes payload, unsigned char key, unsigned char tag0, unsigned char tag1);

// A datagram as it travels: the two tag bytes, the payload length as u32
// little-endian, the payload.
Bytes datagram(unsigned char tag0, unsigned char tag1, const Bytes& payload);

#endif  // CORVENIX_TESTS_SUPPORT_CODEC_REPLYWRITER_H_
