#pragma once

// Particles: the small camera-facing sprites of smoke, sparks, flames, blood,
// drops and dust. They are plain records in two fixed pools, not world
// objects. Pool 0 serves every direct creator (explosions, clips, clutter,
// blood, weapons); pool 1 serves only emitters (particle_emitter.h), whose
// particles live in their emitter's list and, once the emitter is deleted,
// in the released list until they die.
//
// A direct creator fills a particle_spawn_info and calls
//   particle_create(PARTICLE_POOL_DIRECT, info, room, nullptr, owner, nullptr, nullptr);
// The world step moves every particle (particle_do_frame) and the room
// renderer queues them room by room (particle_render_room).

#include <cstdint>

#include "ysdk/math/vector.h"

struct g_room;
struct g_solid;
struct particle_emitter;

constexpr int PARTICLE_POOL_DIRECT = 0;
constexpr int PARTICLE_POOL_EMITTERS = 1;
constexpr int PARTICLE_POOL0_SIZE = 300;
constexpr int PARTICLE_POOL1_SIZE = 900;

// Particle flags; the quoted words are those of "$particle flags:".
enum : uint32_t {
    PTF_LIVE = 0x1,
    PTF_GLOW = 0x2,              // "glow": additive
    PTF_CLR_CHANGE = 0x4,        // "clr_change"
    PTF_GRAVITY = 0x8,           // "gravity"
    PTF_COLLIDE = 0x10,          // "collide"
    PTF_HIT_CALLBACK = 0x20,     // code only
    PTF_ACCELERATE = 0x40,       // "accelerate"
    PTF_EXPLODE = 0x80,          // "explode"
    PTF_LOOP = 0x100,            // "loop"
    PTF_RANDOM_ORIENT = 0x200,   // "random_orient"
    PTF_COLLIDE_LIQUID = 0x400,  // "collide_liquid"
    PTF_COLLIDE_AND_DIE = 0x800, // "collide_and_die"
    PTF_SPLASH_SOUND = 0x1000,   // code only: passed on to the splash clip
    PTF_NO_Z_CHECK = 0x2000,     // "no_z_check"
    PTF_VEL_STRETCH = 0x4000,    // "vel_stretch"
    PTF_TOUCHED = 0x8000,        // bounced in this frame's move
    PTF_WIND = 0xF0000000,       // "wind"
};
constexpr int PTF_BOUNCE_SHIFT = 16; // "$bounciness:" n, restitution n/16
constexpr int PTF_STICK_SHIFT = 20;  // "$stickiness:" n, (n/16) squared
constexpr int PTF_SWIRL_SHIFT = 24;  // "$swirliness:" n, cone 1 - (n/64) squared

// Second flags.
enum : uint16_t {
    PTF2_DAMAGES = 0x1,
    PTF2_HAS_HURT = 0x2,
    PTF2_HOLD_LAST_FRAME = 0x4,
    PTF2_FIRE_DAMAGE = 0x8,
};
constexpr int PTF2_DAMAGE_SHIFT = 12; // "$damage_factor:" n, damage n x 0.5

struct particle_color {
    uint8_t r, g, b, a;
};

// Called at each collision of a particle with PTF_HIT_CALLBACK: the hit point,
// the velocity (may be changed), the face normal, the life left, the liquid
// flag (may be changed; nonzero makes the hit a splash) and the owner's
// level uid (-1 when the owner is gone).
using particle_hit_callback = void (*)(const vector *point, vector *velocity, const vector *normal,
                                       const float *life_left, int *liquid, const int *owner_uid);

struct particle {
    particle *next, *prev;
    int32_t owner; // object handle, -1 none
    vector pos;
    vector velocity;
    float age;
    particle_color start_color, end_color, color;
    float lifetime;
    float radius;
    float growth;
    float acceleration;
    float gravity;
    int bitmap; // first frame of an animation; frames follow
    int16_t frames;
    uint16_t flags2;
    uint8_t pool;
    float rotation;
    uint32_t flags;
    float anim_end; // share of the life at which the last frame shows
    particle_hit_callback hit;
    g_room *room;              // null: no collisions
    particle_emitter *emitter; // whose list holds it, or null
    vector prev_pos;           // at the start of this frame's step
    uint32_t serial;           // new at every creation: tells a reused record apart
};

// What a creator fills in.
struct particle_spawn_info {
    vector pos{0, 0, 0};
    vector velocity{0, 0, 0};
    float radius = 0.0f;
    float growth = 0.0f;
    float acceleration = 0.0f;
    float gravity_scale = 0.0f;
    float lifetime = 0.0f;
    int bitmap = -1;
    int16_t frames = 1;
    particle_color start_color{255, 255, 255, 255};
    particle_color end_color{255, 255, 255, 255};
    uint32_t flags = 0;
    uint16_t flags2 = 0;
    float anim_end = 1.0f;
    particle_hit_callback hit = nullptr;
};

// --- lists: circular, with a particle-sized head
void particle_list_init(particle *head);
void particle_list_append(particle *head, particle *p);
void particle_list_unlink(particle *p);
inline bool particle_list_empty(const particle *head) {
    return head->next == head;
}
// Particles of emitters that were deleted, flying on until they die.
extern particle particle_released_list;

// --- lifecycle
void particle_init();
// Level load: empties everything and keeps the solid to trace against.
void particle_level_init(g_solid *level_solid);
// Level close: every live particle returns to its pool.
void particle_level_close();
g_solid *particle_get_level_solid();

// Takes the first free particle of the pool; a full pool makes nothing and
// leaves *out alone. The position argument is not read (the spawn info
// holds it). Appended to the emitter's list when one is given, else to
// pool 0's active list.
void particle_create(int pool, const particle_spawn_info &info, g_room *room, const vector *pos,
                     int32_t owner, particle **out, particle_emitter *emitter);

// Unlinks a live particle from its list and gives it back to its pool.
void particle_free(particle *p);

// --- per frame (the world step; skipped on a dedicated server)
void particle_do_frame(float frame_time);
// Steps one list in order; a particle that dies leaves it before the next.
void particle_list_do_frame(particle *head, float frame_time);

// --- drawing
// Queues the room's particles of pool 0 and of the released list.
void particle_render_room(g_room *room);
void particle_draw(particle *p);
