#pragma once

// Small questions the weapon and animation sources of the entity module
// share; not for other modules.

#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_weapon_hooks.h"
#include "gamesrc/entity/fpgun_action.h"
#include "gamesrc/gamewide/netgame_state.h"
#include "gamesrc/gamewide/player_head.h"
#include "gamesrc/entity/weapon_class.h"
#include "ysdk/sound/snd.h"

#include <cmath>

namespace entity_weapon_detail {

inline bool valid_type(int w) {
    return w >= 0 && w < MAX_WEAPON_TYPES;
}

inline bool in_netgame() {
    return game_in_netgame();
}
inline bool server() {
    return game_in_netgame() && game_is_server();
}
inline bool client() {
    return game_in_netgame() && !game_is_server();
}
inline bool split_screen() {
    return splitscreen_active();
}

// A timer that is set and has not run out: an unset one holds nothing back.
inline bool pending(const timestamp &t) {
    return t.value >= 0 && !timestamp_elapsed(t);
}

inline int ms_rounded(float seconds) {
    return static_cast<int>(seconds * 1000.0f + 0.5f);
}

// The camera mode of a player; -1 without a player.
inline int camera_mode(player *p) {
    return p ? game_player_camera_mode(p) : -1;
}

// The class whose mesh the entity wears: its prop points index the mesh.
inline const entity_info &mesh_class_of(const entity *e) {
    return e->mesh_class ? *e->mesh_class : *entity_class_of(e);
}

inline bool is_fixed(int w, weapon_fixed which) {
    return w >= 0 && w == weapon_fixed_type[which];
}

// The sound of a refused action, heard flat.
inline void refused_sound() {
    snd_play(2, 0, 0.0f, 1.0f);
}

inline bool fp_playing(player *p, int action) {
    return fpgun_action_is_playing(p, action);
}

// Where a player's view is: its camera, else its body's eye.
bool entity_player_view_pos(player *p, vector &out);

// The player of a jeep's gunner, null when the second seat holds none.
player *jeep_gunner_player(const entity *e);

// Plays a random sound of a foley entry at a point as the entity's sound;
// -1 when there is none.
int play_foley(entity *e, const vector &pos, int foley);

} // namespace entity_weapon_detail
