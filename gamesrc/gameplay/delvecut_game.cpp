#include "gamesrc/gameplay/delvecut_game.h"

#include "g_solid/delvecut.h"
#include "g_solid/room.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/level/level.h"
#include "gamesrc/level/level_props.h"
#include "gamesrc/object/object.h"
#include "gamesrc/save_restore/save_pack.h"
#include "gamesrc/weapon/weapon_obj.h"
#include "gamesrc/weapon/weapon_query.h"
#include "gamesrc/gamewide/startup.h"
#include "ysdk/math/crt_rand.h"
#include "ysdk/os/hook.h"
#include "ysdk/sound/snd.h"

namespace {

// Game sound ids of craters: three of each kind.
constexpr int SOUND_UNDER_LIQUID = 22;
constexpr int SOUND_ICE = 25;
constexpr int SOUND_PLAIN = 6;

void crater_sound(const vector &pos, uint32_t flags, int source) {
    snd_play_3d(delvecut_game_sound_id(pos, flags, source), pos, 1.0f, 0);
}

bool object_orient(int handle, matrix *out) {
    object *o = obj_from_handle(handle);
    if (!o) return false;
    *out = o->orient;
    return true;
}

} // namespace

int delvecut_game_sound_id(const vector &pos, unsigned flags, int source) {
    g_room *room = level_get_camera().room;
    if (room && room->has_liquid && g_room_point_in_liquid(room, pos))
        return SOUND_UNDER_LIQUID + crt_rand() % 3;
    if (flags & DELVECUT_ICE) return SOUND_ICE + crt_rand() % 3;
    // A weapon's crater sounds its own.
    if (const weapon_obj *w = weapon_from_handle(source)) {
        const int s = weapon_crater_sound(w->weapon_type);
        if (s >= 0) return s;
    }
    return SOUND_PLAIN + crt_rand() % 3;
}

static bool delvecut_game_dedicated() {
    return zq_dedicated;
}

static int delvecut_game_crater_texture() {
    return level.crater_texture;
}

void delvecut_game_init() {
    delvecut_hook = {};
    // The rest of the table is filled by the installs that run after this
    // one: the netgame's role, crater limit and messages
    // (multi_world_install), the debris objects (debris_install), the smoke
    // (particle_install), the disturbing of marks and objects
    // (blood_install) and the rubble (effects_install).
    HOOK(delvecut_hook, dedicated, delvecut_game_dedicated);
    HOOK(delvecut_hook, level_solid, level_solid);
    HOOK(delvecut_hook, find_surface, level_find_crater_surface);
    HOOK(delvecut_hook, pack_pos, save_pack_pos_in_box);
    HOOK(delvecut_hook, unpack_pos, save_unpack_pos_in_box);
    HOOK(delvecut_hook, object_orient, object_orient);
    HOOK(delvecut_hook, crater_texture, delvecut_game_crater_texture);
    HOOK(delvecut_hook, sound, crater_sound);
}
