#pragma once

// The sample level's bytes written into a temporary root of their own, the
// file system and the bitmap manager started on it, for benchmarks that load
// the level. The root goes at exit.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "g_solid/g_light.h"
#include "tools/file_writer.h"
#include "tools/level_writer.h"
#include "tools/levels/sample_level.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/yfile/yfile.h"

inline void bench_mount_sample_level(const char *prefix) {
    static std::string dir;
    dir = (std::filesystem::temp_directory_path() / (prefix + std::to_string(getpid())))
              .string();
    std::filesystem::create_directories(dir);
    std::atexit([] { std::filesystem::remove_all(dir); });
    zql_bytes b = zql_build(sample_level_describe());
    file_write(dir + "/" + SAMPLE_LEVEL_NAME, b.data(), b.size());
    yfile_init(dir.c_str(), false);
    yfile_add_path_type("", ".zql", true);
    bm_init();
    g_light_level_init();
}
