// The test service's element writer and framing produce the wire bytes.
#include <gtest/gtest.h>

#include "tests/codec/CodecTesting.h"
#include "tests/support/codec/ReplyWriter.h"

namespace {

TEST(ReplyWriterTest, WritesTheElementsByteForByte) {
  // Each element is a tag byte and then a little-endian value: u32(1) is 0x55 1 0 0 0, a string is
  // 0x53 with a four-byte length and its characters, and port 80 is 0x75 0x50 0.
  EXPECT_EQ(ReplyWriter().u32(1).serverEntry("", "srv", 80).bytes(),
            (Bytes{0x55, 1, 0, 0,    0,    0x53, 0,    0,    0, 0,    0x53, 3,
                   0,    0, 0, 0x73, 0x72, 0x76, 0x75, 0x50, 0, 0x75, 0,    0}));
  const std::string stream = zlibStream("abc");
  // The 'z' string holds the plain length 3, then the stream's own length, then the stream itself.
  Bytes compressed = {0x7A, 3, 0, 0, 0, static_cast<unsigned char>(stream.size()), 0, 0, 0};
  compressed.insert(compressed.end(), stream.begin(), stream.end());
  EXPECT_EQ(ReplyWriter().compressedString("abc").bytes(), compressed);
  // Headers write only their lengths, low byte first, with no body after them.
  EXPECT_EQ(ReplyWriter().compressedHeader(0x01020304, 7).plainHeader(0xFFFFFFFF).bytes(),
            (Bytes{0x7A, 4, 3, 2, 1, 7, 0, 0, 0, 0x53, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(ReplyWriterTest, StreamsCarryTheirWrappers) {
  const std::string zlib = zlibStream("abc");
  EXPECT_EQ(static_cast<unsigned char>(zlib[0]) & 0x0F, 8);  // deflate
  EXPECT_EQ((static_cast<unsigned char>(zlib[1]) & 0x20), 0);
  const std::string gzip = gzipStream("abc");
  EXPECT_EQ(gzip.substr(0, 2), "\x1f\x8b");
  const std::string dictionary = dictionaryStream("abc", "abcdef");
  EXPECT_NE((static_cast<unsigned char>(dictionary[1]) & 0x20), 0);  // FDICT
}

TEST(ReplyWriterTest, DatagramFramesThePayload) {
  // Two leading bytes come first, then the payload length as four little-endian bytes, then the
  // payload; an empty payload leaves the length zero.
  EXPECT_EQ(datagram(81, 76, {9, 8, 7}), (Bytes{81, 76, 3, 0, 0, 0, 9, 8, 7}));
  EXPECT_EQ(datagram(81, 76, {}), (Bytes{81, 76, 0, 0, 0, 0}));
}

}  // namespace
