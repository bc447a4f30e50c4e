#pragma once

// Rubble thrown out of a new crater: small textured boxes of random shape
// that tumble, bounce on floors with a batched clatter, can hurt players,
// splash into liquid, come to rest and fade out. They are not world objects
// but a pool of 80 records; when all are in use the oldest is taken over.
// The crater driver makes them (delvecut_hook.rubble), the world step moves
// them and the room renderer draws them:
//
//   delvecut_debris_create(centre, crater_size, normal, rock_bitmap, room);
//   delvecut_debris_do_frame();            // world step
//   delvecut_debris_render_room(room);     // each visible room

#include <cstdint>

#include "ysdk/gr/directx/gr_d3d_render.h"
#include "ysdk/math/matrix.h"

struct g_room;

constexpr int DELVECUT_DEBRIS_COUNT = 80;
constexpr int DELVECUT_DEBRIS_MAX_PER_CRATER = 16;

// Chunk flags.
enum : uint32_t {
    DEBRIS_HARMLESS = 0x2, // small from birth, or has landed or hit a player
};

struct delvecut_debris {
    delvecut_debris *next, *prev; // active ring (oldest first) or free ring
    vector pos;
    matrix orient;
    float size;      // 0.05 to 0.25: collision radius and scale of the shape
    float largeness; // (size - 0.05) x 5
    uint8_t color[4];
    int bitmap;
    vector velocity;
    vector spin_axis;
    float spin_rate;
    int32_t bounces;      // 0 or less: at rest
    g_room *resting_room; // breakable detail room it lies on, else null
    g_room *room;
    float fade_clock; // counts up while drawn
    float fade_start; // fades out over the second after the clock passes it
    uint32_t flags;
    gr_chunk_shape shape; // corners in its own frame and the twelve triangles
};

// Level init: every chunk free, the impact sound looked up.
void delvecut_debris_init();
// Rubble of a crater of size (world units) at centre, out along normal;
// room is where to look when the centre's own room cannot be found. False
// when no room is found; true otherwise, also when no chunk was made.
bool delvecut_debris_create(const vector &centre, float size, const vector &normal, int bitmap,
                            g_room *room);
// Chunks at rest within distance of the point start fading at once.
void delvecut_debris_fade_near(const vector &point, float distance);
// World step (not on a dedicated server).
void delvecut_debris_do_frame();
// Draws, and fades, the chunks of a visible room.
void delvecut_debris_render_room(g_room *room);

// How many chunks a crater at start point o of the given size throws: the
// more of fourteen probes of length size hit ordinary faces, the more.
int delvecut_debris_count(const vector &o, float size, g_room *room);
// Flings a chunk away from the centre.
void delvecut_debris_kick(delvecut_debris *c, const vector &centre);
