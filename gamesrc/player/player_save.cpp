// The player's part of a save file: its view, name, flags, weapon order and
// what it drives, written beside its body's record.

#include "gamesrc/player/player_save.h"

#include "g_solid/solid.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/ai/ai_restore.h"
#include "gamesrc/entity/entity_save.h"
#include "gamesrc/entity/weapon_class.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/obj_save.h"
#include "gamesrc/player/player.h"
#include "gamesrc/save_restore/save_bytes.h"
#include "gamesrc/save_restore/save_image.h"

#include <cmath>
#include <cstring>

namespace {

// Offsets of the player part.
enum : int {
    P_VEHICLE = 0,
    P_VIEW = 4,
    P_FOV = 12,
    P_NAME = 20,
    P_FLAGS = 52,
    P_ENTITY_UID = 56,
    P_ENTITY_CLASS = 60,
    P_CONTROLLED = 80,
    P_WEAPON_ORDER = 84,
    P_FIRE_MODE = 164,
    P_FLAG_BYTE = 172,
};
constexpr int PLAYER_NAME_FIELD = 32;
constexpr uint32_t PLAYER_FLAG_DROPPED_ON_RESTORE = 0x8;
constexpr uint8_t PART_CHARGE_IN_HAND = 0x2;
constexpr float BODY_LIFT = 0.25f;

void put_uid(uint8_t *p, int32_t handle) {
    save_put32(p, uint32_t(obj_handle_to_uid(handle)));
}

// A float that is not a number leaves the field as it was.
float get_float(const uint8_t *p, float keep) {
    const float v = save_get_float(p);
    return std::isfinite(v) ? v : keep;
}

int weapon_or_none(int w) {
    return w >= 0 && w < weapon_count ? w : -1;
}

} // namespace

bool player_save_part(player *p, uint8_t *part) {
    entity *e = p ? player_get_entity(p) : nullptr;
    if (!e) return false;
    std::memset(part, 0, SAVE_PLAYER_PART_SIZE);
    put_uid(part + P_VEHICLE, e->host_handle);
    const int32_t view[4] = {p->view_x, p->view_y, p->view_w, p->view_h};
    for (int i = 0; i < 4; ++i)
        save_put16(part + P_VIEW + 2 * i, uint16_t(view[i]));
    save_put_float(part + P_FOV, p->view_fov);
    save_put_text(part + P_NAME, p->name, PLAYER_NAME_FIELD);
    save_put16(part + P_FLAGS, uint16_t(p->flags));
    save_put32(part + P_ENTITY_UID, uint32_t(ENTITY_SAVE_PLAYER_UID));
    part[P_ENTITY_CLASS] = uint8_t(e->class_index);
    put_uid(part + P_CONTROLLED, p->controlled_object);
    for (int i = 0; i < PLAYER_WEAPON_ORDER; ++i)
        part[P_WEAPON_ORDER + i] = uint8_t(p->weapon_order[i]);
    part[P_FIRE_MODE] = uint8_t(p->grenade_throw_mode == 1);
    part[P_FLAG_BYTE] = p->fp_charge_in_hand ? PART_CHARGE_IN_HAND : 0;
    return true;
}

bool player_restore_part(player *p, const uint8_t *part, const uint8_t *record) {
    if (gameseq_get_state() == GS_LEVEL_TRANSITION) return true;
    if (!p) return false;
    // A slot without the player's body: the level start gives it one.
    if (!record) return true;
    // A class the tables do not have refuses the save; it is not fatal.
    const int cls = part[P_ENTITY_CLASS];
    if (!entity_class_get(cls)) return false;
    obj_save_record common;
    std::memcpy(common.bytes, record, OBJ_SAVE_RECORD_SIZE);
    vector pos;
    matrix orient;
    if (!obj_save_place(common, pos, orient)) return false;
    // A body resting on the floor sinks a hair below it, where no room is:
    // it is made just above, then the record puts it back. Nowhere to make
    // it refuses the save rather than ending the program.
    g_solid *level = level_solid();
    vector at = pos;
    if (level && !g_solid_find_room_at(level, at)) at.y += BODY_LIFT;
    if (!level || !g_solid_find_room_at(level, at)) return false;
    entity *e = player_try_create_entity(p, cls, at, orient, -1);
    if (!e) return false;
    entity_restore_record(e, record);

    p->view_x = save_get16(part + P_VIEW);
    p->view_y = save_get16(part + P_VIEW + 2);
    p->view_w = save_get16(part + P_VIEW + 4);
    p->view_h = save_get16(part + P_VIEW + 6);
    p->view_fov = get_float(part + P_FOV, p->view_fov);
    char name[PLAYER_NAME_FIELD + 1];
    save_get_text(part + P_NAME, PLAYER_NAME_FIELD, name);
    player_set_name(p, name);
    p->flags =
        (p->flags & ~0xFFFFu) | (save_get16(part + P_FLAGS) & ~PLAYER_FLAG_DROPPED_ON_RESTORE);
    p->controlled_object = -1;
    for (int i = 0; i < PLAYER_WEAPON_ORDER; ++i)
        p->weapon_order[i] = weapon_or_none(int8_t(part[P_WEAPON_ORDER + i]));
    p->grenade_throw_mode = part[P_FIRE_MODE] ? 1 : 0;
    p->fp_charge_in_hand = (part[P_FLAG_BYTE] & PART_CHARGE_IN_HAND) ? 1 : 0;
    // A charge not in hand was thrown: the detonator is what is held.
    if (e->ai.weapon >= 0 && e->ai.weapon == weapon_fixed_type[WEAPON_REMOTE_CHARGE] &&
        !p->fp_charge_in_hand)
        e->ai.weapon = weapon_or_none(weapon_fixed_type[WEAPON_REMOTE_CHARGE_DETONATOR]);
    return true;
}
