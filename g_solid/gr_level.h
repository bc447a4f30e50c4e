#pragma once

// The device renderers of level geometry. They write pre-transformed
// vertices straight into the device's dynamic buffers with the shared batch
// suspended, projecting with the 3-D view themselves:
// - the room renderer draws each visible room from its cached batch
//   (culling with the room's box tree and the faces' planes, scrolling,
//   the decals on its visible faces and a pass of dynamic lights);
// - the face renderer draws explicit lists of faces (see-through faces,
//   liquid surfaces, solids drawn as objects), sorting their polygons into
//   buckets by texture, lightmap, mode and pass;
// - the face-list walker draws faces one by one through the shared batch
//   in the current colour;
// - the sky renderer and the renderer of solids drawn as objects.
// gr_level_plug_in plugs them into the graphics front end at start-up.

#include <cstdint>

#include "g_solid/types.h"
#include "ysdk/gr/gr_mode.h"
#include "ysdk/math/matrix.h"

constexpr int GR_LEVEL_BUCKETS = 100;
constexpr int GR_LEVEL_BUCKET_INDICES = 6000;
constexpr int GR_LEVEL_MAX_LIGHTS = 32;
// Corners a face may have to be drawn by the face renderer and the sky.
constexpr int GR_LEVEL_MAX_CORNERS = 48;
constexpr int GR_SKY_MAX_CORNERS = 25;
constexpr int GR_SKY_MAX_ROOMS = 256;

// 255 - z x scale, clamped to 0..255 and rounded.
int gr_fog_byte_scale(float z, float scale);

// The decals drawn on level faces; on from the start.
extern uint8_t gr_level_decals_on;

// Start-up: the renderers into the front end's level calls.
void gr_level_plug_in();

// What the last calls did, for tests and the benchmark.
struct gr_level_stats {
    int rooms_drawn;     // rooms drawn by the last room-renderer call
    int rooms_skipped;   // rooms left out because no batch could be built
    int batches_built;   // batches built by the last call
    int faces_visible;   // faces that passed the culling
    int draws;           // device draws of the last call
    int buckets_dropped; // polygons the face renderer had no bucket for (so far)
    int faces_drawn;     // faces the face-list walker drew (so far)
    int solid_faces;     // faces sorted by the solid renderer (so far)
};
extern gr_level_stats gr_level_stat;
