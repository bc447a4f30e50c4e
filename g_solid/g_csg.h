#pragma once

// Incremental boolean operations between two solids. One operation runs at a
// time; g_csg_do_stage advances it by one stage (or by a bounded share of a
// long stage 2 or 3) so that a crater is spread over several frames while the
// target stays drawable and collidable.
//
// Ops (R(X) = the region on the front side of X's faces):
//   0 keep everything            1 R(target) - R(other)
//   2 R(other) - R(target), faces turned outward (the removed material)
//   3 R(target) u R(other) (the crater cut)
//   4 as 3, deleted target faces become portal faces
//   5 keep target, other's inside faces become portal faces
//   6 as 5 without portals (liquid merge)   7 delete target faces inside other

#include "g_solid/types.h"

struct matrix;

constexpr int G_CSG_OP_COUNT = 8;

// Op table entries: what the apply stage does with a face of a side and class.
enum { G_CSG_NOTHING = 0, G_CSG_DELETE = 1, G_CSG_KEEP = 2, G_CSG_FLIP = 3 };
// Face classes relative to the other solid.
enum {
    G_CSG_UNCLASSIFIED = 0,
    G_CSG_INSIDE = 1,
    G_CSG_OUTSIDE = 2,
    G_CSG_COPLANAR_SAME = 3,
    G_CSG_COPLANAR_OPPOSITE = 4
};

// Stores the operation and sets stage 0; refuses (false, nothing stored) when
// the pools lack headroom for a cut. position, orientation, third, area_out
// and the stretch vectors may be null; scale is used only above 0.0001.
bool g_csg_start(g_solid *target, g_solid *other, int op, int report, const vector *position,
                 const matrix *orientation, g_solid *third, int third_op, float scale,
                 float *area_out, int flag, const vector *stretch_a, const vector *stretch_b);
bool g_csg_in_progress();
// Runs the next stage, or the next share of the running one; false when idle
// or after the last stage.
bool g_csg_do_stage();
// Number of the next stage, -1 when idle.
int g_csg_get_stage();
// True when the cut was made and kept, or had nothing to remove (see
// g_csg_last_result).
bool g_csg_run(g_solid *target, g_solid *other, int op, int report, const vector *position,
               const matrix *orientation, g_solid *third, int third_op, float scale,
               float *area_out, int flag, const vector *stretch_a, const vector *stretch_b);

// How the last finished cut ended. A cut that could not be made sound, or
// that ran over its work budget, is taken back: the level keeps its shape
// and the cut counts as given up, never as done. A crater whose cutter is
// air already (the repeat of an earlier one) leaves the level as it was
// too, but has done all there was to do.
enum {
    G_CSG_RESULT_NONE = 0,
    G_CSG_RESULT_DONE = 1,
    G_CSG_RESULT_GIVEN_UP = 2,
    G_CSG_RESULT_NOTHING = 3
};
int g_csg_last_result();
// The faces of the last kept cut: those it made and those it ran through,
// until the target's faces change again. None when the cut was given up or
// had nothing to remove.
int g_csg_last_cut_faces(g_face *const **faces);

// Running totals since the last reset: cuts started, tries taken back and
// made again, cuts given up, tries stopped for running over budget,
// craters that had nothing to remove, and the faces that took part in the
// tries and the pairs of them that might cross (the work a cut has to do).
struct g_csg_counts {
    int cuts = 0;
    int retries = 0;
    int given_up = 0;
    int over_budget = 0;
    int nothing = 0;
    long faces = 0;
    long pairs = 0;
};
g_csg_counts g_csg_get_counts();
void g_csg_reset_counts();
// Scales every try's work budget (1 by default; tests shrink it).
void g_csg_set_budget_scale(float scale);

// Merges a liquid surface solid into a room of the level solid at once;
// returns the target's vertex count. A cut in progress is run to its end
// first: the merge works in the engine's one operation record.
int g_csg_merge_solids(g_solid *target, g_solid *other, g_room *room);
// Runs a cut in progress to its end at once. Something about to change the
// target outside the engine calls it: between stages the cut holds the
// target's faces in its own lists.
void g_csg_finish();
// A face of the last kept cut is about to be freed outside the engine: it
// leaves the cut's faces, so that whoever reads them later finds it gone.
void g_csg_forget_cut_face(const g_face *f);
void g_csg_set_update_lightmaps(bool on);

// Start-up: the merge into the library's hooks (the liquid surface builder).
void g_csg_init();
