/*
 * Shared motion, sound and damage for small flying pieces. Impacts are summed into an fx_impacts
 * as pieces land, and a call once a frame turns the sums into one sound and starts them afresh.
 * The bounce changes velocity and spin, and fx_spin applies that spin to the orientation.
 */
#include "gamesrc/effects/fx_pieces.h"

#include <algorithm>
#include <cmath>

#include "gamesrc/effects/effects_hooks.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/gamewide/player_head.h"
#include "gamesrc/object/entity_head.h"
#include "gamesrc/object/obj_damage.h"
#include "gamesrc/object/physics.h"
#include "ysdk/math/constants.h"
#include "ysdk/math/fastmath.h"
#include "ysdk/sound/snd.h"

namespace {} // namespace

void fx_impacts_reset(fx_impacts &a) {
    a = fx_impacts{};
}

void fx_impacts_gather(fx_impacts &a, const vector &pos, float speed) {
    if (!(speed * speed > 4.0f)) return;
    a.count++;
    a.pos_sum += pos;
    a.loudness_sum += std::fmin(speed, 10.0f);
}

bool fx_impacts_do_frame(fx_impacts &a, int foley, float gap_share) {
    // A timer of 0 or more is a gap still running. Impacts gathered meanwhile stay in the sums and
    // count towards the next sound.
    if (a.timer.value >= 0) {
        if (!timestamp_elapsed(a.timer)) return false;
        timestamp_invalidate(a.timer);
    }
    if (a.count < FX_IMPACTS_PER_SOUND) return false;
    const float n = float(a.count);
    const vector at = a.pos_sum * (1.0f / n);
    const float loudness = a.loudness_sum / n;
    // An average loudness of 2 gives volume 0.6, and the cap of 10 gives 1.0.
    snd_play_3d(foley_random_sound(foley), at, (loudness * 0.1f + 1.0f) * 0.5f, 0);
    // Ten impacts at a gap_share of 0.05 halve the longest gap to 100 ms; twenty remove it.
    const float gap = frand() * (1.0f - std::fmin(n * gap_share, 1.0f)) * FX_IMPACT_GAP_MS;
    timestamp_set(a.timer, int(gap));
    a.count = 0;
    a.pos_sum = {0, 0, 0};
    a.loudness_sum = 0.0f;
    a.sounds++;
    return true;
}

void fx_new_spin(vector &axis, float &rate) {
    vector_random_unit(axis);
    rate = frand_range(PI, 2.0f * PI);
}

void fx_spin(matrix &orient, const vector &axis, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    // Each axis of the frame turns about the world axis (Rodrigues).
    auto turn = [&](vector &v) {
        vector k_cross_v;
        vector_cross(k_cross_v, axis, v);
        v = v * c + k_cross_v * s + axis * (vector_dot(axis, v) * (1.0f - c));
    };
    turn(orient.rvec);
    turn(orient.uvec);
    turn(orient.fvec);
    // The frame is turned in place call after call, so rounding errors would add up and skew it.
    matrix_orthonormalize(orient);
}

void fx_bounce(vector &velocity, vector &spin_axis, float &spin_rate, const vector &n, float ft) {
    // Speed into the face. It must be positive: a piece already leaving would be pulled back.
    const float into = -vector_dot(n, velocity);
    float restitution = frand_range(0.1f, 0.4f);
    const float g = -physics_get_gravity() * n.y;
    if (g != 0.0f && ft > 0.0f) {
        // Rebound speed over the speed gravity adds in one frame. With gravity 9.8, a level floor,
        // ft 0.05, into 1 and restitution 0.2, s is 0.41 and restitution rises to 0.49, just what
        // gravity takes back.
        const float s = -(into * restitution) / (ft * g);
        if (s > 0.0f && s < 1.0f) restitution /= s;
    }
    vector out;
    vector_random_in_cone(out, n, 0.98f);
    // The 1 cancels the inward speed and the restitution adds the rebound.
    velocity += out * ((restitution + 1.0f) * into);
    fx_new_spin(spin_axis, spin_rate);
}

bool fx_hurt_players(const vector &pos, float r, g_room *room, const vector &velocity,
                     float damage_per_speed,
                     bool (*accept)(const object *body, const g_room *room)) {
    bool hit = false;
    const int n = game_player_count();
    for (int i = 0; i < n; i++) {
        object *e = obj_from_handle(game_player_entity(game_player_get(i)));
        if (!e || !accept(e, room)) continue;
        const float reach = e->radius + r;
        if (vector_distance_squared(e->pos, pos) >= reach * reach) continue;
        hit = true;
        const float damage = vector_length(velocity) * damage_per_speed;
        effect_hook.blood(pos, room, damage);
        obj_apply_damage(e->handle, damage, -1, DAMAGE_BULLET, nullptr, -1, false);
        vector dir, local;
        vector_normalized_safe(dir, velocity);
        obj_player_hit_direction_of(e, vector_rotate(local, dir, e->orient));
    }
    return hit;
}
