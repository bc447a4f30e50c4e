#pragma once

// Where a ray or a swept sphere first meets the faces of a solid: the level,
// a mover brush or any other solid placed in the world by a position and an
// orientation. Physics, weapons, line-of-sight tests, the path search and the
// rubble code call it. Main thread only: the collected face list and the
// tree-walk stack are shared by every query.
//
// Faces look into the region their solid encloses, so a query only meets a
// face from its front: a start behind a face's plane passes through it.

#include "g_solid/types.h"
#include "ysdk/math/matrix.h"

// Filter flags of a query.
enum : int {
    G_COLLIDE_FIRST_HIT = 0x0001, // stop at the first contact found, not the closest
    G_COLLIDE_PORTALS = 0x0002,   // portal faces block too
    G_COLLIDE_LOCAL = 0x0004,     // start and delta are already in the solid's frame
    G_COLLIDE_ALL = 0x0008,       // sky rooms, hidden and not-drawn faces too
    G_COLLIDE_SKIP_SEE_THROUGH = 0x0020,
    G_COLLIDE_SKIP_SEE_THROUGH2 = 0x0040,
    G_COLLIDE_ALPHA_SEE_THROUGH = 0x0080, // texels of alpha below 128 let the query through
    G_COLLIDE_ALPHA_SEE_THROUGH2 = 0x0100,
    G_COLLIDE_SKIP_BREAKABLE = 0x0400, // faces of detail rooms that can be broken
    G_COLLIDE_NOT_DRAWN = 0x0800,
    G_COLLIDE_LIQUID = 0x1000, // liquid surfaces, also those of rooms with liquid
    G_COLLIDE_HIDDEN = 0x2000,
};

// Radius below which a query is a ray.
constexpr float G_COLLIDE_RAY_RADIUS = 0.0001f;
// Faces a collection holds; adding the last one overflows it.
constexpr int G_COLLIDE_COLLECT_MAX = 1024;

// Filled by the caller. The local fields are written by the query.
struct g_collide_query {
    g_face *first_face = nullptr; // tried before anything else with G_COLLIDE_FIRST_HIT
    vector position{0, 0, 0};     // the solid's place in the world
    matrix orientation{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    vector start{0, 0, 0};
    vector delta{0, 0, 0}; // a zero delta tests nothing
    float radius = 0.0f;   // below G_COLLIDE_RAY_RADIUS: a ray
    int flags = 0;
    vector local_start{0, 0, 0}; // start and delta in the solid's frame
    vector local_delta{0, 0, 0};
};

// The answer. Point and normal are in the solid's frame.
struct g_collide_hit {
    int count = 0;         // contacts recorded by the query; 0 is no contact
    float fraction = 1.0f; // of the delta, at the closest contact so far
    vector point{0, 0, 0};
    vector normal{0, 0, 0};
    int kind = 0; // 0 inside a face, 1 on a face edge or corner
    g_face *face = nullptr;
};

// Sweeps the query through the solid: the collected list when one is held
// for this solid, else the rooms (and detail rooms) whose boxes the sweep
// touches and their box trees, else every face of a solid without rooms.
// With reset the search covers the whole delta; without it the hit's
// fraction bounds it, so several solids can be searched for one closest
// contact. A contact at exactly the current fraction is recorded again.
// A non-finite start, delta or radius tests nothing.
void g_solid_collide(g_solid *s, g_collide_query *q, g_collide_hit *hit, bool reset);

// The same through one room's box tree only (no first face, collected list,
// detail rooms or liquid surfaces); the hit's fraction bounds the search.
void g_solid_collide_room(g_solid *s, g_collide_query *q, g_collide_hit *hit, g_room *room);

// Tests one face against a query whose local fields are set; true when a
// contact was recorded.
bool g_collide_face(const g_collide_query *q, g_collide_hit *hit, g_face *f);
// Whether a query with these filter flags meets the face at all (texels
// aside).
bool g_collide_face_blocks(const g_face *f, int flags);

// Gathers the faces whose boxes overlap the box strictly (touching is not
// enough): only the room's tree with a room; without one, every normal room
// except sky rooms with its detail rooms; a solid without rooms, its face
// list. Until g_solid_collect_reset, queries on this solid test these faces
// instead of searching; a collection that reaches G_COLLIDE_COLLECT_MAX
// overflows and queries search as usual. Returns the number gathered.
int g_solid_collect_faces_in_box(g_solid *s, const vector &mn, const vector &mx, g_room *room);
void g_solid_collect_reset();
// Resets the collection when it was gathered from s (the solid is going away).
void g_solid_collect_release(const g_solid *s);
// The collection as held: its faces, count and whether it overflowed.
int g_solid_collected_count();
g_face *const *g_solid_collected_faces();
bool g_solid_collect_overflowed();
