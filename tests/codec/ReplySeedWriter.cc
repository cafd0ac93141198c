// Writes the fuzzer's seed corpus: real replies of the element writer,
// scrambled as the service sends them, each behind its key and tag bytes
// (the input layout of reply_fuzzer). Usage: reply_seed_writer <dir>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/codec/ReplyWriter.h"

namespace {

// One corpus file: its file name, the key and the two tag bytes written ahead of the payload and
// also passed to scramblePayload, and the reply body before scrambling.
struct Seed {
  const char* name;
  unsigned char key, tag0, tag1;
  Bytes payload;
};

std::vector<Seed> seeds() {
  ReplyWriter full;
  full.u32(150);
  for (int i = 0; i < 150; ++i)
    full.serverEntry("s", "10.1.0." + std::to_string(i), static_cast<std::uint16_t>(8000 + i));
  return {
      {"one-entry", 201, 81, 76, ReplyWriter().u32(1).serverEntry("", "srv", 80).bytes()},
      {"mixed-strings", 201, 81, 76,
       ReplyWriter()
           .u32(3)
           .serverEntry("primeiro", "10.0.0.1", 443, 1)
           .serverEntry("segundo", "host.quelt.test", 8443, 2, StringForm::kCompressed)
           .serverEntry("", "", 0, 0)
           .bytes()},
      {"count-zero-trailing", 0x80, 81, 76, ReplyWriter().u32(0).u16(1).raw("resto").bytes()},
      {"count-above-entries", 0x7F, 255, 255,
       ReplyWriter().u32(5).serverEntry("a", "b", 1, 2).bytes()},
      {"odd-streams", 0xFF, 81, 76,
       ReplyWriter()
           .u32(2)
           .compressedElement(0xFFFFFFFF, zlibStream("huge"))
           .compressedElement(64, gzipStream("gzip"))
           .u16(1)
           .u16(2)
           .compressedElement(64, dictionaryStream("dict", "dictionary"))
           .compressedElement(2, zlibStream("longer than r"))
           .u16(3)
           .u16(4)
           .bytes()},
      {"cut-element", 201, 81, 76, ReplyWriter().u32(1).plainHeader(0xFFFFFFFF).raw("x").bytes()},
      {"full-reply", 201, 81, 76, full.bytes()},
      {"empty", 201, 81, 76, {}},
  };
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus dir>\n", argv[0]);
    return 2;
  }
  // Each file holds the three header bytes followed by the scrambled payload, the layout the
  // fuzzer splits again: data[0] is the key, and data[1] and data[2] are the tags.
  for (const Seed& seed : seeds()) {
    Bytes input = {seed.key, seed.tag0, seed.tag1};
    const Bytes scrambled = scramblePayload(seed.payload, seed.key, seed.tag0, seed.tag1);
    input.insert(input.end(), scrambled.begin(), scrambled.end());
    std::ofstream out(std::string(argv[1]) + "/" + seed.name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(input.data()),
              static_cast<std::streamsize>(input.size()));
    // A failed open or write leaves the stream failed. The run stops at the first such seed with
    // status 1, and the files already written stay.
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", seed.name);
      return 1;
    }
  }
  return 0;
}
