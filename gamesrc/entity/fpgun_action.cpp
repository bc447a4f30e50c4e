#include "gamesrc/entity/fpgun_action.h"

#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/entity/weapon_class.h"
#include "gamesrc/gamewide/local_players.h"
#include "gamesrc/gamewide/player_head.h"
#include "ysdk/geom/ymesh.h"
#include "ysdk/os/stand_in.h"

const char *const fpgun_action_names[FPGUN_NUM_ACTIONS] = {
    "fire", "alt_fire", "fire_fail", "idle_1", "idle_2",       "idle_3",
    "draw", "holster",  "reload",    "jump",   "custom_start", "custom_leave"};

namespace {

STAND_IN(fpgun_action_is_playing, decltype(fpgun_action_is_playing));

} // namespace

int fpgun_action_motion(int w, int action) {
    if (w < 0 || w >= MAX_WEAPON_TYPES || action < 0 || action >= FPGUN_NUM_ACTIONS) return -1;
    const int i = weapon_find_fp_anim(w, fpgun_action_names[action], false);
    if (i < 0) return -1;
    const int anim = weapon_info_table[w].actions[i].anim;
    return anim > 0 ? anim : -1;
}

bool fpgun_action_is_playing(player *p, int action) {
    if (auto fn = STAND_IN_OF(fpgun_action_is_playing)) return fn(p, action);
    if (!p || p != local_player || !entity_from_handle(game_player_entity(p))) return false;
    const player_head *h = game_player_head_of(p);
    if (!h->fp_mesh) return false;
    const int m = fpgun_action_motion(h->fp_mesh_weapon, action);
    return m >= 0 && ymesh_get_action_time_left(h->fp_mesh, m) != 0.0f;
}

bool fpgun_switching_weapon(player *p) {
    return p && (fpgun_pending_weapon(p) != -1 || fpgun_action_is_playing(p, FPGUN_DRAW) ||
                 fpgun_action_is_playing(p, FPGUN_HOLSTER));
}
