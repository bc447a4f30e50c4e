/*
 * Draws objects through their type's hook, passes queue entries to the solid renderer's walk, and
 * keeps a ring of glare slots and the vertex colours of static items and clutter. The colours
 * share one buffer: obj_light_colors_alloc cuts it into slices, obj_light_colors_fill lights them,
 * and obj_light_colors_free detaches the objects before deleting it.
 */
#include "gamesrc/object/obj_render.h"

#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/object/obj_internal.h"
#include "gamesrc/object/obj_ymesh.h"
#include "g_solid/render_walk.h"
#include "ysdk/gr/gr.h"
#include "ysdk/os/error.h"
#include "ysdk/os/stand_in.h"
#include "ysdk/timer/frametime.h"

#include <new>

using namespace obj_detail;

bool shadows_enabled = true;

namespace {

obj_glare_slot glare_ring[OBJ_GLARE_RING_SIZE];
int glare_next = 0;

uint8_t *light_buffer = nullptr;
int light_buffer_size = 0;

STAND_IN(obj_render_queue, decltype(obj_render_queue));

// obj_light_colors_alloc walks twice, to add up and to hand out, and relies on both walks giving
// the same objects, order and sizes. A negative size is passed on as 0.
template <class F> void for_each_lit_static_mesh(F fn) {
    for (int type : {OBJ_CLUTTER, OBJ_ITEM})
        for (object *o = obj_type_first(type); o; o = obj_type_next(o)) {
            if ((o->flags & OF_DEAD) || mesh_kind(o) != MESH_KIND_STATIC) continue;
            int size = obj_mesh_vertex_color_size(o->mesh);
            fn(o, size > 0 ? size : 0);
        }
}

} // namespace

bool obj_render_queue(const obj_queue_entry &e) {
    if (auto fn = STAND_IN_OF(obj_render_queue)) return fn(e);
    return obj_render_queue_into_walk(e);
}

bool obj_render_queue_into_walk(const obj_queue_entry &e) {
    return g_render_queue_handle(e.item, e.draw, &e.pos, &e.test_pos, e.radius, e.sorted, e.lit,
                                 e.static_lights);
}

void obj_clear_render_marks() {
    for (object *o = obj_first(); o; o = obj_next(o))
        o->flags &= ~uint32_t(OF_RENDERED | OF_PHYSICS_SKIPPED);
    glare_next = 0;
}

int obj_glare_slot_take(int glare_class, const vector &pos, const matrix &orient, uint8_t flag) {
    int slot = glare_next;
    // The ring wraps and overwrites its oldest slot, so a returned index keeps its contents only
    // until the ring comes round again.
    glare_next = (glare_next + 1) % OBJ_GLARE_RING_SIZE;
    obj_glare_slot &g = glare_ring[slot];
    g.glare_class = glare_class;
    g.pos = pos;
    g.orient = orient;
    g.flag = flag;
    return slot;
}

const obj_glare_slot *obj_get_glare_slot(int slot) {
    return slot >= 0 && slot < OBJ_GLARE_RING_SIZE ? &glare_ring[slot] : nullptr;
}

void obj_render_by_handle(int handle) {
    obj_render(obj_from_handle(handle));
}

void obj_render(object *o) {
    if (!o || (o->flags & OF_DEAD)) return;
    gr_set_color(255, 255, 255, 255);
    if (o->mesh) {
        // Leaves before OF_RENDERED is set, so a hidden object with a mesh is not marked as drawn.
        if (o->flags & OF_HIDDEN) return;
        if (mesh_kind(o) == MESH_KIND_ANIM_FX)
            obj_mesh_advance(o->mesh, frametime, o->pos, o->orient);
    }
    if (o->type < 0 || o->type >= OBJ_NUM_TYPES) ERROR_FATAL("Unhandled obj type in obj_render");
    const obj_type_hooks &t = obj_type_table[o->type];
    if (t.render) t.render(o);
    o->flags |= OF_RENDERED;
}

// ---- static vertex lighting of items and clutter, once per level

void obj_light_colors_alloc() {
    obj_light_colors_free();
    int total = 0;
    for_each_lit_static_mesh([&](object *, int size) { total += size; });
    if (total <= 0) return;
    // Zero-filled. If the allocation fails, objects keep the null light_colors that the free above
    // gave them.
    light_buffer = new (std::nothrow) uint8_t[size_t(total)]();
    if (!light_buffer) return;
    light_buffer_size = total;
    int offset = 0;
    for_each_lit_static_mesh([&](object *o, int size) {
        // Sizes 12, 0 and 30 make a buffer of 42 bytes, with slices at 0, none and 12.
        o->light_colors = size > 0 ? light_buffer + offset : nullptr;
        offset += size;
    });
}

void obj_light_colors_fill() {
    for_each_lit_static_mesh([](object *o, int) {
        if (!o->light_colors) return;
        // The lighting below takes o->room, so it has to be current first.
        obj_update_room(o);
        // On failure only the pointer is dropped; the slice stays in the buffer until the whole is
        // freed.
        if (!obj_mesh_light_vertex_colors(o->mesh, o->room, o->pos, o->orient, o->light_colors))
            o->light_colors = nullptr;
    });
}

void obj_light_colors_free() {
    // Objects kept across the level must not point into the freed buffer.
    for (object *o = obj_first(); o; o = obj_next(o))
        o->light_colors = nullptr;
    delete[] light_buffer;
    light_buffer = nullptr;
    light_buffer_size = 0;
}

int obj_light_colors_size() {
    return light_buffer_size;
}
