#pragma once

// Blob shadows: a soft round picture projected down onto the level faces
// (and mover brushes) under entities and corpses whose class casts one.
// Drawn once a frame after the rooms, for the rooms the portal walk found,
// at most eight a frame and only for casters nearer than 13 units.

#include "ysdk/gr/gr_mode.h"
#include "ysdk/math/matrix.h"

#include <cstdint>

struct g_face;
struct g_room;
struct object;
struct ymesh;

constexpr int SHADOW_MAX_PER_FRAME = 8;
constexpr float SHADOW_MAX_DISTANCE = 13.0f;
constexpr float SHADOW_FULL_DISTANCE = 7.5f;
constexpr float SHADOW_MIN_NORMAL_Y = 0.1f;
constexpr int SHADOW_MAX_CLIP_VERTICES = 32;
constexpr float SHADOW_DEPTH_SCALE = 1.02f;
constexpr const char *SHADOW_BITMAP = "shadow01.tga";

struct shadow_caster {
    float radius = 0.0f;
    ymesh *mesh = nullptr; // null: no shadow
    int32_t prop = -1;
    vector pos{0, 0, 0};
    matrix orient{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
};

// Level start: the picture; the count.
void shadow_init();
// After the room render: every visible room's casters until eight are drawn.
void shadow_do_frame();
void shadow_render_room(g_room *room);
// Whether the object is near enough to cast; its strength (1 up to 7.5
// units, falling to 0 at 13) and whether it is far (7.5 or more).
bool shadow_fade(const object *o, float *strength, bool *far);
void shadow_cast(g_room *room, const shadow_caster &caster, float strength, bool far);
void shadow_fill_caster(const object *o, shadow_caster &out);
// A face takes a shadow: no portal, liquid surface or see-through face, and
// it faces up (normal y at least 0.1).
bool shadow_face_takes(const g_face *f);
