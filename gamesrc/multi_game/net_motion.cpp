/*
 * Plays back the motion of networked entities from a short buffer of stamped samples, at a clock
 * held somewhat behind the newest one. net_motion_push stores a sample and refits the curve,
 * net_motion_advance moves the clock, and the apply functions sample at that clock and write the
 * result into the physics state. A snap flag raised by a push is used by net_motion_apply_position
 * and cleared in multi_motion_post_step, so positions must be applied before that step.
 */
#include "gamesrc/multi_game/net_motion.h"

#include "gamesrc/entity/entity.h"
#include "gamesrc/multi_net/multi.h"
#include "gamesrc/object/physics.h"
#include "gamesrc/player/player.h"
#include "ysdk/timer/timer.h"

#include <cmath>

namespace {

// A null entity, or one without a networked player, is skipped, so callers need not check.
void count(entity *e, int counter) {
    player *p = e ? player_from_entity_handle(e->handle) : nullptr;
    if (!p || !p->net) return;
    ++p->net->stats.loss[counter];
}

template <typename T> void shift(T *a) {
    for (int i = 1; i < NET_MOTION_SAMPLES; ++i)
        a[i - 1] = a[i];
}

// The type test here is what lets each_driven cast the object to an entity.
bool driven(const object *o) {
    return o && o->type == OBJ_ENTITY && (o->physics_info.flags & PF_NET_MOVED) && net_motion_of(o);
}

template <typename F> void each_driven(F f) {
    for (object *o = obj_type_first(OBJ_ENTITY); o; o = obj_type_next(o))
        if (driven(o)) f(static_cast<entity *>(o));
}

} // namespace

int32_t net_motion_now_ms() {
    return multi_now_ms();
}
int64_t net_motion_now_us() {
    return timer_get_us();
}

// Signed distance from b to a for 16-bit stamps that wrap. Only a pair with one stamp above 60535
// and the other below 5000 is taken as wrapped: 10 against 65530 gives -65520 + 65535 = 15, so 10
// counts as later.
int net_motion_diff(uint16_t a, uint16_t b) {
    int d = static_cast<int>(a) - static_cast<int>(b);
    if (a > 60535 && b < 5000) return d - 65535;
    if (b > 60535 && a < 5000) return d + 65535;
    return d;
}

net_motion *net_motion_of(const object *o) {
    if (!o || o->type != OBJ_ENTITY) return nullptr;
    return static_cast<const entity *>(o)->net_record;
}

void net_motion_push(net_motion &m, entity *e, const vector &pos, const vector &body,
                     const vector &view, const vector &vel, const vector &input, uint16_t stamp) {
    int32_t now = net_motion_now_ms();
    // The first sample has no predecessor and gets interval 0, which pulls the early mean down: 0,
    // 50 and 50 average about 33 ms.
    int32_t interval = m.last_arrival != -1 ? multi_ms_since(m.last_arrival, now) : 0;
    m.last_arrival = now;
    // A repeated stamp is counted but still stored, so two neighbours may have equal stamps;
    // net_motion_find_segment allows for that.
    if (m.count > 0 && m.stamp[m.count - 1] == stamp) count(e, MULTI_LOSS_DUPLICATES);
    // A full buffer drops its oldest sample, and the count goes down by one so that the new sample
    // lands in the last slot.
    if (m.count == NET_MOTION_SAMPLES) {
        shift(m.pos), shift(m.body), shift(m.view), shift(m.vel), shift(m.input);
        shift(m.interval), shift(m.stamp);
        --m.count;
    }
    int i = m.count++;
    m.pos[i] = pos, m.body[i] = body, m.view[i] = view, m.vel[i] = vel, m.input[i] = input;
    m.interval[i] = interval;
    m.stamp[i] = stamp;
    int64_t sum = 0;
    for (int k = 0; k < m.count; ++k)
        sum += m.interval[k];
    m.mean_interval = static_cast<float>(sum) / static_cast<float>(m.count);
    if (m.count < 2) return;

    float delay = NET_MOTION_DELAY * m.mean_interval;
    // If the clock lags by more than the delay, it jumps to exactly the delay behind the new
    // stamp. With a delay of 150, stamp 1000 and clock 800, the lag of 200 moves the clock to 850.
    // The position then snaps, since playback has skipped ahead.
    if (static_cast<float>(net_motion_diff(stamp, m.clock)) > delay ||
        (m.flags & NET_MOTION_RESET)) {
        m.clock = static_cast<uint16_t>(stamp - static_cast<int>(delay));
        m.flags &= ~NET_MOTION_RESET;
        m.flags |= NET_MOTION_SNAP_NOW;
        count(e, MULTI_LOSS_RESYNCS);
    }
    if (e && vector_distance(e->pos, pos) >= NET_MOTION_SNAP) m.flags |= NET_MOTION_SNAP_NOW;

    // One point ahead of the newest, where its velocity takes it in a mean
    // interval, so the curve does not flatten at its end.
    vector points[NET_MOTION_SAMPLES + 1];
    for (int k = 0; k < m.count; ++k)
        points[k] = m.pos[k];
    // The mean interval is in milliseconds and is turned into seconds: at velocity 10 and 50 ms
    // the extra point lies 0.5 ahead.
    points[m.count] = pos + vel * (m.mean_interval * 0.001f);
    spline_set(m.curve, m.count + 1, points);
}

void net_motion_advance(net_motion &m, entity *e) {
    if (m.flags & NET_MOTION_RESET) return;
    int64_t now = net_motion_now_us();
    // Part milliseconds round up, so 16200 microseconds advance the clock by 17. The first call
    // has no earlier time and advances by 0.
    int elapsed =
        m.last_advance_us == -1
            ? 0
            : static_cast<int>(std::ceil(static_cast<double>(now - m.last_advance_us) * 0.001));
    m.last_advance_us = now;
    if (m.count == 0) return;
    uint16_t newest = m.stamp[m.count - 1];
    if (net_motion_diff(newest, m.clock) >= 0) m.clock = static_cast<uint16_t>(m.clock + elapsed);
    // The clock may not pass the newest sample. With newest 1000, clock 995 and 17 ms elapsed, it
    // reaches 1012, is set back to 1000, and a starvation is counted.
    if (net_motion_diff(newest, m.clock) < 0) {
        m.clock = newest;
        count(e, MULTI_LOSS_STARVATIONS);
    }
}

// Finds the pair of samples around t. Stamps 100, 150, 200 and t 165 give index 1, fraction 15/50
// = 0.3 and curve parameter 1.3. Past the newest sample it gives the last index and fraction 0;
// with no samples, or t before the oldest, it returns false and leaves the outputs unset.
bool net_motion_find_segment(const net_motion &m, uint16_t t, int *index, float *fraction,
                             float *param) {
    if (m.count == 0 || net_motion_diff(t, m.stamp[0]) < 0) return false;
    int last = m.count - 1;
    int i = 0;
    while (i != last) {
        if (net_motion_diff(t, m.stamp[i]) >= 0 && net_motion_diff(t, m.stamp[i + 1]) <= 0) break;
        ++i;
    }
    float f = 0.0f;
    if (i != last) {
        int span = net_motion_diff(m.stamp[i + 1], m.stamp[i]);
        f = span != 0
                ? static_cast<float>(net_motion_diff(t, m.stamp[i])) / static_cast<float>(span)
                : 0.0f;
    }
    *index = i;
    *fraction = f;
    *param = static_cast<float>(i) + f;
    return true;
}

// Without a usable segment the entity stays where it is: at zero velocity with fewer than two
// samples, at its current velocity when t is older than the buffer.
void net_motion_sample_position(entity *e, uint16_t t, vector *pos, vector *vel) {
    net_motion *m = net_motion_of(e);
    if (!m || m->count < 2) {
        *pos = e->pos;
        *vel = vector{0, 0, 0};
        return;
    }
    int i;
    float f, param;
    if (!net_motion_find_segment(*m, t, &i, &f, &param)) {
        *pos = e->pos;
        *vel = e->physics_info.velocity;
        return;
    }
    spline_eval(m->curve, *pos, param);
    // At the last sample there is no next one, so it is blended with itself and its velocity comes
    // out unchanged.
    int j = i + 1 < m->count ? i + 1 : i;
    *vel = m->vel[i] + (m->vel[j] - m->vel[i]) * f;
}

vector net_motion_body_angles(const entity *e) {
    const physics_angles &a = e->motion.angles;
    return {a.pitch, a.heading, a.roll};
}

vector net_motion_view_angles(const entity *e) {
    const physics_angles &a = e->motion.head;
    return {a.pitch, a.heading, a.roll};
}

// The reverse of the two getters above. The braces fill by position, so physics_angles must keep
// declaring pitch, heading and roll in that order.
void net_motion_set_angles(entity *e, const vector &body, const vector &view) {
    e->motion.angles = {body.x, body.y, body.z};
    e->motion.head = {view.x, view.y, view.z};
}

void net_motion_sample_angles(entity *e, uint16_t t, matrix *orient, vector *body, vector *view) {
    net_motion *m = net_motion_of(e);
    int i;
    float f, param;
    *body = net_motion_body_angles(e);
    *view = net_motion_view_angles(e);
    if (m && m->count >= 2 && net_motion_find_segment(*m, t, &i, &f, &param)) {
        if (i == m->count - 1) {
            *body = m->body[i];
            *view = m->view[i];
        } else {
            *body = m->body[i] + (m->body[i + 1] - m->body[i]) * f;
            *view = m->view[i] + (m->view[i + 1] - m->view[i]) * f;
        }
    }
    // The arguments are pitch, roll, heading, while the vectors hold pitch, heading, roll; hence z
    // before y.
    matrix_from_angles(*orient, body->x, body->z, body->y);
}

void net_motion_apply_position(object *o) {
    net_motion *m = net_motion_of(o);
    if (!m) return;
    entity *e = static_cast<entity *>(o);
    vector pos, vel;
    net_motion_sample_position(e, m->clock, &pos, &vel);
    physics_info &p = e->physics_info;
    p.velocity = vel;
    p.goal_pos = pos;
    p.time_left = 0.0f;
    // Otherwise only the goal moves and cur_pos keeps its value; a snap puts both at the sampled
    // place.
    if (m->flags & NET_MOTION_SNAP_NOW) p.cur_pos = pos;
}

void net_motion_apply_angles(object *o) {
    net_motion *m = net_motion_of(o);
    if (!m) return;
    entity *e = static_cast<entity *>(o);
    matrix orient;
    vector body, view;
    net_motion_sample_angles(e, m->clock, &orient, &body, &view);
    physics_info &p = e->physics_info;
    // The sampled orientation is final for this step, so no spin may be added to it; current and
    // goal are set alike below.
    p.rot_velocity = vector{0, 0, 0};
    net_motion_set_angles(e, body, view);
    e->orient = p.cur_orient = p.goal_orient = orient;
}

void multi_motion_pre_step() {
    each_driven([](entity *e) { net_motion_advance(*net_motion_of(e), e); });
}

void multi_motion_post_step() {
    each_driven([](entity *e) { net_motion_of(e)->flags &= ~NET_MOTION_SNAP_NOW; });
}
