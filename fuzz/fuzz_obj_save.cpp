// An object's saved record restored into a live object of a loaded level,
// packed again and its fix-ups resolved.
#include "g_solid/types.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/object/obj_save.h"
#include "gamesrc/object/object.h"
#include "gamesrc/save_restore/save_pack.h"
#include "tools/obj_save_writer.h"
#include "tools/solid_builder/solid_builder.h"

#include <cstdint>
#include <cstring>
#include <vector>

// Each input that holds a full record is unpacked into a new corpse whose parent is a new entity,
// then packed back out of it. The room in level.solid is built once and kept, while the objects
// are made anew between obj_init and obj_close. The fix-up list is cleared before the unpack, so
// the resolve step meets only what this record added, and again after the pack. The seeds are a
// default record and one with extreme values.
std::vector<std::vector<uint8_t>> fuzz_seeds();

std::vector<std::vector<uint8_t>> fuzz_seeds() {
    obj_save_fields plain;
    obj_save_fields moving;
    moving.uid = 1000;
    moving.parent_uid = 0x7FFFFFFF;
    moving.life_x8 = 32767;
    moving.armor_x8 = -8;
    moving.pos[0] = moving.pos[1] = moving.pos[2] = 40000;
    moving.velocity_x32[0] = -32768;
    moving.host_tag = 2;
    moving.orient[0] = 11585;
    moving.orient[3] = 11585;
    moving.flags = 0x4000 | 0x800;
    // Matches the uid the target gives its entity, so this seed's host reference names a live
    // object.
    moving.host_uid = 1000;
    moving.ang_momentum[1] = 1.5f;
    moving.physics_flags = 0x80000031u;
    return {obj_save_write(plain), obj_save_write(moving)};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool ready = [] {
        level.solid = sb_make_box_room({0, 0, 0}, {64, 16, 64});
        return true;
    }();
    (void)ready;
    // A shorter input would make the copy below read past its end; bytes after the first record
    // are ignored.
    if (size < OBJ_SAVE_RECORD_SIZE) return 0;
    obj_init();
    obj_save_record rec;
    std::memcpy(rec.bytes, data, OBJ_SAVE_RECORD_SIZE);
    obj_create_info info;
    info.pos = {8, 8, 8};
    info.physics_flags = PF_WORLD_COLLIDE;
    object *host = obj_create(OBJ_ENTITY, 0, -1, info, 0, nullptr);
    object *o = obj_create(OBJ_CORPSE, 0, host ? host->handle : -1, info, OF_HIDDEN, nullptr);
    // Has to be set before the fix-ups are resolved, since the records refer to objects by uid.
    if (host) host->uid = 1000;
    obj_save_clear_handle_fixups();
    obj_restore_unpack(o, rec);
    save_resolve_handle_fixups();
    obj_save_pack(o, rec);
    obj_save_clear_handle_fixups();
    obj_close();
    return 0;
}
