#pragma once

// Blood pools: eight flat quads that spread under fresh corpses, drawn as
// they grow to full size over a quarter sine. When all are in use a new
// pool takes the oldest. Craters wipe the pools they cut through, and the
// save image keeps them full-grown.

#include "ysdk/math/matrix.h"
#include "ysdk/math/vector.h"

#include <cstdint>

struct entity;
struct g_decal;
struct g_room;

constexpr int BLOOD_MAX_POOLS = 8;
// The save block keeps room for this many 18-byte records.
constexpr int BLOOD_SAVE_RECORDS = 16;
constexpr int BLOOD_SAVE_RECORD_SIZE = 18;

struct blood_pool {
    float age = 0.0f;      // seconds since made
    float size = 0.0f;     // half-size of the quad, as last drawn
    float duration = 0.0f; // seconds until full size
    float full_size = 0.0f;
    float rate = 0.0f; // (pi / 2) / duration
    vector pos{0, 0, 0};
    matrix orient{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}; // fvec: the surface normal
    g_room *room = nullptr;
    uint8_t light[4] = {255, 255, 255, 255};
    blood_pool *next = nullptr, *prev = nullptr;
};

// Every pool free.
void blood_level_init();
// The pools of a fresh corpse: under the eye for a head shot, under the
// spine for a chest shot.
void blood_corpse_pools(entity *e);
// A pool on the floor within a unit below a bone of the entity; none when
// blood is off or there is no room, character, bone or floor.
blood_pool *blood_pool_create(entity *e, const char *bone, float duration, float full_size);
// A pool lying at a surface point with its normal, growing to full_size
// in duration seconds; the oldest active pool is reused when none is free.
blood_pool *blood_pool_place(const vector &point, const vector &normal, g_room *room,
                             const uint8_t light[4], float duration, float full_size);
// The world step: every pool ages by the frame time.
void blood_do_frame();
// Half-size of the pool now; stored as its size.
float blood_pool_current_size(blood_pool *p);
// The active pools, most recent last.
blood_pool *blood_first_active();
blood_pool *blood_next_active(const blood_pool *p);
// Craters: every pool inside the box, and within distance of a point.
void blood_remove_in_box(const vector &mn, const vector &mx);
void blood_remove_near(const vector &pos, float distance);
// The save block's records: up to 16 active pools; returns how many. A
// restore fills free pools only, full-grown, and skips the rest.
int blood_save(uint8_t *block, int capacity);
void blood_restore(const uint8_t *block, int count);

// A smear sweeps this far along its direction for a surface.
constexpr float BLOOD_SMEAR_REACH = 1.5f;

// Game start: the pool, smear and spray pictures and the spray's clip.
void blood_init();
// Queues the room's pools for drawing.
void blood_render_room(g_room *room);
// A blood decal where the line from the point along dir meets the level
// within reach, sized by the hit's damage; none when blood is off, nothing
// is met or the spot lies under a liquid.
g_decal *blood_smear(float amount, const vector &point, const vector &dir);
// The splat of a hit: a short particle and the "bloodsplat" clip.
void blood_spray(const vector &point, g_room *room, const vector &dir, float amount);

// Start-up: the room renderer, craters, hits, corpses and the save image
// reach the blood.
void blood_install();
