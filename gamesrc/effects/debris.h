#pragma once

// Debris objects (type 3): short-lived physical pieces. The parts of a
// destroyed object flung outward, single pieces that entities and events
// spawn, and the loose chunks of level that a crater breaks off (these
// carry a piece of solid instead of a mesh). They fly under the physics
// step, bounce with impact sounds, splash in liquid, fade out or burst into
// a clip when their life ends, and die when they fall below the level.

#include "gamesrc/object/object.h"
#include "ysdk/timer/timestamp.h"

#include <cstdint>

struct foley_entry;
struct g_room;
struct g_solid;

// Debris flags.
enum : uint32_t {
    DF_DEATH_CLIP = 0x1,    // the clip starts when the life ends; no fading
    DF_RANDOM_BOUNCE = 0x4, // bounces in a cone
    DF_FIRST_SOUND = 0x8,   // only the first contact sounds
    DF_DRAW_SOLID = 0x10,   // a solid piece is drawn and lit by the level
    DF_OWNS_SOLID = 0x40000000u,
};

struct debris : object {
    int32_t submesh = -1; // -1: a solid piece
    uint32_t dflags = 0;
    int32_t death_clip = -1;
    timestamp life_timer; // not running: no time limit
    int32_t bounces = 0;
    int32_t bounce_sound = -1;
    const foley_entry *impact = nullptr;
};

struct debris_create_info {
    vector pos{0, 0, 0};
    matrix orient{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    vector velocity{0, 0, 0};
    vector rot_velocity{0, 0, 0};
    int32_t life_ms = -1; // negative: unlimited
    int32_t material = 0;
    int32_t death_clip = -1;
    uint32_t flags = 0;     // DF_*
    uint32_t obj_flags = 0; // for obj_create
    varray<physics_sphere> spheres;
    const foley_entry *impact = nullptr;
};

// One debris object thrown by an entity: a casing, a clip or a helmet. The
// last four values are those every such piece is made with.
struct entity_debris {
    const char *mesh_file = nullptr;
    float mass = 0.0f;
    vector pos{0, 0, 0};
    matrix orient{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    vector velocity{0, 0, 0};
    vector spin{0, 0, 0};
    int life_ms = 0;
    const foley_entry *sound_set = nullptr;
    g_room *room = nullptr; // null: found from the position
    int material = 2;
    int death_clip = -1;
    uint32_t debris_flags = 12;
    uint32_t object_flags = 0x10000;
};

// Game start: the list is the object table's debris list.
void debris_init();
// The object table's, the physics' and the crater driver's hooks.
void debris_install();

// Null when the pool is full or the mesh does not load. submesh -1: the
// whole mesh; radius below 0: the mesh's; room null: found from the
// position.
debris *debris_create(obj_handle parent, const char *mesh_file, float mass,
                      debris_create_info &info, int submesh, float radius, g_room *room = nullptr);
// A casing, clip or helmet an entity throws: one whole mesh, in the
// thrower's room when it names one. Null when none can be made.
object *debris_from_entity(const entity_debris &d);
// The solid becomes the debris's; freed here when none can be made.
debris *debris_create_from_level(obj_handle parent, g_solid *solid, debris_create_info &info);
// One piece per part of the mesh, flung from the dying object; false when
// the mesh does not load.
bool debris_spawn_from_mesh(object *dying, const char *mesh_file, int death_clip, int life_ms,
                            float speed, const char *impact_material);

void debris_move(object *o);
void debris_post_move(object *o);
int debris_contact(object *o);
void debris_render(object *o);
void debris_delete(object *o);
// The strength its impacts sound with: sqrt(min(radius / 20, 1)).
float debris_impact_strength(float radius);
// The sound its contact with a material plays (the impact list or the
// pair's sound); -1 for none. Exposed for the tests.
int debris_pick_impact_sound(const debris *d, int hit_material);
