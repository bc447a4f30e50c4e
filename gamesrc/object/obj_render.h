#pragma once

// Drawing objects: the render walk asks for the objects of each room it
// reaches (room_objects_queue, in the entity folder, which also knows
// glares), they go into the walk's queue (obj_render_queue) and the queue
// calls obj_render_by_handle back. Also the per-view render marks, the ring
// of glare draws a view queues and the static vertex lighting of items and
// clutter.

#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/object/object.h"

// The options screen's switch for the blob shadows under entities and
// corpses (gamesrc/entity/shadow.h); on by default.
extern bool shadows_enabled;

// One entry for the level renderer's object queue of the current room.
struct obj_queue_entry {
    int item;        // object handle, or a glare ring slot
    vector pos;      // sort and lighting position
    vector test_pos; // culling point
    float radius;
    void (*draw)(int item); // null: a visibility test only
    uint8_t sorted;         // drawn back to front with the see-through things
    uint8_t lit;            // the renderer gathers the lights that reach it
    uint8_t static_lights;  // lights without the dynamic switch count too
};

// Glare draws queued in one view: as many as the view's queue holds, so an
// entry is never overwritten before it is drawn.
constexpr int OBJ_GLARE_RING_SIZE = 2048;

struct obj_glare_slot {
    int glare_class = -1;
    vector pos{0, 0, 0};
    matrix orient{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    uint8_t flag = 0;
};

// A security monitor's view is being drawn (objects draw as seen by a
// camera); the monitors set it around that view.
inline bool monitor_view_on = false;
inline bool monitor_view_active() {
    return monitor_view_on;
}

// Before each view: clears OF_RENDERED and OF_PHYSICS_SKIPPED everywhere,
// and the glare ring starts over.
void obj_clear_render_marks();
void obj_render_by_handle(int handle);
void obj_render(object *o);
// Queues an entry for the view being drawn; false when the queue refused it.
bool obj_render_queue(const obj_queue_entry &entry);
// The level render walk's queue, where obj_render_queue puts entries.
bool obj_render_queue_into_walk(const obj_queue_entry &entry);

// A glare drawn at a place without an object (glare_queue_at): kept in the
// next slot of the ring until the queue draws it; returns the slot.
int obj_glare_slot_take(int glare_class, const vector &pos, const matrix &orient, uint8_t flag);
const obj_glare_slot *obj_get_glare_slot(int slot);

// Level start, in this order; level close frees.
void obj_light_colors_alloc();
void obj_light_colors_fill();
void obj_light_colors_free();
int obj_light_colors_size();
