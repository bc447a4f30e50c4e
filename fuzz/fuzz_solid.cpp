// A solid record as a level holds it (the current layout), read and then
// placed as a free body the way a mover's brush is: its mass properties move
// it onto its centre of mass and its occupancy grid gives the body's spheres.
#include "fuzz/fuzz_common.h"

#include "g_solid/solid.h"
#include "g_solid/solid_file.h"
#include "g_solid/vertex.h"
#include "gamesrc/object/object.h"
#include "gamesrc/object/physics.h"
#include "tools/level_writer.h"
#include "tools/solid_builder/solid_builder.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/yfile/yfile.h"
#include "ysdk/yfile/yfile_stream.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

constexpr int VERSION = 180;

std::vector<uint8_t> described(g_solid *s) {
    const zql_bytes body = zql_solid_body(zql_describe_solid(s, {"rock_wall01.tga"}), VERSION);
    g_solid_delete(s, 1);
    return body;
}

} // namespace

std::vector<std::vector<uint8_t>> fuzz_seeds() {
    // A room, and a block with no room of its own as a brush is.
    solid_builder b;
    sb_begin(b);
    sb_add_block(b, nullptr, {-1, -2, -1}, {1, 2, 3});
    return {described(sb_make_box_room({0, 0, 0}, {8, 4, 8})), described(sb_finish(b))};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool started = [] {
        // The textures it names are looked for in an empty root.
        yfile_init(fuzz_root().c_str(), false);
        bm_init();
        return true;
    }();
    (void)started;
    yfile_stream s;
    yfile_stream_init_memory(s, data, static_cast<int>(size), "fuzz.solid");
    yfile_stream_set_version(s, VERSION);
    g_solid *solid = g_solid_read(s, nullptr, 1);
    if (!solid) return 0;
    obj_create_info info;
    info.solid = solid;
    info.physics_flags = PF_COLLIDES;
    physics_info body;
    physics_init_from_create_info(body, info);
    // The reader takes only finite coordinates: so must the placed body be.
    for (int i = 0; i < solid->vertices.count; i++) {
        const vector &p = solid->vertices.data[i]->pos;
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) std::abort();
    }
    g_solid_delete(solid, 1);
    return 0;
}
