#pragma once

// Builds small level solids from a few numbers: rooms made of axis-aligned
// boxes. Boxes of one room that touch are open to each other; boxes of two
// rooms that touch get portal faces where they meet. Walls face into the
// room's air; blocks (closed lumps of rock standing in a room) face out.

#include <cstdint>
#include <map>
#include <tuple>

#include "g_solid/types.h"

struct sb_box {
    vector min, max;
    int room;       // 0, 1, 2 ... rooms are created in this order
    int subdiv = 0; // cells per wall of this box; 0: the builder's
};

struct solid_builder {
    g_solid *solid = nullptr;
    int subdiv = 1; // cells per wall along each axis
    int texture = -1;
    bool failed = false; // a pool ran out
    std::map<std::tuple<int64_t, int64_t, int64_t>, g_vertex *> verts;
};

// Starts a new solid.
void sb_begin(solid_builder &b, int subdiv = 1);
// Adds the rooms made of the given boxes; returns false when a pool ran out.
bool sb_add_rooms(solid_builder &b, const sb_box *boxes, int count);
// Adds a closed block facing outwards into a room (no room: a roomless piece).
bool sb_add_block(solid_builder &b, g_room *room, const vector &mn, const vector &mx);
// Adds one face from corner positions (in ring order) to a room.
g_face *sb_add_face(solid_builder &b, g_room *room, const vector *corners, int n);
// Computes bounds and builds every room's box tree; returns the solid.
g_solid *sb_finish(solid_builder &b);

// One-call forms.
g_solid *sb_make_rooms(const sb_box *boxes, int count, int subdiv = 1);
g_solid *sb_make_box_room(const vector &mn, const vector &mx, int subdiv = 1);
// A grid of separate box rooms of 12 x 6 x 12 units, 14 units apart with rock
// between them, 6 x 6 quads a wall (216 faces a room): 11 x 12 rooms make
// the 28 512-face level the benchmarks share.
g_solid *sb_make_room_grid(int rooms_x, int rooms_z);

// A small level of five rooms for the renderer's tests and benchmark: a
// hall, a corridor leading on from its far wall (+z) to a chamber, a sky
// room over an opening in the hall's ceiling, and a pool room beside the
// hall (+x) with 3 units of water. Every box wall but the sky's is cut
// into subdiv x subdiv quads. Rooms are numbered as below; faces have no
// texture.
enum { SB_HALL, SB_CORRIDOR, SB_CHAMBER, SB_SKY, SB_POOL, SB_SAMPLE_ROOMS };
g_solid *sb_make_sample_level(int subdiv);

// Checks the links of a solid: vertex face lists against corners, room
// lists, room boxes and box trees. Null when consistent, else what is wrong.
const char *sb_check(const g_solid *s);
