#include "gamesrc/weapon/weapon_save.h"

#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/object/obj_save.h"
#include "gamesrc/save_restore/save_pack.h"
#include "gamesrc/weapon/weapon_obj.h"
#include "ysdk/math/quat.h"
#include "ysdk/strings/str_util.h"
#include "ysdk/yfile/yfile.h"

#include <cmath>
#include <cstring>

namespace {

void put32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; i++)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void put_float(uint8_t *p, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    put32(p, v);
}

uint32_t get32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

int16_t get16s(const uint8_t *p) {
    return static_cast<int16_t>(uint16_t(p[0] | p[1] << 8));
}

// A float of the record; anything not finite reads as fallback.
float get_float(const uint8_t *p, float fallback = 0.0f) {
    uint32_t v = get32(p);
    float f;
    std::memcpy(&f, &v, 4);
    return std::isfinite(f) ? f : fallback;
}

g_solid *level() {
    return obj_services.level_solid ? obj_services.level_solid() : nullptr;
}

void write_record(weapon_obj *w, uint8_t *r) {
    obj_save_record common;
    obj_save_pack(w, common);
    std::memcpy(r, common.bytes, OBJ_SAVE_RECORD_SIZE);
    put32(r + 60, static_cast<uint32_t>(w->weapon_type));
    put_float(r + 64, w->lifetime_left);
    put32(r + 68, w->proj_flags);
    put32(r + 72, static_cast<uint32_t>(obj_handle_to_uid(w->stuck_to)));
    for (int i = 0; i < 3; ++i)
        put_float(r + 76 + 4 * i, w->stuck_pos[i]);
    for (int row = 0; row < 3; ++row)
        for (int i = 0; i < 3; ++i)
            put_float(r + 88 + 12 * row + 4 * i, w->stuck_orient[row][i]);
    r[124] = static_cast<uint8_t>(w->shooter_team);
    // Padding: zeros rather than whatever the image held.
    r[125] = r[126] = r[127] = 0;
    put32(r + 128, static_cast<uint32_t>(obj_handle_to_uid(w->homing_target)));
    put_float(r + 132, w->pierce_left);
    put_float(r + 136, w->thrust_left);
    for (int i = 0; i < 3; ++i)
        put_float(r + 140 + 4 * i, w->launch_pos[i]);
}

void read_record(const uint8_t *r) {
    quat q{static_cast<float>(get16s(r + 26)) * 6.103888e-05f,
           static_cast<float>(get16s(r + 28)) * 6.103888e-05f,
           static_cast<float>(get16s(r + 30)) * 6.103888e-05f,
           static_cast<float>(get16s(r + 32)) * 6.103888e-05f};
    matrix orient;
    // A quaternion of nothing turns nothing.
    if (q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w < 1e-6f)
        matrix_identity(orient);
    else
        quat_to_matrix(orient, q);
    matrix_orthonormalize(orient);
    vector pos{0, 0, 0};
    if (g_solid *s = level()) {
        const uint16_t packed[3] = {uint16_t(r[12] | r[13] << 8), uint16_t(r[14] | r[15] << 8),
                                    uint16_t(r[16] | r[17] << 8)};
        save_unpack_pos(s, packed, pos);
    }
    const int type = static_cast<int32_t>(get32(r + 60));
    weapon_obj *w = weapon_create(type, -1, pos, orient, false, 0);
    if (!w) return;
    obj_save_record common;
    std::memcpy(common.bytes, r, OBJ_SAVE_RECORD_SIZE);
    obj_restore_unpack(w, common);
    w->lifetime_left = get_float(r + 64);
    w->proj_flags = get32(r + 68);
    for (int i = 0; i < 3; ++i)
        w->stuck_pos[i] = get_float(r + 76 + 4 * i);
    for (int row = 0; row < 3; ++row)
        for (int i = 0; i < 3; ++i)
            w->stuck_orient[row][i] = get_float(r + 88 + 12 * row + 4 * i, row == i ? 1.0f : 0.0f);
    w->shooter_team = r[124];
    w->pierce_left = get_float(r + 132);
    w->thrust_left = get_float(r + 136);
    for (int i = 0; i < 3; ++i)
        w->launch_pos[i] = get_float(r + 140 + 4 * i);
    save_add_handle_fixup(static_cast<int32_t>(get32(r + 72)), &w->stuck_to);
    save_add_handle_fixup(static_cast<int32_t>(get32(r + 128)), &w->homing_target);
}

} // namespace

void weapon_save_all(uint8_t *block, uint8_t &count) {
    count = 0;
    for (object *o = obj_type_first(OBJ_WEAPON); o && count < WEAPON_SAVE_MAX;
         o = obj_type_next(o)) {
        if ((o->flags & OF_PERSISTENT) || !o->type_class) continue;
        write_record(static_cast<weapon_obj *>(o), block + count * WEAPON_SAVE_RECORD_SIZE);
        ++count;
    }
}

void weapon_restore_all(const uint8_t *block, int count) {
    if (!block) return;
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
    w->mesh = nullptr;
    obj_load_mesh(w, file, fixed ? MESH_KIND_STATIC : MESH_KIND_ANIM_FX);
    if (!w->mesh) obj_flag_dead(w);
}
