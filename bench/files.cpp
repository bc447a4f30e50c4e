// Start-up costs of the file system: mounting a full pack, looking names up
// in it, and parsing a large text table.
#include "tools/pack_writer.h"
#include "tools/table_writer.h"
#include "ysdk/parse/parse.h"
#include "ysdk/yfile/packfile.h"
#include "ysdk/yfile/yfile.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// The static's initializer runs on the first call only, so the pack is written once per process
// and later calls just return the path. The process id in the folder name keeps two runs at the
// same time out of each other's files.
std::filesystem::path bench_root() {
    static std::filesystem::path root = [] {
        auto dir =
            std::filesystem::temp_directory_path() / ("cindrath_bench_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        std::vector<pack_item> items;
        // The first byte wraps at 256, so entries 0 and 256 hold the same data; only the names are
        // unique.
        for (int i = 0; i < PACKFILE_MAX_ENTRIES; ++i)
            items.push_back({"entry_" + std::to_string(i) + ".y3m", {uint8_t(i), 1, 2}});
        pack_write((dir / "meshes.ypp").string(), items);
        static std::string to_remove; // made before the exit hook, so it outlives it
        to_remove = dir.string();
        // std::atexit takes a plain function pointer, so the lambda can capture nothing and reads
        // the path from the static string.
        std::atexit([] { std::filesystem::remove_all(to_remove); });
        return dir;
    }();
    return root;
}

// With mount false the pack lies in the root but is not added, which leaves that step to the
// caller.
void start(bool mount) {
    yfile_shutdown();
    yfile_init(bench_root().c_str(), false);
    if (mount) packfile_add("meshes.ypp");
}

// The shutdown and init in start() fall inside the timed loop, so they count towards the reported
// time.
void BM_MountFullPack(benchmark::State &state) {
    for (auto _ : state) {
        start(false);
        benchmark::DoNotOptimize(packfile_add("meshes.ypp"));
    }
    state.counters["entries"] = PACKFILE_MAX_ENTRIES;
}
BENCHMARK(BM_MountFullPack)->Unit(benchmark::kMillisecond);

void BM_LookUpNames(benchmark::State &state) {
    start(true);
    std::vector<std::string> names;
    for (int i = 0; i < PACKFILE_MAX_ENTRIES; i += 7)
        names.push_back("MESHES\\Entry_" + std::to_string(i) + ".Y3M");
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(packfile_find(names[i].c_str()));
        // Wraps to the first name after the last, so any number of iterations stays in range.
        i = (i + 1) % names.size();
    }
}
BENCHMARK(BM_LookUpNames);

void BM_ParseLargeTable(benchmark::State &state) {
    std::string src = "#Entities\n";
    // The fields must keep the order in which the timed loop reads them.
    for (int i = 0; i < 2000; ++i)
        src += "$Name: \"entity " + std::to_string(i) +
               "\"  // comment\n+Radius: 1.75\n+Flags: ( \"walk\" \"fly\" )\n+Pos: < 1, -2.5, 3 >\n"
               "+Count: 0x1F\n\n";
    src += "#End\n";
    std::string text = table_text(src);
    const char *flag_names[] = {"walk", "fly"};
    for (auto _ : state) {
        parse_ctx ctx;
        parse_open_string(ctx, text.c_str());
        parse_required(ctx, "#Entities");
        char name[64];
        // Ends at "#End", where no further "$Name:" follows.
        while (parse_optional(ctx, "$Name:")) {
            parse_string(ctx, name, sizeof name, '"', '"');
            parse_required(ctx, "+Radius:");
            benchmark::DoNotOptimize(parse_float(ctx));
            parse_required(ctx, "+Flags:");
            benchmark::DoNotOptimize(parse_flags_list(ctx, flag_names, 2));
            parse_required(ctx, "+Pos:");
            // Passes over the three numbers without converting them.
            parse_skip_to_required(ctx, ">", nullptr);
            parse_required(ctx, "+Count:");
            benchmark::DoNotOptimize(parse_int(ctx));
        }
        parse_required(ctx, "#End");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseLargeTable)->Unit(benchmark::kMillisecond);

} // namespace
