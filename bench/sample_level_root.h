#pragma once

// The sample level's bytes written into a temporary root of their own, the
// file system and the bitmap manager started on it, for benchmarks that load
// the level (the root goes at exit), and the level's geometry alone for
// benchmarks that need only its rooms.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "g_solid/g_light.h"
#include "g_solid/solid_file.h"
#include "tools/file_writer.h"
#include "tools/level_writer.h"
#include "tools/levels/sample_level.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/yfile/yfile.h"
#include "ysdk/yfile/yfile_stream.h"

inline void bench_mount_sample_level(const char *prefix) {
    static std::string dir;
    dir = (std::filesystem::temp_directory_path() / (prefix + std::to_string(getpid()))).string();
    std::filesystem::create_directories(dir);
    std::atexit([] { std::filesystem::remove_all(dir); });
    zql_bytes b = zql_build(sample_level_describe());
    file_write(dir + "/" + SAMPLE_LEVEL_NAME, b.data(), b.size());
    yfile_init(dir.c_str(), false);
    yfile_add_path_type("", ".zql", true);
    bm_init();
    g_light_level_init();
}

// The sample level's geometry alone, read from its chunk in memory.
inline g_solid *bench_sample_geometry() {
    zql_level lv = sample_level_describe();
    for (const zql_chunk &c : lv.chunks) {
        if (c.id != ZQL_GEOMETRY) continue;
        yfile_stream s;
        yfile_stream_init_memory(s, c.body.data(), int(c.body.size()), "quarry01");
        yfile_stream_set_version(s, lv.version);
        return g_solid_read(s, nullptr, 1);
    }
    return nullptr;
}
