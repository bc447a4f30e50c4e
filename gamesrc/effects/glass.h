#pragma once

// Breakable glass. A pane is a breakable detail room of the level solid
// whose first face is a quadrilateral. Shots and explosions wear its life
// down; when it is spent the pane shatters: a smash plays, the quad is cut
// into a jittered grid of shards that hang, fall, bounce, tinkle and cut,
// and after the frame's physics the pane's faces and decals leave the level
// (never while a crater is being cut). Broken panes are remembered by room
// id for save games and in a bit set of intact panes for joining clients.
//
//   // a shot that used up the room's life:
//   if ((room->life -= damage) <= 0) glass_weapon_hit(room->faces.first, hit, shot_dir);
//   // an explosion (area damage):
//   glass_explosion_hit(centre, box_min, box_max, damage, radius);
//
// Shards are a pool of 384 records kept in one ring per room (at most 64
// rooms a level), so the room renderer draws only those of visible rooms.

#include <cstdint>

#include "ysdk/gr/directx/gr_d3d_render.h"
#include "ysdk/math/matrix.h"
#include "ysdk/timer/timestamp.h"

struct g_face;
struct g_room;
struct g_solid;
struct object;

constexpr int GLASS_SHARD_COUNT = 384;
constexpr int GLASS_ROOM_LISTS = 64;
constexpr int GLASS_GRID_MAX = 16;
constexpr int GLASS_MAX_BROKEN = 128;
constexpr int GLASS_MAX_PANES = 128;

// Shard flags.
enum : uint8_t {
    SHARD_HAS_CUT = 0x4,
};

struct glass_shard {
    glass_shard *next, *prev; // ring of its room list, or the free ring
    vector pos;
    matrix orient;
    vector velocity;
    vector spin_axis;
    float spin_rate;
    float radius;         // largest distance from the centre to a corner
    int32_t bounces;      // 0 or less: at rest
    g_room *resting_room; // breakable detail room it lies on, else null
    g_room *room;         // whose list holds it
    int8_t list;          // index of that list, -1 none
    timestamp hang;       // while it runs the shard hangs still
    uint8_t flags;
    gr_shard_shape shape; // corners relative to the centre, in its frame
};

// --- level start
// Shards, room lists, sounds, the shard bitmap and the pane table of the
// level solid.
void glass_init();

// --- panes
// A shot used up the life of a breakable detail room; face is its first.
void glass_weapon_hit(g_face *face, const vector &point, const vector &dir);
// An explosion of the given box wears down the panes it reaches and throws
// loose shards about.
void glass_explosion_hit(const vector &centre, const vector &box_min, const vector &box_max,
                         float damage, float radius);
// An explosion's area damage: the objects in reach (obj_damage_area), then
// the panes in its box.
void glass_damage_area(const vector &centre, float amount, float radius, int32_t source,
                       int damage_type);
// After the physics step: broken panes leave the level, unless a cut runs.
void glass_process_broken();
// Lists the face's room as broken this frame: false when the face is not a
// quad or the pane is listed already.
bool glass_mark_broken(g_face *face);
void glass_smash_sound(const vector &point);
// Cuts the quad into shards; dir null for an explosion at point.
void glass_shatter(g_face *face, const vector &point, const vector *dir);
// Deletes the pane's faces and decals and records it broken.
void glass_remove_pane(g_room *room);

// --- save games
// The ids of the panes removed in this level, little-endian 32-bit each:
// writes at most capacity and returns how many.
int glass_save_broken(uint8_t *block, int capacity);
// Removes the panes of count stored ids at once.
void glass_restore_broken(const uint8_t *block, int count);

// --- the pane table for multiplayer: the level's breakable detail rooms in
// room order, and one bit per pane, set while it is intact (bit i in byte
// i / 8, least significant first).
int glass_pane_count();
const uint8_t *glass_intact_bits();
// A joining client: removes the panes whose bit is clear.
void glass_apply_intact_bits(const uint8_t *bits, int bytes);

// --- shards
void glass_do_frame();
void glass_render_room(g_room *room);
// Whether a shard lies at rest under the object (footsteps sound of glass).
bool glass_shards_under(const object *o);
// Loose shards within distance of the point go (a crater there).
void glass_remove_shards_near(const vector &point, float distance);
// A free shard, or one taken over from the first list of a room other than
// excluded that holds one; null when none can be had.
glass_shard *glass_shard_alloc(g_room *excluded);
void glass_shard_free(glass_shard *s);
// Joins the list of the shard's room; a shard that finds no list is freed.
bool glass_shard_add_to_room(glass_shard *s);
void glass_shard_kick(glass_shard *s, const vector &point, bool strong);
void glass_shard_weapon_kick(glass_shard *s, const vector &hit, const vector &dir);
