// Weapon objects' saved records restored into a loaded level, their fix-ups
// resolved, stepped once and saved again.
#include "gamesrc/level/level.h"
#include "gamesrc/object/obj_frame.h"
#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/object/obj_save.h"
#include "gamesrc/object/object.h"
#include "gamesrc/save_restore/save_pack.h"
#include "gamesrc/entity/weapon_class.h"
#include "gamesrc/weapon/weapon_obj.h"
#include "gamesrc/weapon/weapon_save.h"
#include "tools/solid_builder/solid_builder.h"
#include "tools/weapon_save_writer.h"

#include <cstdint>
#include <cstring>
#include <vector>

std::vector<std::vector<uint8_t>> fuzz_seeds();

std::vector<std::vector<uint8_t>> fuzz_seeds() {
    weapon_save_fields flying;
    flying.common.pos[0] = flying.common.pos[1] = flying.common.pos[2] = 20000;
    flying.common.physics_flags = WEAPON_PHYSICS_FLAGS;
    flying.lifetime_left = 1.5f;
    weapon_save_fields stuck = flying;
    stuck.proj_flags = WPF_STUCK | WPF_TOUCHED;
    stuck.stuck_uid = 1000;
    stuck.stuck_pos[1] = 1.0f;
    stuck.homing_uid = 1000;
    std::vector<uint8_t> both = weapon_save_write(flying);
    const std::vector<uint8_t> second = weapon_save_write(stuck);
    both.insert(both.end(), second.begin(), second.end());
    return {weapon_save_write(flying), both};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool ready = [] {
        weapon_install();
        // One plain class, so that records of type 0 make projectiles.
        weapon_count = 1;
        weapon_info_table[0] = weapon_info{};
        weapon_info_table[0].collision_radius = 0.1f;
        weapon_info_table[0].mass = 1.0f;
        level.solid = sb_make_box_room({0, 0, 0}, {64, 16, 64});
        return true;
    }();
    (void)ready;
    const int count = static_cast<int>(size / WEAPON_SAVE_RECORD_SIZE);
    if (count == 0) return 0;
    obj_init();
    obj_create_info info;
    info.pos = {8, 8, 8};
    info.physics_flags = PF_WORLD_COLLIDE;
    // The host to stick to and home on: a plain object (an entity would need
    // its classes and its module's records).
    if (object *host = obj_create(OBJ_CLUTTER, 0, -1, info, 0, nullptr)) host->uid = 1000;
    std::vector<uint8_t> block(data, data + size);
    obj_save_clear_handle_fixups();
    weapon_restore_all(block.data(), count);
    save_resolve_handle_fixups();
    weapons_do_frame();
    uint8_t saved[WEAPON_SAVE_MAX * WEAPON_SAVE_RECORD_SIZE];
    weapon_save_all(saved, WEAPON_SAVE_MAX);
    obj_save_clear_handle_fixups();
    obj_close();
    return 0;
}
