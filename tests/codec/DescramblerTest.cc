// The payload descrambler: its working values, the passes on small
// payloads worked by hand, agreement of the word kernel with the reference
// loop, and the round trip with the service's scrambling.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "codec/Descrambler.h"
#include "codec/Message.h"
#include "tests/codec/CodecTesting.h"

namespace {

TEST(DescramblerValuesTest, PassBytesFromTheQuotient) {
  // With divisor 1 the quotient is F itself.
  const struct {
    std::uint32_t q;
    unsigned even, odd;
  } cases[] = {
      {512, 4, 1},     // low byte 0: b = 2
      {256, 2, 0},     // b = 1
      {0, 0, 0},       // b = 0
      {300, 88, 150},  // used whole
      {200, 144, 100},
      {255, 254, 127},
      {0x1FF00, 0xFE, 0xFF},  // b = 0x1FF: only the low byte of 2b and b/2 counts
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.q);
    const PassBytes bytes = passBytes(c.q, 1);
    EXPECT_EQ(bytes.even, c.even);
    EXPECT_EQ(bytes.odd, c.odd);
  }
  // The quotient is F over the pass divisor: 1536 / 3 = 512.
  EXPECT_EQ(passBytes(1536, 3).even, 4);
  EXPECT_EQ(passBytes(1536, 3).odd, 1);
}

TEST(DescramblerValuesTest, SelectorWordAndPassCount) {
  // (76 * 81) XOR 201 = 6341, over n + 6 = 16.
  EXPECT_EQ(selectorWord(81, 76, 201, 10), 3168u);
  EXPECT_EQ(selectorWord(255, 255, 0, 1), 74312u);          // the largest: 8 * (65025 / 7)
  EXPECT_EQ(selectorWord(1, 2, 3, 4090), 0u);               // mixed value below n + 6
  EXPECT_EQ(selectorWord(0, 0, 0x80, 0), 8u * (0x80 / 6));  // the top key bit enters F
  for (unsigned key : {0u, 0x80u}) EXPECT_EQ(passCount(static_cast<unsigned char>(key)), 1u);
  for (unsigned key : {0x7Fu, 0xFFu}) EXPECT_EQ(passCount(static_cast<unsigned char>(key)), 128u);
  EXPECT_EQ(passCount(0x05), 6u);
}

Bytes descrambled(const Bytes& payload, unsigned char key, unsigned char tag0, unsigned char tag1) {
  Message m;
  m.buffer.datagramTag[0] = tag0;
  m.buffer.datagramTag[1] = tag1;
  load(m, payload);
  m.buffer.descramble(key);
  return Bytes(m.buffer.payload, m.buffer.payload + m.buffer.payloadLength);
}

// The even bytes of all passes, divisors R down to 1, XORed together.
unsigned char allEvenBytes(std::uint32_t selector, unsigned char key) {
  unsigned char all = 0;
  for (std::uint32_t r = passCount(key); r >= 1; --r) all ^= passBytes(selector, r).even;
  return all;
}

TEST(DescramblerTest, EmptyPayloadStaysEmpty) { EXPECT_EQ(descrambled({}, 0xFF, 9, 9), Bytes{}); }

TEST(DescramblerTest, OneBytePayloadTakesEveryEvenByte) {
  for (unsigned key : {0x00u, 0x80u, 0x7Fu, 0xFFu}) {
    SCOPED_TRACE(key);
    const auto k = static_cast<unsigned char>(key);
    const std::uint32_t f = selectorWord(200, 180, k, 1);
    ASSERT_NE(allEvenBytes(f, k), 0);
    EXPECT_EQ(descrambled({0x5A}, k, 200, 180),
              Bytes{static_cast<unsigned char>(0x5A ^ allEvenBytes(f, k))});
  }
}

TEST(DescramblerTest, TwoBytePayloadAlwaysTakesTheNeighbour) {
  // One pass (key 0): F = 8 * ((160 * 16) / 8) = 2560; q = 2560 has low
  // byte 0, so b = 10, E = 20 and O = 5.
  const std::uint32_t f = selectorWord(16, 160, 0, 2);
  ASSERT_EQ(f, 2560u);
  ASSERT_EQ(passBytes(f, 1).even, 20);
  ASSERT_EQ(passBytes(f, 1).odd, 5);
  EXPECT_EQ(descrambled({0x31, 0x42}, 0, 16, 160), (Bytes{0x31 ^ 20, 0x42 ^ 5 ^ 0x31}));
}

TEST(DescramblerTest, ZeroSelectorOnlyChainsNeighbours) {
  // (2 * 1) XOR 1 = 3, below n + 6: F = 0 and E = O = 0 in both passes.
  // 1 2 4 8 -> 1 3 6 12 -> 1 2 5 10.
  EXPECT_EQ(descrambled({1, 2, 4, 8}, 0x01, 1, 2), (Bytes{1, 2, 5, 10}));
}

TEST(DescramblerTest, SelectorBitsOfPositions31To34) {
  // One pass over 35 zero bytes but for a marker below each position, with
  // F's bit 3 set: position 34 (bit 3) leaves its neighbour out, positions
  // 31, 32 and 33 (bits 0, 1, 2, always 0) take it in.
  const unsigned char key = 0x00, tag0 = 240, tag1 = 69;
  const std::uint32_t f = selectorWord(tag0, tag1, key, 35);
  ASSERT_EQ(f, 3224u);  // 8 * (16560 / 41) = 0b1100'1001'1000
  ASSERT_NE(f & (1u << 3), 0u);
  const PassBytes bytes = passBytes(f, 1);
  for (std::uint32_t j : {31u, 32u, 33u, 34u}) {
    SCOPED_TRACE(j);
    Bytes payload(35, 0);
    payload[j - 1] = 0x01;
    const unsigned char kind = (j % 2 == 0) ? bytes.even : bytes.odd;
    const unsigned char expected = (j == 34) ? kind : kind ^ 0x01;
    EXPECT_EQ(descrambled(payload, key, tag0, tag1)[j], expected);
  }
}

TEST(DescramblerTest, TouchesNothingButThePayloadBytes) {
  Message m;
  m.buffer.datagramTag[0] = m.buffer.storage[0] = 81;
  m.buffer.datagramTag[1] = m.buffer.storage[1] = 76;
  load(m, ReplyWriter().compressedString("kept").u32(1).u32(2).bytes());
  ASSERT_EQ(m.readString(), "kept");
  KeptBuffer* const kept = m.buffer.keptBuffers;
  const Bytes header(m.buffer.storage, m.buffer.storage + 6);
  const std::uint32_t readPos = m.buffer.readPos;

  m.buffer.descramble(0xFF);

  EXPECT_EQ(Bytes(m.buffer.storage, m.buffer.storage + 6), header);
  EXPECT_EQ(m.buffer.readPos, readPos);
  EXPECT_EQ(m.buffer.datagramTag[0], 81);
  EXPECT_EQ(m.buffer.datagramTag[1], 76);
  EXPECT_EQ(m.buffer.keptBuffers, kept);
  EXPECT_EQ(kept->next, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(kept->data), kept->length), "kept");
}

TEST(DescramblerKernelsTest, AgreeWithTheReferenceOnRandomPayloads) {
  std::mt19937 random(20240611);
  std::vector<std::uint32_t> lengths;
  for (std::uint32_t n = 0; n <= 100; ++n) lengths.push_back(n);  // every tail and block edge
  for (std::uint32_t n : {127u, 128u, 129u, 1000u, 4089u, 4090u}) lengths.push_back(n);
  for (std::uint32_t n : lengths) {
    for (int round = 0; round < 3; ++round) {
      const auto key = static_cast<unsigned char>(random());
      const auto tag0 = static_cast<unsigned char>(random());
      const auto tag1 = static_cast<unsigned char>(random());
      Bytes payload(n);
      for (unsigned char& byte : payload) byte = static_cast<unsigned char>(random());
      const std::uint32_t f = selectorWord(tag0, tag1, key, n);
      Bytes expected = payload;
      descrambleReference(expected.data(), n, f, passCount(key));
      Bytes actual = payload;
      descrambleWords(actual.data(), n, f, passCount(key));
      ASSERT_EQ(actual, expected) << "n=" << n << " key=" << int(key) << " tags=" << int(tag0)
                                  << "," << int(tag1);
    }
  }
}

TEST(DescramblerKernelsTest, AgreeOnEverySelectorBitPattern) {
  // Random tags rarely give F's high bits; walk a selector bit through
  // every position of the 17 that F can use, with 128 passes.
  std::mt19937 random(7);
  Bytes payload(333);
  for (unsigned char& byte : payload) byte = static_cast<unsigned char>(random());
  for (std::uint32_t bit = 3; bit < 17; ++bit) {
    const std::uint32_t f = (1u << bit) | 0x28;
    Bytes expected = payload;
    descrambleReference(expected.data(), 333, f, 128);
    Bytes actual = payload;
    descrambleWords(actual.data(), 333, f, 128);
    ASSERT_EQ(actual, expected) << "bit " << bit;
  }
}

TEST(DescramblerTest, UndoesTheServiceScrambling) {
  std::mt19937 random(99);
  const Bytes reply = ReplyWriter()
                          .u32(2)
                          .serverEntry("first", "10.9.8.7", 8443, 1)
                          .serverEntry("", "host.quelt.test", 80, 0, StringForm::kCompressed)
                          .bytes();
  const struct {
    unsigned key, tag0, tag1;
  } settings[] = {{0x00, 81, 76}, {0x80, 81, 76}, {0x7F, 81, 76}, {0xFF, 255, 255}, {201, 81, 76}};
  for (const auto& s : settings) {
    SCOPED_TRACE(s.key);
    const auto key = static_cast<unsigned char>(s.key);
    const auto tag0 = static_cast<unsigned char>(s.tag0), tag1 = static_cast<unsigned char>(s.tag1);
    const Bytes scrambled = scramblePayload(reply, key, tag0, tag1);
    EXPECT_NE(scrambled, reply);
    EXPECT_EQ(descrambled(scrambled, key, tag0, tag1), reply);
  }
  for (std::uint32_t n : {1u, 2u, 33u, 4090u}) {
    Bytes payload(n);
    for (unsigned char& byte : payload) byte = static_cast<unsigned char>(random());
    const auto key = static_cast<unsigned char>(random() | 0x7F);
    EXPECT_EQ(descrambled(scramblePayload(payload, key, 200, 180), key, 200, 180), payload) << n;
  }
}

}  // namespace
