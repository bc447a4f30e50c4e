#include "gamesrc/object/obj_render.h"

#include "gamesrc/gamewide/local_players.h"
#include "gamesrc/gamewide/player_head.h"
#include "gamesrc/object/entity_head.h"
#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/object/obj_internal.h"
#include "gamesrc/object/obj_ymesh.h"
#include "g_solid/render_walk.h"
#include "ysdk/gr/gr.h"
#include "ysdk/os/error.h"
#include "ysdk/timer/frametime.h"

#include <new>

using namespace obj_detail;

bool shadows_enabled = true;

namespace {

obj_glare_slot glare_ring[OBJ_GLARE_RING_SIZE];
int glare_next = 0;

uint8_t *light_buffer = nullptr;
int light_buffer_size = 0;

bool (*queue_for_tests)(const obj_queue_entry &e) = nullptr;

bool queue(const obj_queue_entry &e) {
    return queue_for_tests ? queue_for_tests(e) : obj_render_queue_into_walk(e);
}

bool queue_object(object *o, const vector &test_pos, uint8_t lit, uint8_t static_lights) {
    obj_queue_entry e{o->handle, o->pos,   test_pos, o->radius, obj_render_by_handle,
                      uint8_t((o->flags & OF_RENDER_FLAG) ? 1 : 0), lit, static_lights};
    return queue(e);
}

// Objects gather the lights that reach them, except in the flat-colour view.
uint8_t lit_flag() {
    return fill_colour_mode() ? 0 : 1;
}

player *viewer() {
    return local_player;
}

object *viewer_entity() {
    return obj_from_handle(player_entity(viewer()));
}

// The viewer's own body seen from inside it: drawn without the glares of
// its weapons, which the first-person view shows itself.
bool seen_from_inside(object *e) {
    if (!obj_services.player_camera_mode) return false;
    player *p = entity_player_of(e);
    if (!p || p != viewer() || obj_services.player_camera_mode(p) != 0) return false;
    if (monitor_view_active()) return false;
    obj_handle through = player_controlled_object(p);
    return through == -1 || through == e->handle;
}

void queue_in_room(int type, g_room *room, uint8_t lit) {
    for (object *o = obj_type_first(type); o; o = obj_type_next(o)) {
        if (o->room != room) continue;
        if (type == OBJ_WEAPON && (o->flags & OF_NOT_QUEUED)) continue;
        queue_object(o, o->pos, lit, 0);
    }
}

template <class F> void for_each_lit_static_mesh(F fn) {
    for (int type : {OBJ_CLUTTER, OBJ_ITEM})
        for (object *o = obj_type_first(type); o; o = obj_type_next(o)) {
            if ((o->flags & OF_DEAD) || mesh_kind(o) != MESH_KIND_STATIC) continue;
            int size = obj_mesh_vertex_color_size(o->mesh);
            fn(o, size > 0 ? size : 0);
        }
}

} // namespace

bool obj_render_queue_into_walk(const obj_queue_entry &e) {
    return g_render_queue_handle(e.item, e.draw, &e.pos, &e.test_pos, e.radius, e.sorted, e.lit,
                                 e.static_lights);
}

void obj_render_queue_use_for_tests(bool (*fn)(const obj_queue_entry &entry)) {
    queue_for_tests = fn;
}

void obj_clear_render_marks() {
    for (object *o = obj_first(); o; o = obj_next(o))
        o->flags &= ~uint32_t(OF_RENDERED | OF_PHYSICS_SKIPPED);
    glare_next = 0;
}

bool obj_in_view_room(object *o, g_room *room, bool include_ridden) {
    if ((o->flags & OF_RENDERED) || !o->room) return false;
    if (o->room == room) return true;
    if (!include_ridden) return false;
    object *e = viewer_entity();
    if (!e) return false;
    return entity_standing_on(e) == o->handle || e->host_handle == o->handle;
}

void obj_render_room(g_room *room, bool include_ridden) {
    uint8_t lit = lit_flag();
    for (int type : {OBJ_ITEM, OBJ_WEAPON, OBJ_CLUTTER, OBJ_DEBRIS, OBJ_CORPSE})
        queue_in_room(type, room, lit);

    for (object *o = obj_type_first(OBJ_MOVER_BRUSH); o; o = obj_type_next(o))
        if (obj_in_view_room(o, room, include_ridden)) queue_object(o, o->pos, 0, 1);

    for (object *o = obj_type_first(OBJ_GLARE); o; o = obj_type_next(o)) {
        if (o->room != room || !obj_services.glare_is_on || !obj_services.glare_is_on(o))
            continue;
        // Only a light beam is drawn through the queue; a plain glare is
        // just tested for visibility.
        bool beam = obj_services.glare_has_beam && obj_services.glare_has_beam(o);
        obj_queue_entry e{o->handle, o->pos, o->pos, o->radius, beam ? obj_render_by_handle : nullptr,
                          uint8_t(beam ? 1 : 0), 0, 1};
        if (queue(e) && obj_services.glare_mark_drawn) obj_services.glare_mark_drawn(o);
    }

    for (object *o = obj_type_first(OBJ_ENTITY); o; o = obj_type_next(o)) {
        if (o->flags & OF_HIDDEN) continue;
        bool ridden = entity_draws_when_ridden(o);
        if (ridden ? !obj_in_view_room(o, room, include_ridden) : o->room != room) continue;
        vector cull = o->pos;
        if (entity_is_character(o)) obj_get_tag_pos(o, cull);
        if (!seen_from_inside(o) && obj_services.entity_queue_glares)
            obj_services.entity_queue_glares(o);
        queue_object(o, cull, lit, 0);
    }
}

bool obj_queue_glare(int glare_class, const vector &pos, const matrix &orient, uint8_t flag) {
    int slot = glare_next;
    glare_next = (glare_next + 1) % OBJ_GLARE_RING_SIZE;
    obj_glare_slot &g = glare_ring[slot];
    g.glare_class = glare_class;
    g.pos = pos;
    g.orient = orient;
    g.flag = flag;
    float radius =
        obj_services.glare_class_radius ? obj_services.glare_class_radius(glare_class) : 1.0f;
    return queue({slot, pos, pos, radius, obj_render_glare_slot, 1, 0, 1});
}

void obj_render_glare_slot(int slot) {
    if (slot < 0 || slot >= OBJ_GLARE_RING_SIZE) return;
    const obj_glare_slot &g = glare_ring[slot];
    if (obj_services.glare_draw_at) obj_services.glare_draw_at(g.glare_class, g.pos, g.orient, g.flag != 0);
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
    light_buffer = new (std::nothrow) uint8_t[size_t(total)]();
    if (!light_buffer) return;
    light_buffer_size = total;
    int offset = 0;
    for_each_lit_static_mesh([&](object *o, int size) {
        o->light_colors = size > 0 ? light_buffer + offset : nullptr;
        offset += size;
    });
}

void obj_light_colors_fill() {
    for_each_lit_static_mesh([](object *o, int) {
        if (!o->light_colors) return;
        obj_update_room(o);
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
