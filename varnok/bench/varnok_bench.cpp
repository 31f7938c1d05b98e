// Scrambling throughput on a 64 MiB buffer: the published scalar TEA routine
// (compiled at -O2) against the library's exported call and each processor
// path on its own. Rates are per CPU second of the one thread doing the work,
// so that other load on a shared machine does not count against it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "tea_reference.h"
#include "varnok/varnok.h"
#include "varnok_internal.h"

namespace {

constexpr size_t kSize = 64u << 20;
const uint32_t kKey[4] = {0x01234567, 0x89ABCDEF, 0xFEDCBA98, 0x76543210};

std::vector<uint32_t>& Buffer() {
  static std::vector<uint32_t> buffer = [] {
    std::vector<uint32_t> b(kSize / 4);
    uint32_t x = 2463534242u;
    for (auto& w : b) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      w = x;
    }
    return b;
  }();
  return buffer;
}

void PublishedRoutine(benchmark::State& state) {
  auto& b = Buffer();
  for (auto _ : state) {
    for (size_t i = 0; i < b.size(); i += 2) reference_code(&b[i], kKey);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize);
}
BENCHMARK(PublishedRoutine)->Unit(benchmark::kMillisecond);

void Obfuscate(benchmark::State& state) {
  auto& b = Buffer();
  for (auto _ : state) {
    obfuscator_obfuscate(b.data(), kSize);
    benchmark::ClobberMemory();
  }
  state.SetLabel(varnok_path_name(varnok_best_path()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize);
}
BENCHMARK(Obfuscate)->Unit(benchmark::kMillisecond);

void Deobfuscate(benchmark::State& state) {
  auto& b = Buffer();
  for (auto _ : state) {
    obfuscator_deobfuscate(b.data(), kSize);
    benchmark::ClobberMemory();
  }
  state.SetLabel(varnok_path_name(varnok_best_path()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize);
}
BENCHMARK(Deobfuscate)->Unit(benchmark::kMillisecond);

void Path(benchmark::State& state) {
  const auto path = static_cast<varnok_path>(state.range(0));
  state.SetLabel(varnok_path_name(path));
  if (!varnok_path_supported(path)) {
    state.SkipWithError("not available on this processor");
    for (auto _ : state) {
    }
    return;
  }
  auto& b = Buffer();
  for (auto _ : state) {
    varnok_transform(path, VARNOK_ENCRYPT, b.data(), kSize, kKey);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize);
}
BENCHMARK(Path)
    ->DenseRange(VARNOK_PATH_SCALAR, VARNOK_PATH_COUNT - 1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
