/*
 * Packs live projectiles into fixed 152-byte records and builds them again on load. Each record
 * starts with the object's common part, and the projectile's own fields follow at fixed offsets
 * that write_record and read_record must keep in step. Links to other objects are stored as uids
 * and become handles again only through the save fix-ups. The mesh is loaded by a separate call
 * that takes its file name.
 */
#include "gamesrc/weapon/weapon_save.h"

#include "gamesrc/object/obj_save.h"
#include "gamesrc/save_restore/save_pack.h"
#include "gamesrc/weapon/weapon_obj.h"
#include "ysdk/net/net_wire.h"
#include "ysdk/strings/str_util.h"
#include "ysdk/yfile/yfile.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace {

// A float of the record; anything not finite reads as fallback.
float get_float_or(const uint8_t *p, float fallback) {
    const float f = std::bit_cast<float>(wire_get_u32(p));
    return std::isfinite(f) ? f : fallback;
}

// The offsets are the save format: 60 type, 72 and 128 uids, 76 stuck position, 88 to 123 the
// matrix by rows, 124 the team, 140 to 151 the launch position. Row 1, column 2 of the matrix
// lands at 88 + 12 + 8 = 108.
void write_record(weapon_obj *w, uint8_t *r) {
    obj_save_record common;
    obj_save_pack(w, common);
    std::memcpy(r, common.bytes, OBJ_SAVE_RECORD_SIZE);
    wire_put_u32(r + 60, static_cast<uint32_t>(w->weapon_type));
    save_put_float(r + 64, w->lifetime_left);
    wire_put_u32(r + 68, w->proj_flags);
    wire_put_u32(r + 72, static_cast<uint32_t>(obj_handle_to_uid(w->stuck_to)));
    for (int i = 0; i < 3; ++i)
        save_put_float(r + 76 + 4 * i, w->stuck_pos[i]);
    for (int row = 0; row < 3; ++row)
        for (int i = 0; i < 3; ++i)
            save_put_float(r + 88 + 12 * row + 4 * i, w->stuck_orient[row][i]);
    r[124] = static_cast<uint8_t>(w->shooter_team);
    // Padding: zeros rather than whatever the image held.
    r[125] = r[126] = r[127] = 0;
    wire_put_u32(r + 128, static_cast<uint32_t>(obj_handle_to_uid(w->homing_target)));
    save_put_float(r + 132, w->pierce_left);
    save_put_float(r + 136, w->thrust_left);
    for (int i = 0; i < 3; ++i)
        save_put_float(r + 140 + 4 * i, w->launch_pos[i]);
}

void read_record(const uint8_t *r) {
    obj_save_record common;
    std::memcpy(common.bytes, r, OBJ_SAVE_RECORD_SIZE);
    vector pos;
    matrix orient;
    obj_save_place(common, pos, orient);
    const int type = static_cast<int32_t>(wire_get_u32(r + 60));
    // Creation comes first because it sets every field; the saved values then overwrite them.
    // Fields the record lacks, such as the homing timer and water_bits, keep what creation gave
    // them.
    weapon_obj *w = weapon_create(type, -1, pos, orient, false, 0);
    if (!w) return;
    obj_restore_unpack(w, common);
    w->lifetime_left = save_get_float(r + 64);
    w->proj_flags = wire_get_u32(r + 68);
    for (int i = 0; i < 3; ++i)
        w->stuck_pos[i] = save_get_float(r + 76 + 4 * i);
    // A damaged element falls back to the identity's value at its place, 1 on the diagonal and 0
    // elsewhere, so no NaN enters the matrix.
    for (int row = 0; row < 3; ++row)
        for (int i = 0; i < 3; ++i)
            w->stuck_orient[row][i] =
                get_float_or(r + 88 + 12 * row + 4 * i, row == i ? 1.0f : 0.0f);
    w->shooter_team = r[124];
    w->pierce_left = save_get_float(r + 132);
    w->thrust_left = save_get_float(r + 136);
    for (int i = 0; i < 3; ++i)
        w->launch_pos[i] = save_get_float(r + 140 + 4 * i);
    // The fix-up keeps the address of the field, so the projectile must stay in place until the
    // fix-ups have run.
    save_add_handle_fixup(static_cast<int32_t>(wire_get_u32(r + 72)), &w->stuck_to);
    save_add_handle_fixup(static_cast<int32_t>(wire_get_u32(r + 128)), &w->homing_target);
}

} // namespace

int weapon_save_all(uint8_t *block, int capacity) {
    const int most = capacity < WEAPON_SAVE_MAX ? capacity : WEAPON_SAVE_MAX;
    int n = 0;
    for (object *o = obj_type_first(OBJ_WEAPON); o && n < most; o = obj_type_next(o)) {
        // A skipped object uses up no record, since n grows only after a write; the records stay
        // packed from the start of the block.
        if ((o->flags & OF_PERSISTENT) || !o->type_class) continue;
        write_record(static_cast<weapon_obj *>(o), block + n * WEAPON_SAVE_RECORD_SIZE);
        ++n;
    }
    return n;
}

void weapon_restore_all(const uint8_t *block, int count) {
    if (!block || count <= 0) return;
    // Bounds the read to 8 * 152 = 1216 bytes, whatever count the save holds.
    if (count > WEAPON_SAVE_MAX) count = WEAPON_SAVE_MAX;
    for (int i = 0; i < count; ++i)
        read_record(block + i * WEAPON_SAVE_RECORD_SIZE);
}

void weapon_obj_load_mesh(weapon_obj *w, const char *file) {
    if (!w || !file) return;
    const char *ext = yfile_get_ext(file);
    // The tree's static meshes are ".y3m"; saves name them ".y3d" too.
    const bool fixed = ext && (str_icmp(ext, ".y3d") == 0 || str_icmp(ext, ".y3m") == 0);
    obj_release_mesh(w);
    // Cleared so that the test after the load sees only what the load itself set.
    w->mesh = nullptr;
    obj_load_mesh(w, file, fixed ? MESH_KIND_STATIC : MESH_KIND_ANIM_FX);
    if (!w->mesh) obj_flag_dead(w);
}
