// A level file loaded whole (header, info block, both chunk passes with the
// items of the sample classes, the level's liquid surfaces), one frame of
// its solid drawn on the null device from its first room, and the level
// closed again. The sample meshes and effects lie in meshes.ypp, as in the
// game, so that the lists of them a level names load; what a level loaded is
// freed with it.
#include "fuzz/fuzz_common.h"

#include "g_solid/g_csg.h"
#include "g_solid/g_light.h"
#include "g_solid/render_batch.h"
#include "g_solid/render_walk.h"
#include "g_solid/solid.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/item/item.h"
#include "gamesrc/level/level.h"
#include "gamesrc/gameplay/level_file.h"
#include "gamesrc/entity/ammo.h"
#include "gamesrc/entity/weapon_class.h"
#include "gamesrc/weapon/weapon_obj.h"
#include "tools/effects/sample_effects.h"
#include "tools/level_writer.h"
#include "tools/levels/hostile_levels.h"
#include "tools/levels/sample_level.h"
#include "tools/meshes/sample_meshes.h"
#include "tools/pack_writer.h"
#include "tools/yfx_writer.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/geom/anim_fx.h"
#include "ysdk/mesh/mesh.h"
#include "ysdk/gr/directx/gr_direct3d.h"
#include "ysdk/gr/gr.h"
#include "ysdk/gr/gr_3d.h"
#include "ysdk/yfile/yfile.h"
#include "tests/support/gameplay_probes.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

std::vector<std::vector<uint8_t>> fuzz_seeds() {
    std::vector<std::vector<uint8_t>> seeds;
    // The sample level, and the same level in the layouts of older files.
    for (int version : {180, 162, 139, 127, 97, 66})
        seeds.push_back(zql_build(sample_level_describe(version)));
    // Rooms joined pairwise by portals, and many face groups of one id.
    seeds.push_back(zql_build(hostile_level(hostile_portal_clique(9))));
    zql_solid groups = hostile_portal_clique(1);
    hostile_add_face_groups(groups, 16, 64);
    seeds.push_back(zql_build(hostile_level(groups)));
    // With lists of the sample meshes and effects to load first.
    zql_level listing = sample_level_describe(180);
    listing.chunks.insert(listing.chunks.begin(),
                          {{ZQL_STATIC_MESHES, zql_preload_body({"crate.y3m", "lamp.y3m"})},
                           {ZQL_EFFECTS, zql_preload_body({"flame.yfx", "sparks.yfx"})}});
    seeds.push_back(zql_build(listing));
    return seeds;
}

namespace {

void draw_frame() {
    g_solid *s = level.solid;
    if (!s || s->normal_rooms.count == 0) return;
    const vector eye{0, 0, 0};
    const matrix ahead{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    gr_start_frame_3d(&ahead, &eye, 90.0f, true, true);
    g_solid_clear_room_visible(s);
    g_solid_render(s, s->normal_rooms.data[0], 0, nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool started = [] {
        std::vector<pack_item> content;
        for (const auto &[name, file] : sample_mesh_set())
            content.push_back({name, y3m_build(file)});
        for (const auto &[name, file] : sample_effect_set())
            content.push_back({name, yfx_build(file)});
        if (!pack_write(fuzz_root() + "/meshes.ypp", content)) std::abort();
        // Item classes from the sample tables, so that a level's items are
        // made as the game makes them.
        for (const char *name : {"foley.tbl", "ammo.tbl", "weapons.tbl", "items.tbl"}) {
            std::ofstream out(fuzz_root() + "/" + name, std::ios::binary);
            out << fuzz_sample_table(name);
        }
        // The textures a level names are looked for in that root too.
        yfile_init(fuzz_root().c_str(), true);
        yfile_add_path_type("", ".y3m .yfx .tbl", true);
        gamesound_init();
        ammo_init();
        weapon_init();
        item_read_table();
        g_csg_init();
        bm_init();
        g_light_level_init();
        anim_fx_module_init();
        std::snprintf(gr_direct3d_report_dir, sizeof gr_direct3d_report_dir, "%s",
                      fuzz_root().c_str());
        gr_install();
        gr_init(640, 480, 32, GR_RENDERER_DIRECT3D, GR_WINDOW_AS_IS, nullptr, 1000.0f, 0, 0, -1);
        g_render_buffer_init(4 << 20);
        return true;
    }();
    (void)started;
    if (level_load_bytes("fuzz.zql", data, size) == 0) draw_frame();
    level_close();
    anim_fx_free_all();
    mesh_cache_free_all();
    return 0;
}
