#pragma once

// The level's view: from the camera's room the walk follows portals,
// narrowing a screen rectangle through each, and lists the rooms that can
// be seen. A room seen along several paths takes the union of their
// rectangles; its portals are followed again only when that shows more, so
// the walk costs a few passes over the rooms and portals however many paths
// a level has. The sky room is drawn first as a backdrop, then every visible
// room's opaque faces from its cached batch, then the rooms from the
// farthest to the nearest with their objects: each room's things go into an
// object queue, opaque ones are drawn at once and see-through ones back to
// front, split around the room's liquid surface and kept behind the
// see-through planes they lie behind.
//
// Typical frame:
//   g_solid_clear_room_visible(level);
//   g_solid_render(level, camera_room, 0, nullptr);
// and, for the game's modules, from the room hooks below:
//   g_render_queue_object(thing, &pos, &pos, radius, draw, sorted, ...);

#include <cstdint>

#include "g_solid/face.h"
#include "g_solid/types.h"
#include "ysdk/math/matrix.h"

constexpr int G_RENDER_MAX_VISIBLE_ROOMS = 1024;
constexpr int G_RENDER_QUEUE_SIZE = 2048;
constexpr int G_RENDER_MAX_GROUPS = 128;
constexpr int G_RENDER_FACE_BATCH = 16384;
constexpr int G_RENDER_MAX_LIQUID_FACES = 16384;

// Render flags of a call.
enum : int {
    G_RENDER_EACH_ROOM = 0x01, // list every normal room, follow no portal
    G_RENDER_FLAT = 0x02,      // see-through faces in one flat colour
};

// Draws a queued thing; called with the thing and the solid being drawn.
using g_render_draw_fn = void (*)(void *item, g_solid *s);

// One entry of the object queue.
struct g_render_object {
    void *item;
    vector pos;      // sorting and lighting position
    float radius;    // negative: last of its list
    uint8_t sorted;  // 0 drawn at once, else back to front
    uint8_t drawn;   // drawn as a member of a group
    uint8_t claimed; // behind some see-through plane
    uint8_t lit;     // the room's lights are gathered for its sphere first
    uint8_t static_lights;
    const plane *pl;            // its see-through plane, or null
    const vector *bottom, *top; // for the liquid test, or null
    float distance;
    g_render_draw_fn draw;
    void (*draw_handle)(int handle); // things known by a handle instead
    int handle;
};

// What the game's modules draw or queue for a room, in the walk's order.
// Each member is filled by its module's install call
// (see gamesrc/zq/zq_seams.cpp); a null member draws nothing.
struct g_render_room_hooks {
    void (*bolt_emitters)(g_room *room);
    void (*objects)(g_room *room, bool first);
    void (*yclips)(g_room *room);
    void (*blood)(g_room *room);
    void (*particles)(g_room *room);
    void (*emitters)(g_room *room);
    // Drawn at once once the queue is built.
    void (*debris)(g_room *room);
    void (*glass)(g_room *room);
};
extern g_render_room_hooks g_render_room_hook;

// Draws the whole solid from the camera's room (null, or a room of another
// solid: every normal room is drawn). flags: G_RENDER_*. sky_orient, when
// given, turns the sky room around the viewer.
void g_solid_render(g_solid *s, g_room *camera_room, int flags, const matrix *sky_orient);

// Queues a thing of the room being drawn. False when its sphere lies
// outside the view or the queue is full; true when queued, or when it is
// in view and there is no draw callback (a visibility test).
bool g_render_queue_object(void *item, const vector *pos, const vector *test_pos, float radius,
                           g_render_draw_fn draw, uint8_t sorted, const plane *pl,
                           const vector *bottom, const vector *top, uint8_t lit,
                           uint8_t static_lights);

// The same for a thing known by a handle (a world object).
bool g_render_queue_handle(int handle, void (*draw)(int handle), const vector *pos,
                           const vector *test_pos, float radius, uint8_t sorted, uint8_t lit,
                           uint8_t static_lights);

// Narrows the view to the room's screen rectangle (null or a sky room:
// the full view) and makes it the room whose lights light objects.
void g_render_set_room_clip(g_room *room);

// The visible rooms of the last render, in walk order.
g_room **g_render_get_visible_rooms(int *count);

// Work of the last walk: rooms whose portals were followed (again when a
// later path showed more of the room) and portals looked through, in
// finding the rooms and in putting them in drawing order.
struct g_render_walk_counts {
    int room_walks;
    int portal_steps;
};
const g_render_walk_counts &g_render_get_walk_counts();

inline bool g_face_is_transparent(const g_face *f) {
    return (f->attr.flags & GF_SEE_THROUGH) != 0;
}
inline uint8_t g_room_get_flag2(const g_room *r) {
    return r->all_hidden;
}

// The sky pass as the sky renderer needs it.
struct g_render_sky_state {
    bool active;
    vector centre; // of the sky room's box
    vector offset; // eye - centre
    bool turned;
    matrix orient, inverse;
};
const g_render_sky_state &g_render_get_sky();
// Where a point of the sky room shows: turned about the sky's centre and
// placed at the eye, or moved by the offset.
vector g_render_sky_point(const vector &p);
