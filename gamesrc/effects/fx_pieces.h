#pragma once

// What crater chunks and glass shards share: the tumble about a spin axis,
// the bounce off anything that is not a floor to land on, and the batching
// of their many small impacts into one averaged sound.

#include "ysdk/math/matrix.h"
#include "ysdk/timer/timestamp.h"

struct g_room;
struct object;

// Impacts gathered before they make a sound.
constexpr int FX_IMPACTS_PER_SOUND = 6;
// The longest gap between two impact sounds, in ms.
constexpr float FX_IMPACT_GAP_MS = 200.0f;
// Normals at least this steep up are floors.
constexpr float FX_FLOOR_NORMAL_Y = 0.7f;

struct fx_impacts {
    int count = 0;
    vector pos_sum{0, 0, 0};
    float loudness_sum = 0.0f;
    timestamp timer;
    int sounds = 0; // sounds played since the last reset
};

void fx_impacts_reset(fx_impacts &a);
// One impact of a piece at pos moving at speed; only pieces faster than 2
// count, each at most 10 loud.
void fx_impacts_gather(fx_impacts &a, const vector &pos, float speed);
// Once a frame: with six or more gathered and no gap running, a random
// sound of the foley entry plays at their average place, louder the harder
// they hit, and the next may follow after a random gap that each impact
// shortens by gap_share of its length. True when a sound played.
bool fx_impacts_do_frame(fx_impacts &a, int foley, float gap_share);

// A random spin axis and a rate of pi to 2 pi radians a second.
void fx_new_spin(vector &axis, float &rate);
// Turns the orientation by angle radians about a world axis.
void fx_spin(matrix &orient, const vector &axis, float angle);
// Bounces a tumbling piece off a face of normal n: a random restitution,
// never less than gravity takes back in a frame, thrown out near the
// normal, and a new spin.
void fx_bounce(vector &velocity, vector &spin_axis, float &spin_rate, const vector &n, float ft);

// Every player's body that accept takes and whose sphere touches the piece's
// (radius r at pos) is hurt by the piece's speed x damage_per_speed, as a
// bullet and without a source; it bleeds there and the player feels the hit
// from the piece's direction of flight. True when any was hit.
bool fx_hurt_players(const vector &pos, float r, g_room *room, const vector &velocity,
                     float damage_per_speed,
                     bool (*accept)(const object *body, const g_room *room));
