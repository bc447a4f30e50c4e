/*
 * Keeps fires in a fixed set of records that pass between a free list and an active list.
 * entity_fire_start binds a record to an entity; burn_do_frame then moves its emitters and damages
 * that entity and those near it. burn_transfer_to_corpse points the same record at the corpse, and
 * burn_corpse_frame fades it until entity_fire_record_clear returns it to the free list. One
 * shared timer paces both the spreading and the fading. Until burn_init has looked up the emitter
 * types, a started record gets no emitters and burn_do_frame passes over it.
 */
#include "gamesrc/entity/burn.h"

#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_class.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/entity/entity_frame_hooks.h"
#include "gamesrc/entity/entity_names.h"
#include "gamesrc/entity/entity_save.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/entity/corpse.h"
#include "gamesrc/object/obj_damage.h"
#include "gamesrc/object/obj_damage_type.h"
#include "gamesrc/particle/particle_emitter.h"
#include "ysdk/geom/ymesh.h"
#include "ysdk/containers/ring.h"
#include "ysdk/math/crt_rand.h"
#include "ysdk/math/fastmath.h"
#include "ysdk/sound/snd.h"
#include "ysdk/strings/str_util.h"
#include "ysdk/timer/frametime.h"
#include "ysdk/timer/timestamp.h"

namespace {

burn_record records[BURN_MAX_RECORDS];
burn_record free_head, active_head;
timestamp spread_timer;
int burn_sound = -1;
int fire_type[2] = {-1, -1};

void move_to(burn_record &head, burn_record *r) {
    sentinel_unlink(r);
    sentinel_append(&head, r);
}

// Leaves the volume and the list links alone: callers set their own volume, and a record may still
// be linked when it is cleared.
void clear_fields(burn_record &r) {
    for (particle_emitter *&e : r.emitters)
        e = nullptr;
    r.object = -1;
    r.bone_left_leg = r.bone_right_leg = r.bone_spine = r.bone_head = -1;
    r.sound = -1;
    r.on_corpse = 0;
    r.burn_time = 0.0f;
    r.source = -1;
}

// Rebuilds both lists from fresh heads, so old links need no unlinking. Emitters, sounds and
// holders are not released here, which is why entity_fire_reset_all clears the active records
// first.
void reset_all() {
    sentinel_init(&free_head);
    sentinel_init(&active_head);
    for (burn_record &r : records) {
        clear_fields(r);
        r.volume = 1.0f;
        sentinel_append(&free_head, &r);
    }
    spread_timer = {};
}

void lists_ready() {
    // Static storage starts with null links, so a null next means the lists were never built. An
    // empty list differs: its head points at itself.
    if (!free_head.next) reset_all();
}

int find_either(ymesh *m, const char *a, const char *b) {
    const int i = ymesh_find_prop(m, a);
    return i >= 0 || !b ? i : ymesh_find_prop(m, b);
}

vector bone_pos(ymesh *m, int bone) {
    vector p{0, 0, 0};
    ymesh_get_prop_transform(m, bone, &p, nullptr);
    return p;
}

void emit_at(particle_emitter *e, const vector &pos) {
    emitter_set_pos(e, pos, e->dir);
    emitter_do_frame(e);
}

// A fading step of the corpse's fire.
void fade(burn_record &r) {
    // Runs once per timer step, and the scaling compounds. The first five seconds hold about 22
    // steps (5 / 0.225), which leave the volume near a third (0.95 to the 22nd is 0.32).
    for (int i = 0; i < 3; i++) {
        particle_emitter *e = r.emitters[i];
        e->min_radius *= 0.95f;
        e->max_radius *= 0.95f;
        e->min_spawn_delay *= 0.95f;
        e->max_spawn_delay *= 0.95f;
        e->min_speed *= 0.9f;
        e->max_speed *= 0.9f;
    }
    particle_emitter *e = r.emitters[3];
    e->min_radius *= 0.75f;
    e->max_radius *= 0.75f;
    e->min_speed *= 0.75f;
    e->max_speed *= 0.75f;
    r.volume *= 0.95f;
}

// The timer is set again only at the end of burn_do_frame, so the first record to find it due does
// not use up the step for the others.
bool spread_due() {
    return spread_timer.value == -1 || timestamp_elapsed(spread_timer);
}

void spread_from(const burn_record &r, object *o, const vector &spine) {
    vector s;
    vector_unrotate(s, spine, o->orient);
    s += o->pos;
    for (object *t = obj_type_first(OBJ_ENTITY); t; t = obj_type_next(t)) {
        entity *e = static_cast<entity *>(t);
        if (t == o || entity_class_is_vehicle(e->class_index) || entity_is_dying(e) ||
            (t->flags & OF_HIDDEN) || entity_in_vehicle(e))
            continue;
        if (vector_distance_squared(t->pos, s) > BURN_SPREAD_RADIUS * BURN_SPREAD_RADIUS) continue;
        e->flags2 |= EF2_FIRE_SPREAD;
        const float life = entity_class_of(e)->life;
        // A quarter of the class life over a random 5 to 8: with 100 life, 3.1 to 5 per step.
        obj_apply_damage(t->handle, life * 0.25f / frand_range(5.0f, 8.0f), r.object, DAMAGE_FIRE,
                         nullptr, -1, false);
    }
}

void record_frame(burn_record &r) {
    object *o = obj_from_handle(r.object);
    if (!o) {
        entity_fire_record_clear(&r, false);
        return;
    }
    ymesh *m = o->mesh;
    const vector spine = m ? bone_pos(m, r.bone_spine) : vector{0, 0, 0};
    emit_at(r.emitters[3], spine);
    // burn_time stays 0 while the entity lives, so the body emitters and the spreading run
    // throughout. On a corpse both end after BURN_CORPSE_EMIT_SECONDS, and only the second spine
    // fire is still moved.
    if (r.burn_time <= BURN_CORPSE_EMIT_SECONDS) {
        const vector legs =
            m ? (bone_pos(m, r.bone_left_leg) + bone_pos(m, r.bone_right_leg)) * 0.5f : spine;
        emit_at(r.emitters[0], legs);
        emit_at(r.emitters[1], spine);
        emit_at(r.emitters[2], m ? bone_pos(m, r.bone_head) : spine);
        if (spread_due()) spread_from(r, o, spine);
    }
    if (r.sound >= 0) snd_update_3d(r.sound, o->pos, nullptr, r.volume);
    if (r.on_corpse) {
        r.burn_time += frametime;
        // This may release the record, so r must not be used after it.
        burn_corpse_frame(&r);
        return;
    }
    if (o->type != OBJ_ENTITY) return;
    entity *e = static_cast<entity *>(o);
    if (entity_is_dying(e)) return;
    const float life = entity_class_of(e)->life;
    // Scaled by the frame time and drawn anew each frame: 100 life loses between 12.5 and 20 a
    // second.
    obj_apply_damage(e->handle, life / frand_range(5.0f, 8.0f) * frametime, -1, DAMAGE_FIRE,
                     nullptr, -1, false);
    static constexpr int deaths[3] = {5, 14, 15}; // generic, left leg, right leg
    e->death_action = deaths[crt_rand() % 3];
}

void release_emitters(burn_record &r) {
    for (particle_emitter *&e : r.emitters) {
        if (!e) continue;
        emitter_stop(e);
        emitter_delete(e);
        e = nullptr;
    }
}

// record_frame and burn_corpse_frame use all four emitters without a null test, so this must hold
// before they run.
bool has_emitters(const burn_record &r) {
    for (particle_emitter *e : r.emitters)
        if (!e) return false;
    return true;
}

} // namespace

void burn_init() {
    reset_all();
    burn_sound = foley_find("Burn Entity");
    fire_type[0] = emitter_find_type("humanoid fire 1");
    fire_type[1] = emitter_find_type("humanoid fire 2");
}

void entity_fire_reset_all() {
    lists_ready();
    // Keeping the records linked lets the loop follow r->next after each clear; a move to the free
    // list would lead it out of the active one.
    for (burn_record *r = active_head.next; r != &active_head; r = r->next)
        entity_fire_record_clear(r, true);
    reset_all();
}

bool burn_find_bones(burn_record *r, object *o) {
    ymesh *m = o ? o->mesh : nullptr;
    if (!m || ymesh_get_type(m) != YMESH_CHARACTER) return false;
    r->bone_left_leg = find_either(m, "lowerleg-l", "tech- leg-l-lower");
    r->bone_right_leg = find_either(m, "lowerleg-r", "tech- leg-r-lower");
    r->bone_spine = find_either(m, "spine01", "spine03");
    if (r->bone_spine < 0) r->bone_spine = find_either(m, "tech- 1spine", "tech- 1spine01");
    r->bone_head = ymesh_find_prop(m, "head");
    return r->bone_left_leg >= 0 && r->bone_right_leg >= 0 && r->bone_spine >= 0 &&
           r->bone_head >= 0;
}

burn_record *entity_fire_start(int32_t entity_handle, int32_t source) {
    lists_ready();
    if (free_head.next == &free_head) return nullptr;
    object *o = obj_from_handle(entity_handle);
    if (!o || o->type != OBJ_ENTITY || !o->mesh) return nullptr;
    entity *e = static_cast<entity *>(o);
    const entity_info &c = *entity_class_of(e);
    if (c.mesh_kind != MESH_KIND_CHARACTER || entity_nano_shield_up(e) ||
        str_icmp(c.name.c_str(), "ilsane") == 0)
        return nullptr;
    // Only looked at for now: the record stays in the free list until move_to below, so a failed
    // bone search has just the indices to put back.
    burn_record *r = free_head.next;
    if (!burn_find_bones(r, o)) {
        r->bone_left_leg = r->bone_right_leg = r->bone_spine = r->bone_head = -1;
        return nullptr;
    }
    for (int i = 0; i < 4; i++) {
        const int t = fire_type[i < 3 ? 0 : 1];
        r->emitters[i] =
            t >= 0 ? emitter_create(entity_handle, emitter_types[t], o->room, nullptr, true)
                   : nullptr;
    }
    r->object = entity_handle;
    const int s = burn_sound >= 0 ? foley_random_sound(burn_sound) : -1;
    r->sound = s >= 0 ? snd_play_3d(s, o->pos, 1.0f, 0) : -1;
    r->volume = 1.0f;
    r->on_corpse = 0;
    r->burn_time = 0.0f;
    r->source = source;
    move_to(active_head, r);
    return r;
}

void entity_fire_record_clear(burn_record *r, bool keep_lists) {
    if (!r) return;
    lists_ready();
    release_emitters(*r);
    if (r->sound >= 0) snd_stop(r->sound);
    clear_fields(*r);
    r->volume = 0.0f;
    // The search ends at the first holder, and corpses are searched only when no entity has the
    // record. That relies on a record having one holder at a time.
    bool found = false;
    for (object *o = obj_type_first(OBJ_ENTITY); o && !found; o = obj_type_next(o)) {
        entity *e = static_cast<entity *>(o);
        if (e->burn == r) {
            e->burn = nullptr;
            found = true;
        }
    }
    for (object *o = obj_type_first(OBJ_CORPSE); o && !found; o = obj_type_next(o)) {
        corpse *c = static_cast<corpse *>(o);
        if (c->fire == r) {
            c->fire = nullptr;
            found = true;
        }
    }
    if (!keep_lists) move_to(free_head, r);
}

void burn_do_frame() {
    lists_ready();
    for (burn_record *r = active_head.next; r != &active_head;) {
        // record_frame may move r to the free list, which changes r->next, so the follower is read
        // first.
        burn_record *next = r->next;
        if (has_emitters(*r)) record_frame(*r);
        r = next;
    }
    if (spread_due()) timestamp_set(spread_timer, BURN_SPREAD_MS);
}

void burn_corpse_frame(burn_record *r) {
    const float t = r->burn_time;
    object *o = obj_from_handle(r->object);
    corpse *c = o && o->type == OBJ_CORPSE ? static_cast<corpse *>(o) : nullptr;
    if (t > BURN_CORPSE_EMIT_SECONDS &&
        (r->emitters[0]->on || r->emitters[1]->on || r->emitters[2]->on)) {
        for (int i = 0; i < 3; i++)
            emitter_stop(r->emitters[i]);
        if (c) c->cflags = (c->cflags | CF_BURNT) & ~uint32_t(CF_BURNING);
    }
    uint8_t &alpha = r->emitters[3]->next_particle.start_color.a;
    bool out = t > BURN_CORPSE_OUT_SECONDS;
    if (!out && spread_due()) {
        // For five seconds each step shrinks the fire; after that each step also takes one from
        // the alpha. The fire is out when the alpha is 0 or BURN_CORPSE_OUT_SECONDS has passed,
        // whichever comes first. Testing for above 0 before the decrement keeps the byte from
        // wrapping to 255.
        if (t <= 5.0f) {
            fade(*r);
        } else if (alpha > 0) {
            alpha--;
            if (alpha > 0) fade(*r);
        }
        out = alpha == 0;
    }
    if (!out) return;
    if (o && o->type == OBJ_ENTITY && entity_frame_hook.ai_restore_default_mode)
        entity_frame_hook.ai_restore_default_mode(static_cast<entity *>(o));
    entity_fire_record_clear(r, false);
}

void burn_transfer_to_corpse(burn_record *r, int32_t corpse_handle) {
    object *o = obj_from_handle(corpse_handle);
    if (!o) {
        entity_fire_record_clear(r, false);
        return;
    }
    r->object = corpse_handle;
    // The corpse may have another mesh than the entity had, so the bones are looked up again.
    burn_find_bones(r, o);
    for (particle_emitter *e : r->emitters)
        if (e) e->parent = corpse_handle;
    r->on_corpse = 1;
    r->burn_time = 0.0f;
    if (o->type == OBJ_CORPSE) {
        corpse *c = static_cast<corpse *>(o);
        c->cflags |= CF_BURNING;
        c->fire = r;
    }
}

// Not capped: 15 seconds gives 1.25, so corpse_render limits the value to 1 itself.
float burn_fraction(const burn_record *r) {
    return r ? r->burn_time / BURN_CORPSE_EMIT_SECONDS : 1.0f;
}

int32_t burn_get_source(const burn_record *r) {
    return r ? r->source : -1;
}

int burn_active_count() {
    lists_ready();
    int n = 0;
    for (burn_record *r = active_head.next; r != &active_head; r = r->next)
        n++;
    return n;
}
