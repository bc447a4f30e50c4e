// What the stages of a cut share: the record of what the cut changed, by
// which it is taken back, and the level's faces near a box.
#include "g_solid/g_csg_state.h"

#include "g_solid/bbox.h"
#include "g_solid/g_csg_frame.h"
#include "g_solid/delvecut_texture.h"
#include "g_solid/face.h"
#include "g_solid/face_group.h"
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

// --- the record of the cut, and taking it back

// A face of a face group came or went: its group's list follows, at once,
// whichever of the target's lists the face is in.
void note_grouped_made(csg_state &s, g_face *f) {
    if (!f || f->attr.group < 0) return;
    g_face_group_add_face(s.target, f);
}

void note_grouped_gone(csg_state &s, const g_face *f) {
    if (!f || f->attr.group < 0) return;
    g_face_group_drop_face(s.target, f);
}

void note_fresh(csg_state &s, g_face *f) {
    note_grouped_made(s, f);
    if (f) s.record.fresh.insert(f);
}

// Keeps a face as it is now, unless the cut made it or kept it already.
void save_face(csg_state &s, g_face *f) {
    if (s.record.fresh.count(f) || s.record.saved_alive.count(f)) return;
    saved_face sf;
    sf.attr = f->attr;
    sf.pl = f->pl;
    sf.bbox_min = f->bbox_min;
    sf.bbox_max = f->bbox_max;
    sf.room = f->room;
    sf.node = f->tree_node;
    sf.render_index = f->render_index;
    sf.first_corner = (int)s.record.saved_corners.size();
    for_each_corner(f, [&](g_face_vertex *c) {
        s.record.saved_corners.push_back({c->vertex, c->u, c->v, c->lu, c->lv});
    });
    sf.corner_count = (int)s.record.saved_corners.size() - sf.first_corner;
    s.record.saved_alive.insert(f);
    s.record.saved.push_back(sf);
}

// A face is about to be freed: its pointer may come back for a new face.
void forget_face(csg_state &s, g_face *f) {
    if (s.record.fresh.erase(f)) return;
    s.record.saved_alive.erase(f);
}

void note_released(csg_state &s, const g_face *f) {
    for_each_corner(f, [&](g_face_vertex *c) { s.released.push_back(c->vertex); });
}

void discard_face(csg_state &s, g_face_list &list, g_face *f) {
    note_grouped_gone(s, f);
    note_released(s, f);
    s.frame.forget(f);
    list_unlink(list, f);
    varray_remove_value(s.target->selected_faces, f);
    if (g_hooks.face_detach_decals) g_hooks.face_detach_decals(f);
    g_face_free(f);
}

// Unlinks a face from whichever list holds it and frees it.
void free_face(csg_state &s, g_face_list &list, g_face *f) {
    save_face(s, f);
    forget_face(s, f);
    discard_face(s, list, f);
}

// Inserting a vertex into an edge changes every face along it, some of
// them far from the cut. Faces the removed material already copied get it
// in their copies too: far out the vertex stands off the edge by a rounding,
// and the copy would bound another volume than the face.
void insert_edge_vertex(csg_state &s, g_vertex *p, g_vertex *q, g_vertex *x) {
    std::vector<g_face *> copies;
    for (g_face *g : p->faces) {
        if (!g_face_has_vertex(g, q)) continue;
        if (!s.record.fresh.count(g) && !s.record.saved_alive.count(g)) {
            save_face(s, g);
            s.record.side_touched = true;
        }
        auto it = s.record.third_copies.find(g);
        if (it != s.record.third_copies.end()) copies.push_back(it->second);
    }
    g_solid_insert_edge_vertex(s.target, p, q, x);
    auto *tp = (g_vertex *)p->work_slot, *tq = (g_vertex *)q->work_slot;
    if (copies.empty() || !tp || !tq) return;
    auto *tx = (g_vertex *)x->work_slot;
    if (!tx) x->work_slot = tx = g_solid_add_vertex(s.third, x->pos);
    if (!tx) return;
    for (g_face *copy : copies)
        g_face_insert_edge_vertex(s.third, copy, tp, tq, tx);
}

// Six times the volume a face adds, as the divergence theorem sums it
// about the frame's origin.
double face_volume6(csg_state &s, const g_face *f) {
    return s.frame.volume6(f);
}

// A face whose corners lie on one line, to within a fiftieth of the cut's
// tolerance, has no area: its normal is whatever the rounding made it. It
// bounds nothing, and its edges close through the vertices lying on its
// long one.
bool no_area(csg_state &s, const g_face *f) {
    if (!f->corners) return true;
    dvec o = s.frame.at(f->corners->vertex), twice{0, 0, 0};
    double longest = 0.0;
    for_each_corner(f, [&](g_face_vertex *c) {
        dvec a = s.frame.at(c->vertex) - o, b = s.frame.at(c->next->vertex) - o;
        twice = twice + cross(a, b);
        longest = std::max(longest, length_sq(b - a));
    });
    return std::sqrt(length_sq(twice)) < 0.02 * s.frame.eps * std::sqrt(longest);
}

double line_t(const dline &line, const dvec &p) {
    return dot(p - line.origin, line.dir);
}

// The near-origin snap distance, grown with the cut's tolerance, and no
// more than a small part of the cutter: a crater a few centimetres across
// would otherwise change shape with it.
double snap_distance(csg_state &s) {
    double reach = (s.scale > G_EPS ? s.scale : 1.0) * (s.other ? s.other->radius : 1.0);
    return std::max(std::min(s.frame.scaled(k_snap), 0.004 * reach), 3.0 * s.frame.eps);
}

// Appends the faces of the target's rooms whose boxes overlap mn..mx, from
// the rooms' box trees where they have them. A face may stick out of its
// room's box by a hair.
void collect_room_faces(csg_state &s, const vector &mn, const vector &mx, varray<g_face *> &out) {
    float m = (float)snap_distance(s);
    const vector margin{m, m, m};
    for (g_room *room : s.target->rooms) {
        if (!boxes_overlap(room->bbox_min - margin, room->bbox_max + margin, mn, mx)) continue;
        if (room->tree) {
            g_bbox_collect_faces(room->tree, mn, mx, out);
        } else {
            for (g_face *f = room->faces.first; f; f = f->room_next)
                if (boxes_overlap(f->bbox_min, f->bbox_max, mn, mx)) varray_push(out, f);
        }
    }
}

// Takes the running cut back: the faces it made go, the faces it changed
// come back as they were, and so do the rooms and the third solid.
void undo_cut(csg_state &s) {
    g_solid *target = s.target;
    if (s.record.side_touched) {
        // Faces of the side list the cut made or changed go with the rest,
        // in pool order: the order faces are freed in decides where later
        // ones are made.
        std::unordered_set<g_face *> in_target;
        for (g_face *f = target->faces.first; f; f = f->solid_next)
            in_target.insert(f);
        std::vector<g_face *> moved;
        for (const auto *set : {&s.record.fresh, &s.record.saved_alive})
            for (g_face *f : *set)
                if (!in_target.count(f)) moved.push_back(f);
        std::sort(moved.begin(), moved.end());
        for (g_face *f : moved) {
            list_unlink(s.side_list, f);
            g_face_list_push(target->faces, f, &g_face::solid_next);
        }
    }
    while (target->faces.first)
        discard_face(s, target->faces, target->faces.first);

    // Faces come back into the tree nodes they left, which the try kept:
    // a take-back leaves the trees as they were.
    for (const saved_face &sf : s.record.saved) {
        g_face *f = g_face_create(sf.attr);
        if (!f) break;
        for (int i = 0; i < sf.corner_count; i++) {
            const saved_corner &c = s.record.saved_corners[sf.first_corner + i];
            g_face_add_corner(f, c.vertex, c.u, c.v, c.lu, c.lv);
        }
        f->pl = sf.pl;
        f->bbox_min = sf.bbox_min;
        f->bbox_max = sf.bbox_max;
        f->render_index = sf.render_index;
        note_grouped_made(s, f);
        g_face_list_push(s.side_list, f, &g_face::solid_next);
        if (sf.room) g_room_add_face(sf.room, f);
        if (sf.node) {
            f->tree_node = sf.node;
            g_face_list_push(sf.node->faces, f, &g_face::tree_next);
        }
    }
    for (const saved_room &r : s.record.saved_rooms) {
        r.room->bbox_min = r.bbox_min;
        r.room->bbox_max = r.bbox_max;
        r.room->liquid_depth = r.liquid_depth;
    }
    while (target->rooms.count > s.record.saved_room_count) {
        g_room *r = target->rooms[target->rooms.count - 1];
        varray_remove_value(target->rooms, r);
        varray_remove_value(target->normal_rooms, r);
        varray_remove_value(target->detail_rooms, r);
        g_room_delete(r, 1);
    }
    if (s.third) {
        for (g_face *f : s.record.third_faces)
            g_solid_delete_face(s.third, f, false);
        int n = s.record.third_vertex_count;
        for (int i = s.record.third_vertex_count; i < s.third->vertices.count; i++) {
            g_vertex *v = s.third->vertices[i];
            if (v->faces.count == 0)
                g_vertex_free(v);
            else
                s.third->vertices[n++] = v;
        }
        s.third->vertices.count = n;
    }
    if (s.area_out) *s.area_out = 0.0f;

    target->faces = s.side_list;
    s.side_list = g_face_list{};
    s.pairs.clear();
    s.record.saved.clear();
    s.record.saved_corners.clear();
    s.record.saved_alive.clear();
    s.record.fresh.clear();
    s.record.third_faces.clear();
    s.record.third_copies.clear();
}

} // namespace csg
