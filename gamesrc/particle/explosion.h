#pragma once

// Explosions: short-lived particle compositions started by clips, scaled by
// their size: central emitters, a burst of sparks and up to eight flying
// pieces that leave smoke trails. Types come from "explosion.tbl"; at most 8
// run at once and a ninth is dropped.
//
// The same module keeps the muzzle emitter pairs of continuously firing
// weapons: an entity starts a slot, moves it with its muzzle and stops it:
//
//   int slot = youfired_emitters_fire(entity->handle, muzzle, aim);
//   youfired_set_active(slot, true);
//   youfired_set_pos(slot, muzzle, aim);   // each frame while firing
//   youfired_stop(slot);

#include <cstdint>

#include "gamesrc/particle/particle.h"
#include "ysdk/math/matrix.h"

struct g_room;
struct particle_emitter;

constexpr int EXPLOSION_MAX_TYPES = 12;
constexpr int EXPLOSION_MAX_CENTRAL = 6;
constexpr int EXPLOSION_POOL_SIZE = 8;
constexpr int EXPLOSION_MAX_PIECES = 8;
constexpr int YOUFIRED_SLOTS = 16;

// Type flags ("$Flags:"); also bit 0 of explosion_create's flags (the point
// lies in liquid).
constexpr uint32_t EXPLOSION_NO_TRAILS = 0x1;

struct explosion_info {
    char name[32];
    uint32_t flags;
    int32_t head_type, tail_type; // emitter types, -1 none
    int32_t central[EXPLOSION_MAX_CENTRAL];
    uint8_t per_frame[EXPLOSION_MAX_CENTRAL];
    float min_size[EXPLOSION_MAX_CENTRAL];
    float time_factor[EXPLOSION_MAX_CENTRAL];
    int32_t central_count;
    int32_t sparks_type;
    int32_t sparks_number;
    float play_time;
    float head_time;
    float central_rand;
    float trail_rand;
};

struct explosion {
    vector pos;
    vector dir;
    g_room *room;
    float size;
    float elapsed;
    vector piece_start[EXPLOSION_MAX_PIECES];
    vector piece_velocity[EXPLOSION_MAX_PIECES];
    particle *head[EXPLOSION_MAX_PIECES];
    uint32_t head_serial[EXPLOSION_MAX_PIECES];
    uint8_t live[EXPLOSION_MAX_PIECES];
    int32_t pieces;
    particle_emitter *central[EXPLOSION_MAX_CENTRAL];
    const explosion_info *type;
    explosion *next, *prev;
};

extern explosion_info explosion_types[EXPLOSION_MAX_TYPES];
extern int explosion_num_types;

// Game start: reads "explosion.tbl" (fatal when missing); needs the emitter
// types.
void explosion_init();
int explosion_find_type(const char *name);
void explosion_level_init();
void explosion_kill_all();
// Does nothing for an unknown type or when 8 are running. flags bit 0: the
// point lies in liquid (no trails).
void explosion_create(const char *type, const vector &pos, const vector &dir, float size,
                      g_room *room, uint32_t flags);
void explosion_do_frame();
// Running explosions, oldest first.
explosion *explosion_first();
explosion *explosion_next(const explosion *x);

// --- muzzle emitter pairs
void youfired_init();
void youfired_level_init();
// The slot used; the oldest slot is taken over when all are in use.
int youfired_emitters_fire(int32_t parent, const vector &muzzle, const vector &dir);
void youfired_set_active(int slot, bool on);
void youfired_set_pos(int slot, const vector &muzzle, const vector &dir);
void youfired_stop(int slot);
void youfired_emitters_do_frame();
