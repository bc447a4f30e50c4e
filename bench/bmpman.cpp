// Name lookups among many bitmaps, pixel conversion and targa decoding.
#include "tools/images/image_writers.h"
#include "ysdk/bmpman/bmconvert.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/bmpman/targautils.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// Times three calls on input made before the timed loop, so little beside the call itself is
// measured. The lookup run closes and re-opens the bitmap manager first and closes it at the end,
// so one size starts without the names of the other. The conversion and decoding runs work on
// plain buffers of their own.
void BM_FindAmongManyBitmaps(benchmark::State &state) {
    bm_close();
    bm_init();
    const int n = int(state.range(0));
    std::vector<std::string> names;
    for (int i = 0; i < n; i++)
        names.push_back("texture_" + std::to_string(i) + ".tga");
    // Names go in through the placeholder path of missing files.
    for (const std::string &name : names)
        bm_load(name.c_str(), -1, true);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(bm_find(names[i].c_str()));
        // The step shares no factor with 1000 or 15000, so the walk reaches each name once before
        // it repeats, out of load order: 0, 919, 838 for 1000 names.
        i = (i + 7919) % names.size();
    }
    bm_close();
}
BENCHMARK(BM_FindAmongManyBitmaps)->Arg(1000)->Arg(15000);

void BM_Convert24To565(benchmark::State &state) {
    std::vector<uint8_t> src(256 * 256 * 3, 77), dst(256 * 256 * 2);
    for (auto _ : state) {
        bm_convert_pixels(dst.data(), BM_FORMAT_565, src.data(), BM_FORMAT_BGR24, 256 * 256);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetItemsProcessed(state.iterations() * 256 * 256);
}
BENCHMARK(BM_Convert24To565);

void BM_DecodeRunLengthTarga(benchmark::State &state) {
    tga_fixture f;
    f.width = f.height = 512;
    f.bpp = 24;
    f.image_type = 10;
    f.pixels.resize(512 * 512 * 3);
    // 96 bytes are 32 pixels of one value, so a row of 1536 bytes splits into 16 runs and no run
    // crosses a row; neighbouring runs differ by 37 modulo 256.
    for (size_t i = 0; i < f.pixels.size(); i++)
        f.pixels[i] = uint8_t((i / 96) * 37);
    auto file = tga_fixture_bytes(f);
    std::vector<uint8_t> out(f.pixels.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            tga_decode(file.data(), file.size(), out.data(), out.size(), nullptr));
    }
    state.SetBytesProcessed(state.iterations() * int64_t(out.size()));
}
BENCHMARK(BM_DecodeRunLengthTarga);

} // namespace
