/*
 * Plays blended motions on a character's skeleton and turns them into bone and skinning matrices.
 * Callers put motions in the active list with ca_set_weight or ca_play_action; ca_advance then
 * moves the shared phase and the action ticks, records crossed events and drops entries whose
 * weight is 0. It also raises the stamp, which makes earlier poses stale. Poses are worked out on
 * demand, parents before children, by ca_get_bone_matrix for one chain of bones or by ca_evaluate
 * for the whole skeleton, which also fills the matrices the skinning functions take.
 */
#include "ysdk/ca/ca_anim.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace {

// Head of a list linked through next and prev; it ends in null at both ends rather than closing on
// itself.
ca_anim_instance *ring = nullptr;

// The flag belongs to the entry in the character's list, not to the motion slot, so one slot can
// be listed both as a state and as an action.
bool is_state(const ca_anim_instance *a, const ca_active_motion &m) {
    return a->base->motion_is_state[m.motion] != 0;
}

motion_slot *slot_of(const ca_anim_instance *a, const ca_active_motion &m) {
    return a->base->motions[m.motion];
}

// Widened before subtracting, so that ticks at opposite ends of the int range cannot overflow.
int64_t length_of(const motion_slot *s) {
    return (int64_t)motion_end_tick(s) - motion_start_tick(s);
}

// Ticks stay inside the file's range of values whatever the clock adds.
int clamp_tick(int64_t t) {
    return (int)std::clamp<int64_t>(t, INT_MIN, INT_MAX);
}

bool valid_motion(const ca_anim_instance *a, int motion) {
    return a && motion >= 0 && motion < a->base->motion_count;
}

// Seconds to ticks, truncated; kept inside the tick range.
int ticks_of(float dt) {
    const double t = (double)dt * 30.0 * MOTION_TICKS_PER_FRAME;
    // The negated comparison also catches NaN, which gives 0 ticks just as a hugely negative step
    // does.
    if (!(t > (double)INT_MIN / 2)) return t > 0 ? INT_MAX / 2 : 0;
    return t < (double)INT_MAX / 2 ? (int)t : INT_MAX / 2;
}

void raise_stamp(ca_anim_instance *a) {
    // After a wrap an old bone stamp could look current: start the bones
    // afresh instead.
    if (++a->stamp == 0) {
        // 0 is kept to mean "not evaluated": 65535 is followed by 1, and the cleared arrays then
        // match no live stamp.
        a->stamp = 1;
        std::memset(a->eval_stamp, 0, sizeof a->eval_stamp);
        std::memset(a->skin_stamp, 0, sizeof a->skin_stamp);
    }
}

float action_root_weight(const ca_anim_instance *a, const ca_active_motion &m) {
    return motion_bone_weight(slot_of(a, m), a->base->root_bone, m.tick, false);
}

// Reads pose[parent] without checking its stamp, so the parent must be current already.
// evaluate_chain and ca_evaluate guarantee that by their order.
void evaluate_bone(ca_anim_instance *a, int bone) {
    if (a->eval_stamp[bone] == a->stamp) return;
    float damping = 1.0f;
    if (a->leading_action >= 0 && a->active[a->leading_action].weight != 0.0f) {
        const ca_active_motion &lead = a->active[a->leading_action];
        // Bone weights run against a scale of 10: a leading action with weight 10 on this bone
        // silences the states there, and one with weight 4 leaves them at 0.6.
        damping = (10.0f - motion_bone_weight(slot_of(a, lead), bone, lead.tick, false)) * 0.1f;
    }
    quat q[CA_MAX_ACTIVE];
    vector p[CA_MAX_ACTIVE];
    float h[CA_MAX_ACTIVE];
    int n = 0;
    float sum = 0.0f;
    for (int i = 0; i < a->active_count; i++) {
        const ca_active_motion &m = a->active[i];
        if (m.weight == 0.0f) continue;
        const bool state = is_state(a, m);
        const motion_slot *s = slot_of(a, m);
        float w = motion_bone_weight(s, bone, m.tick, state) * m.weight;
        if (state) w *= damping;
        // Keeps zero, negative and NaN weights out, so that sum is positive whenever n is not 0.
        if (!(w > 0.0f)) continue;
        h[n] = w;
        motion_sample_rotation(s, bone, m.tick, q[n]);
        motion_sample_position(s, bone, m.tick, p[n]);
        sum += w;
        n++;
    }
    matrix43 local;
    if (n == 0) {
        // With nothing contributing, the bone takes its parent's pose unchanged.
        matrix43_identity(local);
    } else {
        // ca_blend wants weights that sum to 1; 0.6 and 0.2 become 0.75 and 0.25 here.
        for (int i = 0; i < n; i++)
            h[i] /= sum;
        ca_blend(local, n, q, p, h);
    }
    const int parent = a->base->bones[bone].parent;
    if (parent >= 0)
        matrix43_multiply(local, a->pose[parent], a->pose[bone]);
    else
        a->pose[bone] = local;
    // Applied after the parent's matrix, so the override acts in mesh space, and before the stamp,
    // so children evaluated later build on the turned bone. Both positions are the same, hence
    // only the rotation moves.
    const ca_bone_override &o = a->overrides[bone];
    if (o.active && o.weight > 0.0f) {
        quat q2[2];
        vector p2[2] = {a->pose[bone].pos, a->pose[bone].pos};
        const float w2[2] = {1.0f - std::min(o.weight, 1.0f), std::min(o.weight, 1.0f)};
        quat_from_matrix(q2[0], a->pose[bone].rot);
        quat_from_matrix(q2[1], o.rot);
        ca_blend(a->pose[bone], 2, q2, p2, w2);
    }
    a->eval_stamp[bone] = a->stamp;
}

// The bone and the ancestors above it that are not current, top first.
void evaluate_chain(ca_anim_instance *a, int bone) {
    // The walk may stop at the first current bone, because a bone is stamped only after its parent
    // and the ancestors of a current bone are therefore current too.
    int chain[CA_MAX_BONES];
    int n = 0;
    for (int b = bone; b >= 0 && n < CA_MAX_BONES && a->eval_stamp[b] != a->stamp;
         b = a->base->bones[b].parent)
        chain[n++] = b;
    while (n > 0)
        evaluate_bone(a, chain[--n]);
}

} // namespace

// The new instance goes in at the head of the list, so whatever was newest becomes its next.
ca_anim_instance::ca_anim_instance(base_character *b) : base(b) {
    for (int i = 0; i < CA_MAX_BONES; i++) {
        matrix43_identity(pose[i]);
        matrix43_identity(skin[i]);
    }
    next = ring;
    if (ring) ring->prev = this;
    ring = this;
}

ca_anim_instance::~ca_anim_instance() {
    if (prev) prev->next = next;
    if (next) next->prev = prev;
    // Moving the head on is what lets the loop in ca_shutdown finish.
    if (ring == this) ring = next;
}

void ca_init() {
    character_table_init();
    motion_cache_init();
    ring = nullptr;
}

void ca_shutdown() {
    // Deletes whatever is still linked, so instances must come from new. They go before the
    // characters because each holds a plain pointer to its base character.
    while (ring)
        delete ring;
    character_unload_all();
    anim_free_all();
}

int ca_find_active(const ca_anim_instance *a, int motion) {
    for (int i = 0; i < a->active_count; i++)
        if (a->active[i].motion == motion) return i;
    return -1;
}

// Later entries slide down one place, and the three stored indices have to follow. Removing entry
// 1 turns references 0, 1 and 3 into 0, -1 and 2.
void ca_remove_active(ca_anim_instance *a, int index) {
    if (index < 0 || index >= a->active_count) return;
    std::memmove(&a->active[index], &a->active[index + 1],
                 sizeof a->active[0] * (size_t)(a->active_count - index - 1));
    a->active_count--;
    for (int *ref : {&a->primary_action, &a->leading_action, &a->primary_state}) {
        if (*ref == index)
            *ref = -1;
        else if (*ref > index)
            (*ref)--;
    }
}

int ca_activate(ca_anim_instance *a, int motion) {
    if (!valid_motion(a, motion)) return -1;
    const int found = ca_find_active(a, motion);
    if (found >= 0) return found;
    if (a->active_count >= CA_MAX_ACTIVE) return -1;
    if (!motion_fits_bones(a->base->motions[motion], a->base->bone_count, a->base->name)) return -1;
    // An entry left at weight 0 lasts only until the end of the next ca_advance that gets past its
    // early return.
    a->active[a->active_count] = {motion, 0, 0.0f};
    return a->active_count++;
}

void ca_set_weight(ca_anim_instance *a, int motion, float weight) {
    const int i = ca_activate(a, motion);
    if (i < 0) return;
    // Clearing held lets ca_advance run again after a primary action has frozen the pose.
    a->held = 0;
    a->active[i].weight = weight;
}

// Starts an action, or rewinds it to its first tick when it is already active. States are refused,
// since their ticks come from the shared phase. Only a flags value of exactly 1 makes the action
// hold the pose at its end.
void ca_play_action(ca_anim_instance *a, int motion, float weight, int flags) {
    if (!valid_motion(a, motion) || a->base->motion_is_state[motion] || !(weight > 0.0f)) return;
    const int i = ca_activate(a, motion);
    if (i < 0) return;
    a->held = 0;
    a->active[i].weight = weight;
    a->active[i].tick = motion_start_tick(a->base->motions[motion]);
    if (flags == 1) a->primary_action = i;
    if (a->leading_action < 0) a->leading_action = i;
}

void ca_stop_action(ca_anim_instance *a, int motion) {
    if (!a) return;
    const int i = ca_find_active(a, motion);
    if (i >= 0) a->active[i].weight = 0.0f;
    // The lead is given up whichever action was named; the next advance with weighted states picks
    // one again from the actions still playing.
    a->leading_action = -1;
}

void ca_stop_all_states(ca_anim_instance *a) {
    if (!a) return;
    // Without a primary action, an action still running is dropped at its end instead of holding
    // the pose.
    a->primary_action = -1;
    a->held = 0;
    for (int i = 0; i < a->active_count; i++)
        if (is_state(a, a->active[i])) a->active[i].weight = 0.0f;
}

void ca_stop_all_actions(ca_anim_instance *a) {
    if (!a) return;
    a->primary_action = -1;
    a->leading_action = -1;
    a->held = 0;
    for (int i = 0; i < a->active_count; i++)
        if (!is_state(a, a->active[i])) a->active[i].weight = 0.0f;
}

float ca_get_time_left(ca_anim_instance *a, int motion) {
    if (!a) return 0.0f;
    const int i = ca_find_active(a, motion);
    if (i < 0) return 0.0f;
    const int64_t left = (int64_t)motion_end_tick(slot_of(a, a->active[i])) - a->active[i].tick;
    return std::max(0.0f, (float)left / MOTION_TICKS_PER_SECOND);
}

float ca_get_length(ca_anim_instance *a, int motion) {
    if (!valid_motion(a, motion)) return 0.0f;
    motion_slot *s = a->base->motions[motion];
    // The length is read only once anim_get_data has delivered the motion's data; a failure
    // reports 0 seconds.
    if (!anim_get_data(s)) return 0.0f;
    return std::max(0.0f, (float)length_of(s) / MOTION_TICKS_PER_SECOND);
}

// Looks the name up in the heaviest state only. Reading clears the flag, so several crossings
// between two calls are reported as one.
bool ca_check_event(ca_anim_instance *a, const char *name) {
    if (!a || a->primary_state < 0) return false;
    const int e = motion_event_find(slot_of(a, a->active[a->primary_state]), name);
    if (e < 0 || !a->event_fired[e]) return false;
    a->event_fired[e] = 0;
    return true;
}

// The order matters: states set the phase, the phase sets their ticks, actions then run on, ended
// actions are settled, and empty entries leave last so that indices stay put until then. The early
// return leaves the stamp alone, so poses already evaluated stay current.
void ca_advance(ca_anim_instance *a, float dt) {
    if (!a || a->held || a->active_count == 0 || a->base->motion_count == 0) return;
    const int ticks = ticks_of(dt);
    raise_stamp(a);
    a->primary_state = -1;

    // The phase moves by the weighted mean of 1 / length. Two states of 100 and 200 ticks at
    // weight 0.5 each give 0.0075 per tick, so 40 ticks add 0.3 and, starting from 0, put them 30
    // and 60 ticks in.
    double rate = 0.0;
    float total = 0.0f, heaviest = 0.0f;
    for (int i = 0; i < a->active_count; i++) {
        const ca_active_motion &m = a->active[i];
        if (!is_state(a, m)) continue;
        const int64_t len = length_of(slot_of(a, m));
        // A state without length adds no pace of its own.
        if (len > 0) rate += m.weight / (double)len;
        total += m.weight;
        // On equal weights the earlier entry stays primary.
        if (m.weight > heaviest) {
            heaviest = m.weight;
            a->primary_state = i;
        }
    }

    if (total != 0.0f) {
        bool wrapped = false;
        a->phase += (float)(rate / total * ticks);
        if (a->phase >= 1.0f) {
            // Keeps only the fraction, so a step over several cycles, say to 2.3, lands on 0.3.
            a->phase -= std::floor(a->phase);
            wrapped = true;
        }
        // Catches a phase made negative or NaN by the step; the comparison is negated so that NaN
        // fails it.
        if (!(a->phase >= 0.0f && a->phase < 1.0f)) a->phase = 0.0f;
        for (int i = 0; i < a->active_count; i++) {
            ca_active_motion &m = a->active[i];
            if (!is_state(a, m) || m.weight == 0.0f) continue;
            const motion_slot *s = slot_of(a, m);
            const int old = m.tick;
            // A state's tick is derived anew from the phase each time, so a tick stored earlier
            // serves only as the old value in the event test.
            m.tick = clamp_tick((int64_t)((double)length_of(s) * a->phase) + motion_start_tick(s));
            if (i != a->primary_state) continue;
            for (int e = 0; e < MOTION_EVENTS; e++) {
                const motion_event &ev = s->events[e];
                if (!ev.name[0]) continue;
                // Without a wrap an event fires when old < event <= new. After a wrap from 90 to
                // 10, events at 95 and 5 fire while one at 50 does not.
                if ((m.tick >= ev.tick && ev.tick > old) ||
                    (wrapped && (ev.tick > old || ev.tick < m.tick)))
                    a->event_fired[e] = 1;
            }
        }
        for (int i = 0; i < a->active_count; i++) {
            ca_active_motion &m = a->active[i];
            if (is_state(a, m) || m.weight == 0.0f) continue;
            m.tick = clamp_tick((int64_t)m.tick + ticks);
            // The lead goes to the action with the greatest weight on the root bone at its tick; a
            // tie keeps the present leader.
            if (a->leading_action < 0)
                a->leading_action = i;
            else if (action_root_weight(a, a->active[a->leading_action]) < action_root_weight(a, m))
                a->leading_action = i;
        }
    } else {
        // With no weighted state left, the next one to start begins at its first tick.
        a->phase = 0.0f;
        for (int i = 0; i < a->active_count; i++) {
            ca_active_motion &m = a->active[i];
            if (!is_state(a, m) && m.weight != 0.0f) m.tick = clamp_tick((int64_t)m.tick + ticks);
        }
    }

    for (int i = 0; i < a->active_count; i++) {
        ca_active_motion &m = a->active[i];
        if (is_state(a, m)) continue;
        const int end = motion_end_tick(slot_of(a, m));
        if (m.tick < end) continue;
        // The tick rests on the end, so a held pose samples the last tick and not one beyond it.
        m.tick = end;
        if (i == a->primary_action) {
            a->held = 1;
        } else {
            m.weight = 0.0f;
            if (i == a->leading_action) a->leading_action = -1;
        }
    }
    // Going backwards, a removal shifts only entries that have already been looked at.
    for (int i = a->active_count; i-- > 0;)
        if (a->active[i].weight == 0.0f) ca_remove_active(a, i);
}

// With three or more inputs each rotation is slerped in by its share of the weight so far. Weights
// 0.5, 0.3 and 0.2 give fractions 1, 0.375 and 0.2, and the first fraction of 1 replaces the
// starting identity entirely. The first weight must not be 0, or 0 / 0 results.
void ca_blend(matrix43 &out, int n, const quat *q, const vector *p, const float *w) {
    if (n == 1) {
        matrix43_from_quat_pos(out, q[0], p[0]);
    } else if (n == 2) {
        matrix43_set_slerp_lerp(out, q[0], q[1], p[0], p[1], w[1]);
    } else {
        vector pos = zero_vector;
        quat rot = identity_quat;
        float s = 0.0f;
        for (int i = 0; i < n; i++) {
            pos += p[i] * w[i];
            s += w[i];
            quat_slerp(rot, rot, q[i], w[i] / s);
        }
        matrix43_from_quat_pos(out, rot, pos);
    }
    if (out.rot.rvec.x == 0.0f) out.rot.rvec.x = 0.000001f;
}

// One index space covers bones, then tags, then props, as character_find_tag returns them. With 20
// bones and 3 tags, 21 is the second tag and 23 the first prop. A tag or prop without a valid bone
// keeps its own local matrix.
matrix43 ca_get_bone_matrix(ca_anim_instance *a, int index) {
    matrix43 m;
    matrix43_identity(m);
    if (!a || index < 0) return m;
    const base_character *c = a->base;
    if (index < c->bone_count) {
        evaluate_chain(a, index);
        return a->pose[index];
    }
    index -= c->bone_count;
    if (index < c->tag_count) {
        const ca_tag &t = c->tags[index];
        if (t.parent_bone < 0 || t.parent_bone >= c->bone_count) return t.local;
        evaluate_chain(a, t.parent_bone);
        matrix43_multiply(t.local, a->pose[t.parent_bone], m);
        return m;
    }
    index -= c->tag_count;
    matrix43 local;
    int bone = -1;
    if (!character_prop(c, index, &local, &bone)) return m;
    if (bone < 0 || bone >= c->bone_count) return local;
    evaluate_chain(a, bone);
    matrix43_multiply(local, a->pose[bone], m);
    return m;
}

void ca_set_bone_override(ca_anim_instance *a, int bone, const matrix &rot, float weight,
                          bool active) {
    if (!a || bone < 0 || bone >= a->base->bone_count) return;
    ca_bone_override &o = a->overrides[bone];
    o.rot = rot;
    o.weight = weight;
    o.active = active ? 1 : 0;
    raise_stamp(a);
}

// eval_order lists parents first, so a single pass suffices without walking chains. Skinning
// matrices have their own stamp because ca_get_bone_matrix can make a pose current without
// touching skin.
void ca_evaluate(ca_anim_instance *a) {
    if (!a) return;
    const base_character *c = a->base;
    for (int i = 0; i < c->bone_count; i++)
        evaluate_bone(a, c->eval_order[i]);
    for (int b = 0; b < c->bone_count; b++) {
        if (a->skin_stamp[b] == a->stamp) continue;
        matrix43_multiply(c->bones[b].base, a->pose[b], a->skin[b]);
        a->skin_stamp[b] = a->stamp;
    }
}

// weights holds four weight bytes followed by four bone indices; 192 and 64 count as 0.75 and
// 0.25. The indices are not checked here: check_skin does that at load. out is written last, so it
// may be the same object as p.
void ca_skin_point(const matrix43 *skin, const uint8_t *weights, const vector &p, vector &out) {
    vector sum = zero_vector;
    for (int k = 0; k < 4 && weights[k]; k++) {
        vector v;
        matrix43_transform_point(v, skin[weights[4 + k]], p);
        sum += v * (float)weights[k];
    }
    out = sum * (1.0f / 256.0f);
}

void ca_skin_vertex(const matrix43 *skin, const uint8_t *weights, const vector &p, const vector &n,
                    vector &out_p, vector &out_n) {
    vector sp = zero_vector, sn = zero_vector;
    for (int k = 0; k < 4 && weights[k]; k++) {
        const matrix43 &m = skin[weights[4 + k]];
        const float w = (float)weights[k];
        vector v;
        matrix43_transform_point(v, m, p);
        sp += v * w;
        sn += (m.rot.rvec * n.x + m.rot.uvec * n.y + m.rot.fvec * n.z) * w;
    }
    out_p = sp * (1.0f / 256.0f);
    // The normal needs no division by 256, since scaling to unit length removes it. A sum of zero
    // length is passed on as it is.
    const float len = std::sqrt(sn.x * sn.x + sn.y * sn.y + sn.z * sn.z);
    out_n = len > 0.0f ? sn * (1.0f / len) : sn;
}
