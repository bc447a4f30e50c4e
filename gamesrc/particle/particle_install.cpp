#include "g_solid/delvecut.h"
#include "g_solid/render_walk.h"
#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/particle/particle.h"
#include "gamesrc/particle/particle_emitter.h"
#include "gamesrc/particle/particle_hooks.h"
#include "ysdk/os/hook.h"

namespace {

// Smoke over a waiting crater: one emitter at the crater with the
// crater's particle sizes, started with one puff out at once.
void *smoke_start(int type, g_room *room, const vector &pos, float radius_min, float radius_max) {
    if (type < 0 || type >= emitter_num_types) return nullptr;
    particle_emitter *e = emitter_create(-1, emitter_types[type], room, nullptr, false);
    if (!e) return nullptr;
    e->pos = pos;
    e->min_radius = radius_min;
    e->max_radius = radius_max;
    e->next_particle.start_color = {255, 255, 255, 200};
    emitter_start(e);
    emitter_spawn_particle(e);
    return e;
}

} // namespace

// The chain an object carries, in its order; the next link is read before
// an emitter goes back to the pool.
static void emitters_do_frame(object *o) {
    for (particle_emitter *e = o->emitters; e; e = e->next_attached)
        emitter_do_frame(e);
}

static void emitters_delete(object *o) {
    for (particle_emitter *e = o->emitters, *next; e; e = next) {
        next = e->next_attached;
        emitter_delete(e);
    }
}

static void smoke_do_frame(void *e) {
    emitter_do_frame(static_cast<particle_emitter *>(e));
}

static void smoke_delete(void *e) {
    emitter_delete(static_cast<particle_emitter *>(e));
}

void particle_install() {
    HOOK(obj_services, emitters_do_frame, emitters_do_frame);
    HOOK(obj_services, emitters_delete, emitters_delete);

    HOOK(g_render_room_hook, particles, particle_render_room);
    HOOK(g_render_room_hook, emitters, emitter_render_room);

    HOOK(delvecut_hook, smoke_type, emitter_find_type);
    HOOK(delvecut_hook, smoke_start, smoke_start);
    HOOK(delvecut_hook, smoke_do_frame, smoke_do_frame);
    HOOK(delvecut_hook, smoke_delete, smoke_delete);
}
