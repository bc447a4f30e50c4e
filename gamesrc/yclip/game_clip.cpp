/*
 * Starts a clip and passes a camera shake to each local player near enough, through a hook that
 * may be unset.
 */
#include "gamesrc/yclip/game_clip.h"

#include "gamesrc/gamewide/local_players.h"
#include "gamesrc/gamewide/player_head.h"
#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/object/phys_hooks.h"
#include "gamesrc/yclip/yclip.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float SHAKE_THRESHOLD = 25.0f;
constexpr float SHAKE_SCALE = 0.001f;
constexpr float SHAKE_MAX = 0.99f;

} // namespace

void game_play_yclip_and_shake(int type, g_room *room, const vector *prev_pos, const vector &pos,
                               float size, float damage_factor, const vector *dir) {
    if (type >= 0) yclip_create(type, room, prev_pos, &pos, size, -1, dir, true);
    if (!obj_phys.player_shake) return;
    float damage = type >= 0 ? yclip_get_damage(type) : 1.0f;
    for (int i = 0; i < local_player_count; i++) {
        player *p = local_players[i];
        object *e = obj_from_handle(game_player_entity(p));
        if (!e) continue;
        // Damage 100, size 2 and factor 1 give 200. At distance 4 that is 50, an amplitude of
        // 0.05; at distance 8 it is 25, which does not exceed the threshold.
        float strength = damage * size * damage_factor;
        float d = vector_distance(pos, e->pos);
        // Closer than one unit the strength is not divided, so it cannot grow without bound.
        if (d >= 1.0f) strength /= d;
        if (strength <= SHAKE_THRESHOLD) continue;
        float amplitude = std::min(strength * SHAKE_SCALE, SHAKE_MAX);
        obj_phys.player_shake(p, amplitude, std::sqrt(amplitude));
    }
}
