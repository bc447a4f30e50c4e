/*
 * Every query goes through start_query, which clears the hit's contact data and puts the sweep in
 * the solid's frame; the tests after it read only local_start and local_delta. Candidate faces
 * then come from the collected list, the rooms' trees or plain face lists, and all end in
 * g_collide_face. That test lowers hit->fraction as it records contacts, so later faces must be as
 * near or nearer. The collecting half fills the shared list that g_solid_collide prefers while its
 * owner matches. In the searching helpers true means stop, while in the collecting ones false
 * does.
 */
#include "g_solid/collide.h"

#include <cmath>

#include "g_solid/face.h"
#include "ysdk/gr/gr.h"
#include "ysdk/math/collide.h"

namespace {

// The collected face list; owner is the solid it was gathered from.
struct collected_list {
    g_face *faces[G_COLLIDE_COLLECT_MAX];
    // Only the first count entries mean anything; a reset leaves old pointers behind them.
    int count = 0;
    // Marks the list as incomplete, so g_solid_collide won't use it in place of a search.
    bool overflow = false;
    // Null while no collection is held. With an owner, a count of 0 still stands: it says that no
    // faces were near.
    const g_solid *owner = nullptr;
} collected;

// Tree walks push into one stack that grows with the deepest tree met, so
// a tree of any depth is walked whole without allocating per query.
varray<const g_bbox *> walk_stack;

bool finite(const vector &v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// A zero or negative radius counts as a ray too.
bool is_ray(const g_collide_query *q) {
    return q->radius < G_COLLIDE_RAY_RADIUS;
}

// Box of the local segment, grown by r on every side.
void segment_box(const g_collide_query *q, float r, vector &mn, vector &mx) {
    // A start at x = 0 with a delta of 4 along x and r = 0.5 gives -0.5..4.5 in x and -0.5..0.5 in
    // y and z.
    mn = mx = q->local_start;
    vector end = q->local_start + q->local_delta;
    g_box_union(mn, mx, end, end);
    vector_sub_scalar_in_place(mn, r);
    vector_add_scalar_in_place(mx, r);
}

// Growing the box by the radius lets the path of the sphere's centre stand in for the whole
// sphere. The grown box keeps square corners, so a pass near one may still miss; this only rejects
// early.
bool segment_crosses_box(const g_collide_query *q, const vector &mn, const vector &mx, float grow) {
    vector p;
    vector gmn = mn, gmx = mx;
    if (grow > 0.0f) {
        vector_sub_scalar_in_place(gmn, grow);
        vector_add_scalar_in_place(gmx, grow);
    }
    return collide_segment_aabb(gmn, gmx, q->local_start, q->local_start + q->local_delta, p);
}

// The skip flags take faces out, but portals and liquid are out unless their flag asks for them.
// G_COLLIDE_ALL lifts only the hidden and not-drawn tests, so the skip flags still hold with it.
bool filtered_out(const g_face *f, int flags) {
    uint32_t a = f->attr.flags;
    if ((flags & G_COLLIDE_SKIP_SEE_THROUGH) && (a & GF_SEE_THROUGH)) return true;
    if ((flags & G_COLLIDE_SKIP_SEE_THROUGH2) && (a & GF_SEE_THROUGH2)) return true;
    if ((flags & G_COLLIDE_SKIP_BREAKABLE) && g_face_is_breakable(f)) return true;
    if (!(flags & G_COLLIDE_PORTALS) && g_face_is_portal(f)) return true;
    if (!(flags & G_COLLIDE_LIQUID) && g_face_is_liquid_surface(f)) return true;
    if (!(flags & G_COLLIDE_ALL)) {
        if ((a & GF_HIDDEN) && !(flags & G_COLLIDE_HIDDEN)) return true;
        if ((a & GF_NOT_DRAWN) && !(flags & G_COLLIDE_NOT_DRAWN)) return true;
    }
    return false;
}

// The crossing test alone can put a point that lies exactly on the seam
// between two faces outside both, and a ray aimed at a room's corner would
// leave the room; points on a face's rim count as inside.
bool point_on_face(const g_face *f, const vector &p) {
    if (g_face_point_inside(f, p)) return true;
    // The corners form a ring, so the loop ends on coming back to the first one and also covers
    // the closing edge.
    const g_face_vertex *c = f->corners;
    if (!c) return false;
    do {
        vector q;
        closest_point_on_segment(p, c->vertex->pos, c->next->vertex->pos, q);
        if (vector_distance_squared(p, q) < G_EPS_SQ) return true;
        c = c->next;
    } while (c != f->corners);
    return false;
}

// A texel of alpha below 128 lets the query through a face selected for
// alpha testing.
bool passes_through_texel(const g_collide_query *q, const g_face *f, const vector &p) {
    // Without a texture, or a texture position for the point, there is no alpha to read and the
    // face blocks. At the threshold, alpha 127 lets the query through and 128 stops it.
    if (f->attr.texture < 0) return false;
    bool tested = ((q->flags & G_COLLIDE_ALPHA_SEE_THROUGH) && (f->attr.flags & GF_SEE_THROUGH)) ||
                  ((q->flags & G_COLLIDE_ALPHA_SEE_THROUGH2) && (f->attr.flags & GF_SEE_THROUGH2));
    if (!tested) return false;
    float u, v;
    if (!g_face_uv_at_point(f, p, &u, &v)) return false;
    gr_color c;
    gr_bitmap_get_pixel(f->attr.texture, u, v, &c);
    return c.a < 128;
}

// Overwrites the previous contact, so the hit holds the last one accepted. The count grows with
// each acceptance and isn't the number of faces touched.
void record(g_collide_hit *hit, float t, const vector &point, const vector &normal, int kind,
            g_face *f) {
    hit->fraction = t;
    hit->point = point;
    hit->normal = normal;
    hit->kind = kind;
    hit->face = f;
    hit->count++;
}

// Faces of one node list, or of a room's face list (link picks which).
bool test_faces(const g_collide_query *q, g_collide_hit *hit, g_face *first, g_face_link link) {
    // Without G_COLLIDE_FIRST_HIT this runs to the end and returns false even after contacts;
    // hit->count is what tells of them.
    for (g_face *f = first; f; f = f->*link)
        if (g_collide_face(q, hit, f) && (q->flags & G_COLLIDE_FIRST_HIT)) return true;
    return false;
}

// True when the walk stopped at a first hit.
bool walk_tree(const g_collide_query *q, g_collide_hit *hit, const g_bbox *root) {
    if (!root) return false;
    float grow = is_ray(q) ? 0.0f : q->radius;
    int base = walk_stack.count; // a nested walk leaves the outer one's entries alone
    varray_push(walk_stack, root);
    while (walk_stack.count > base) {
        const g_bbox *n = walk_stack.data[--walk_stack.count];
        // Dropping a node drops its whole subtree, so each box has to enclose all that hangs below
        // it.
        if (!segment_crosses_box(q, n->min, n->max, grow)) continue;
        if (test_faces(q, hit, n->faces.first, &g_face::tree_next)) {
            // Leaving early must take this walk's remaining nodes off the shared stack, or they
            // would pile up below later walks and an outer walk would visit them as its own.
            walk_stack.count = base;
            return true;
        }
        if (n->left) varray_push(walk_stack, (const g_bbox *)n->left);
        if (n->right) varray_push(walk_stack, (const g_bbox *)n->right);
    }
    return false;
}

// A room without a tree is searched face by face.
bool walk_room(const g_collide_query *q, g_collide_hit *hit, const g_room *r) {
    if (r->tree) return walk_tree(q, hit, r->tree);
    return test_faces(q, hit, r->faces.first, &g_face::room_next);
}

// Liquid surfaces stay out of the trees built before them; the ones a tree
// lists were met by its walk (skip_listed).
bool test_liquid(const g_collide_query *q, g_collide_hit *hit, const g_room *r, bool skip_listed) {
    for (g_face *f : r->liquid_surfaces) {
        // A face with a tree_node is in a tree's lists, and testing it again would record the same
        // contact twice.
        if (skip_listed && f->tree_node) continue;
        if (g_collide_face(q, hit, f) && (q->flags & G_COLLIDE_FIRST_HIT)) return true;
    }
    return false;
}

// Clears count, kind and face but leaves fraction, point and normal alone. A caller searching
// several solids for one closest contact must save the face and kind of an earlier hit before the
// next call.
bool start_query(g_collide_query *q, g_collide_hit *hit) {
    hit->count = 0;
    hit->kind = 0;
    hit->face = nullptr;
    // Written as a negated comparison so that a NaN length is turned away along with a zero one.
    if (!(vector_length_squared(q->delta) > 0.0f)) return false;
    if (q->flags & G_COLLIDE_LOCAL) {
        q->local_start = q->start;
        q->local_delta = q->delta;
    } else {
        // Both ends are moved into the solid's frame and subtracted; the solid's position cancels
        // out of the delta.
        vector end;
        vector_rotate(q->local_start, q->start - q->position, q->orientation);
        vector_rotate(end, q->start + q->delta - q->position, q->orientation);
        q->local_delta = end - q->local_start;
    }
    // The length is tested again because a delta tiny beside the coordinates can round to zero in
    // the subtraction above.
    return finite(q->local_start) && finite(q->local_delta) && std::isfinite(q->radius) &&
           vector_length_squared(q->local_delta) > 0.0f;
}

} // namespace

bool g_collide_face_blocks(const g_face *f, int flags) {
    return !filtered_out(f, flags);
}

// Runs the cheap rejections first: flags, then the face's box, then its plane. Only a point on the
// plane that also lies on the face gives a contact of kind 0; a sphere that misses the face there
// goes on to its edges.
bool g_collide_face(const g_collide_query *q, g_collide_hit *hit, g_face *f) {
    if (filtered_out(f, q->flags)) return false;
    float t;
    vector point;
    bool ray = is_ray(q);
    if (ray) {
        if (!segment_crosses_box(q, f->bbox_min, f->bbox_max, 0.0f)) return false;
        if (!collide_segment_plane(q->local_start, q->local_delta, f->pl, t)) return false;
        point = q->local_start + q->local_delta * t;
    } else {
        if (!segment_crosses_box(q, f->bbox_min, f->bbox_max, q->radius)) return false;
        if (!collide_sphere_sweep_plane(q->local_start, q->local_delta, q->radius, f->pl, t, point))
            return false;
    }
    // Equality passes, so with a fraction of 0.5 another contact at 0.5 replaces the first. The
    // edges lie in the plane, so a sphere that reaches the plane too late can't touch them sooner,
    // and they are skipped as well.
    if (t > hit->fraction) return false;
    if (point_on_face(f, point)) {
        // A see-through texel ends the test of the whole face; its edges aren't tried.
        if (passes_through_texel(q, f, point)) return false;
        record(hit, t, point, f->pl.normal, 0, f);
        return true;
    }
    // A ray has no width with which to catch an edge.
    if (ray || !f->corners) return false;
    // The sphere meets the plane beside the face: it may still catch an edge
    // or a corner before the end of the sweep.
    vector mn, mx;
    // This box weeds out edges far from the sweep before the costlier sphere test.
    segment_box(q, q->radius, mn, mx);
    bool found = false;
    const g_face_vertex *c = f->corners;
    do {
        // Each edge is tested against the current hit->fraction, which record has just lowered if
        // an earlier edge was met. One face can therefore add more than one to the count.
        const vector &e0 = c->vertex->pos;
        const vector &e1 = c->next->vertex->pos;
        vector touch, contact;
        float te;
        if (collide_segment_aabb(mn, mx, e0, e1, touch) &&
            collide_sphere_edge(contact, q->local_start, q->local_delta, q->radius, e0, e1, te,
                                hit->fraction)) {
            // Points from the contact to the sphere's centre at that moment. With a centre 0.5
            // above the contact the length is 0.5, and scaling by 2 makes it a unit normal.
            vector n = q->local_start + q->local_delta * te - contact;
            float len = vector_length(n);
            // A centre on the edge itself has no direction to offer.
            n = len > 0.0f ? n * (1.0f / len) : f->pl.normal;
            record(hit, te, contact, n, 1, f);
            found = true;
        }
        c = c->next;
    } while (c != f->corners);
    return found;
}

void g_solid_collide(g_solid *s, g_collide_query *q, g_collide_hit *hit, bool reset) {
    // Done before start_query, so a query that tests nothing still leaves a fraction of 1.
    if (reset) hit->fraction = 1.0f;
    if (!start_query(q, hit)) return;
    bool first = (q->flags & G_COLLIDE_FIRST_HIT) != 0;
    bool liquid = (q->flags & G_COLLIDE_LIQUID) != 0;

    // A likely blocker is tried alone first; a miss costs one face test and the full search
    // follows.
    if (first && q->first_face && g_collide_face(q, hit, q->first_face)) return;

    // An overflowed list lacks faces, so it falls through to the ordinary search.
    if (collected.owner == s && !collected.overflow) {
        for (int i = 0; i < collected.count; i++)
            if (g_collide_face(q, hit, collected.faces[i]) && first) return;
        // Collecting takes faces from trees and room lists only, so liquid surfaces outside the
        // trees have to be tested from the rooms here.
        if (!liquid) return;
        vector p;
        vector end = q->local_start + q->local_delta;
        for (int i = 0; i < s->normal_rooms.count; i++) {
            g_room *r = s->normal_rooms.data[i];
            if (!r->has_liquid ||
                !collide_segment_aabb(r->bbox_min, r->bbox_max, q->local_start, end, p))
                continue;
            if (test_liquid(q, hit, r, false)) return;
        }
        return;
    }

    if (s->rooms.count == 0) {
        test_faces(q, hit, s->faces.first, &g_face::solid_next);
        return;
    }

    vector mn, mx;
    segment_box(q, is_ray(q) ? 0.0f : q->radius, mn, mx);
    bool sky = (q->flags & G_COLLIDE_ALL) != 0;
    for (int i = 0; i < s->normal_rooms.count; i++) {
        g_room *r = s->normal_rooms.data[i];
        // Detail rooms are reached only through their normal room, so one that is skipped here
        // takes its detail rooms with it.
        if ((r->sky && !sky) || !aabb_overlap(r->bbox_min, r->bbox_max, mn, mx)) continue;
        if (walk_room(q, hit, r)) return;
        for (int k = 0; k < r->detail_rooms.count; k++) {
            g_room *d = r->detail_rooms.data[k];
            if (aabb_overlap(d->bbox_min, d->bbox_max, mn, mx) && walk_room(q, hit, d)) return;
        }
        // Only a room with a tree can have met its listed liquid faces in a tree walk; without
        // one, none are skipped.
        if (liquid && r->has_liquid && test_liquid(q, hit, r, r->tree != nullptr)) return;
    }
}

void g_solid_collide_room(g_solid *s, g_collide_query *q, g_collide_hit *hit, g_room *room) {
    // start_query comes first so that the hit reads as no contact even when the room is null.
    if (!start_query(q, hit) || !room || s->faces.count == 0) return;
    walk_room(q, hit, room);
}

// ---- collection

namespace {

// False once the collection overflows.
bool collect_face(g_face *f) {
    // Keeps the write below inside the array. The 1024th face is stored at index 1023 and sets
    // overflow at once, so a usable collection holds at most 1023 faces.
    if (collected.overflow) return false;
    collected.faces[collected.count++] = f;
    if (collected.count == G_COLLIDE_COLLECT_MAX) collected.overflow = true;
    return !collected.overflow;
}

// Children are tested before they are pushed, unlike in walk_tree. The root's own box isn't
// tested, but each of its faces still is.
bool collect_tree(const g_bbox *root, const vector &mn, const vector &mx) {
    if (!root) return true;
    int base = walk_stack.count;
    varray_push(walk_stack, root);
    while (walk_stack.count > base) {
        const g_bbox *n = walk_stack.data[--walk_stack.count];
        for (g_face *f = n->faces.first; f; f = f->tree_next) {
            if (aabb_overlap_strict(f->bbox_min, f->bbox_max, mn, mx) && !collect_face(f)) {
                walk_stack.count = base;
                return false;
            }
        }
        if (n->left && aabb_overlap_strict(n->left->min, n->left->max, mn, mx))
            varray_push(walk_stack, (const g_bbox *)n->left);
        if (n->right && aabb_overlap_strict(n->right->min, n->right->max, mn, mx))
            varray_push(walk_stack, (const g_bbox *)n->right);
    }
    return true;
}

bool collect_list(g_face *first, g_face_link link, const vector &mn, const vector &mx) {
    for (g_face *f = first; f; f = f->*link)
        if (aabb_overlap_strict(f->bbox_min, f->bbox_max, mn, mx) && !collect_face(f)) return false;
    return true;
}

bool collect_room(const g_room *r, const vector &mn, const vector &mx) {
    if (r->tree) return collect_tree(r->tree, mn, mx);
    return collect_list(r->faces.first, &g_face::room_next, mn, mx);
}

} // namespace

int g_solid_collect_faces_in_box(g_solid *s, const vector &mn, const vector &mx, g_room *room) {
    // The old list goes first, since both the count and the overflow flag carry over from face to
    // face.
    g_solid_collect_reset();
    // Set even when a single room is given: later queries on the whole solid then see that room's
    // faces alone.
    collected.owner = s;
    if (room) {
        collect_room(room, mn, mx);
    } else if (s->rooms.count == 0) {
        collect_list(s->faces.first, &g_face::solid_next, mn, mx);
    } else {
        for (int i = 0; i < s->normal_rooms.count; i++) {
            g_room *r = s->normal_rooms.data[i];
            // Sky faces are thus absent from the list, and a query with G_COLLIDE_ALL won't meet
            // them while it is held.
            if (r->sky) continue;
            if (!collect_room(r, mn, mx)) break;
            bool full = false;
            for (int k = 0; k < r->detail_rooms.count && !full; k++) {
                g_room *d = r->detail_rooms.data[k];
                if (aabb_overlap_strict(d->bbox_min, d->bbox_max, mn, mx))
                    full = !collect_room(d, mn, mx);
            }
            // The inner loop stops only itself, so a full list has to end the walk over the rooms
            // here.
            if (full) break;
        }
    }
    return collected.count;
}

void g_solid_collect_reset() {
    collected.count = 0;
    collected.overflow = false;
    collected.owner = nullptr;
}

void g_solid_collect_release(const g_solid *s) {
    // Without this, the list could keep pointers to faces that are freed with their solid. A
    // collection from another solid is left as it is.
    if (collected.owner == s) g_solid_collect_reset();
}

int g_solid_collected_count() {
    return collected.count;
}

g_face *const *g_solid_collected_faces() {
    // Points into the shared array, so the next collection overwrites what the caller sees through
    // it.
    return collected.faces;
}

bool g_solid_collect_overflowed() {
    return collected.overflow;
}
