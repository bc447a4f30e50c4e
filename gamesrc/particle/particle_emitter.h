#pragma once

// Particle emitters: points that spray the particles of one emitter type,
// optionally carried by an object, with spawn timing and an on/off cycle.
// The types come from "emitters.tbl" and are found by name:
//
//   int t = emitter_find_type("rocket trail");
//   particle_emitter *e = t < 0 ? nullptr
//                               : emitter_create(obj->handle, emitter_types[t], obj->room,
//                                                nullptr, true);
//   if (e) emitter_attach(obj, e); // stepped by the object frame, deleted with it
//
// Emitters that belong to nobody are stepped by their owner with
// emitter_do_frame and released with emitter_delete; their particles fly on
// until they die.

#include <cstdint>

#include "gamesrc/particle/particle.h"
#include "ysdk/timer/timestamp.h"

struct g_room;
struct object;
struct parse_ctx;

constexpr int EMITTER_MAX_TYPES = 64;
constexpr int EMITTER_POOL_SIZE = 96;
constexpr int EMITTER_NAME_SIZE = 64;

// Emitter flags.
enum : uint16_t {
    EF_IMMEDIATE = 0x2,
    EF_CONTINUOUS = 0x4,
    EF_DIRDEPEND = 0x8,
    EF_INITIALLY_ON = 0x10,
    EF_ALTERNATE = 0x20,
    EF_DONT_MOVE_WITH_PARENT = 0x40,
    EF_ACCEL_WITH_PARENT = 0x80,
};

// One emitter type, also the record a level file's emitter fills.
struct emitter_info {
    int32_t uid = -1;
    vector pos{0, 0, 0};
    vector dir{0, 0, 1};
    float dir_rand = 1.0f; // cosine of the spread cone; 1 or more: none
    float min_speed = 0.0f, max_speed = 0.0f;
    float min_spawn_delay = 0.0f, max_spawn_delay = 0.0f;
    float spawn_radius = 0.0f;
    uint16_t flags = 0;
    float min_life = 1.0f, max_life = 1.0f;
    float min_radius = 0.1f, max_radius = 0.1f;
    float growth = 0.0f;
    float acceleration = 0.0f;
    float gravity_scale = 0.0f;
    float on_time = 1.0f, on_variance = 0.0f, off_time = 1.0f, off_variance = 0.0f;
    int bitmap = -1;
    int32_t frames = 1;
    particle_color start_color{255, 255, 255, 255};
    particle_color end_color{255, 255, 255, 255};
    uint32_t pflags = 0;
    uint32_t pflags2 = 0; // low 16 bits used
    float anim_end = 1.0f;
    float level_value = 0.0f;
};

struct particle_emitter {
    int32_t uid;
    int32_t parent; // object handle; -1 none
    vector pos;     // relative to the parent, else in the world
    vector dir;
    float dir_rand, min_speed, max_speed, spawn_radius, min_spawn_delay, max_spawn_delay;
    uint16_t flags;
    float min_life, max_life, min_radius, max_radius;
    g_room *room;
    particle_spawn_info next_particle;
    float draw_radius;
    float spread; // largest squared particle distance seen this frame
    particle particles;
    float on_time, on_variance, off_time, off_variance;
    float state_time, state_clock;
    uint8_t on;
    float level_value;
    particle_emitter *next, *prev;
    particle_emitter *next_attached;
    timestamp spawn_timer;
    vector spread_centre; // world position for this frame's spread
};

extern emitter_info *emitter_types[EMITTER_MAX_TYPES];
extern char emitter_type_names[EMITTER_MAX_TYPES][EMITTER_NAME_SIZE];
extern int emitter_num_types;

// --- the table
// Game start: reads "emitters.tbl" (fatal when missing or malformed) and
// frees every emitter.
void emitter_init();
void emitter_read_table();
// The keys of one type from "$pos:" on; the clips' table uses it too.
void emitter_parse_entry(parse_ctx &ctx, emitter_info &info);
void emitter_free_types();
// Index of the first type of that name (case ignored), -1 when none.
int emitter_find_type(const char *name);
// The constant particle parameters of a type (everything but position,
// velocity, radius and life).
void emitter_fill_spawn_info(const emitter_info &type, particle_spawn_info &out);

// --- emitters
// Null when all 96 are in use. room null: the level room at the type's
// position; with a reference position, the room reached from it.
particle_emitter *emitter_create(int32_t parent, const emitter_info *type, g_room *room,
                                 const vector *ref_pos, bool on);
// Its particles fly on in the released list.
void emitter_delete(particle_emitter *e);
void emitter_start(particle_emitter *e);
void emitter_stop(particle_emitter *e);
void emitter_set_pos(particle_emitter *e, const vector &pos, const vector &dir);
// One frame of the emitter: on/off clock, spawning, following its parent.
void emitter_do_frame(particle_emitter *e);
void emitter_spawn_particle(particle_emitter *e);
bool emitter_room_visible(const particle_emitter *e);
bool emitter_has_parent(const particle_emitter *e);
// World position and direction; returns the live parent or null.
object *emitter_get_world_pos(const particle_emitter *e, vector *pos, vector *dir);
// Once a frame after the particles: parented emitters' drawing radii.
void emitter_update_bounds_all();
void emitter_render_room(g_room *room);
// Level close: every emitter's particles go back to pool 1.
void emitter_release_all();

// The chain of emitters an object carries (stepped by its frame, deleted
// with it).
void emitter_attach(object *o, particle_emitter *e);
void emitter_detach(object *o, particle_emitter *e);

// The active emitters in creation order.
particle_emitter *emitter_first();
particle_emitter *emitter_next(const particle_emitter *e);

// The level's own emitters, each stepped when its room was visible (the
// world step runs this twice a frame).
void emitter_level_do_frame();
