// A level file loaded whole (header, info block, both chunk passes, the
// level's liquid surfaces) and closed again.
#include "fuzz/fuzz_common.h"

#include "g_solid/g_csg.h"
#include "g_solid/g_light.h"
#include "gamesrc/level/level.h"
#include "tools/level_writer.h"
#include "tools/levels/sample_level.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/yfile/yfile.h"

#include <cstdint>
#include <vector>

std::vector<std::vector<uint8_t>> fuzz_seeds() {
    std::vector<std::vector<uint8_t>> seeds;
    // The sample level, and the same level in the layouts of older files.
    for (int version : {180, 162, 139, 127, 97, 66})
        seeds.push_back(zql_build(sample_level_describe(version)));
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool started = [] {
        // The textures a level names are looked for in an empty root.
        yfile_init(fuzz_root().c_str(), false);
        g_csg_init();
        bm_init();
        g_light_level_init();
        return true;
    }();
    (void)started;
    level_load_bytes("fuzz.zql", data, size);
    level_close();
    return 0;
}
