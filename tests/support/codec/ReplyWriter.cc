/*
 * Builds reply payloads for tests one element at a time. Each element method writes a one-letter
 * tag, then four- or two-byte size or value fields through le, and the string forms append their
 * bytes after that header, so plainString and compressedString are a header call plus data. Every
 * public method returns the writer, so calls chain and elements land in call order. The zlib, gzip
 * and dictionary streams all come from deflateAll in a single Z_FINISH call. datagram then frames
 * a finished payload behind its two tag bytes and its length.
 */
#include "tests/support/codec/ReplyWriter.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

#include "codec/LittleEndian.h"
#include "codec/Message.h"

namespace {

// 15 window bits is zlib's largest window, giving a plain RFC 1950 stream. Memory level 8 is
// zlib's default.
constexpr int kZlibWindowBits = 15;
constexpr int kGzipWindowBits = 15 + 16;  // zlib's way of asking for a gzip wrapper
constexpr int kMemLevel = 8;

std::string deflateAll(std::string_view data, int level, int windowBits,
                       std::string_view dictionary) {
  z_stream stream{};
  if (deflateInit2(&stream, level, Z_DEFLATED, windowBits, kMemLevel, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2 failed");
  // The dictionary must be set after deflateInit2 and before the first deflate call. An empty view
  // skips this step, so streams from zlibStream and gzipStream carry no dictionary flag. On
  // failure the stream is ended before throwing, so zlib's state is freed.
  if (!dictionary.empty() &&
      deflateSetDictionary(&stream, reinterpret_cast<const Bytef*>(dictionary.data()),
                           static_cast<uInt>(dictionary.size())) != Z_OK) {
    deflateEnd(&stream);
    throw std::runtime_error("deflateSetDictionary failed");
  }
  // deflateBound plus 32 spare bytes gives one Z_FINISH call room to end the stream. If it cannot,
  // the result is not Z_STREAM_END and the function throws. total_out trims the string to what was
  // actually written.
  std::string out(deflateBound(&stream, static_cast<uLong>(data.size())) + 32, '\0');
  // The const_cast is needed only because zlib's next_in is non-const; deflate reads the input and
  // does not write it.
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (result != Z_STREAM_END) throw std::runtime_error("deflate did not finish");
  return out;
}

}  // namespace

std::string zlibStream(std::string_view data, int level) {
  return deflateAll(data, level, kZlibWindowBits, {});
}

std::string gzipStream(std::string_view data) {
  return deflateAll(data, Z_BEST_COMPRESSION, kGzipWindowBits, {});
}

std::string dictionaryStream(std::string_view data, std::string_view dictionary) {
  return deflateAll(data, Z_BEST_COMPRESSION, kZlibWindowBits, dictionary);
}

void ReplyWriter::tag(char letter) { bytes_.push_back(static_cast<unsigned char>(letter)); }

// Grows the buffer by width bytes, then writeLittleEndian fills them in place from the old end.
void ReplyWriter::le(std::uint32_t value, int width) {
  const std::size_t at = bytes_.size();
  bytes_.resize(at + static_cast<std::size_t>(width));
  writeLittleEndian(bytes_.data() + at, value, static_cast<std::uint32_t>(width));
}

void ReplyWriter::append(std::string_view bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

ReplyWriter& ReplyWriter::u32(std::uint32_t value) {
  tag('U');
  le(value, 4);
  return *this;
}

ReplyWriter& ReplyWriter::u16(std::uint16_t value) {
  tag('u');
  le(value, 2);
  return *this;
}

ReplyWriter& ReplyWriter::plainHeader(std::uint32_t n) {
  tag('S');
  le(n, 4);
  return *this;
}

ReplyWriter& ReplyWriter::plainString(std::string_view value) {
  plainHeader(static_cast<std::uint32_t>(value.size()));
  append(value);
  return *this;
}

// A 'z' header is 9 bytes: the tag, then r and m at four bytes each. compressedElement sets m to
// the real stream size, while calling this directly lets a test give sizes that do not match.
ReplyWriter& ReplyWriter::compressedHeader(std::uint32_t r, std::uint32_t m) {
  tag('z');
  le(r, 4);
  le(m, 4);
  return *this;
}

ReplyWriter& ReplyWriter::compressedElement(std::uint32_t r, std::string_view stream) {
  compressedHeader(r, static_cast<std::uint32_t>(stream.size()));
  append(stream);
  return *this;
}

// r is the uncompressed size and m the zlib stream's: for "abc" r is 3 and m is the length of
// zlibStream("abc") at level 9.
ReplyWriter& ReplyWriter::compressedString(std::string_view value) {
  return compressedElement(static_cast<std::uint32_t>(value.size()), zlibStream(value));
}

ReplyWriter& ReplyWriter::raw(std::string_view bytes) {
  append(bytes);
  return *this;
}

ReplyWriter& ReplyWriter::serverEntry(std::string_view first, std::string_view host,
                                      std::uint16_t port, std::uint16_t further, StringForm form) {
  // first and host are always written in the same form and in that order, then port and further
  // follow as two 'u' elements.
  for (std::string_view text : {first, host}) {
    if (form == StringForm::kCompressed)
      compressedString(text);
    else
      plainString(text);
  }
  return u16(port).u16(further);
}

// The payload length field starts at kPayloadLengthOffset inside the kDatagramHeaderBytes header,
// and the payload is copied unchanged after the header.
Bytes datagram(unsigned char tag0, unsigned char tag1, const Bytes& payload) {
  Bytes out(kDatagramHeaderBytes + payload.size());
  out[0] = tag0;
  out[1] = tag1;
  writeLittleEndian(out.data() + kPayloadLengthOffset, static_cast<std::uint32_t>(payload.size()),
                    kPayloadLengthBytes);
  std::copy(payload.begin(), payload.end(), out.begin() + kDatagramHeaderBytes);
  return out;
}
