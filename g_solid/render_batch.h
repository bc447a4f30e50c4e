#pragma once

// Room render batches: each room that is drawn keeps a cached copy of its
// drawable faces (and those of its detail rooms) sorted by texture and
// lightmap page into runs ("slots") that share one render state, with
// shared vertex positions, per-corner texture data, corner lists and a
// flattened copy of its box tree. The room renderer builds a room's batch
// the first time it draws it, or after a cut made it stale, and draws from
// it. Every batch lives in one block allocated at start-up and written like
// a stack; nothing is freed one by one, a reset drops them all.
//
// A batch never reads the faces it was built from again: it keeps face
// pointers only to compare them, so it stays safe to draw while a cut
// changes the solid between its stages.

#include <cstdint>

#include "g_solid/types.h"
#include "ysdk/gr/gr_mode.h"

constexpr int G_RENDER_MAX_BATCH_FACES = 16384;
constexpr int G_RENDER_MAX_RUN_FACES = 640;
constexpr int G_RENDER_MAX_SLOTS = 512;
constexpr int G_RENDER_TREE_DEPTH = 12;
constexpr int G_RENDER_NODE_MAX_FACES = 5000;
// A run is also cut before its corners or indices would outgrow one draw
// of the dynamic buffers (with room left for clipped faces).
constexpr int G_RENDER_MAX_RUN_CORNERS = 4800;
constexpr int G_RENDER_MAX_RUN_INDICES = 8400;

// Batch states.
enum : int {
    G_BATCH_BUILT = 0,
    G_BATCH_CHANGED = 1, // a cut deleted faces of the room; stale after the cut
    G_BATCH_STALE = 2,   // rebuilt before it is drawn again
};

// One face of a batch.
struct g_render_face {
    uint16_t corner_count;
    uint16_t *corners; // the slot's corner numbers, in winding order
    plane pl;
    uint32_t light_mask; // bit i: current light i reaches the face
    const g_face *face;  // the face it stands for (compared, never read)
    int surface;         // its lightmap surface in the solid's list, -1 none
};

// One run of faces drawn with one render state.
struct g_render_slot {
    float u_offset, v_offset; // scroll so far
    float u_speed, v_speed;   // per second
    uint8_t scrolling;
    uint8_t proctex; // the texture is a procedural one, redrawn when drawn
    float last_time;
    // Drawn over faces already drawn (a decal piece or a lightmap pass): its
    // faces repeat ordinary ones, whose visibility it copies; no dynamic light.
    uint8_t overlay;
    int lit_faces; // scratch of the light pass
    gr_mode mode;
    uint32_t colour;         // every vertex's diffuse colour
    uint16_t *corner_vertex; // batch vertex number per corner
    float (*corner_uv)[4];   // per corner: u, v, lightmap u, lightmap v
    g_render_face *faces;
    uint8_t *visible;      // per face: 0 visible, 255 hidden
    uint16_t *face_map;    // overlay slots: render index of each face's source
    int texture, lightmap; // bitmaps of stage 0 and 1 (-1 none)
    uint16_t corner_count, face_count;
    int triangle_count;
    float min_u, min_v; // scrolling slots: smallest corner u and v
    int cache_id;       // -1 when made
};

// One node of a batch's flattened box tree.
struct g_render_node {
    int stamp; // render count of the last view that kept it
    vector min, max;
    g_render_node *child[2];
    int face_count;
    uint16_t *faces; // render indices, ascending
};

struct g_room_batch {
    vector *positions; // every distinct solid vertex the batch uses
    int vertex_count;
    int pass_count;       // face passes, decal pieces included
    int face_count;       // faces with a render index
    g_render_face *faces; // by render index
    uint8_t *visible;     // by render index
    g_render_slot *slots;
    int slot_count;
    g_render_node *root; // null for a room without a tree
    int state;
    uint32_t decal_stamp; // the wrapping decals the pieces were made from
    int has_decal_pieces;
};

// Start-up: the block of the given size. 0, or -1 when it cannot be had.
int g_render_buffer_init(int bytes);
void g_render_buffer_free();
// Every cached room forgets its batch and the block is rewound.
void g_render_reset_buffer();
// Every batch a cut changed (state 1) becomes stale (state 2).
void g_render_mark_stale();
// Builds the room's batch: 0, or -1 when the block is full or the room
// needs more than G_RENDER_MAX_SLOTS runs (the room then has no batch).
int g_render_build_room_batch(g_solid *s, g_room *room);
void g_render_slot_init(g_render_slot *slot);
// A room that goes away leaves the cache.
void g_render_forget_room(g_room *room);

inline g_room_batch *g_room_get_batch(const g_room *room) {
    return static_cast<g_room_batch *>(room->batch);
}

// Bytes of the block written so far; rooms holding a batch.
int g_render_buffer_used();
int g_render_cached_room_count();

// The wrapping decals as they stand now; a batch whose pieces were made
// from other ones is rebuilt.
uint32_t g_render_decal_stamp();
