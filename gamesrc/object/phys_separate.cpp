// The push-apart after a frame's passes. The passes stop a body at its
// earliest contact and turn it for the rest of the frame there, which can
// sink a sphere into the floor or into a neighbour; left alone, a sphere
// whose centre gets behind a face falls through it on the next sweep, and a
// pile ends up inside itself. Positions only: no push adds speed.

#include "g_solid/collide.h"
#include "g_solid/face.h"
#include "gamesrc/object/obj_collide_util.h"
#include "gamesrc/object/obj_pair.h"
#include "gamesrc/object/phys_entity.h"
#include "gamesrc/object/physics.h"

#include <cmath>
#include <cstdint>
#include <vector>

using namespace obj_collide_detail;

namespace {

// Rounds over the pairs and the level: a pile needs a few for a push down
// the pile to be answered by the floor.
constexpr int SEPARATE_ROUNDS = 4;
// Overlaps this shallow are left: the next pass meets them at once.
constexpr float SEPARATE_SLOP = 0.001f;

// A rigid body of spheres stepped in this frame.
bool rigid_stepped(object *o) {
    const physics_info &p = o->physics_info;
    return (p.flags & PF_STEPPED) && p.spheres.count > 0 && o->type != OBJ_WEAPON &&
           !(o->flags & OF_HIDDEN) && !(p.flags & PF_TOUCH_AT_ONCE) && !obj_entity_motion_of(o);
}

int slot_of(const object *o) {
    const int slot = int(uint32_t(o->handle) & 0xFFFFu);
    return o->handle >= 0 && slot < OBJ_MAX_OBJECTS ? slot : -1;
}

// The bodies of this push-apart that it may move (rigid_stepped), by table
// slot, for the handle and the push-apart they were found in: asked of
// every pair's bodies in every round.
struct separable_mark {
    obj_handle handle = -1;
    uint32_t serial = 0;
};
separable_mark separable_marks[OBJ_MAX_OBJECTS];
uint32_t separate_serial = 0;

bool separable(const object *o) {
    const int slot = slot_of(o);
    if (slot < 0) return false;
    const separable_mark &m = separable_marks[slot];
    return m.serial == separate_serial && m.handle == o->handle;
}

float share(const object *o) {
    const physics_info &p = o->physics_info;
    return separable(o) && p.mass > 0.0f ? 1.0f / p.mass : 0.0f;
}

// When each body last moved (by table slot) and when each pair was last
// looked at (by its place in the pool), counted in pushes: a pair whose
// bodies have not moved since it was looked at is as it was then.
uint64_t moved_at[OBJ_MAX_OBJECTS], looked_at[OBJ_MAX_PAIRS];
uint64_t clock_now = 0;

void mark_moved(const object *o) {
    if (const int slot = slot_of(o); slot >= 0) moved_at[slot] = ++clock_now;
}

// Rounds are counted over every push-apart; a body needs looking at in a
// round up to the one after the last in which it or a partner moved: the
// pairs of the others are as the last look left them.
uint64_t round_now = 0;
uint64_t look_until[OBJ_MAX_OBJECTS];

void look_at_next_round(const object *o) {
    if (const int slot = slot_of(o); slot >= 0) look_until[slot] = round_now + 1;
}

bool to_look_at(const object *o) {
    const int slot = slot_of(o);
    return slot < 0 || look_until[slot] >= round_now;
}

// Moves the body by d and takes away its velocity against d's direction;
// it touched what it was pushed out of.
void push(object *o, const vector &d) {
    physics_info &p = o->physics_info;
    float len = vector_length(d);
    if (!(len > 0.0f)) return;
    vector n = d * (1.0f / len);
    float vn = vector_dot(p.velocity, n);
    if (vn < 0.0f) p.velocity -= n * vn;
    p.flags |= PF_IN_CONTACT;
    obj_set_pos(o, p.cur_pos + d);
    mark_moved(o);
    look_at_next_round(o);
    for (const obj_pair *pr = obj_pair_first_of(o); pr; pr = obj_pair_next_of(pr, o))
        look_at_next_round(pr->a == o ? pr->b : pr->a);
}

// Pairs that the passes sweep sphere against sphere.
bool sphere_pair(const obj_pair *pr) {
    object *a = pr->a, *b = pr->b;
    if (pr->flags & (PAIR_MESH_A | PAIR_MESH_B | PAIR_DEBRIS_A | PAIR_DEBRIS_B | PAIR_WIDE_SHOT))
        return false;
    return a->host_handle != b->handle && b->host_handle != a->handle;
}

// The deepest overlap of two bodies' spheres; normal points from b to a.
// a's spheres are taken into b's frame, where b's spheres lie as they are.
float deepest_overlap(const object *a, const object *b, vector &normal) {
    const physics_info &ap = a->physics_info, &bp = b->physics_info;
    if (!aabb_overlap(ap.box_min, ap.box_max, bp.box_min, bp.box_max)) return 0.0f;
    const frame_map in_b = frame_map_of(ap.cur_pos, ap.cur_orient, bp.cur_pos, bp.cur_orient);
    const sphere_bounds bounds = sphere_bounds_of(b);
    // b's spheres seen from a: only a sphere that reaches into their box
    // can meet one.
    const box3 b_seen = box_in_body(in_b, bounds.box);
    float deepest = 0.0f;
    vector local{0, 0, 0};
    for (const physics_sphere &si : ap.spheres) {
        if (!box_holds(b_seen, si.radius + bounds.radius, si.centre)) continue;
        const vector c = frame_map_point(in_b, si.centre);
        if (!box_holds(bounds.box, si.radius + bounds.radius, c)) continue;
        for (const physics_sphere &sj : bp.spheres) {
            vector d = c - sj.centre;
            float reach = si.radius + sj.radius;
            float d2 = vector_length_squared(d);
            if (!(d2 < reach * reach)) continue;
            float dist = std::sqrt(d2);
            if (!(reach - dist > deepest)) continue;
            deepest = reach - dist;
            // Centres on top of each other part along the line of the bodies.
            local = dist > 0.0f ? d * (1.0f / dist) : in_b.origin;
        }
    }
    if (deepest > 0.0f) {
        vector_unrotate(normal, local, bp.cur_orient);
        vector_normalize_safe(normal);
    }
    return deepest;
}

// Whether the pair may have changed since it was last looked at; it is
// looked at now.
bool look_again(const obj_pair *pr) {
    uint64_t &seen = looked_at[obj_pair_index(pr)];
    const int a = slot_of(pr->a), b = slot_of(pr->b);
    const bool changed = a < 0 || b < 0 || moved_at[a] > seen || moved_at[b] > seen;
    seen = ++clock_now;
    return changed;
}

// One round over the pairs of the stepped bodies (every one, or those to
// look at again); the bodies it pushed go to pushed.
void separate_pairs(object *const *bodies, int count, bool every, std::vector<object *> &pushed) {
    for (int i = 0; i < count; i++) {
        object *o = bodies[i];
        if ((!every && !to_look_at(o)) || !separable(o)) continue;
        for (obj_pair *pr = obj_pair_first_of(o); pr; pr = obj_pair_next_of(pr, o)) {
            object *q = pr->a == o ? pr->b : pr->a;
            // A pair of two stepped bodies is seen from both: once is enough.
            if ((separable(q) && q->handle < o->handle) || !sphere_pair(pr)) continue;
            if (q->type == OBJ_TRIGGER ||
                (!separable(q) && (q->type == OBJ_WEAPON || (q->flags & OF_HIDDEN) ||
                                   q->physics_info.spheres.count == 0 || obj_entity_motion_of(q))))
                continue;
            if (!look_again(pr)) continue;
            vector n;
            float depth = deepest_overlap(o, q, n);
            if (!(depth > SEPARATE_SLOP)) continue;
            float wo = share(o), wq = share(q);
            if (!(wo + wq > 0.0f)) continue;
            push(o, n * (depth * wo / (wo + wq)));
            push(q, n * (-depth * wq / (wo + wq)));
            pushed.push_back(o);
            pushed.push_back(q);
        }
    }
}

// Pushes the body out of the level faces its spheres sink into; true when
// it moved. Only a body that touched something can have sunk in: a free
// flight is swept whole. A sphere whose centre is behind a face counts only
// over the face and while the body's own centre is in front of it: a body
// beyond a thin wall is not pulled through it.
bool separate_level(object *o, g_solid *level) {
    physics_info &p = o->physics_info;
    if ((p.flags & (PF_WORLD_COLLIDE | PF_IN_CONTACT)) != (PF_WORLD_COLLIDE | PF_IN_CONTACT))
        return false;
    vector grow{SEPARATE_SLOP, SEPARATE_SLOP, SEPARATE_SLOP};
    g_solid_collect_faces_in_box(level, p.box_min - grow, p.box_max + grow, nullptr);
    bool moved = false;
    const int filter = sweep_filter(p);
    box3 faces_box;
    if (collected_faces_box(filter & ~G_COLLIDE_LIQUID, faces_box)) {
        g_face *const *faces = g_solid_collected_faces();
        const int n = g_solid_collected_count();
        for (const physics_sphere &s : p.spheres) {
            vector c = sphere_at(s, p.cur_pos, p.cur_orient);
            // A sphere clear of a face's box is clear of the face.
            if (!box_holds(faces_box, s.radius, c)) continue;
            for (int i = 0; i < n; i++) {
                g_face *f = faces[i];
                if (!box_holds({f->bbox_min, f->bbox_max}, s.radius, c) ||
                    !g_collide_face_blocks(f, filter))
                    continue;
                float dist = plane_dist(f->pl, c);
                if (!(dist < s.radius - SEPARATE_SLOP) || !(dist > -s.radius)) continue;
                vector out;
                if (dist > 0.0f) {
                    vector q;
                    g_face_closest_point(f, c, q);
                    vector d = c - q;
                    float len = vector_length(d);
                    if (!(s.radius - len > SEPARATE_SLOP)) continue;
                    out = len > 0.0f ? d * ((s.radius - len) / len) : f->pl.normal * s.radius;
                } else {
                    vector on;
                    plane_project_point(on, f->pl, c);
                    if (!(plane_dist(f->pl, p.cur_pos) > 0.0f) || !g_face_point_inside(f, on))
                        continue;
                    out = f->pl.normal * (s.radius - dist);
                }
                push(o, out);
                c += out;
                moved = true;
            }
        }
    }
    g_solid_collect_reset();
    return moved;
}

} // namespace

void physics_separate(object *const *bodies, int count) {
    g_solid *level = level_solid();
    static std::vector<object *> pushed;
    sphere_bounds_hold();
    // The passes moved every stepped body.
    separate_serial++;
    for (int i = 0; i < count; i++) {
        object *o = bodies[i];
        const int slot = slot_of(o);
        if (slot >= 0 && rigid_stepped(o)) separable_marks[slot] = {o->handle, separate_serial};
        mark_moved(o);
    }
    for (int round = 0; round < SEPARATE_ROUNDS; round++) {
        pushed.clear();
        round_now++;
        separate_pairs(bodies, count, round == 0, pushed);
        // The level last, so that no push of a neighbour leaves a body in
        // it: every body at first, then those the pairs pushed again.
        bool moved = !pushed.empty();
        object *const *check = round == 0 ? bodies : pushed.data();
        const int n = round == 0 ? count : int(pushed.size());
        for (int i = 0; i < n && level; i++)
            if (separable(check[i])) moved = separate_level(check[i], level) || moved;
        if (!moved) break;
    }
    sphere_bounds_release();
}
