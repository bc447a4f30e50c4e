/*
 * Runs a boolean operation between two solids as a small state machine over one shared record, S.
 * g_csg_start fills the record and g_csg_do_stage carries it through setup, pair finding,
 * intersection, classification, the third solid, applying the result, vertex cleanup and
 * lightmaps, going back to setup when a try is taken back. g_csg_run and g_csg_finish drive the
 * same stages in a loop, while g_csg_merge_solids calls some of the steps directly on the same
 * record and so first needs the engine idle.
 */
#include "g_solid/g_csg.h"
#include "g_solid/g_csg_state.h"

#include "g_solid/bbox.h"
#include "g_solid/face.h"
#include "g_solid/hooks.h"
#include "g_solid/render_batch.h"
#include "g_solid/room.h"
#include "g_solid/solid.h"
#include "g_solid/types.h"
#include "g_solid/vertex.h"
#include "ysdk/os/hook.h"

#include <algorithm>
#include <vector>

namespace csg {

// Indexed by side (0 for the target's faces, 1 for the other solid's), op and face class; an
// unclassified face gives G_CSG_NOTHING in each row. In op 3 a target face inside the other solid
// reads [0][3][1], which is 1, and is deleted. Of two coplanar faces looking the same way, it
// keeps the target's and deletes the other's, so the surface is not doubled.
const int k_op_table[2][G_CSG_OP_COUNT][5] = {
    {
        {0, 2, 2, 2, 2},
        {0, 1, 2, 1, 2},
        // R(other) - R(target) is bounded where a target face has the other
        // solid behind it (class 4), not where both look the same way: the
        // faces op 3 deletes, so the removed material and the gain agree.
        {0, 2, 1, 1, 2},
        {0, 1, 2, 2, 1},
        {0, 1, 2, 2, 1},
        {0, 2, 2, 2, 2},
        {0, 2, 2, 2, 2},
        {0, 1, 2, 1, 2},
    },
    {
        {0, 2, 2, 2, 2},
        {0, 3, 1, 1, 1},
        {0, 1, 3, 1, 1},
        {0, 1, 2, 1, 1},
        {0, 1, 2, 1, 1},
        {0, 2, 1, 1, 1},
        {0, 2, 1, 1, 1},
        {0, 1, 1, 1, 1},
    },
};

} // namespace csg

using namespace csg;

namespace {

// The engine's one operation at a time, and how the last one ended.
csg_state S;
int last_result = G_CSG_RESULT_NONE;

} // namespace

// The position, orientation and stretch values are copied, since the stages may run long after
// this call returns. The solids and area_out are held by pointer and must stay alive until the
// operation ends. A refusal comes before the first write to S, so it leaves the running operation
// and the counts untouched.
bool g_csg_start(g_solid *target, g_solid *other, int op, int report, const vector *position,
                 const matrix *orientation, g_solid *third, int third_op, float scale,
                 float *area_out, int flag, const vector *stretch_a, const vector *stretch_b) {
    if (g_face_pool_free_count() < k_min_free_faces ||
        g_face_vertex_pool_free_count() < k_min_free_corners ||
        g_vertex_pool_free_count() < k_min_free_vertices ||
        g_bbox_pool_free_count() < k_min_free_nodes)
        return false;
    if (op < 0 || op >= G_CSG_OP_COUNT || third_op < 0 || third_op >= G_CSG_OP_COUNT) return false;
    // One operation at a time: a second start would lose the faces the
    // running one has set aside.
    if (S.stage >= 0) return false;
    S.target = target;
    S.other = other;
    S.op = op;
    S.report = report;
    S.has_position = position != nullptr;
    if (position) S.position = *position;
    S.has_orientation = orientation != nullptr;
    if (orientation) S.orientation = *orientation;
    S.third = third;
    S.third_op = third_op;
    S.scale = scale;
    S.area_out = area_out;
    S.flag = flag;
    S.has_stretch[0] = stretch_a != nullptr;
    S.has_stretch[1] = stretch_b != nullptr;
    if (stretch_a) S.stretch[0] = *stretch_a;
    if (stretch_b) S.stretch[1] = *stretch_b;
    S.tries = 0;
    S.stage = 0;
    S.released.clear();
    // Records where the target's vertex list ended before the cut. A retry goes back to stage 0
    // without passing here, so this stays the count from before the first try.
    S.first_new_vertex = target ? target->vertices.count : 0;
    S.cut_faces.clear();
    S.given_up = false;
    S.nothing = false;
    S.counts.cuts++;
    return true;
}

bool g_csg_in_progress() {
    return S.stage >= 0;
}

int g_csg_get_stage() {
    return S.stage;
}

bool g_csg_do_stage() {
    if (S.stage < 0) return false;
    // Kept in a local because the retry and give-up paths write S.stage themselves and return
    // before the common step at the end.
    int stage = S.stage;
    // With S.noop set, the later stages do no work, but the number still climbs to 7, so the
    // closing code runs and a result is recorded.
    if (stage == 0)
        g_csg_setup(S);
    else if (!S.noop) {
        switch (stage) {
        case 1:
            g_csg_find_pairs(S, S.op);
            break;
        // Returning here leaves S.stage at 2, so the next call enters the same stage again.
        case 2:
            // A long list of pairs goes on in the next frame.
            if (!g_csg_intersect_faces(S)) return true;
            break;
        case 3:
            // Many faces to cast rays for go on in the next frame.
            if (!S.over_budget && !g_csg_classify_faces(S, S.op)) return true;
            break;
        case 4:
            if (!S.over_budget) g_csg_do_other_solid(S, S.third, S.third_op, S.area_out);
            break;
        case 5: {
            if (S.over_budget) undo_cut(S);
            int cut = S.over_budget ? CUT_TAKEN_BACK : g_csg_update_rooms(S, S.op);
            if (S.out_of_room) cut = CUT_NO_ROOM;
            if (cut == CUT_NO_ROOM) {
                // Another try would find no more room: the level stays as
                // it was.
                S.given_up = true;
                // Stages 6 and 7 still run after giving up, so vertex cleanup and the closing code
                // are reached on this path as well.
                S.stage = 6;
                S.tries++;
                return true;
            }
            if (cut == CUT_NOTHING) {
                S.nothing = true;
            } else if (cut == CUT_TAKEN_BACK) {
                // Tried again from the start with the cutter moved a hair;
                // after the last try the level stays as it was.
                if (S.tries < k_max_retries) {
                    // tries is tested before it is raised, so the first attempt comes on top of
                    // the retries: a limit of 2 would allow three attempts, with tries at 0, 1 and
                    // 2.
                    S.counts.retries++;
                    S.stage = 0;
                } else {
                    S.given_up = true;
                    S.stage = 6;
                }
                S.tries++;
                return true;
            }
            break;
        }
        case 6:
            g_csg_remove_unused_verts(S);
            break;
        case 7:
            g_csg_update_lightmaps(S);
            break;
        }
    }
    // Closing happens only after stage 7. last_result is set before the stage returns to -1, so
    // g_csg_run can read it as soon as its loop ends.
    if (stage >= 7) {
        g_render_mark_stale();
        S.frame.clear();
        // The pairs', new vertices' and changed faces' lookups go while the
        // cut still has them in cache; the next cut's start found them
        // cold. The sets keep their buckets, so their walks keep their order.
        S.pairs.clear();
        clear_lookup_map(S.made_at);
        S.record.saved_alive.clear();
        S.record.fresh.clear();
        if (S.given_up) S.counts.given_up++;
        if (S.nothing) S.counts.nothing++;
        last_result = S.given_up  ? G_CSG_RESULT_GIVEN_UP
                      : S.nothing ? G_CSG_RESULT_NOTHING
                                  : G_CSG_RESULT_DONE;
        S.stage = -1;
        return false;
    }
    S.stage = stage + 1;
    return true;
}

// Blocks until the last stage is done. The result is read only after a successful start, because a
// refused start leaves last_result from an earlier operation.
bool g_csg_run(g_solid *target, g_solid *other, int op, int report, const vector *position,
               const matrix *orientation, g_solid *third, int third_op, float scale,
               float *area_out, int flag, const vector *stretch_a, const vector *stretch_b) {
    if (!g_csg_start(target, other, op, report, position, orientation, third, third_op, scale,
                     area_out, flag, stretch_a, stretch_b))
        return false;
    while (g_csg_do_stage()) {
    }
    return last_result == G_CSG_RESULT_DONE || last_result == G_CSG_RESULT_NOTHING;
}

int g_csg_last_result() {
    return last_result;
}

// The pointer leads into the engine's own vector, so the next successful g_csg_start or a
// g_csg_forget_cut_face that removes a face makes it stale.
int g_csg_last_cut_faces(g_face *const **faces) {
    *faces = S.cut_faces.data();
    return (int)S.cut_faces.size();
}

g_csg_counts g_csg_get_counts() {
    return S.counts;
}

void g_csg_reset_counts() {
    S.counts = g_csg_counts{};
}

// Zero, a negative scale and NaN all fail the comparison and fall back to 1.
void g_csg_set_budget_scale(float scale) {
    S.budget_scale = scale > 0.0f ? scale : 1.0f;
}

void g_csg_set_update_lightmaps(bool on) {
    S.update_lightmaps = on;
}

void g_csg_finish() {
    while (g_csg_do_stage()) {
    }
}

// Only the pointer is compared and removed; the order of the remaining faces is kept, and a face
// not in the list changes nothing.
void g_csg_forget_cut_face(const g_face *f) {
    auto at = std::find(S.cut_faces.begin(), S.cut_faces.end(), f);
    if (at != S.cut_faces.end()) S.cut_faces.erase(at);
}

// Does the whole merge in one call with op 6, without entering the stage machine: S.stage stays at
// -1. Surface pieces found inside the room are kept and doubled with flipped copies, so the
// surface has a face each way.
int g_csg_merge_solids(g_solid *target, g_solid *other, g_room *room) {
    if (!target || !other || target == other || !room)
        return target ? g_solid_vertex_count(target) : 0;
    g_csg_finish();
    S.target = target;
    S.other = other;
    S.op = 6;
    S.third = nullptr;
    S.area_out = nullptr;
    S.has_position = S.has_orientation = false;
    S.has_stretch[0] = S.has_stretch[1] = false;
    S.scale = 0.0f;
    S.tries = 0;
    S.released.clear();
    S.first_new_vertex = target->vertices.count;
    g_csg_setup(S);
    g_csg_find_pairs(S, 6);
    crossing_work cw;
    intersect_listed_pairs(S, cw, true, 0);
    split_large_faces(S, cw);

    // Op 6 keeps target faces of any nonzero class, so they are all given one class here instead
    // of being classified by rays.
    for (g_face *f = target->faces.first; f; f = f->solid_next)
        if (face_side(f) == 0) g_face_set_csg_class(f, G_CSG_INSIDE);
    for (g_face *f = S.side_list.first; f; f = f->solid_next)
        if (face_side(f) == 0) g_face_set_csg_class(f, G_CSG_INSIDE);

    // Classify the surface pieces against the room's own faces only.
    double length = (double)(room->bbox_max.x - room->bbox_min.x) +
                    (room->bbox_max.y - room->bbox_min.y) + (room->bbox_max.z - room->bbox_min.z) +
                    S.frame.eps;
    // The ray length is the sum of the room box's sides, never less than its diagonal, so with a
    // unit direction a ray from inside reaches past the box. A 10 by 4 by 3 room gives 17 plus the
    // tolerance, against a diagonal of about 11.2.
    for (g_face *f = target->faces.first; f; f = f->solid_next) {
        if (face_side(f) != 1 || face_class(f) != 0) continue;
        ray_scan rs;
        rs.other_side = 0;
        int cls = classify_by_ray_over(S, rs, f, length, [&](ray_scan &r) {
            for (g_face *g = room->faces.first; g; g = g->room_next) {
                if (g == f || !g_face_is_plain(g)) continue;
                // An ambiguous hit ends this scan with false while the count is within
                // k_max_ambiguous; beyond that, such hits are passed over and the scan runs to its
                // end.
                if (frame_ray_test(S, r.ray, g) && ++r.ambiguous <= k_max_ambiguous) return false;
            }
            return true;
        });
        g_face_set_csg_class(f, cls);
    }

    g_face *f = target->faces.first;
    while (f) {
        // Read before the face may be freed, since its link goes with it.
        g_face *next = f->solid_next;
        int value = op_value(f, 6);
        if (value == G_CSG_DELETE)
            free_face(S, target->faces, f);
        else if (value == G_CSG_KEEP && !f->room)
            g_room_add_face(room, f);
        f = next;
    }
    // Gathered first because the copies are pushed onto the same list this loop walks.
    std::vector<g_face *> surface;
    for (g_face *g = target->faces.first; g; g = g->solid_next)
        if (face_side(g) == 1) surface.push_back(g);
    for (g_face *g : surface) {
        g_face_normalize_uv(g);
        g_face *copy = g_face_copy_flipped(g);
        note_grouped_made(S, copy);
        g_face_list_push(target->faces, copy, &g_face::solid_next);
        g_room_add_face(room, copy);
    }

    // The faces set aside during the cut are joined with the target's current ones, and the side
    // list is then reset so that two list heads do not share one chain.
    list_splice_back(S.side_list, target->faces);
    target->faces = S.side_list;
    S.side_list = g_face_list{};
    g_csg_remove_unused_verts(S);
    return g_solid_vertex_count(target);
}

void g_csg_init() {
    HOOK(g_hooks, csg_merge_solids, g_csg_merge_solids);
}
