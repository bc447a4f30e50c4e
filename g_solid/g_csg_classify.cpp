// Stage 3: where each face of the cut lies against the other solid.
#include "g_solid/g_csg_state.h"

#include "g_solid/bbox.h"
#include "g_solid/g_csg_frame.h"
#include "g_solid/delvecut_texture.h"
#include "g_solid/face.h"
#include "g_solid/face_tests.h"
#include "g_solid/g_decal.h"
#include "g_solid/hooks.h"
#include "g_solid/lightmap_surface.h"
#include "g_solid/portal.h"
#include "g_solid/ray.h"
#include "g_solid/render_batch.h"
#include "g_solid/room.h"
#include "g_solid/solid.h"
#include "g_solid/vertex.h"
#include "ysdk/math/collide.h"
#include "ysdk/math/matrix.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace csg {

// --- stage 3

// Faces that stay after the apply stage: everything the op does not delete.
static bool stays(const g_face *f, int op) {
    return op_value(f, op) != G_CSG_DELETE;
}

// True when p and q are neighbours in the face's ring.
bool has_edge(const g_face *g, const g_vertex *p, const g_vertex *q) {
    g_face_vertex *c = g_face_find_corner(g, p);
    return c && (c->next->vertex == q || c->prev->vertex == q);
}

static bool stays_as(const g_face *f, int op, int cls) {
    return k_op_table[face_side(f)][op][cls] != G_CSG_DELETE;
}

// A cut face whose fate leaves every one of its edges open (kept alone
// among deleted neighbours, or deleted among kept ones) is a sliver whose
// class the plane tests could not tell; it follows its neighbours instead.
static void settle_slivers(csg_state &s, int op) {
    for (int pass = 0; pass < 4; pass++) {
        int changed = 0;
        for (g_face *f = s.target->faces.first; f; f = f->solid_next) {
            if (!g_face_get_csg_mark(f) || face_class(f) == 0) continue;
            bool kept = stays(f, op);
            bool all_open = true;
            g_face_vertex *c = f->corners;
            do {
                g_vertex *p = c->vertex, *q = c->next->vertex;
                int others = 0;
                for (g_face *g : p->faces)
                    if (g != f && has_edge(g, p, q) && stays(g, op)) others++;
                // A closed result has an even number of faces on every edge.
                bool open = ((others + (kept ? 1 : 0)) & 1) != 0;
                if (!open) all_open = false;
                c = c->next;
            } while (c != f->corners && all_open);
            if (!all_open) continue;
            for (int cls = G_CSG_INSIDE; cls <= G_CSG_OUTSIDE; cls++) {
                if (stays_as(f, op, cls) != kept) {
                    g_face_set_csg_class(f, cls);
                    changed++;
                    break;
                }
            }
        }
        if (!changed) break;
    }
}

static bool classify_vertex_done(const g_vertex *v) {
    for (int i = 0; i < v->faces.count; i++) {
        const g_face *g = v->faces[i];
        if (g_face_is_solid(g) && face_class(g) == 0) return false;
    }
    return true;
}

// Spreads a face's class over shared vertices to unmarked, unclassified solid
// faces of its side.
static void flood_from(g_face *seed) {
    int cls = face_class(seed);
    int side = face_side(seed);
    std::vector<g_face *> stack{seed};
    while (!stack.empty()) {
        g_face *f = stack.back();
        stack.pop_back();
        for_each_corner(f, [&](g_face_vertex *c) {
            g_vertex *v = c->vertex;
            if (v->visited) return;
            for (int i = 0; i < v->faces.count; i++) {
                g_face *g = v->faces[i];
                if (face_side(g) == side && !g_face_get_csg_mark(g) && face_class(g) == 0 &&
                    g_face_is_solid(g)) {
                    g_face_set_csg_class(g, cls);
                    stack.push_back(g);
                }
            }
            if (classify_vertex_done(v)) v->visited = 1;
        });
    }
}

// The neighbour rule: a face that shares an edge with exactly two faces of
// the other side takes its class from their planes.
static void classify_by_neighbours(csg_state &s, g_face *f) {
    int other_side = 1 - face_side(f);
    g_face *n[3];
    int found = 0;
    bool decided = false;
    g_face_vertex *c = f->corners;
    do {
        int k = faces_on_edge(
            c->vertex, c->next->vertex, f,
            [&](const g_face *g) { return face_side(g) == other_side && g_face_is_solid(g); }, n,
            3);
        if (k > 2) return;
        if (k == 2) {
            found = 2;
            break;
        }
        c = c->next;
    } while (c != f->corners);
    if (found != 2) return;
    dvec centre = s.frame.centroid(f);
    for (int i = 0; i < 2 && !decided; i++) {
        const dplane &pl = s.frame.plane_of(n[i]);
        if (s.frame.classify(pl, centre) == 2 && s.frame.inside(n[i], centre, pl.n)) {
            bool same = vector_dot(f->pl.normal, n[i]->pl.normal) >= 0.0f;
            g_face_set_csg_class(f, same ? G_CSG_COPLANAR_SAME : G_CSG_COPLANAR_OPPOSITE);
            decided = true;
        }
    }
    if (decided) return;
    double d0 = plane_distance(s.frame.plane_of(n[0]), centre);
    double d1 = plane_distance(s.frame.plane_of(n[1]), centre);
    if (d0 > s.frame.eps && d1 > s.frame.eps)
        g_face_set_csg_class(f, G_CSG_INSIDE);
    else if (d0 < -s.frame.eps && d1 < -s.frame.eps)
        g_face_set_csg_class(f, G_CSG_OUTSIDE);
}

bool frame_ray_test(csg_state &s, frame_ray &r, const g_face *g) {
    bool ambiguous = g_frame_ray_test(s.frame, r, g);
    r.clip_to_hit(3.0 * s.frame.eps);
    return ambiguous;
}

// Tests one candidate; false when the scan must restart with a new direction.
static bool ray_test(csg_state &s, ray_scan &rs, const g_face *g) {
    if (g == rs.face || (!rs.level_faces && face_side(g) != rs.other_side) || !g_face_is_solid(g))
        return true;
    // Over budget every ray ends at once; the try is taken back anyway.
    if (spend(s, 1)) return true;
    if (!frame_ray_test(s, rs.ray, g)) return true;
    rs.ambiguous++;
    return rs.ambiguous > k_max_ambiguous;
}

bool walk_rooms_nearest(csg_state &s, frame_ray &ray, ray_visit visit, void *context) {
    std::vector<ray_step> &heap = s.ray_steps;
    heap.clear();
    uint32_t order = 0;
    const double eps = s.frame.eps;
    auto later = [](const ray_step &a, const ray_step &b) {
        return a.at != b.at ? a.at > b.at : a.order > b.order;
    };
    auto push = [&](const void *item, bool face, const vector &mn, const vector &mx) {
        double enter;
        if (!frame_segment_enters_box(s.frame, ray.origin, ray.end, mn, mx, eps, enter)) return;
        heap.push_back({enter * ray.reach, order++, item, face});
        std::push_heap(heap.begin(), heap.end(), later);
    };
    for (g_room *room : s.target->normal_rooms) {
        if (room->tree)
            push(room->tree, false, room->tree->min, room->tree->max);
        else
            for (g_face *g = room->faces.first; g; g = g->room_next)
                push(g, true, g->bbox_min, g->bbox_max);
    }
    while (!heap.empty()) {
        std::pop_heap(heap.begin(), heap.end(), later);
        const ray_step step = heap.back();
        heap.pop_back();
        // The rest begin past the end; a rounding's worth is left to the
        // exact tests below.
        if (step.at > ray.reach * (1.0 + 1e-9)) break;
        if (step.face) {
            if (!visit(context, static_cast<const g_face *>(step.item))) return false;
            continue;
        }
        const g_bbox *node = static_cast<const g_bbox *>(step.item);
        // A box the ray entered at push still meets it while it begins
        // short of the end, which only ever moves in: tested again only
        // within a rounding of the end.
        if (step.at > ray.reach * (1.0 - 1e-9) &&
            !frame_segment_hits_box(s.frame, ray.origin, ray.end, node->min, node->max, eps))
            continue;
        for (const g_face *g = node->faces.first; g; g = g->tree_next)
            push(g, true, g->bbox_min, g->bbox_max);
        for (const g_bbox *child : {node->left, node->right})
            if (child) push(child, false, child->min, child->max);
    }
    return true;
}

int g_csg_classify_by_ray(csg_state &s, g_face *f, bool through_rooms) {
    g_solid *target = s.target;
    ray_scan rs;
    rs.other_side = 1 - face_side(f);
    rs.level_faces = through_rooms;
    double length = (double)(target->bbox_max.x - target->bbox_min.x) +
                    (target->bbox_max.y - target->bbox_min.y) +
                    (target->bbox_max.z - target->bbox_min.z) + s.frame.eps;
    return classify_by_ray_over(s, rs, f, length, [&](ray_scan &r) {
        if (through_rooms)
            return walk_rooms_nearest(s, r.ray, [&](const g_face *g) { return ray_test(s, r, g); });
        for (g_face *g = target->faces.first; g; g = g->solid_next)
            if (!ray_test(s, r, g)) return false;
        return true;
    });
}

// Classifies the faces still without a class from s.classify_next on, at
// most limit of them by ray; true once the list is done.
static bool classify_unclassified_by_ray(csg_state &s, bool flood, int limit) {
    g_solid *target = s.target;
    bool rooms = target->rooms.count > 0;
    int rays = 0;
    for (g_face *f = s.classify_next; f; f = f->solid_next) {
        if (face_class(f) != 0) continue;
        if (rays == limit) {
            s.classify_next = f;
            return false;
        }
        rays++;
        int cls = g_csg_classify_by_ray(s, f, face_side(f) == 1 && rooms);
        g_face_set_csg_class(f, cls);
        if (flood && (cls == G_CSG_INSIDE || cls == G_CSG_OUTSIDE) && !g_face_get_csg_mark(f) &&
            g_face_is_solid(f))
            flood_from(f);
    }
    s.classify_next = nullptr;
    return true;
}

// Floods only run over the faces of the target's list and the classified
// faces next to them, so only their vertices need a clean visited byte.
static void clear_visited(csg_state &s) {
    for (g_face *f = s.target->faces.first; f; f = f->solid_next)
        for_each_corner(f, [](g_face_vertex *c) { c->vertex->visited = 0; });
}

// The classes from the neighbour rule and the flood, before any ray.
static void classify_without_rays(csg_state &s, int op) {
    g_solid *target = s.target;
    clear_visited(s);
    // These ops keep the whole target: its faces count as inside, as in the
    // merge; the other solid's faces are classified as usual.
    if (op == 5 || op == 6) {
        for (g_face *f = target->faces.first; f; f = f->solid_next)
            if (face_side(f) == 0) g_face_set_csg_class(f, G_CSG_INSIDE);
    }
    for (g_face *f = target->faces.first; f; f = f->solid_next)
        if (face_class(f) == 0 && g_face_get_csg_mark(f)) classify_by_neighbours(s, f);

    // Flood from classified faces next to the unclassified ones; the faces
    // far from the cut are already class 2 and never need a visit.
    for (g_face *f = target->faces.first; f; f = f->solid_next) {
        if (face_class(f) != 0 || g_face_get_csg_mark(f) || !g_face_is_solid(f)) continue;
        g_face *seed = nullptr;
        for_each_corner(f, [&](g_face_vertex *c) {
            g_vertex *v = c->vertex;
            for (int i = 0; i < v->faces.count && !seed; i++) {
                g_face *g = v->faces[i];
                int cls = face_class(g);
                if ((cls == G_CSG_INSIDE || cls == G_CSG_OUTSIDE) && !g_face_get_csg_mark(g) &&
                    g_face_is_solid(g) && face_side(g) == face_side(f))
                    seed = g;
            }
        });
        if (seed) flood_from(seed);
    }
}

// The stage's steps: classes without rays, rays with floods, and, when the
// classes disagree, rays alone for the faces of the cut. The faces of the
// list stay as they are while it runs, so a step may stop at a face and go
// on from it in the next frame.
enum { CLASSIFY_START, CLASSIFY_RAYS, CLASSIFY_RAYS_AGAIN };

bool g_csg_classify_faces(csg_state &s, int op) {
    g_solid *target = s.target;
    if (s.classify_step == CLASSIFY_START) {
        classify_without_rays(s, op);
        s.classify_step = CLASSIFY_RAYS;
        s.classify_next = target->faces.first;
    }
    if (s.classify_step == CLASSIFY_RAYS) {
        if (!classify_unclassified_by_ray(s, true, k_rays_per_frame)) return false;
        // Checked here rather than when the faces are applied, so that the
        // third solid and the area output see the same classes as the apply
        // stage.
        if (!classes_inconsistent(s, op)) {
            s.classify_step = CLASSIFY_START;
            settle_slivers(s, op);
            return true;
        }
        clear_visited(s);
        for (g_face *f = target->faces.first; f; f = f->solid_next)
            if (g_face_get_csg_mark(f)) g_face_set_csg_class(f, 0);
        s.classify_step = CLASSIFY_RAYS_AGAIN;
        s.classify_next = target->faces.first;
        return false;
    }
    if (!classify_unclassified_by_ray(s, false, k_rays_per_frame)) return false;
    s.classify_step = CLASSIFY_START;
    settle_slivers(s, op);
    return true;
}

// --- whether the classes hold together

static bool kept_solid(const g_face *f, int op) {
    int v = op_value(f, op);
    return g_face_is_solid(f) && (v == G_CSG_KEEP || v == G_CSG_FLIP);
}

// A deleted face bordered on more than two edges by a single kept face means
// the classes disagree; the flood is then distrusted and rays decide.
bool classes_inconsistent(csg_state &s, int op) {
    for (g_face *f = s.target->faces.first; f; f = f->solid_next) {
        if (op_value(f, op) != G_CSG_DELETE || !g_face_is_solid(f)) continue;
        int lonely = 0;
        g_face_vertex *c = f->corners;
        do {
            g_face *dummy[1];
            int k = faces_on_edge(
                c->vertex, c->next->vertex, f, [&](const g_face *g) { return kept_solid(g, op); },
                dummy, 1);
            if (k == 1) lonely++;
            c = c->next;
        } while (c != f->corners);
        if (lonely > 2) return true;
    }
    return false;
}

} // namespace csg
