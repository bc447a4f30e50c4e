// Stage 1: the faces near the cutter, and the pairs of faces that may cross.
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

// --- stage 1

// Appends the faces of a tree whose boxes meet mn..mx, bounds included.
static void collect_tree_touching(const g_bbox *n, const vector &mn, const vector &mx,
                                  std::vector<g_face *> &out) {
    if (!n || !boxes_overlap(n->min, n->max, mn, mx)) return;
    for (g_face *f = n->faces.first; f; f = f->tree_next)
        if (boxes_overlap(f->bbox_min, f->bbox_max, mn, mx)) out.push_back(f);
    collect_tree_touching(n->left, mn, mx, out);
    collect_tree_touching(n->right, mn, mx, out);
}

// The target's faces whose boxes meet the other solid's box: from the
// rooms' trees, and the room lists for liquid surfaces (never in a tree)
// and rooms without one. A target without rooms is walked whole. The order
// follows the rooms and trees, never where faces lie in memory: a cut must
// not depend on what the pools went through before.
static void faces_touching_cutter(csg_state &s, std::vector<g_face *> &out) {
    g_solid *target = s.target;
    const vector &mn = s.box_min[0], &mx = s.box_max[0];
    if (target->rooms.count == 0)
        for (g_face *f = s.side_list.first; f; f = f->solid_next)
            if (boxes_overlap(f->bbox_min, f->bbox_max, mn, mx)) out.push_back(f);
    for (g_room *room : target->rooms) {
        if (!room->faces.first) continue;
        if (room->tree) {
            collect_tree_touching(room->tree, mn, mx, out);
            if (!room->has_liquid) continue;
        }
        // A face may stick out of its room's box by a hair.
        float m = (float)snap_distance(s);
        if (!boxes_overlap(room->bbox_min - vector{m, m, m}, room->bbox_max + vector{m, m, m}, mn,
                           mx))
            continue;
        if (room->tree) {
            for (g_face *f : room->liquid_surfaces)
                if (boxes_overlap(f->bbox_min, f->bbox_max, mn, mx)) out.push_back(f);
            continue;
        }
        for (g_face *f = room->faces.first; f; f = f->room_next)
            if (boxes_overlap(f->bbox_min, f->bbox_max, mn, mx)) out.push_back(f);
    }
}

// Only the faces near the cutter take part; the rest of the level waits in
// the side list untouched. The neighbours of those that take part get side
// 0 and class 2 (outside), as every face far from the cutter would: the
// flood, the neighbour rule and the sliver rule look at them, and a side or
// class left from an earlier cut would mislead them.
void g_csg_find_pairs(csg_state &s, int op) {
    g_solid *target = s.target;
    s.side_list = target->faces;
    target->faces = g_face_list{};
    s.crossings.vertices.clear();
    s.classify_step = 0;
    s.classify_next = nullptr;
    std::vector<g_face *> near;
    // The faces of each side that may cross one of the other side.
    std::vector<g_face *> candidates[2];
    // The copies of the other solid come first in the list.
    for (int i = 0; i < s.copy_count && s.side_list.first; i++) {
        near.push_back(s.side_list.first);
        list_unlink(s.side_list, near.back());
    }
    size_t copies = near.size();
    faces_touching_cutter(s, near);
    for (size_t i = copies; i < near.size(); i++)
        for_each_corner(near[i], [](g_face_vertex *c) {
            for (g_face *g : c->vertex->faces) {
                g_face_set_csg_mark(g, false);
                g_face_set_csg_side(g, 0);
                g_face_set_csg_class(g, G_CSG_OUTSIDE);
            }
        });
    g_face_list back{}; // copies that take no part
    for (size_t i = 0; i < near.size(); i++) {
        g_face *f = near[i];
        if (i >= copies) {
            // A face of the target: fresh side, class and mark, and its
            // detail bit agrees with its room.
            g_face_set_csg_mark(f, false);
            g_face_set_csg_side(f, 0);
            g_face_set_csg_class(f, 0);
            if (f->room) {
                if (f->room->detail)
                    f->attr.flags |= GF_DETAIL;
                else
                    f->attr.flags &= ~GF_DETAIL;
            }
        }
        int side = face_side(f);
        if (!boxes_overlap(f->bbox_min, f->bbox_max, s.box_min[side], s.box_max[side]))
            g_face_set_csg_class(f, G_CSG_OUTSIDE);
        bool usable = g_face_is_solid(f) || g_face_is_liquid_surface(f);
        if (usable && (side == 1 || k_op_table[0][op][face_class(f)] != G_CSG_KEEP)) {
            if (i >= copies) list_unlink(s.side_list, f);
            g_face_list_append(target->faces, f, &g_face::solid_next);
            candidates[side].push_back(f);
            if (side == 0) save_face(s, f);
        } else if (i < copies) {
            g_face_list_append(back, f, &g_face::solid_next);
        }
    }
    list_splice_front(s.side_list, back);
    for (g_face *a : candidates[0]) {
        vector mn, mx;
        grown_box(s, a, mn, mx);
        for (g_face *b : candidates[1])
            if (boxes_overlap(mn, mx, b->bbox_min, b->bbox_max)) s.pairs.push_front({a, b});
    }
    // A normal cut's stages do a few times as much work as it has faces
    // and pairs; a try that needs far more has gone wrong and stops.
    long size = s.pairs.live + (long)candidates[0].size() + (long)candidates[1].size();
    s.counts.faces += (long)candidates[0].size() + (long)candidates[1].size();
    s.counts.pairs += s.pairs.live;
    s.work = 0;
    s.over_budget = false;
    s.out_of_room = false;
    s.budget = (long)(s.budget_scale * (k_budget_per_item * size + k_budget_base));
}

void ran_out_of_room(csg_state &s) {
    s.out_of_room = true;
    s.over_budget = true;
}

// Counts work; true once the try is over its budget.
bool spend(csg_state &s, long units) {
    s.work += units;
    if (s.work > s.budget && !s.over_budget) {
        s.over_budget = true;
        s.counts.over_budget++;
    }
    return s.over_budget;
}

} // namespace csg
