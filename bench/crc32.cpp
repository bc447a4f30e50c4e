/*
 * Measures how fast crc32_update gets through one buffer, at 1 KiB and at 1 MiB.
 */
#include "ysdk/strings/crc32.h"

#include <benchmark/benchmark.h>

#include <vector>

static void BM_Crc32(benchmark::State &state) {
    std::vector<uint8_t> data(static_cast<size_t>(state.range(0)));
    // The product is cut to a byte, so the pattern repeats every 256 bytes.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 31);
    for (auto _ : state) {
        crc32 c;
        benchmark::DoNotOptimize(crc32_update(c, data.data(), static_cast<int>(data.size())));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Crc32)->Arg(1024)->Arg(1 << 20);
