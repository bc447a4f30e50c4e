// Stages 4 and 5: the removed material measured, and the cut applied to
// the target by the op table, checked and kept or taken back.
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

// --- stage 4

void g_csg_do_other_solid(csg_state &s, g_solid *third, int third_op, float *area_out) {
    g_solid *target = s.target;
    s.record.third_copies.clear();
    if (third) {
        for (g_vertex *v : target->vertices)
            if (v) v->work_slot = nullptr;
        s.record.third_vertex_count = third->vertices.count;
    }
    if (area_out) *area_out = 0.0f;
    for (g_face *f = target->faces.first; f; f = f->solid_next) {
        int value = op_value(f, third_op);
        if (value != G_CSG_KEEP && value != G_CSG_FLIP) continue;
        if (third) {
            g_face *copy = g_face_copy_to_solid(f, third);
            if (copy) {
                s.record.third_faces.push_back(copy);
                if (value == G_CSG_FLIP) g_face_flip(copy);
                if (face_side(f) == 1) delvecut_apply_texture(third, copy);
                s.record.third_copies[f] = copy;
            }
        }
        if (area_out) *area_out += g_face_get_area(f);
    }
}

// --- stage 5

// The rooms a cut changes: those whose faces it deletes, and the room its
// new faces join (the touched room with the smallest index), with that
// room's floor before the cut.
struct cut_rooms {
    std::vector<g_room *> touched;
    g_room *cut_room = nullptr;
    float cut_room_min_y = 0.0f;
};

static void collect_touched_rooms(csg_state &s, cut_rooms &cr, int op) {
    cr.touched.clear();
    cr.cut_room = nullptr;
    for (g_face *f = s.target->faces.first; f; f = f->solid_next) {
        if (face_side(f) != 0 || !f->room || op_value(f, op) != G_CSG_DELETE) continue;
        if (std::find(cr.touched.begin(), cr.touched.end(), f->room) == cr.touched.end())
            cr.touched.push_back(f->room);
    }
    for (g_room *r : cr.touched) {
        if (!cr.cut_room || r->index < cr.cut_room->index) cr.cut_room = r;
        if (g_room_batch *b = g_room_get_batch(r)) b->state = G_BATCH_CHANGED;
    }
}

// A cut that deletes no face of any room but keeps faces of the other solid
// (a cutter wholly in rock, or outside the level) still adds their region:
// they join the room they stand in, or a room of their own, so that every
// face stays in a room and later cuts see them.
static void adopt_room_for_loose_faces(csg_state &s, cut_rooms &cr, int op) {
    g_solid *target = s.target;
    g_face *first = nullptr;
    vector mn{0, 0, 0}, mx{0, 0, 0};
    for (g_face *f = target->faces.first; f; f = f->solid_next) {
        if (face_side(f) != 1 || f->room) continue;
        int v = op_value(f, op);
        if (v != G_CSG_KEEP && v != G_CSG_FLIP) continue;
        if (!first) {
            first = f;
            mn = f->bbox_min;
            mx = f->bbox_max;
        } else {
            mn = {std::min(mn.x, f->bbox_min.x), std::min(mn.y, f->bbox_min.y),
                  std::min(mn.z, f->bbox_min.z)};
            mx = {std::max(mx.x, f->bbox_max.x), std::max(mx.y, f->bbox_max.y),
                  std::max(mx.z, f->bbox_max.z)};
        }
    }
    if (!first) return;
    vector normal = first->pl.normal;
    if (op_value(first, op) == G_CSG_FLIP) normal = -normal;
    vector probe = g_face_get_centroid(first) + normal * 0.01f;
    g_room *room = target->rooms.count ? g_solid_find_room_at(target, probe) : nullptr;
    if (!room) room = g_room_new(target, mn, mx);
    cr.cut_room = room;
}

// A crater that reaches the water of its room gets surface pieces inside
// the cutter, seen from both sides; the old surface there went with the cut.
static void crater_liquid(csg_state &s, const cut_rooms &cr) {
    g_room *room = cr.cut_room;
    if (!room || !room->has_liquid) return;
    room->liquid_depth += cr.cut_room_min_y - room->bbox_min.y;
    float h = room->bbox_min.y + room->liquid_depth;
    float scale = s.scale > G_EPS ? s.scale : 1.0f;
    float reach = scale * s.other->radius;
    float cy = s.has_position ? s.position.y : 0.0f;
    if (!(h > cy - reach && h < cy + reach)) return;
    g_face *rect = g_room_liquid_rectangle(room, s.target, h);
    if (!rect) return;
    note_fresh(s, rect);
    for (g_face *f = s.target->faces.first; f; f = f->solid_next)
        g_face_set_csg_class(f, G_CSG_INSIDE);
    s.pairs.clear();
    for (g_face *f = s.target->faces.first; f; f = f->solid_next)
        if (face_side(f) == 1 && faces_overlap(s, f, rect)) s.pairs.push_front({rect, f});
    g_room_add_face(room, rect);
    g_face_set_csg_side(rect, 0);
    g_face_set_csg_class(rect, 0);
    g_face_set_csg_mark(rect, false);
    crossing_work cw;
    intersect_listed_pairs(s, cw, true, 1);
    std::vector<g_face *> pieces;
    for (g_face *f = s.target->faces.first; f; f = f->solid_next)
        if (face_side(f) == 0 && face_class(f) == 0) pieces.push_back(f);
    for (g_face *f : pieces) {
        if (g_csg_classify_by_ray(s, f, false) != G_CSG_INSIDE) {
            free_face(s, s.target->faces, f);
            continue;
        }
        g_face_set_csg_class(f, G_CSG_INSIDE);
        g_face *copy = g_face_copy_flipped(f);
        if (!copy) continue;
        note_fresh(s, copy);
        g_face_list_push(s.target->faces, copy, &g_face::solid_next);
        g_room_add_face(room, copy);
    }
}

// Whether a face of the tree whose box meets mn..mx (bounds included)
// passes the test.
template <typename Test>
static bool tree_has_face(const g_bbox *n, const vector &mn, const vector &mx, Test &test) {
    if (!n || !boxes_overlap(n->min, n->max, mn, mx)) return false;
    for (g_face *g = n->faces.first; g; g = g->tree_next)
        if (test(g)) return true;
    return tree_has_face(n->left, mn, mx, test) || tree_has_face(n->right, mn, mx, test);
}

// A room the cut grew may now hold detail rooms it did not list.
static void link_detail_rooms(csg_state &s, const cut_rooms &cr) {
    g_solid *target = s.target;
    if (target->detail_rooms.count == 0) return;
    std::vector<g_room *> rooms = cr.touched;
    if (cr.cut_room && std::find(rooms.begin(), rooms.end(), cr.cut_room) == rooms.end())
        rooms.push_back(cr.cut_room);
    std::vector<g_face *> near;
    for (g_room *room : rooms) {
        for (g_room *d : target->detail_rooms) {
            if (varray_find(room->detail_rooms, d) >= 0 ||
                !boxes_overlap(d->bbox_min, d->bbox_max, room->bbox_min, room->bbox_max))
                continue;
            // The detail room's faces in the room's box against the room's
            // faces near them, all at once: a search for each face of the
            // detail room cost a late crater a millisecond.
            near.clear();
            vector mn{0, 0, 0}, mx{0, 0, 0};
            for (g_face *f = d->faces.first; f; f = f->room_next) {
                if (!boxes_overlap(f->bbox_min, f->bbox_max, room->bbox_min, room->bbox_max))
                    continue;
                if (near.empty()) {
                    mn = f->bbox_min;
                    mx = f->bbox_max;
                } else {
                    g_box_union(mn, mx, f->bbox_min, f->bbox_max);
                }
                near.push_back(f);
            }
            const float m = (float)s.frame.eps;
            mn = mn - vector{m, m, m};
            mx = mx + vector{m, m, m};
            auto meets = [&](const g_face *g) {
                if (!boxes_overlap(mn, mx, g->bbox_min, g->bbox_max)) return false;
                for (g_face *f : near)
                    if (faces_overlap(s, f, g)) return true;
                return false;
            };
            bool touching = false;
            // Every face of a room with a tree and no water is in the tree
            // (stage 1 finds the cut's faces the same way): only its
            // branches near the detail room are looked at, not the whole
            // room the craters grew.
            if (!near.empty() && room->tree && !room->has_liquid)
                touching = tree_has_face(room->tree, mn, mx, meets);
            else
                for (g_face *g = room->faces.first; g && !touching && !near.empty();
                     g = g->room_next)
                    touching = meets(g);
            if (!touching && d->faces.first && d->faces.first->corners) {
                const vector &p = d->faces.first->corners->vertex->pos;
                touching = g_solid_find_room(target, nullptr, p, p) == room;
            }
            if (touching) varray_push(room->detail_rooms, d);
        }
    }
}

// The removed material of a crater cut (third op 2) is bounded by the faces
// the level loses and, turned over, by the cutter faces it gains, so the two
// volumes agree. The repairs below change the level after stage 4 made that
// copy; each change goes into the third solid and the area turned over.
bool third_follows_repairs(csg_state &s) {
    return (s.op == 3 || s.op == 4) && s.third_op == 2;
}

static void third_add_face(csg_state &s, g_face *f, bool flip) {
    if (s.area_out) *s.area_out += g_face_get_area(f);
    if (!s.third) return;
    g_face *copy = g_face_copy_to_solid(f, s.third);
    if (!copy) return;
    s.record.third_faces.push_back(copy);
    if (flip) g_face_flip(copy);
    if (face_side(f) == 1) delvecut_apply_texture(s.third, copy);
    s.record.third_copies[f] = copy;
}

// A face a repair adds to the level.
void third_added(csg_state &s, g_face *f) {
    if (third_follows_repairs(s)) third_add_face(s, f, true);
}

// A face a repair takes out of the level: its turned copy leaves the third
// solid (a cutter face kept in rock), or else the face joins it as it is.
void third_dropped(csg_state &s, g_face *f) {
    if (!third_follows_repairs(s)) return;
    if (op_value(f, s.third_op) != G_CSG_FLIP) {
        third_add_face(s, f, false);
        return;
    }
    if (s.area_out) *s.area_out -= g_face_get_area(f);
    auto it = s.record.third_copies.find(f);
    if (it == s.record.third_copies.end()) return;
    auto at = std::find(s.record.third_faces.begin(), s.record.third_faces.end(), it->second);
    if (at != s.record.third_faces.end()) s.record.third_faces.erase(at);
    g_solid_delete_face(s.third, it->second, true);
    s.record.third_copies.erase(it);
}

// The kept cut's trees: nodes its deleted faces left go back to the pool,
// pieces of the faces it split go down to the nodes that fit them, and its
// new faces are built into a subtree for each room, or the room's tree is
// built when it has none. Only the faces of the cut are looked at, but for
// a subtree that grafts left too deep, which is built anew.
static void update_trees(csg_state &s) {
    g_solid *target = s.target;
    float m = (float)snap_distance(s) + k_open_tolerance;
    const vector mn = s.box_min[0] - vector{m, m, m}, mx = s.box_max[0] + vector{m, m, m};
    for (g_room *room : target->rooms)
        if (room->tree && boxes_overlap(room->tree->min, room->tree->max, mn, mx)) {
            g_bbox_prune(room->tree, mn, mx);
            g_bbox_push_down(room->tree, mn, mx);
        }
    std::vector<std::pair<g_room *, std::vector<g_face *>>> fresh;
    for (g_face *f = target->faces.first; f; f = f->solid_next) {
        if (!f->room || f->tree_node || g_face_is_liquid_surface(f)) continue;
        auto at = std::find_if(fresh.begin(), fresh.end(),
                               [&](const auto &e) { return e.first == f->room; });
        if (at == fresh.end()) at = fresh.insert(fresh.end(), {f->room, {}});
        at->second.push_back(f);
    }
    for (auto &e : fresh) {
        if (e.first->tree)
            g_bbox_add_faces(e.first->tree, e.second.data(), (int)e.second.size());
        else
            g_room_build_bbox_tree(e.first);
    }
}

// A crater whose cutter is air already, to within a part in a thousand of
// its volume (the exact repeat of an earlier crater), has nothing to remove:
// its faces lie on the level's, and cutting them against each other makes
// only slivers, which may not even close. It is taken back, and the level
// keeps its shape, but the crater is done. The probe tells it from a cut
// that failed to take rock it should have.
constexpr double k_nothing_removed = 1e-3;

static bool removes_nothing(csg_state &s, double gained6) {
    return (s.op == 3 || s.op == 4) && std::fabs(gained6) <= k_nothing_removed * s.cutter_volume6 &&
           probe_in_air(s);
}

// A crater only ever adds air. One whose faces near the level's were
// classified the wrong way round can close up, keep its removed material
// and leave the probe in air, and still have filled some of the level.
static bool only_adds_air(csg_state &s, double gained6) {
    return (s.op != 3 && s.op != 4) || gained6 >= -k_nothing_removed * s.cutter_volume6;
}

// The target's box and sphere grown to hold the cut's new faces, the box
// with the margin a walk over every vertex gives it; only the new faces
// can reach past them. A crater only adds air, so they hold the level as
// tightly as a walk would; a cut that takes some back, or a piece that
// leaves, may leave them a little larger than the level, never smaller.
static void grow_bounds(csg_state &s, g_solid *target) {
    const vector margin{G_EPS, G_EPS, G_EPS};
    for (g_face *f : s.cut_faces) {
        if (!s.record.fresh.count(f)) continue;
        for_each_corner(f, [&](g_face_vertex *c) {
            const vector &p = c->vertex->pos;
            g_box_union(target->bbox_min, target->bbox_max, p - margin, p + margin);
            float d = vector_distance(p, target->centre);
            if (d > target->radius) {
                // The sphere moves towards the point just enough to hold it.
                float r = (target->radius + d) * 0.5f;
                target->centre += (p - target->centre) * ((r - target->radius) / d);
                target->radius = r;
            }
        });
    }
}

int g_csg_update_rooms(csg_state &s, int op) {
    g_solid *target = s.target;

    cut_rooms cr;
    collect_touched_rooms(s, cr, op);
    if (!cr.cut_room) adopt_room_for_loose_faces(s, cr, op);
    cr.cut_room_min_y = cr.cut_room ? cr.cut_room->bbox_min.y : 0.0f;

    // The faces of the side list take no part and never keep these bits
    // past a cut (they are cleared again below once used).
    const uint32_t csg_bits = GF_CSG_PORTAL | GF_CSG_PORTAL_COPY | GF_CSG_DELETE;
    for (g_face *f = target->faces.first; f; f = f->solid_next) {
        f->attr.flags &= ~csg_bits;
        f->attr.label = -1;
    }

    for (g_face *f = target->faces.first; f; f = f->solid_next) {
        int side = face_side(f);
        int value = op_value(f, op);
        if (value == G_CSG_DELETE) {
            if (op == 4 && side == 0) {
                f->attr.portal = 1;
                g_face *copy = g_face_copy_flipped(f);
                if (!copy) {
                    ran_out_of_room(s);
                    break;
                }
                note_fresh(s, copy);
                copy->attr.portal = 1;
                g_face_list_push(target->faces, copy, &g_face::solid_next);
                if (cr.cut_room) g_room_add_face(cr.cut_room, copy);
            } else if (op != 4 && side == 0 && f->room && cr.cut_room && f->room != cr.cut_room) {
                f->attr.flags |= GF_CSG_PORTAL;
                f->attr.label = f->room->index;
                g_face *copy = g_face_copy_flipped(f);
                if (!copy) {
                    ran_out_of_room(s);
                    break;
                }
                note_fresh(s, copy);
                copy->attr.flags &= ~GF_CSG_PORTAL;
                copy->attr.flags |= GF_CSG_PORTAL_COPY;
                g_face_list_push(target->faces, copy, &g_face::solid_next);
                g_room_add_face(cr.cut_room, copy);
            } else {
                f->attr.flags |= GF_CSG_DELETE;
            }
        } else if (value == G_CSG_KEEP || value == G_CSG_FLIP) {
            if (value == G_CSG_FLIP) g_face_flip(f);
            if (op == 5 && side == 1) f->attr.portal = 1;
        }
    }

    if (s.out_of_room) {
        undo_cut(s);
        return CUT_NO_ROOM;
    }

    if (cr.cut_room)
        for (g_face *f = target->faces.first; f; f = f->solid_next)
            if (face_side(f) == 1 && !f->room && !(f->attr.flags & GF_CSG_DELETE))
                g_room_add_face(cr.cut_room, f);

    for (int pass_side = 0; pass_side < 2; pass_side++) {
        g_face *f = target->faces.first;
        while (f) {
            g_face *next = f->solid_next;
            if (face_side(f) == pass_side && (f->attr.flags & GF_CSG_DELETE))
                free_face(s, target->faces, f);
            f = next;
        }
        if (pass_side == 0) crater_liquid(s, cr);
    }
    patch_small_holes(s);
    if (s.out_of_room) {
        undo_cut(s);
        return CUT_NO_ROOM;
    }
    // Six times the air the cut gained, which the checks below ask more
    // than once; nothing changes it between them.
    const double gained6 = s.op == 3 || s.op == 4 ? air_gained6(s) : 0.0;
    if (removes_nothing(s, gained6)) {
        undo_cut(s);
        return CUT_NOTHING;
    }
    // A cut that closes only to the tolerance is cut again; on its last
    // try a small opening is kept rather than the crater left out.
    bool closed = cut_is_sound(s) &&
                  closes_exactly(s, s.tries >= k_max_retries ? k_last_area_slack : k_area_slack);
    if (!closed || !removed_matches_cut(s, gained6) || !probe_in_air(s) ||
        !only_adds_air(s, gained6)) {
        undo_cut(s);
        return CUT_TAKEN_BACK;
    }

    for (g_face *f = target->faces.first; f; f = f->solid_next) {
        if (!(f->attr.flags & (GF_CSG_PORTAL | GF_CSG_PORTAL_COPY))) continue;
        if (f->attr.label >= 0 && f->attr.label < target->rooms.count && cr.cut_room)
            g_solid_add_portal_face(target, f, target->rooms[f->attr.label], cr.cut_room);
        f->attr.flags &= ~(GF_CSG_PORTAL | GF_CSG_PORTAL_COPY);
    }

    // Their lightmaps come in stage 7, in this order.
    if (op != 6)
        for (g_face *f = target->faces.first; f; f = f->solid_next)
            if (face_side(f) == 1) delvecut_apply_texture(target, f);

    update_trees(s);
    s.cut_faces.clear();
    for (g_face *f = target->faces.first; f; f = f->solid_next)
        s.cut_faces.push_back(f);
    // The faces of the cut go in front of the untouched ones: the same set
    // as appending them, without a walk over the whole level.
    list_splice_front(s.side_list, target->faces);
    target->faces = s.side_list;
    s.side_list = g_face_list{};

    grow_bounds(s, target);
    link_detail_rooms(s, cr);
    return CUT_KEPT;
}

} // namespace csg
