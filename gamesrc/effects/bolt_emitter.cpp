/*
 * Simulates and draws bolts between a fixed start point and a target object. An emitter made from
 * a level record gets its target and room in bolt_emitter_post_load. From then on the frame step
 * waits out the delay, spawns into a free place of a fixed array and moves the control points of
 * the curves, and rendering samples a curve into a jittered strand. Life above zero marks a place
 * as in use in all these steps. Emitters whose room is not visible are not stepped, so their bolts
 * and lives stand still.
 */
#include "gamesrc/effects/bolt_emitter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "g_solid/render_walk.h"
#include "g_solid/solid.h"
#include "gamesrc/gamewide/game.h"
#include "gamesrc/level/level.h"
#include "gamesrc/save_restore/save_bytes.h"
#include "ysdk/gr/gr_3d.h"
#include "ysdk/gr/gr_fx.h"
#include "ysdk/math/fastmath.h"
#include "ysdk/os/hook.h"
#include "ysdk/timer/frametime.h"

namespace {

// Seconds in, milliseconds out: 0.25 becomes 250.
int random_ms(float lo, float hi) {
    return timestamp_ms_clamped(frand_range(lo, hi) * 1000.0f);
}

object *target_of(const bolt_emitter *e) {
    object *t = obj_from_handle(e->target);
    return t && !(t->flags & OF_DEAD) ? t : nullptr;
}

// A control offset: the fixed one at rest, or a random one up to the
// offset's length drifting at up to that length a second.
void start_offset(vector &offset, vector &velocity, bool fixed, const vector &fixed_offset,
                  float length) {
    if (fixed) {
        offset = fixed_offset;
        velocity = {0, 0, 0};
        return;
    }
    vector dir;
    vector_random_unit(dir);
    offset = dir * frand_range(0.0f, length);
    // The drift has its own direction, independent of the offset. A length of 2 gives an offset 0
    // to 2 units long and a speed of 1 to 2 units a second.
    vector_random_unit(dir);
    velocity = dir * frand_range(length * 0.5f, length);
}

// The end point is kept in the target's own frame, so the bolt's end turns and moves with the
// target.
vector end_in_world(const bolt_emitter *e, const object *t) {
    vector w;
    vector_unrotate(w, e->end_point, t->orient);
    return w + t->pos;
}

void draw_item(void *item, g_solid *) {
    bolt_emitter_render(static_cast<bolt_emitter *>(item), gr_view.eye_world);
}

} // namespace

void bolt_module_init() {}

void bolt_install() {
    HOOK(g_render_room_hook, bolt_emitters, bolt_emitter_render_room);
}

bolt_emitter *bolt_emitter_init(int32_t target_uid, const bolt_emitter_record &r, bool on) {
    bolt_emitter *e = new bolt_emitter();
    e->uid = r.uid;
    e->target_uid = target_uid;
    e->start = r.pos;
    e->start_offset = r.orient.uvec * r.length;
    // A negative length turns the fixed offset round, but the random range needs a positive bound,
    // so the absolute value is kept apart.
    e->start_offset_length = std::fabs(r.length);
    e->end_offset = {0, r.end_offset, 0};
    e->end_offset_length = std::fabs(r.end_offset);
    e->width = r.width;
    // The lower bound is held at zero: a delay of 1 with a variance of 3 gives a range of 0 to 4,
    // not -2 to 4.
    e->min_delay = std::max(r.delay - r.delay_variance, 0.0f);
    e->max_delay = r.delay + r.delay_variance;
    e->min_life = std::max(r.life - r.life_variance, 0.0f);
    e->max_life = r.life + r.life_variance;
    e->jitter = r.jitter;
    e->on = on ? 1 : 0;
    e->flags = r.flags;
    e->bitmap = r.bitmap;
    e->frames = r.frames;
    std::memcpy(e->color, r.color, 4);
    // Counts the points between the two ends. A record value of 5 gives 4 inner points and a
    // strand of 6; a value of 0 or 1 gives none, a strand of just the two ends.
    e->point_count = std::clamp(r.points - 1, 0, BOLT_MAX_POINTS);
    for (bolt &b : e->bolts)
        b.strand.assign((size_t)e->point_count + 2, vector{0, 0, 0});
    if (r.flags & BOLT_FIRST_AT_ONCE)
        timestamp_set(e->next_bolt, 0);
    else
        timestamp_set(e->next_bolt, random_ms(e->min_delay, e->max_delay));
    return e;
}

void bolt_emitter_free(bolt_emitter *e) {
    delete e;
}

void bolt_emitter_post_load(bolt_emitter *e) {
    object *t = obj_find_by_uid(e->target_uid);
    if (!t) return;
    e->target = t->handle;
    if (!level.solid) return;
    // The room decides when the emitter is stepped and drawn. The middle of the bolt is tried
    // first, and the start serves when the middle lies in no room.
    const vector mid = (e->start + end_in_world(e, t)) * 0.5f;
    e->room = g_solid_find_room_at(level.solid, mid);
    if (!e->room) e->room = g_solid_find_room_at(level.solid, e->start);
}

void bolt_emitter_on(bolt_emitter *e) {
    e->on = 1;
    // Makes the timer due at once, so no delay left from before holds back the first bolt.
    timestamp_set(e->next_bolt, 0);
}

void bolt_emitter_off(bolt_emitter *e) {
    // Zero life frees the places, so running bolts vanish at once instead of fading out.
    e->on = 0;
    for (bolt &b : e->bolts)
        b.life = 0.0f;
}

void bolt_emitter_spawn(bolt_emitter *e) {
    // A target that is gone stops the bolts; the test repeats every frame.
    if (e->target_uid != -1 && !obj_find_by_uid(e->target_uid)) return;
    for (bolt &b : e->bolts) {
        // The first free place is taken. With none free no bolt is added, yet the delay below
        // still starts again.
        if (b.life > 0.0f) continue;
        start_offset(b.start_offset, b.start_velocity, e->flags & BOLT_FIXED_START, e->start_offset,
                     e->start_offset_length);
        start_offset(b.end_offset, b.end_velocity, e->flags & BOLT_FIXED_END, e->end_offset,
                     e->end_offset_length);
        b.curve.points[0] = e->start;
        // Still in the target's frame; with a living target, bolt_emitter_do_frame puts the world
        // position in its place. Points 1 and 2 are set there too, from the offsets.
        b.curve.points[3] = e->end_point;
        b.life = frand_range(e->min_life, e->max_life);
        break;
    }
    timestamp_set(e->next_bolt, random_ms(e->min_delay, e->max_delay));
}

bool bolt_emitter_room_visible(const bolt_emitter *e) {
    return e->room && e->room->visible;
}

void bolt_emitter_do_frame(bolt_emitter *e) {
    // Spawning comes before the loop, so a new bolt gets its control points in the same step,
    // before it can be drawn.
    if (e->on && timestamp_elapsed(e->next_bolt)) bolt_emitter_spawn(e);
    object *t = target_of(e);
    for (bolt &b : e->bolts) {
        if (!(b.life > 0.0f)) continue;
        b.start_offset += b.start_velocity * frametime;
        b.end_offset += b.end_velocity * frametime;
        // The turn is made on a copy. The stored offset stays in the target's frame, otherwise the
        // rotation would add up from frame to frame.
        vector end_offset = b.end_offset;
        if (t) {
            b.curve.points[3] = end_in_world(e, t);
            if (e->flags & BOLT_FIXED_END) vector_unrotate(end_offset, b.end_offset, t->orient);
        }
        b.curve.points[1] = b.curve.points[0] + b.start_offset;
        b.curve.points[2] = b.curve.points[3] + end_offset;
        b.life -= frametime;
    }
}

void bolt_emitter_do_frame_all() {
    for (bolt_emitter *e : level.bolt_emitters)
        if (bolt_emitter_room_visible(e)) bolt_emitter_do_frame(e);
}

void bolt_emitter_render_room(g_room *room) {
    for (bolt_emitter *e : level.bolt_emitters) {
        object *t = e->room == room && e->on ? target_of(e) : nullptr;
        if (!t) continue;
        // Bounds for the render queue: a start at x 0 and a target at x 10 give a centre at 5 and
        // a radius of 5.
        vector centre = (e->start + t->pos) * 0.5f;
        const float radius = vector_distance(e->start, t->pos) * 0.5f;
        g_render_queue_object(e, &centre, &centre, radius, draw_item, 1, nullptr, nullptr, nullptr,
                              0, 0);
    }
}

void bolt_emitter_render(bolt_emitter *e, const vector &eye) {
    const bool paused = game_is_paused();
    gr_fx_bolt draw;
    draw.bitmap = e->bitmap;
    draw.r = e->color[0], draw.g = e->color[1], draw.b = e->color[2], draw.a = e->color[3];
    draw.flags = ((e->flags & BOLT_FADE) ? uint32_t(GR_FX_BOLT_FADING) : 0u) |
                 ((e->flags & BOLT_ALT_BLEND) ? uint32_t(GR_FX_BOLT_ADDITIVE) : 0u);
    const int n = e->point_count;
    for (bolt &b : e->bolts) {
        if (!(b.life > 0.0f)) continue;
        // A paused game keeps the last shape.
        if (!paused)
            for (int i = 0; i < n; i++) {
                vector p, jitter;
                bezier_eval(b.curve, &p, float(i + 1) / float(n + 2));
                vector_random_unit(jitter);
                b.strand[(size_t)i + 1] = p + jitter * e->jitter;
            }
        // The ends are set without jitter, so the bolt stays attached at both sides; this is done
        // in a paused game too.
        b.strand.front() = b.curve.points[0];
        b.strand.back() = b.curve.points[3];
        // One bolt a draw: each fades by its own life.
        draw.width = e->width;
        draw.age = b.life;
        draw.strands[0] = {true, n + 2, b.strand.data()};
        gr_3d_bolt(&draw, &eye, paused);
    }
}

bolt_emitter *bolt_emitter_find(int32_t uid) {
    for (bolt_emitter *e : level.bolt_emitters)
        if (e->uid == uid) return e;
    return nullptr;
}

int bolt_emitter_save(uint8_t *records, int capacity) {
    int n = 0;
    for (bolt_emitter *e : level.bolt_emitters) {
        if (n >= capacity) break;
        uint8_t *r = records + n * BOLT_SAVE_RECORD_SIZE;
        // Clears the record first, so bytes not written below are zero and not leftovers of the
        // buffer.
        std::memset(r, 0, BOLT_SAVE_RECORD_SIZE);
        save_put32(r, uint32_t(e->uid));
        r[4] = e->on;
        ++n;
    }
    return n;
}

void bolt_emitter_restore(const uint8_t *records, int count) {
    for (int i = 0; i < count; i++) {
        const uint8_t *r = records + i * BOLT_SAVE_RECORD_SIZE;
        // A uid the level does not have is passed over. Only the switch is set: the timer and the
        // running bolts stay as they are, unlike in bolt_emitter_on and bolt_emitter_off.
        if (bolt_emitter *e = bolt_emitter_find(save_get_int(r))) e->on = r[4];
    }
}
