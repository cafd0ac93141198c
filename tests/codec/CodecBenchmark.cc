// Timings of the codec's hot paths: descrambling a full reply (4090 bytes,
// 128 passes) with each of the two kernels, beside 128 plain XOR sweeps
// over 4 KiB as the bandwidth reference, and reading a server list of 150
// entries.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>

#include "codec/Descrambler.h"
#include "codec/Message.h"
#include "tests/support/codec/ReplyWriter.h"

namespace {

constexpr std::uint32_t kReplyBytes = 4090;    // 4096-byte datagram less its header
constexpr unsigned char kAllPassesKey = 0xFF;  // low seven bits set: 128 passes
constexpr std::uint32_t kSweepBytes = 4096;
constexpr int kSweeps = 128;
constexpr int kServers = 150;

Bytes randomBytes(std::size_t n) {
  std::mt19937 random(1234);
  Bytes bytes(n);
  for (unsigned char& byte : bytes) byte = static_cast<unsigned char>(random());
  return bytes;
}

void loadInto(Message& m, const Bytes& payload) {
  m.buffer.setPayload(payload.data(), static_cast<std::uint32_t>(payload.size()));
}

// The full descramble as the UDP exchange runs it.
void BM_Descramble(benchmark::State& state) {
  Message m;
  m.buffer.datagramTag[0] = 81;
  m.buffer.datagramTag[1] = 76;
  loadInto(m, randomBytes(kReplyBytes));
  for (auto _ : state) {
    m.buffer.descramble(kAllPassesKey);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kReplyBytes * passCount(kAllPassesKey));
}
BENCHMARK(BM_Descramble);

void runKernel(benchmark::State& state, decltype(&descrambleWords) kernel) {
  Bytes payload = randomBytes(kReplyBytes);
  const std::uint32_t selector = selectorWord(81, 76, kAllPassesKey, kReplyBytes);
  for (auto _ : state) {
    kernel(payload.data(), kReplyBytes, selector, passCount(kAllPassesKey));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kReplyBytes * passCount(kAllPassesKey));
}

void BM_DescrambleReference(benchmark::State& state) { runKernel(state, descrambleReference); }
BENCHMARK(BM_DescrambleReference);

void BM_DescrambleWords(benchmark::State& state) { runKernel(state, descrambleWords); }
BENCHMARK(BM_DescrambleWords);

// What memory allows: each sweep reads and writes every byte once.
__attribute__((noinline)) void sweep(unsigned char* data, unsigned char value) {
  for (std::uint32_t i = 0; i < kSweepBytes; ++i) data[i] ^= value;
}

void BM_XorSweeps(benchmark::State& state) {
  Bytes buffer = randomBytes(kSweepBytes);
  for (auto _ : state) {
    for (int pass = 0; pass < kSweeps; ++pass) {
      sweep(buffer.data(), static_cast<unsigned char>(pass * 37 + 1));
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(state.iterations() * kSweepBytes * kSweeps);
}
BENCHMARK(BM_XorSweeps);

// Reads the count and every entry as the check runner does.
void readServerList(Message& m) {
  m.buffer.readPos = 0;
  const std::uint32_t count = m.readUInt32();
  for (std::uint32_t i = 0; i < count; ++i) {
    benchmark::DoNotOptimize(m.readString());
    benchmark::DoNotOptimize(m.readString());
    benchmark::DoNotOptimize(m.readUInt16());
    benchmark::DoNotOptimize(m.readUInt16());
  }
  m.buffer.freeKept();
}

void BM_ReadServerList(benchmark::State& state) {
  const auto form = static_cast<StringForm>(state.range(0));
  ReplyWriter writer;
  writer.u32(kServers);
  for (int i = 0; i < kServers; ++i)
    writer.serverEntry("s", "10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250),
                       static_cast<std::uint16_t>(8000 + i), 0, form);
  Message m;
  loadInto(m, writer.bytes());
  state.counters["payload_bytes"] = static_cast<double>(writer.bytes().size());
  for (auto _ : state) readServerList(m);
  state.SetItemsProcessed(state.iterations() * kServers);
}
// 0: plain strings (the 150 entries fit one reply); 1: compressed strings.
BENCHMARK(BM_ReadServerList)
    ->Arg(static_cast<int>(StringForm::kPlain))
    ->Arg(static_cast<int>(StringForm::kCompressed));

}  // namespace

BENCHMARK_MAIN();
