/*
 * Runs the particles: takes records from two fixed pools, moves them each frame, and draws them as
 * sprites or strips. A record in use sits on one list: its emitter's, the released list, or pool
 * 0's active list; otherwise it waits on its pool's free list. particle_create fills a record and
 * links it, step ages it, moves it and applies its forces, and free_particle returns it. Collision
 * needs the level solid from particle_level_init, and the trace keeps each particle's room
 * current, which decides where queue_list draws it. The lists must be initialised before any walk.
 */
#include "gamesrc/particle/particle.h"

#include <algorithm>
#include <cmath>

#include "g_solid/collide.h"
#include "g_solid/face.h"
#include "g_solid/portal.h"
#include "g_solid/render_walk.h"
#include "gamesrc/gamewide/netgame_state.h"
#include "gamesrc/level/level.h"
#include "gamesrc/level/level_regions.h"
#include "gamesrc/object/entity_head.h"
#include "gamesrc/object/obj_damage.h"
#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/object/object.h"
#include "gamesrc/particle/level_emitters.h"
#include "gamesrc/particle/particle_emitter.h"
#include "gamesrc/particle/particle_hooks.h"
#include "ysdk/gr/gr.h"
#include "ysdk/gr/gr_3d.h"
#include "ysdk/gr/gr_3d_draw.h"
#include "ysdk/containers/ring.h"
#include "ysdk/math/constants.h"
#include "ysdk/math/fastmath.h"
#include "ysdk/os/stand_in.h"

// Sentinel head, not a particle to step or draw; a walk ends on coming back to it.
particle particle_released_list;
particle_services particle_hook = {};

namespace {

STAND_IN(particle_region_at, decltype(particle_region_at));

// Bounds the walk from room to room: after a fifth portal the trace gives up and reports no hit.
constexpr int MAX_TRACE_DEPTH = 5;
// How far past a portal a trace starts again, as a share of its path.
constexpr float PORTAL_STEP = 0.02f;
constexpr uint8_t MATERIAL_FLESH = 3;
constexpr int DAMAGE_FIRE = 4;

// Fixed storage plus the sentinels of its lists. active_head is a home for pool 0 only, while live
// counts a pool's used records wherever they are linked, and refused counts requests that found no
// free record.
struct particle_pool {
    particle *items;
    int capacity;
    particle free_head;
    particle active_head;
    int live;
    int refused;
};

particle pool0_items[PARTICLE_POOL0_SIZE];
particle pool1_items[PARTICLE_POOL1_SIZE];
particle_pool pools[2] = {{pool0_items, PARTICLE_POOL0_SIZE, {}, {}, 0, 0},
                          {pool1_items, PARTICLE_POOL1_SIZE, {}, {}, 0, 0}};

g_solid *the_level = nullptr;
const vector gravity_vector{0, -GRAVITY, 0};
int drawn = 0;
// Each spawn takes the next number. A pointer to a record can outlive the particle, so its holder
// compares serials to notice reuse, as explosion does with head_serial beside head.
uint32_t serial_counter = 0;

// Relinks every record without looking at where it was, so the other lists must be reset around
// this call or they would run into the free lists. The refused counters are left alone.
void build_pools() {
    for (int i = 0; i < 2; i++) {
        particle_pool &pl = pools[i];
        particle_list_init(&pl.free_head);
        particle_list_init(&pl.active_head);
        for (int k = 0; k < pl.capacity; k++) {
            particle &p = pl.items[k];
            p.flags = 0;
            p.flags2 = 0;
            // Kept for life, since free_particle finds the right pool by it.
            p.pool = uint8_t(i);
            particle_list_append(&pl.free_head, &p);
        }
        pl.live = 0;
    }
}

// Guards the walks: an unset sentinel has no valid links to follow.
bool initialised = false;

// Back to the free list of its pool.
void free_particle(particle *p) {
    // The record must be in use. Its own links are enough to unlink it, so the caller need not
    // know which list holds it. Freed records go to the end while take_free takes from the front,
    // which puts off reuse as long as possible.
    particle_pool &pl = pools[p->pool];
    p->flags = 0;
    particle_list_unlink(p);
    particle_list_append(&pl.free_head, p);
    pl.live--;
}

// The record comes back on no list and not yet counted, still holding old data. The caller has to
// fill it, append it to its home list and raise live.
particle *take_free(int pool) {
    particle_pool &pl = pools[pool];
    if (particle_list_empty(&pl.free_head)) {
        pl.refused++;
        return nullptr;
    }
    particle *p = pl.free_head.next;
    particle_list_unlink(p);
    return p;
}

// Where a new particle of a pool lives: its emitter's list, the released
// list for an emitter particle without one, else pool 0's active list.
particle *home_list(int pool, particle_emitter *emitter) {
    if (emitter) return &emitter->particles;
    return pool == PARTICLE_POOL_EMITTERS ? &particle_released_list : &pools[0].active_head;
}

// Gives -1 once the owner's handle no longer finds an object.
int32_t owner_uid(const particle *p) {
    const object *o = obj_from_handle(p->owner);
    return o ? o->uid : -1;
}

// ---- the trace

struct trace_result {
    float fraction = 1.0f; // of the whole path
    vector normal{0, 0, 0};
    bool liquid = false;
    bool lost = false; // a portal led nowhere
};

// The faces of the room's face list (which holds the liquid surface); the
// first one hit counts.
bool test_room_faces(g_collide_query &q, g_collide_hit &hit, g_room *room) {
    for (g_face *f = room->faces.first; f; f = f->room_next)
        if (g_collide_face(&q, &hit, f)) return true;
    return false;
}

// Traces from..to through the particle's room and on through portals,
// changing the particle's room as it passes one. True on a hit.
bool particle_trace(particle *p, const vector &from, const vector &to, trace_result &out) {
    // Clears the result of an earlier trace, so a miss leaves fraction 1 and no flags.
    out = trace_result{};
    const vector path = to - from;
    float start = 0.0f; // share of the path already behind
    for (int depth = 0; depth < MAX_TRACE_DEPTH; depth++) {
        g_room *room = p->room;
        if (!room) return false;
        g_collide_query q;
        q.flags = G_COLLIDE_LOCAL | G_COLLIDE_FIRST_HIT | G_COLLIDE_PORTALS;
        // Every leg aims at the original end point. With start 0.4 it begins 40 percent along the
        // path and covers the remaining 60.
        q.start = q.local_start = from + path * start;
        q.delta = q.local_delta = to - q.start;
        // Written as a negated test so that a NaN length ends the trace too, as does a particle
        // that does not move.
        if (!(vector_length_squared(q.delta) > 0.0f)) return false;
        g_collide_hit hit;
        hit.fraction = 1.0f;
        // Detail rooms come before the room's own faces, and a hit in one ends the trace without
        // any portal or liquid check.
        for (g_room *d : room->detail_rooms) {
            g_solid_collide_room(the_level, &q, &hit, d);
            if (hit.count) {
                // Turns a share of this leg into a share of the whole path: start 0.4 and a hit
                // halfway give 0.4 + 0.5 * 0.6 = 0.7.
                out.fraction = start + hit.fraction * (1.0f - start);
                out.normal = hit.normal;
                return true;
            }
        }
        if ((p->flags & PTF_COLLIDE_LIQUID) && room->has_liquid) {
            q.flags |= G_COLLIDE_LIQUID;
            test_room_faces(q, hit, room);
        } else {
            g_solid_collide_room(the_level, &q, &hit, room);
        }
        if (!hit.count || !hit.face) return false;
        const float at = start + hit.fraction * (1.0f - start);
        if (g_face_is_portal(hit.face)) {
            g_room *next = g_portal_face_other_room(the_level, hit.face, room);
            if (!next) {
                out.lost = true;
                return true;
            }
            // The new room stays with the particle even if the trace then hits nothing; this is
            // how a moving particle changes rooms. A caller that does not take the move must put
            // the old room back.
            p->room = next;
            // Starting a little past the portal keeps the next leg from meeting the same face
            // again: a portal at 0.5 restarts at 0.52. Near the end the cap leaves a leg of no
            // length, which counts as a miss.
            start = std::fmin(at + PORTAL_STEP, 1.0f);
            continue;
        }
        out.fraction = at;
        out.normal = hit.normal;
        out.liquid = g_face_is_liquid_surface(hit.face);
        return true;
    }
    return false;
}

// ---- the collision move

// A copy of the particle, whole (a reused record keeps nothing of its last
// life), with its own velocity, radius and a life of 0.9 to 1.2 times its.
void spawn_fragment(particle *parent, const vector &velocity, float radius) {
    particle *f = take_free(parent->pool);
    if (!f) return;
    *f = *parent;
    // The copy above also brought the parent's age, flags and list links, so the append has to
    // come after it. With the age kept, the fragment has only what is left of its new lifetime.
    f->prev_pos = parent->pos;
    f->velocity = velocity;
    f->radius = radius;
    f->lifetime = parent->lifetime * frand_range(0.9f, 1.2f);
    f->serial = ++serial_counter;
    particle_list_append(home_list(parent->pool, parent->emitter), f);
    pools[f->pool].live++;
}

// False when the particle was freed.
bool move_collide(particle *p, float ft) {
    if (!the_level) {
        p->flags &= ~PTF_COLLIDE;
        return true;
    }
    const vector target = p->pos + p->velocity * ft;
    trace_result tr;
    if (!particle_trace(p, p->pos, target, tr)) {
        p->pos = target;
        return true;
    }
    if (tr.lost) {
        // There is no room to continue in. The caller must not touch the particle after a false
        // return.
        free_particle(p);
        return false;
    }
    const vector hit = p->pos + (target - p->pos) * tr.fraction;
    vector normal = tr.normal;
    int liquid = tr.liquid ? 1 : 0;
    // Called before position or velocity change, so the callback gets the speed of the impact and
    // the life left at that moment.
    if ((p->flags & PTF_HIT_CALLBACK) && p->hit) {
        const float left = p->lifetime - p->age;
        const int uid = owner_uid(p);
        p->hit(&hit, &p->velocity, &normal, &left, &liquid, &uid);
    }
    if (liquid) {
        // Later traces, including the slide below, no longer ask for liquid, so the surface stops
        // the particle and splashes once.
        p->flags &= ~PTF_COLLIDE_LIQUID;
        particle_hook.liquid_splash(p->room, hit, p->radius, (p->flags & PTF_SPLASH_SOUND) != 0);
        p->pos = hit;
    }
    if ((p->flags & PTF_COLLIDE_AND_DIE) && !(p->flags & PTF_EXPLODE)) {
        // Marked as expired rather than freed: the rest of this step still uses the record, and
        // the next step's age check frees it.
        p->age = p->lifetime;
        return true;
    }
    // Bounce.
    p->flags |= PTF_TOUCHED;
    // Speed into the surface, positive when moving against the normal. Velocity (3, -4, 0) on a
    // floor with normal (0, 1, 0) gives 4, and the tangent left over is (3, 0, 0).
    const float into = -vector_dot(normal, p->velocity);
    const vector tangent = p->velocity + normal * into;
    {
        // The trace may pass a portal before it is blocked, so the room is remembered and restored
        // along with the unchanged position.
        g_room *room = p->room;
        const vector slide = p->pos + tangent * ft;
        trace_result st;
        if (!particle_trace(p, p->pos, slide, st))
            p->pos = slide;
        else
            p->room = room; // blocked: it stays where it was
        if (st.lost) {
            free_particle(p);
            return false;
        }
    }
    // Four bits give sixteenths: 8 is 0.5, and the highest, 15, still loses a little speed.
    float restitution = float((p->flags >> PTF_BOUNCE_SHIFT) & 15) / 16.0f;
    // On a floor this is negative. With restitution 0.5, into 0.1 and a gravity step of 0.16, s is
    // 0.05 / 0.16 = 0.3125, restitution becomes 1.6 and the rebound speed 0.16. A restitution of 0
    // gives s = 0 and stays as it is.
    const float g = vector_dot(normal, gravity_vector) * ft;
    if (g != 0.0f) {
        // A rebound never falls below what gravity adds in one frame.
        const float s = -(restitution * into) / g;
        if (s > 0.0f && s < 1.0f) restitution /= s;
    }
    // One share of into cancels the approach and the restitution share sends it back: into 4 with
    // restitution 0.5 turns a vertical speed of -4 into +2.
    p->velocity += normal * ((restitution + 1.0f) * into);
    const uint32_t stick = (p->flags >> PTF_STICK_SHIFT) & 15;
    if (stick) {
        // Squared, so low values hardly brake: a stick of 8 takes a quarter of the sliding speed
        // at each bounce, 4 only a sixteenth.
        const float k = float(stick) / 16.0f;
        p->velocity -= tangent * (k * k);
    }
    if (p->flags & PTF_EXPLODE) {
        // Ends the splitting. Fragments copy the flags and can split again, each time smaller,
        // until they reach this radius.
        if (p->radius <= 0.1f) {
            p->flags &= ~PTF_EXPLODE;
        } else if (into > 1.0f) {
            p->radius *= 0.75f;
            // A random limit from 1.5 to 3.5 compared with whole numbers makes two to four
            // fragments: 1.5 lets 0 and 1 through, 3.4 lets 0 to 3.
            const float count = frand_range(1.5f, 3.5f);
            const float bounciness = float((p->flags >> PTF_BOUNCE_SHIFT) & 15) / 16.0f;
            for (int made = 0; float(made) < count; made++) {
                // Stops quietly when the pool runs dry, without raising the refused count.
                if (particle_list_empty(&pools[p->pool].free_head)) break;
                vector dir;
                vector_random_in_cone(dir, normal, 0.5f);
                // The parent has already shrunk here: from radius 0.4 it goes to 0.3 and its
                // fragments start at 0.225.
                spawn_fragment(p, dir * (bounciness * into), p->radius * 0.75f);
            }
        }
    }
    // Comes after the splitting, because fragments copy the parent's age and would otherwise be
    // born expired.
    if (p->flags & PTF_COLLIDE_AND_DIE) p->age = p->lifetime;
    return true;
}

// Pushes the particle by the region at its position. Surface regions act as a moving floor, and
// only on particles that bounced in this step; the others accelerate whatever is inside them.
void apply_wind(particle *p, float ft) {
    particle_region r;
    if (!particle_region_at(p->pos, &r)) return;
    const bool surface = (r.flags & PARTICLE_REGION_SURFACE) != 0;
    if (surface && !(p->flags & PTF_TOUCHED)) return;
    vector dir;
    if (r.flags & PARTICLE_REGION_RADIAL)
        vector_normalized_safe(dir, p->pos - r.centre);
    else
        dir = r.direction;
    // A spread cosine of 1 means no scatter, so the random turn is skipped.
    if (r.spread_cos < 1.0f) {
        vector turned;
        vector_random_in_cone(turned, dir, std::fmax(-1.0f, r.spread_cos));
        dir = turned;
    }
    if (surface) {
        const float along = vector_dot(p->velocity, dir);
        // Sets the speed along the belt instead of adding to it each frame. With strength 4, a
        // particle already going 1 or 6 along it ends at 4, while one going 3 against it ends at
        // 1.
        const float wanted = std::fmin(r.strength, r.strength + along);
        p->velocity += dir * (wanted - along);
    } else {
        p->velocity += dir * (r.strength * ft);
    }
}

// Cheap rejections first, distance after them, and the shield hook last, since it is only worth
// asking about a particle in reach.
bool hits_entity(const particle *p, float damage, object *e) {
    if (e->material != MATERIAL_FLESH || (e->flags & (OF_HIDDEN | OF_NO_DAMAGE))) return false;
    if (e->handle == p->owner) return false;
    if (entity_is_dying(e)) return false;
    // A client's particles hurt nobody: the server's hits count.
    if (game_is_client()) return false;
    // Well armoured entities ignore weak hits: armor 5 stops a damage of 2, but not 2.5, and fire
    // passes whatever its damage.
    if (!(p->flags2 & PTF2_FIRE_DAMAGE) && e->armor >= 5.0f && damage < 2.5f) return false;
    if (!e->room || !e->room->visible) return false;
    // Only half the sprite's radius counts towards contact. Squared distances avoid a root.
    const float reach = e->radius + p->radius * 0.5f;
    if (vector_distance_squared(e->pos, p->pos) >= reach * reach) return false;
    // A negative product means the particle flies against the way the entity faces, so it meets
    // the shield from the front.
    if (particle_hook.holds_shield(e) && vector_dot(p->velocity, e->orient.fvec) < 0.0f)
        return false;
    return true;
}

void hurt_entities(particle *p, float t) {
    // The four bits hold half points, and the damage fades to half over the particle's life: a
    // setting of 8 gives 4 at birth, 3 at half life and 2 at the end.
    const float damage = float((p->flags2 >> PTF2_DAMAGE_SHIFT) & 15) * 0.5f * (1.0f - 0.5f * t);
    const bool fire = (p->flags2 & PTF2_FIRE_DAMAGE) != 0;
    for (object *e = obj_type_first(OBJ_ENTITY); e; e = obj_type_next(e)) {
        if (e->flags & OF_HIDDEN) continue;
        if (obj_entity_shield_up(e)) {
            if (!(e->flags & OF_NO_DAMAGE)) {
                e->armor -= damage;
                if (e->armor <= 0.0f) particle_hook.nano_shield_break(e);
            }
            continue;
        }
        if (!hits_entity(p, damage, e)) continue;
        const int32_t uid = owner_uid(p);
        obj_apply_damage(e->handle, damage, p->owner, fire ? DAMAGE_FIRE : -1, nullptr, -1, false);
        // step checks this flag, so a particle that has hurt an entity this way is not tested
        // again.
        p->flags2 |= PTF2_HAS_HURT;
        if (obj_entity_player_of(e)) {
            vector local;
            vector_rotate(local, p->velocity, e->orient);
            obj_player_hit_direction_of(e, local);
        } else if (fire && !particle_hook.fire_proof(e)) {
            const particle_emitter *le = level_find_particle_emitter(uid);
            if (le) particle_hook.flee_from(e, le->parent, frand_range(1.0f, 3.0f));
        }
        // One particle hits at most one entity; the first match in list order takes it.
        return;
    }
}

// The particles of a level emitter whose room was out of sight stand still.
bool held_by_level_emitter(const particle *p) {
    const object *o = obj_from_handle(p->owner);
    if (!o) return false;
    const particle_emitter *le = level_find_particle_emitter(o->uid);
    return le && !emitter_room_visible(le);
}

// One particle's step; false when it died.
bool step(particle *p, float ft, int &damage_counter) {
    p->prev_pos = p->pos;
    // Tested before ageing, so a held particle neither moves nor runs out of life. prev_pos is
    // already equal to pos, so no stretch remains.
    if (held_by_level_emitter(p)) return true;
    p->age += ft;
    p->radius += p->growth * ft;
    // Negative growth can end a particle before its lifetime does.
    if (p->age >= p->lifetime || p->radius <= 0.0f) {
        free_particle(p);
        return false;
    }
    // Cleared before the move, which sets it again on a bounce; apply_wind reads it later in the
    // same step.
    p->flags &= ~PTF_TOUCHED;
    if (p->flags & PTF_COLLIDE) {
        if (!move_collide(p, ft)) return false;
    } else {
        p->pos += p->velocity * ft;
    }
    // spread is a squared distance and only grows here. The centre is refreshed only for emitters
    // with a parent of 0 or more, so the same condition applies.
    if (p->emitter && p->emitter->parent >= 0) {
        const float d = vector_distance_squared(p->pos, p->emitter->spread_centre);
        if (d > p->emitter->spread) p->emitter->spread = d;
    }
    const uint32_t swirl = (p->flags >> PTF_SWIRL_SHIFT) & 15;
    if (swirl || (p->flags & PTF_ACCELERATE)) {
        vector dir = p->velocity;
        float speed = vector_normalize_safe_len(dir);
        if (swirl && speed > 0.0f) {
            // Swirl turns the direction at random and keeps the speed. A swirl of 8 gives k =
            // 0.125 and a cone cosine of 0.984; 15 gives about 0.945.
            const float k = float(swirl) / 64.0f;
            const float c = std::fmax(-1.0f, std::fmin(1.0f, 1.0f - k * k));
            vector turned;
            vector_random_in_cone(turned, dir, c);
            dir = turned;
        }
        if (p->flags & PTF_ACCELERATE) speed += p->acceleration * ft;
        p->velocity = dir * speed;
    }
    if (p->flags & PTF_GRAVITY) p->velocity.y -= p->gravity * ft;
    // PTF_WIND is compared as a whole, so if it holds several bits they must all be set.
    if ((p->flags & PTF_WIND) == PTF_WIND) apply_wind(p, ft);
    if ((p->flags & PTF_CLR_CHANGE) || (p->flags2 & PTF2_DAMAGES)) {
        const float t = p->age / p->lifetime;
        if (p->flags & PTF_CLR_CHANGE) {
            // The square keeps the start colour longer: at half life the mix is a quarter of the
            // way, so 200 going to 100 is at 175.
            const float k = t * t;
            auto mix = [k](uint8_t a, uint8_t b) {
                return uint8_t(float(a) + k * (float(b) - float(a)));
            };
            p->color = {
                mix(p->start_color.r, p->end_color.r), mix(p->start_color.g, p->end_color.g),
                mix(p->start_color.b, p->end_color.b), mix(p->start_color.a, p->end_color.a)};
        }
        if ((p->flags2 & PTF2_DAMAGES) && !(p->flags2 & PTF2_HAS_HURT)) {
            // One damaging particle in sixteen is tested each frame.
            if ((damage_counter++ & 15) == 0) hurt_entities(p, t);
        }
    }
    return true;
}

void draw_queued(void *item, g_solid *) {
    particle_draw(static_cast<particle *>(item));
}

// A sprite nearer the eye than its size would cover the view with itself,
// to no purpose and at the cost of the whole frame: from twice its radius
// away it fades, and within its radius it is not drawn.
float near_fade(const particle *p) {
    // Also keeps the division below from a radius of 0.
    if (!(p->radius > 0.0f)) return 1.0f;
    vector eye;
    gr_get_view(&eye, nullptr);
    // With radius 2, a distance of 3 gives half strength, 4 or more full strength, and 2 or less
    // none.
    const float d = vector_distance(p->pos, eye);
    return std::clamp((d - p->radius) / p->radius, 0.0f, 1.0f);
}

void queue_list(particle *head, g_room *room) {
    // Compares with the room the last trace left in the particle, so each one is queued with a
    // single room.
    for (particle *p = head->next; p != head; p = p->next)
        if (p->room == room)
            g_render_queue_object(p, &p->pos, &p->pos, p->radius, draw_queued, 1, nullptr, nullptr,
                                  nullptr, 0, 0);
}

} // namespace

bool particle_region_at(const vector &p, particle_region *out) {
    if (auto fn = STAND_IN_OF(particle_region_at)) return fn(p, out);
    const level_region *r = level_find_region_at_point(p);
    // Without a region, out is left unwritten; callers read it only after true.
    if (!r) return false;
    out->flags = r->flags;
    out->centre = r->pos;
    out->direction = level_region_push_direction(*r);
    out->strength = r->strength;
    out->radius_sq = r->reach_sq;
    out->spread_cos = level_region_scale(*r);
    return true;
}

// ---- lists

void particle_list_init(particle *head) {
    sentinel_init(head);
}

void particle_list_append(particle *head, particle *p) {
    sentinel_append(head, p);
}

void particle_list_unlink(particle *p) {
    sentinel_unlink(p);
}

particle *particle_direct_list() {
    return &pools[0].active_head;
}

// ---- lifecycle

void particle_init() {
    // Forgets whatever was running. Emitter lists are not touched here, unlike in
    // particle_level_init.
    particle_list_init(&particle_released_list);
    build_pools();
    initialised = true;
    for (particle_pool &pl : pools)
        pl.refused = 0;
}

// Empties every list that could hold particles before the pools are relinked, and sets the solid
// that collision needs. Particles from before this call are gone without being freed one by one.
void particle_level_init(g_solid *solid) {
    initialised = true;
    particle_list_init(&particle_released_list);
    // No emitter may keep links into the rebuilt pools.
    for (particle_emitter *e = emitter_first(); e; e = emitter_next(e))
        particle_list_init(&e->particles);
    build_pools();
    the_level = solid;
}

void particle_level_close() {
    the_level = nullptr;
    if (!initialised) return;
    emitter_release_all();
    particle *head = &pools[0].active_head;
    // Takes the first entry again and again, because freeing it relinks it into the free list and
    // a normal walk would follow it there.
    while (!particle_list_empty(head))
        free_particle(head->next);
    the_level = nullptr;
}

// For a particle still in use only: a second call on the same record would lower the live count
// twice.
void particle_free(particle *p) {
    free_particle(p);
}

g_solid *particle_get_level_solid() {
    return the_level;
}

// Silent when the pool is unknown or full, and then out is not written, so a caller that needs the
// result must set its pointer to null first. The unnamed vector is not used.
void particle_create(int pool, const particle_spawn_info &info, g_room *room, const vector *,
                     int32_t owner, particle **out, particle_emitter *emitter) {
    if (pool != PARTICLE_POOL_DIRECT && pool != PARTICLE_POOL_EMITTERS) return;
    if (!initialised) particle_init();
    particle *p = take_free(pool);
    if (!p) return;
    particle_list_append(home_list(pool, emitter), p);
    // Equal positions give a stretched particle no length until its first step.
    p->pos = p->prev_pos = info.pos;
    p->velocity = info.velocity;
    p->radius = info.radius;
    p->growth = info.growth;
    p->acceleration = info.acceleration;
    // Resolved once at birth, so step needs only a multiplication by the frame time.
    p->gravity = info.gravity_scale * GRAVITY;
    p->lifetime = info.lifetime;
    p->bitmap = info.bitmap;
    p->frames = info.frames;
    p->start_color = p->color = info.start_color;
    p->end_color = info.end_color;
    p->flags = info.flags | PTF_LIVE;
    p->flags2 = info.flags2;
    p->anim_end = info.anim_end;
    p->hit = info.hit;
    p->room = room;
    p->owner = owner;
    p->pool = uint8_t(pool);
    p->emitter = emitter;
    p->age = 0.0f;
    p->serial = ++serial_counter;
    p->rotation = (p->flags & PTF_RANDOM_ORIENT) ? frand() * TWO_PI : 0.0f;
    pools[pool].live++;
    // A trace needs both a room to start in and a level solid; without them the particle flies
    // straight through everything.
    if (!room || !the_level) p->flags &= ~PTF_COLLIDE;
    if (out) *out = p;
}

// ---- per frame

void particle_list_do_frame(particle *head, float ft) {
    // Restarts for each list, so the first, the seventeenth and so on of a list's particles that
    // can still do damage are tested.
    int damage_counter = 0;
    for (particle *p = head->next, *next; p != head; p = next) {
        // Fetched before the step, which may free p and link it into the free list.
        next = p->next;
        step(p, ft, damage_counter);
    }
}

void particle_do_frame(float ft) {
    drawn = 0;
    if (!initialised) return;
    particle_list_do_frame(&pools[0].active_head, ft);
    for (particle_emitter *e = emitter_first(); e; e = emitter_next(e)) {
        // Must precede the step of this emitter's list, which measures its spread from this
        // centre.
        if (e->parent >= 0) emitter_get_world_pos(e, &e->spread_centre, nullptr);
        particle_list_do_frame(&e->particles, ft);
    }
    particle_list_do_frame(&particle_released_list, ft);
}

// ---- drawing

void particle_render_room(g_room *room) {
    if (!initialised) return;
    queue_list(&pools[0].active_head, room);
    queue_list(&particle_released_list, room);
}

void particle_draw(particle *p) {
    if (p->bitmap < 0) return;
    int frame = 0;
    const int frames = p->frames;
    // Without looping, the frame follows the share of life passed. With 16 frames half life shows
    // frame 8, and at the full life the formula gives 16, which the clamp brings back to 15.
    if (frames > 1) {
        float f;
        if (p->flags & PTF_LOOP)
            f = std::floor((p->age - std::floor(p->age)) * 15.0f / float(frames) + 0.5f);
        else if (p->flags2 & PTF2_HOLD_LAST_FRAME)
            f = std::floor(p->age / (p->anim_end * p->lifetime) * float(frames) + 0.5f);
        else
            f = std::floor(p->age / p->lifetime * float(frames) + 0.5f);
        // Clamped as a float: a life of 0 gives no frame number at all.
        frame = f >= 0.0f ? int(std::fmin(f, float(frames - 1))) : 0;
    }
    // Fading scales only the alpha: 255 at half strength becomes 127. One that rounds down to 0
    // costs no draw call.
    const int alpha = int(float(p->color.a) * near_fade(p));
    if (alpha <= 0) return;
    gr_mode mode = (p->flags & PTF_GLOW) ? gr_mode_glow : gr_mode_sprite;
    if (p->flags & PTF_NO_Z_CHECK) mode = gr_mode(uint32_t(mode) & ~(0x1Fu << 20));
    // The frames of an animation are taken as consecutive bitmap numbers, so frames must not
    // exceed what was loaded.
    gr_set_bitmap(p->bitmap + frame, -1);
    gr_set_color(p->color.r, p->color.g, p->color.b, alpha);
    if (p->flags & PTF_VEL_STRETCH)
        gr_3d_strip(&p->pos, &p->prev_pos, p->radius, mode);
    else
        gr_3d_marker(&p->pos, p->rotation, p->radius, mode);
    drawn++;
}

// ---- counts

int particle_live_count(int pool) {
    // Counts every used record of the pool, so pool 1 covers emitter lists and released particles
    // together. Other pool numbers give 0.
    return pool == 0 || pool == 1 ? pools[pool].live : 0;
}

int particle_refused_count(int pool) {
    // Adds up across levels; only particle_init sets it back to 0.
    return pool == 0 || pool == 1 ? pools[pool].refused : 0;
}

int particle_drawn_count() {
    // Sprites and strips actually drawn since the last particle_do_frame; ones faded out or
    // without a bitmap are not counted.
    return drawn;
}
