// A save file checked and, when usable, restored into a loaded level (its
// craters, decals and every count of its slot), then the level saved again.
#include "fuzz/fuzz_common.h"

#include "g_solid/delvecut.h"
#include "g_solid/g_csg.h"
#include "g_solid/g_decal.h"
#include "g_solid/hooks.h"
#include "gamesrc/gameplay/game_save.h"
#include "gamesrc/level/level.h"
#include "gamesrc/save_restore/save_restore.h"
#include "gamesrc/zq/zq.h"
#include "tests/support/stand_ins.h"
#include "tools/images/image_writers.h"
#include "tools/solid_builder/solid_builder.h"
#include "tools/svl_writer.h"
#include "ysdk/bmpman/bmpman.h"

#include <cstdint>
#include <cstring>
#include <vector>

std::vector<std::vector<uint8_t>> fuzz_seeds() {
    svl_file plain;
    plain.slots.resize(1);
    plain.slots[0].level = "fuzz.zql";

    svl_file full;
    full.slots.resize(3);
    full.slots[0].level = "a.zql";
    full.slots[1].level = "fuzz.zql";
    full.slots[2].level = "c.zql";
    full.current = 1;
    full.game_time = 120.0f;
    full.log_texts = {"one", "two"};
    svl_slot &s = full.slots[1];
    s.level_time = 30.0f;
    s.blocks[SAVE_BLOCK_CRATERS].records = svl_crater_record({});
    svl_decal d;
    d.pos = {4, 1, 4};
    d.bitmap = "mark.tga";
    s.blocks[SAVE_BLOCK_DECALS].records = svl_decal_record(d);
    s.blocks[SAVE_BLOCK_CLUTTER].count = 700;
    return {svl_build(plain), svl_build(full)};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static g_solid *room = [] {
        tga_fixture mark;
        mark.width = mark.height = 2;
        mark.pixels.assign(2 * 2 * 3, 90);
        std::vector<uint8_t> tga = tga_fixture_bytes(mark);
        fuzz_put_file("mark.tga", tga.data(), tga.size());
        g_csg_init();
        g_solid_install();
        bm_init();
        g_decal_install();
        g_decal_init();
        // Craters are restored to the table but cut in no solid: replaying
        // a hundred of them would take the fuzzer's time.
        delvecut_hook = {};
        zq_dedicated = true; // refusals go to the console, not a popup
        // The slot's own records only: the modules' readers are fuzzed
        // beside their own formats.
        static const game_save_parts no_modules{};
        stand_in_set<const game_save_parts>("game_save_parts", &no_modules);
        level_set_current_name("fuzz.zql");
        return sb_make_box_room({0, 0, 0}, {16, 8, 16});
    }();
    static const vector box_min = room->bbox_min, box_max = room->bbox_max;
    room->bbox_min = box_min;
    room->bbox_max = box_max;
    level.solid = room;
    gameplay_save_game_load_bytes("fuzz.svl", data, size, nullptr);
    static uint8_t slot[SAVE_SLOT_SIZE];
    save_level_serialize(slot);
    g_decal_level_reset();
    save_image_clear();
    delvecut_num_craters = 0;
    level.solid = nullptr;
    return 0;
}
