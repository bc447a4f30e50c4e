/*
 * Cuts, merges and welds the faces of a solid and sorts them into rooms. Splitting code builds the
 * pieces from the old face's corners, registers them and deletes the old face last, and loops that
 * split work from a list gathered beforehand because the solid's own list changes under them.
 * Vertex insertion feeds the large-face split, which brings corner counts back under the limit.
 * Room building starts from nothing: it drops the old rooms, floods across shared vertices, links
 * detail rooms and portals, and builds the trees when the face lists are final.
 */
#include "g_solid/g_edit/g_edit_solid.h"

#include "g_solid/bbox.h"
#include "g_solid/delvecut_texture.h"
#include "g_solid/face.h"
#include "g_solid/face_tests.h"
#include "g_solid/g_edit/g_edit.h"
#include "g_solid/hooks.h"
#include "g_solid/portal.h"
#include "g_solid/ray.h"
#include "g_solid/room.h"
#include "g_solid/solid.h"
#include "g_solid/vertex.h"
#include "ysdk/bmpman/bmpman.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int k_max_face_corners = 16;

// Tests against the stored plane, so that must be current. Class 2 means on the plane, 1 in front
// and 3 behind.
bool corners_on_plane(const g_face *f) {
    for (g_face_vertex *c : g_edit_face_corners(f))
        if (g_face_classify_point(f->pl, c->vertex->pos) != 2) return false;
    return true;
}

vector box_size(const vector &mn, const vector &mx) {
    return mx - mn;
}

} // namespace

// --- fan triangulation

bool g_face_place_like(g_solid *s, g_face *face, const g_face *like, bool select, bool own_plane) {
    // A face without a valid plane is deleted right here, so after a false result the caller must
    // not touch it again. When own_plane is false, like is handed to the plane calculation.
    if (!g_face_calc_plane(face, own_plane ? nullptr : like)) {
        g_solid_delete_face(s, face, false);
        return false;
    }
    if (like->room) g_room_add_face(like->room, face);
    // Joining the source's node keeps the face reachable through an existing tree without a
    // rebuild.
    if (like->tree_node) {
        face->tree_node = like->tree_node;
        g_face_list_append(like->tree_node->faces, face, &g_face::tree_next);
    }
    if (select) varray_push(s->selected_faces, face);
    return true;
}

// Makes n - 2 triangles that all begin at the start corner. With n 5 and k 3 they are (3, 4, 0),
// (3, 0, 1) and (3, 1, 2). Faces with fewer than four corners are left alone, so callers need not
// check.
void g_solid_fan_split(g_solid *s, g_face *f, g_face_vertex *start, bool select) {
    auto ring = g_edit_face_corners(f);
    size_t n = ring.size();
    if (n < 4) return;
    size_t k = 0;
    if (start)
        for (size_t i = 0; i < n; i++)
            if (ring[i] == start) k = i;
    // Decided once for the whole face: the pieces of a flat face can go by its plane, while those
    // of a bent one need their own.
    bool bent = !corners_on_plane(f);
    for (size_t i = 0; i + 2 < n; i++) {
        g_face_vertex *a = ring[k], *b = ring[(k + i + 1) % n], *c = ring[(k + i + 2) % n];
        g_face *t = g_solid_new_face(s, f->attr);
        for (g_face_vertex *x : {a, b, c})
            g_face_add_corner(t, x->vertex, x->u, x->v, x->lu, x->lv);
        g_face_place_like(s, t, f, select, bent);
    }
    // Deleted last, since the triangles were copied from its corners and placed by its room and
    // tree node.
    g_solid_delete_face(s, f, false);
}

void g_solid_triangulate_nonplanar(g_solid *s) {
    // Gathered first, because splitting deletes the face whose solid_next the walk would need.
    std::vector<g_face *> faces;
    for (g_face *f = s->faces.first; f; f = f->solid_next)
        if (!corners_on_plane(f)) faces.push_back(f);
    for (g_face *f : faces)
        g_solid_fan_split(s, f, nullptr, false);
}

// --- vertex collapse and extrusion

void g_solid_merge_vertex(g_solid *s, g_vertex *kept, g_vertex *removed) {
    // Collapses removed onto kept: the faces around it become triangles, those that would
    // degenerate go, and the rest are pointed at kept. Merging a vertex with itself must stop
    // here, or it would be freed.
    if (kept == removed) return;
    std::vector<g_face *> faces(removed->faces.begin(), removed->faces.end());
    for (g_face *f : faces) {
        g_face_vertex *c = g_face_find_corner(f, removed);
        // Starting after removed leaves it in a single triangle. For the quad removed, kept, p, q
        // this gives (kept, p, q) and (kept, q, removed), and the second one vanishes below. In
        // other faces the fan starts at removed itself.
        if (g_face_has_vertex(f, kept)) c = c->next;
        g_solid_fan_split(s, f, c, false);
    }
    // Read the list again, since splitting replaced the faces copied before.
    faces.assign(removed->faces.begin(), removed->faces.end());
    for (g_face *f : faces) {
        // A triangle holding both vertices would end with two equal corners, so it goes.
        if (g_face_has_vertex(f, kept)) {
            g_solid_delete_face(s, f, false);
            continue;
        }
        g_face_vertex *c = g_face_find_corner(f, removed);
        // Corner and both face lists change together. The plane and texture follow because one
        // corner now lies elsewhere.
        c->vertex = kept;
        varray_remove_value(removed->faces, f);
        varray_add_unique(kept->faces, f);
        g_face_calc_plane(f, nullptr);
        delvecut_apply_texture(s, f);
    }
    // The vertex must leave the solid and the selection before it is freed, or they would keep
    // dead pointers.
    varray_remove_value(s->vertices, removed);
    varray_remove_value(s->selected_vertices, removed);
    g_vertex_free(removed);
}

// Moves the face itself by offset onto new vertices and joins it to its old ring with n quads, so
// f stays valid for the caller.
void g_solid_extrude_face(g_solid *s, g_face *f, const vector &offset) {
    auto ring = g_edit_face_corners(f);
    size_t n = ring.size();
    if (n < 3) return;
    // Old vertices and texture coordinates are saved because the walls need them after the corners
    // have been repointed and f has been textured again.
    std::vector<g_vertex *> old_v(n), new_v(n);
    std::vector<float> us(n), vs(n);
    for (size_t i = 0; i < n; i++) {
        g_face_vertex *c = ring[i];
        old_v[i] = c->vertex;
        us[i] = c->u;
        vs[i] = c->v;
        g_vertex *nv = g_solid_add_vertex(s, c->vertex->pos + offset);
        // Records which original vertex the new one was copied from.
        nv->work_slot = c->vertex;
        new_v[i] = nv;
        c->vertex = nv;
        if (!g_face_has_vertex(f, old_v[i])) varray_remove_value(old_v[i]->faces, f);
        varray_add_unique(nv->faces, f);
    }
    g_face_calc_plane(f, nullptr);
    delvecut_apply_texture(s, f);
    for (size_t i = 0; i < n; i++) {
        size_t j = (i + 1) % n;
        g_face *q = g_solid_new_face(s, f->attr);
        // The wall follows the old edge in the direction f had, so it fits the old neighbour, and
        // comes back along the moved edge against f.
        g_face_add_corner(q, new_v[i], us[i], vs[i], 0, 0);
        g_face_add_corner(q, old_v[i], us[i], vs[i], 0, 0);
        g_face_add_corner(q, old_v[j], us[j], vs[j], 0, 0);
        g_face_add_corner(q, new_v[j], us[j], vs[j], 0, 0);
        g_face_calc_plane(q, nullptr);
        delvecut_apply_texture(s, q);
    }
}

// --- T-junctions and large faces

void g_solid_split_large_faces(g_solid *s) {
    // The halves may still have more than 16 corners, so passes repeat until one finds nothing to
    // split.
    bool again = true;
    while (again) {
        again = false;
        std::vector<g_face *> large;
        for (g_face *f = s->faces.first; f; f = f->solid_next) {
            if (g_face_num_vertices(f) > k_max_face_corners) large.push_back(f);
        }
        for (g_face *f : large) {
            g_face *p1 = nullptr, *p2 = nullptr;
            g_face_split_in_two(s, f, &p1, &p2);
            g_solid_delete_face(s, f, false);
            again = true;
        }
    }
}

// Inserts v into the edges of faces that it lies on without being a corner, and returns the number
// of insertions.
int g_solid_weld_vertex(g_solid *s, g_vertex *v) {
    std::vector<g_face *> faces;
    // Without rooms the faces' boxes are tested one by one; with rooms the trees of the normal
    // rooms are queried with a box shrunk to the point.
    if (s->rooms.count == 0) {
        for (g_face *f = s->faces.first; f; f = f->solid_next)
            if (!g_face_is_detail(f) && g_bbox_point_in_box(v->pos, f->bbox_min, f->bbox_max))
                faces.push_back(f);
    } else {
        varray<g_face *> found;
        for (g_room *r : s->normal_rooms)
            if (r->tree) g_bbox_collect_faces(r->tree, v->pos, v->pos, found);
        for (g_face *f : found)
            faces.push_back(f);
    }
    int inserted = 0;
    for (g_face *f : faces) {
        // The insertion below is given an edge, not a face, so a listed face that has gained v
        // that way is skipped here.
        if (g_face_has_vertex(f, v) || g_face_classify_point(f->pl, v->pos) != 2) continue;
        for (g_face_vertex *c : g_edit_face_corners(f)) {
            const vector &a = c->vertex->pos, &b = c->next->vertex->pos;
            vector d = b - a;
            float len = vector_length(d);
            if (len <= 0.0f) continue;
            d *= 1.0f / len;
            // Distance along the edge. Within G_EPS of either end v counts as the end itself. On
            // an edge from (0, 0, 0) to (4, 0, 0), the point (1, 0, 0) gives 1 and no offset, so
            // it is inserted.
            float along = vector_dot(v->pos - a, d);
            if (along <= G_EPS || along >= len - G_EPS) continue;
            vector off = v->pos - (a + d * along);
            if (vector_length(off) > G_EPS) continue;
            g_solid_insert_edge_vertex(s, c->vertex, c->next->vertex, v);
            inserted++;
            break;
        }
    }
    return inserted;
}

void g_solid_weld_t_junctions(g_solid *s) {
    // Passes repeat until one inserts nothing. Vertices that touch a detail face are not welded
    // into other faces.
    for (;;) {
        int inserted = 0;
        g_solid_close_vertex_holes(s);
        std::vector<g_vertex *> verts(s->vertices.begin(), s->vertices.end());
        for (g_vertex *v : verts) {
            bool detail = false;
            for (g_face *f : v->faces)
                if (g_face_is_detail(f)) detail = true;
            if (!detail) inserted += g_solid_weld_vertex(s, v);
        }
        if (inserted == 0) break;
    }
    // Comes last because the insertions raise the corner counts.
    g_solid_split_large_faces(s);
}

// --- small measures and tests

float g_face_texture_scale(const g_face *f) {
    // Square root of texture area over face area, so a length ratio: a 4 by 4 face with u and v
    // from 0 to 1 gives sqrt(1 / 16) = 0.25. Degenerate faces give 0.
    auto ring = g_edit_face_corners(f);
    float area = g_face_get_area(f);
    if (ring.size() < 3 || area <= 0.0f) return 0.0f;
    // Heron's formula on the fan triangles in texture space.
    auto side = [](const g_face_vertex *a, const g_face_vertex *b) {
        return std::sqrt((a->u - b->u) * (a->u - b->u) + (a->v - b->v) * (a->v - b->v));
    };
    float tex = 0.0f;
    for (size_t i = 1; i + 1 < ring.size(); i++) {
        float a = side(ring[0], ring[i]), b = side(ring[i], ring[i + 1]),
              c = side(ring[i + 1], ring[0]);
        // Half the perimeter. Sides 3, 4 and 5 give p 6 and sq 6 * 3 * 2 * 1 = 36, so area 6.
        // Rounding can push sq just below zero for thin triangles, hence the clamp.
        float p = (a + b + c) * 0.5f;
        float sq = p * (p - a) * (p - b) * (p - c);
        tex += std::sqrt(std::max(sq, 0.0f));
    }
    return std::sqrt(tex / area);
}

bool g_solid_point_in_grown_box(const g_solid *a, const g_solid *b, const vector &p) {
    // a's box grows on each side by the diagonal of b's box: sides 3, 4 and 12 add 13.
    float grow = vector_length(box_size(b->bbox_min, b->bbox_max));
    return p.x >= a->bbox_min.x - grow && p.x <= a->bbox_max.x + grow &&
           p.y >= a->bbox_min.y - grow && p.y <= a->bbox_max.y + grow &&
           p.z >= a->bbox_min.z - grow && p.z <= a->bbox_max.z + grow;
}

// Corner of a box by a 3-bit code: bit 0 x, bit 1 y, bit 2 z (set = max).
static vector box_corner(const vector &mn, const vector &mx, int code) {
    // Code 5 picks max x, min y and max z.
    return {code & 1 ? mx.x : mn.x, code & 2 ? mx.y : mn.y, code & 4 ? mx.z : mn.z};
}

// Returns 1 when the box lies wholly in front of some plane, 0 when it straddles one, and -1 when
// it is in front of none. This holds if the first code names the corner farthest behind plane i
// and the second the one farthest in front; for the normal (1, 0, 0) these are 0 and 1.
int g_box_planes_test(const vector &mn, const vector &mx, const plane *planes, int count,
                      const int *first_codes, const int *second_codes) {
    if (count <= 0) return -1;
    bool some_second = false;
    for (int i = 0; i < count; i++) {
        if (plane_dist(planes[i], box_corner(mn, mx, first_codes[i])) > 0.0f) return 1;
        if (plane_dist(planes[i], box_corner(mn, mx, second_codes[i])) > 0.0f) some_second = true;
    }
    return some_second ? 0 : -1;
}

// A vote by corners: two in front, one behind and one on the plane give true, and a tie gives
// false. Coplanar faces count as in front when their normals point the same way.
bool g_face_in_front_of_face(const g_face *a, const g_face *b) {
    int front = 0, behind = 0, on = 0;
    auto ring = g_edit_face_corners(a);
    for (g_face_vertex *c : ring) {
        int k = g_face_classify_point(b->pl, c->vertex->pos);
        if (k == 1)
            front++;
        else if (k == 3)
            behind++;
        else
            on++;
    }
    if (on == (int)ring.size()) return vector_dot(a->pl.normal, b->pl.normal) >= 0.0f;
    return front > behind;
}

// --- rooms from faces

namespace {

// Casts from outside a face back at it; 1 when the nearest hit faces the
// origin, 0 when not, -1 when ambiguous.
int room_ray_class(const g_room *room, g_face *f, float extent) {
    vector origin = g_face_get_centroid(f) + f->pl.normal * extent;
    g_ray ray;
    // The face lies exactly extent away, so the extra 1 lets the ray reach past it.
    g_ray_init(ray, nullptr, origin, -f->pl.normal, extent + 1.0f);
    g_ray_scan scan(ray);
    for (g_face *g = room->faces.first; g; g = g->room_next)
        if (scan.test(g)) return -1;
    return g_ray_get_class(ray) == 1 ? 1 : 0;
}

// Flood fill across shared vertices. A face that has a room is not entered again, which ends the
// loop and leaves each face with the first room that reaches it.
void grow_room(g_solid *s, g_room *room, g_face *seed) {
    std::vector<g_face *> stack{seed};
    while (!stack.empty()) {
        g_face *c = stack.back();
        stack.pop_back();
        std::vector<g_face *> near;
        for (g_face_vertex *k : g_edit_face_corners(c))
            for (g_face *f : k->vertex->faces)
                if (f != c && std::find(near.begin(), near.end(), f) == near.end())
                    near.push_back(f);
        // For each portal touching c, notes on which side c lies. The portal joins the room that
        // reaches it from the front; the room behind is found later.
        std::vector<std::pair<g_face *, bool>> portals;
        if (!room->detail)
            for (g_face *q : near)
                if (g_face_is_portal(q)) {
                    bool front = g_face_in_front_of_face(c, q);
                    portals.push_back({q, front});
                    if (!q->room && front) g_room_add_face(room, q);
                }
        for (g_face *f : near) {
            if (f->room) continue;
            bool wanted = room->detail ? g_face_is_detail(f) : g_face_is_solid(f);
            if (!wanted) continue;
            // Growth stops at portals: a neighbour must lie on the same side as c of each portal
            // noted here.
            bool same_side = true;
            for (auto &p : portals)
                if (g_face_in_front_of_face(f, p.first) != p.second) same_side = false;
            if (!same_side) continue;
            g_room_add_face(room, f);
            stack.push_back(f);
        }
    }
    (void)s;
}

// Compares bounding boxes, first each face of a with b's whole box and then with the boxes of b's
// faces. Boxes that merely touch count as overlapping.
bool faces_touch_box(const g_room *a, const g_room *b) {
    for (g_face *f = a->faces.first; f; f = f->room_next) {
        if (f->bbox_max.x < b->bbox_min.x || f->bbox_min.x > b->bbox_max.x ||
            f->bbox_max.y < b->bbox_min.y || f->bbox_min.y > b->bbox_max.y ||
            f->bbox_max.z < b->bbox_min.z || f->bbox_min.z > b->bbox_max.z)
            continue;
        for (g_face *g = b->faces.first; g; g = g->room_next)
            if (!(f->bbox_max.x < g->bbox_min.x || f->bbox_min.x > g->bbox_max.x ||
                  f->bbox_max.y < g->bbox_min.y || f->bbox_min.y > g->bbox_max.y ||
                  f->bbox_max.z < g->bbox_min.z || f->bbox_min.z > g->bbox_max.z))
                return true;
    }
    return false;
}

} // namespace

bool g_room_is_inside_out(const g_room *room) {
    vector e = box_size(room->bbox_min, room->bbox_max);
    // The sum of the sides is at least the diagonal, so a ray origin this far from a face cannot
    // lie inside the box: sides 3, 4 and 12 give 19 against 13.
    float extent = e.x + e.y + e.z;
    // The first face with a clear answer decides. If each one is ambiguous, the room counts as not
    // inside out.
    for (g_face *f = room->faces.first; f; f = f->room_next) {
        int k = room_ray_class(room, f, extent);
        if (k >= 0) return k == 1;
    }
    return false;
}

void g_solid_build_rooms(g_solid *s) {
    // Unhook the faces before the rooms and trees are deleted, or they would keep pointers into
    // them.
    for (g_face *f = s->faces.first; f; f = f->solid_next) {
        g_room_remove_face(f);
        if (f->tree_node) g_face_list_unlink(f->tree_node->faces, f, &g_face::tree_next);
        f->tree_node = nullptr;
    }
    for (g_room *r : s->rooms)
        g_room_delete(r, 1);
    for (g_portal *p : s->portals)
        g_portal_delete(p, 1);
    varray_clear(s->rooms);
    varray_clear(s->normal_rooms);
    varray_clear(s->detail_rooms);
    varray_clear(s->portals);

    // Each solid or detail face still without a room starts one, and grow_room then claims what it
    // can reach.
    for (g_face *f = s->faces.first; f; f = f->solid_next) {
        if (f->room || !(g_face_is_solid(f) || g_face_is_detail(f))) continue;
        g_room *room = g_room_new(s, f->bbox_min, f->bbox_max);
        g_room_add_face(room, f);
        // Must come before growing, since grow_room chooses detail or solid faces by this flag.
        if (g_face_is_detail(f)) g_room_set_detail(room, s, true);
        grow_room(s, room, f);
    }
    std::vector<g_room *> rooms(s->rooms.begin(), s->rooms.end());
    // Runs after growing, because the ray test needs the finished face lists.
    for (g_room *r : rooms)
        if (!r->detail && g_room_is_inside_out(r)) g_room_set_detail(r, s, true);
    // Detail rooms with alpha-textured faces are drawn sorted by their plane.
    for (g_room *r : rooms) {
        r->alpha_detail = 0;
        if (!r->detail) continue;
        for (g_face *f = r->faces.first; f && !r->alpha_detail; f = f->room_next)
            if (f->attr.texture >= 0 && bm_has_alpha(f->attr.texture)) r->alpha_detail = 1;
    }
    for (g_room *r : s->normal_rooms) {
        varray_clear(r->detail_rooms);
        for (g_room *d : s->detail_rooms) {
            // Cheap box test first. A detail room may be listed by several normal rooms when it
            // reaches into them.
            if (d->bbox_max.x < r->bbox_min.x || d->bbox_min.x > r->bbox_max.x ||
                d->bbox_max.y < r->bbox_min.y || d->bbox_min.y > r->bbox_max.y ||
                d->bbox_max.z < r->bbox_min.z || d->bbox_min.z > r->bbox_max.z)
                continue;
            g_face *first = d->faces.first;
            bool inside = first && first->corners &&
                          g_solid_find_room(s, nullptr, first->corners->vertex->pos,
                                            first->corners->vertex->pos) == r;
            if (inside || faces_touch_box(d, r)) varray_push(r->detail_rooms, d);
        }
    }

    std::vector<g_face *> portal_faces;
    for (g_face *f = s->faces.first; f; f = f->solid_next)
        if (g_face_is_portal(f)) portal_faces.push_back(f);
    for (g_face *f : portal_faces) {
        // Rooms of plain faces touching the portal, apart from its own. Exactly one lets the
        // portal join the two rooms; with none or several, or without a room of its own, the face
        // is deleted.
        std::vector<g_room *> others;
        for (g_face_vertex *c : g_edit_face_corners(f))
            for (g_face *g : c->vertex->faces)
                if (g->room && g->room != f->room && !g_face_is_portal(g) && !g_face_is_detail(g) &&
                    std::find(others.begin(), others.end(), g->room) == others.end())
                    others.push_back(g->room);
        if (others.size() == 1 && f->room)
            g_solid_add_portal_face(s, f, f->room, others[0]);
        else
            g_solid_delete_face(s, f, false);
    }
    // Trees come last, since the portal step still adds and deletes faces.
    for (g_room *r : s->rooms)
        g_room_build_bbox_tree(r);
}

// --- texture range and plane cuts

namespace {

// Allowed range of a texture coordinate for a texture of size s.
float allowed_range(int size) {
    // Up to size 512 the limits keep size times range within 2048: 16 * 128, 64 * 32 and 256 * 8
    // all reach it. A size in between takes the next step up, so 24 gets 64.
    if (size <= 16) return 128.0f;
    if (size <= 32) return 64.0f;
    if (size <= 64) return 32.0f;
    if (size <= 128) return 16.0f;
    if (size <= 256) return 8.0f;
    return 4.0f;
}

float coord_of(const g_face_vertex *c, int coord) {
    return coord == 0 ? c->u : c->v;
}

} // namespace

// Cuts the face along the line where one texture coordinate equals value. False means that f was
// not replaced; after true f has been deleted.
bool g_face_split_at_texture_coord(g_solid *s, g_face *f, int coord, float value) {
    auto ring = g_edit_face_corners(f);
    size_t n = ring.size();
    if (n < 3) return false;
    // 0 below, 1 at, 2 above.
    auto cls = [&](const g_face_vertex *c) {
        float x = coord_of(c, coord);
        if (std::fabs(x - value) <= G_EPS) return 1;
        return x < value ? 0 : 2;
    };
    // Finds the edge that leaves the lower side and the one that leaves the upper side. With u of
    // 0, 4, 4, 0 and value 2 these are edges 0 and 2. More than one of either, or none, means that
    // no single chord divides the face.
    int up = -1, down = -1, ups = 0, downs = 0;
    for (size_t i = 0; i < n; i++) {
        int a = cls(ring[i]), b = cls(ring[(i + 1) % n]);
        if (a == 0 && b != 0) {
            up = (int)i;
            ups++;
        }
        if (a == 2 && b != 2) {
            down = (int)i;
            downs++;
        }
    }
    if (ups != 1 || downs != 1) return false;
    // Crossing vertex on the edge starting at corner i (or its end when at).
    auto crossing = [&](int i) -> g_vertex * {
        // ring was taken before the insertions, so down still names its edge after the first
        // crossing has added a corner.
        g_face_vertex *a = ring[i], *b = ring[(i + 1) % n];
        if (cls(b) == 1) return b->vertex;
        float ca = coord_of(a, coord), cb = coord_of(b, coord);
        // The ends lie on different sides of value, so the divisor is not zero: from 0 to 4, value
        // 1 gives t 0.25.
        float t = (value - ca) / (cb - ca);
        g_vertex *x = g_solid_add_vertex(s, a->vertex->pos + (b->vertex->pos - a->vertex->pos) * t);
        g_solid_insert_edge_vertex(s, a->vertex, b->vertex, x);
        g_face_vertex *xc = g_face_find_corner(f, x);
        // Set exactly, so that rounding in the insertion cannot leave the new corner beside the
        // cut.
        if (xc) {
            if (coord == 0)
                xc->u = value;
            else
                xc->v = value;
        }
        return x;
    };
    g_vertex *xa = crossing(up);
    g_vertex *xb = crossing(down);
    if (!xa || !xb || xa == xb) return false;
    ray line{xa->pos, xb->pos - xa->pos};
    g_crossing recs[2];
    recs[0] = {xa, nullptr, xa->pos, 0.0f};
    recs[1] = {xb, nullptr, xb->pos, vector_dot(xb->pos - xa->pos, line.dir)};
    g_face *p1 = nullptr, *p2 = nullptr;
    if (!g_face_split_at_crossings(f, s, 0, 1, recs, &p1, &p2)) return false;
    if (p1) g_face_normalize_uv(p1);
    if (p2) g_face_normalize_uv(p2);
    g_solid_delete_face(s, f, false);
    return true;
}

// Makes at most one cut per call. On true f is gone and must not be used again.
bool g_face_split_by_texture_range(g_solid *s, g_face *f) {
    int w = 0, h = 0;
    if (f->attr.texture < 0 || !g_hooks.bitmap_size ||
        !g_hooks.bitmap_size(f->attr.texture, &w, &h))
        return false;
    for (int coord = 0; coord < 2; coord++) {
        float a = allowed_range(coord == 0 ? w : h);
        float lo = 1e30f, hi = -1e30f;
        for (g_face_vertex *c : g_edit_face_corners(f)) {
            lo = std::min(lo, coord_of(c, coord));
            hi = std::max(hi, coord_of(c, coord));
        }
        float r = hi - lo;
        if (r <= a) continue;
        // Equal parts, each within the limit: a range of 10 with limit 4 gives 3 parts of 3.33.
        // The cut at j 0 lies on the lowest coordinate, where nothing is below, so it is refused
        // and the next is tried.
        int k = (int)std::ceil(r / a);
        float step = r / (float)k;
        for (int j = 0; j < k; j++)
            if (g_face_split_at_texture_coord(s, f, coord, lo + j * step)) return true;
    }
    return false;
}

void g_solid_split_by_texture_range(g_solid *s) {
    // Coordinates are normalized before the ranges are measured.
    for (g_face *f = s->faces.first; f; f = f->solid_next)
        g_face_normalize_uv(f);
    std::vector<g_face *> faces;
    for (g_face *f = s->faces.first; f; f = f->solid_next)
        if (f->attr.texture >= 0) faces.push_back(f);
    for (g_face *f : faces)
        g_face_split_by_texture_range(s, f);
}

void g_solid_cut_by_plane(g_solid *s, const plane &pl) {
    ray line{{0, 0, 0}, {0, 0, 0}};
    // Any direction in the plane serves to order the crossings of one face.
    vector axis = std::fabs(pl.normal.x) < 0.9f ? vector{1, 0, 0} : vector{0, 1, 0};
    vector_cross(line.dir, pl.normal, axis);
    vector_normalize_safe(line.dir);
    g_crossing table[G_CROSSING_TABLE_SIZE];
    std::vector<g_face *> faces;
    for (g_face *f = s->faces.first; f; f = f->solid_next) {
        int count = 0, lo, hi;
        int r = g_face_plane_crossings(f, pl, line, table, count, G_CROSSING_TABLE_SIZE, lo, hi);
        if (r == 2 || r == 3) faces.push_back(f);
    }
    for (g_face *f : faces) {
        int count = 0, lo, hi;
        // Tested again because cutting a neighbour may have added vertices to this face's edges
        // since the first pass.
        if (g_face_plane_crossings(f, pl, line, table, count, G_CROSSING_TABLE_SIZE, lo, hi) != 3)
            continue;
        for (int i = 0; i < count; i++) {
            // With b set the crossing lies inside the edge a to b. It gets a real vertex there,
            // and the record then names that vertex alone.
            if (!table[i].b) continue;
            g_vertex *x = g_solid_add_vertex(s, table[i].point);
            g_solid_insert_edge_vertex(s, table[i].a, table[i].b, x);
            table[i].a = x;
            table[i].b = nullptr;
        }
        // Sort by t so that the chord runs between the extreme crossings.
        std::sort(table, table + count,
                  [](const g_crossing &a, const g_crossing &b) { return a.t < b.t; });
        g_face *p1 = nullptr, *p2 = nullptr;
        if (count >= 2 && g_face_split_at_crossings(f, s, 0, count - 1, table, &p1, &p2))
            g_solid_delete_face(s, f, false);
    }
}

void g_solid_cut_grid(g_solid *s) {
    // The bounds are taken once, since the cuts add vertices only within them.
    g_solid_calc_bounds(s);
    vector mn = s->bbox_min, mx = s->bbox_max;
    for (int axis = 0; axis < 3; axis++) {
        // Planes lie 4 units apart from the lower bound: a range of 0 to 10 gives 0, 4 and 8.
        for (float c = mn[axis]; c < mx[axis]; c += 4.0f) {
            plane pl{{0, 0, 0}, -c};
            pl.normal[axis] = 1.0f;
            g_solid_cut_by_plane(s, pl);
        }
    }
}
