#include "g_solid/bbox.h"
#include "g_solid/delvecut_cutter.h"
#include "g_solid/face.h"
#include "g_solid/g_csg.h"
#include "g_solid/g_csg_state.h"
#include "g_solid/lightmap_page.h"
#include "g_solid/room.h"
#include "g_solid/solid.h"
#include "g_solid/vertex.h"
#include "tests/support/g_solid_check.h"
#include "tools/solid_builder/solid_builder.h"
#include "ysdk/math/crt_rand.h"
#include "ysdk/math/matrix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// A level of one box room [0,8]^3, walls split into 4 x 4 quads.
g_solid *make_level() {
    return sb_make_box_room({0, 0, 0}, {8, 8, 8}, 4);
}

// A box cutter of half-size h around the origin: faces look into the box,
// the volume the cut adds as air.
g_solid *make_box_cutter(float h) {
    return sb_make_box_room({-h, -h, -h}, {h, h, h}, 1);
}

TEST(CsgSolidCheck, BoxRoomIsValidWithItsVolume) {
    g_solid *level = make_level();
    EXPECT_TRUE(solid_is_valid(level));
    EXPECT_NEAR(solid_region_volume(level), 512.0, 1e-3);
    EXPECT_NEAR(solid_winding(level, {4, 4, 4}), 1.0, 1e-6);
    EXPECT_NEAR(solid_winding(level, {-4, 4, 4}), 0.0, 1e-6);
    g_solid_delete(level, 1);
}

struct cut_case {
    const char *name;
    int op;
    vector centre;
    double volume_change;
};

class CsgBoxCut : public ::testing::TestWithParam<cut_case> {};

TEST_P(CsgBoxCut, KeepsTheSolidValidAndChangesTheVolume) {
    const cut_case &c = GetParam();
    g_solid *level = make_level();
    g_solid *cutter = make_box_cutter(1.0f);
    double before = solid_region_volume(level);
    int stages = 0;
    // A crater cut copies the material it removes into a third solid.
    g_solid *removed = c.op == 3 ? g_solid_new() : nullptr;
    ASSERT_TRUE(g_csg_start(level, cutter, c.op, 0, &c.centre, nullptr, removed, 2, 0.0f, nullptr,
                            0, nullptr, nullptr));
    while (g_csg_do_stage())
        stages++;
    EXPECT_EQ(stages, 7);
    EXPECT_FALSE(g_csg_in_progress());
    EXPECT_TRUE(solid_is_valid(level));
    EXPECT_NEAR(solid_region_volume(level) - before, c.volume_change, 1e-3);
    if (removed) {
        // Closed, so that faces lying on the level's planes count too.
        EXPECT_TRUE(solid_is_valid(removed, {false, true, false}));
        EXPECT_NEAR(-solid_region_volume(removed), c.volume_change, 1e-3);
        g_solid_delete(removed, 1);
    }
    g_solid_delete(cutter, 1);
    g_solid_delete(level, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, CsgBoxCut,
                         ::testing::Values(cut_case{"HalfInWall", 3, {0, 4, 4}, 4.0},
                                           cut_case{"InCorner", 3, {0, 0, 0}, 7.0},
                                           cut_case{"WhollyInAir", 3, {4, 4, 4}, 0.0},
                                           cut_case{"WhollyInRock", 3, {-3, 4, 4}, 8.0},
                                           cut_case{"MissesTheLevel", 3, {-30, 4, 4}, 8.0},
                                           cut_case{"CoplanarSameWay", 3, {4, 1, 4}, 0.0},
                                           cut_case{"CoplanarOpposite", 3, {4, -1, 4}, 8.0},
                                           cut_case{"FillInAir", 1, {4, 4, 4}, -8.0},
                                           cut_case{"KeepBothInAir", 0, {4, 4, 4}, 8.0},
                                           cut_case{"FillHalfInWall", 1, {0, 4, 4}, -4.0}),
                         [](const ::testing::TestParamInfo<cut_case> &i) {
                             return std::string(i.param.name);
                         });

} // namespace

namespace {

struct crater {
    g_solid *cutter;
    vector position;
    matrix orientation;
    float scale;
};

// Runs one crater cut with the removed material copied into a third solid.
double cut_crater(g_solid *level, const crater &c, g_solid *removed) {
    float area = -1.0f;
    EXPECT_TRUE(g_csg_start(level, c.cutter, 3, 0, &c.position, &c.orientation, removed, 2, c.scale,
                            &area, 0, nullptr, nullptr));
    while (g_csg_do_stage()) {
    }
    return area;
}

// Region volume of a cutter once placed; turning keeps it, scaling cubes it.
double placed_volume(const crater &c) {
    return solid_region_volume(c.cutter) * (double)c.scale * c.scale * c.scale;
}

// Estimate of the part of the placed cutter that lies in the level's region
// (air), from the centres of an n^3 grid over the cutter's box.
double overlap_estimate(g_solid *level, const crater &c, int n) {
    const vector &mn = c.cutter->bbox_min, &mx = c.cutter->bbox_max;
    int in_both = 0;
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++)
            for (int k = 0; k < n; k++) {
                vector p{mn.x + (mx.x - mn.x) * (i + 0.5f) / n,
                         mn.y + (mx.y - mn.y) * (j + 0.5f) / n,
                         mn.z + (mx.z - mn.z) * (k + 0.5f) / n};
                if (solid_winding(c.cutter, p) < 0.5) continue;
                const matrix &m = c.orientation;
                vector w = (m.rvec * p.x + m.uvec * p.y + m.fvec * p.z) * c.scale + c.position;
                if (solid_winding(level, w) > 0.5) in_both++;
            }
    return box_volume(mn, mx) * in_both / ((double)n * n * n) * c.scale * c.scale * c.scale;
}

} // namespace

TEST(CsgCrater, EachCutterAddsTheRockPartOfItsVolume) {
    for (int k = 0; k < delvecut_cutter_count(); k++) {
        SCOPED_TRACE(delvecut_cutter_name(k));
        g_solid *level = make_level();
        crater c;
        c.cutter = delvecut_build_cutter(delvecut_cutter_name(k));
        ASSERT_NE(c.cutter, nullptr);
        c.scale = 1.5f / c.cutter->radius;
        c.position = {0.3f, 4.1f, 3.7f};
        matrix_from_angles(c.orientation, 0.3f, 0.7f, 1.1f);
        double before = solid_region_volume(level);
        double overlap = overlap_estimate(level, c, 24);
        g_solid *removed = g_solid_new();
        cut_crater(level, c, removed);
        EXPECT_TRUE(solid_is_valid(level));
        double gained = solid_region_volume(level) - before;
        double expected = placed_volume(c) - overlap;
        EXPECT_NEAR(gained, expected, 0.05 * placed_volume(c));
        // The removed material is bounded by its own faces, turned outward.
        EXPECT_TRUE(solid_is_valid(removed, {false, true, false}));
        EXPECT_NEAR(-solid_region_volume(removed), gained, 1e-3 * placed_volume(c) + 1e-4);
        g_solid_delete(removed, 1);
        g_solid_delete(c.cutter, 1);
        g_solid_delete(level, 1);
    }
}

namespace {

// The four cutters and the random numbers of one stress run.
// The runs check shapes only. Crater lightmaps are left off: their
// placeholder texels draw from the shared random stream, which would move
// every later case of a seed whenever the lightmap code changes. The
// textured cutter faces still get theirs, and draw only while a page is
// free: the pages go first, so that a seed cuts the same craters in a
// long sweep as alone.
struct stress_run {
    g_solid *cutters[4];
    explicit stress_run(unsigned seed) {
        for (int k = 0; k < 4; k++)
            cutters[k] = delvecut_build_cutter(delvecut_cutter_name(k));
        g_lightmap_free_pages();
        g_csg_set_update_lightmaps(false);
        crt_srand(seed);
    }
    ~stress_run() {
        g_csg_set_update_lightmaps(true);
        for (g_solid *c : cutters)
            g_solid_delete(c, 1);
    }
    static float rnd(float lo, float hi) { return lo + (hi - lo) * crt_rand() / CRT_RAND_MAX; }
};

// A run of craters into the walls of the box room [0,8]^3, turned about its
// centre (when turned) and moved by offset.
struct room_run {
    vector offset{0, 0, 0};
    float size_lo = 0.8f, size_hi = 1.6f; // cutter radius, in units
    int craters = 50;
    bool turned = false;
    matrix turn{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

    // A point of the room's own frame where the run puts it.
    vector place(const vector &p) const {
        const vector c{4, 4, 4};
        const vector q = p - c;
        if (!turned) return p + offset;
        // In doubles, rounded once: far out every corner is only as exact
        // as the float spacing there.
        double w[3];
        for (int k = 0; k < 3; k++)
            w[k] = (double)turn.rvec[k] * q.x + (double)turn.uvec[k] * q.y +
                   (double)turn.fvec[k] * q.z + c[k] + offset[k];
        return {(float)w[0], (float)w[1], (float)w[2]};
    }
};

// The run's room: the box room, its corners placed as the run says, and its
// planes, boxes and tree made again.
g_solid *run_room(const room_run &r) {
    if (!r.turned) return sb_make_box_room(r.offset, r.offset + vector{8, 8, 8}, 4);
    g_solid *level = sb_make_box_room({0, 0, 0}, {8, 8, 8}, 4);
    for (g_vertex *v : level->vertices)
        v->pos = r.place(v->pos);
    for (g_face *f = level->faces.first; f; f = f->solid_next)
        g_face_calc_plane(f, nullptr);
    for (g_room *room : level->rooms) {
        room->bbox_min = room->faces.first->bbox_min;
        room->bbox_max = room->faces.first->bbox_max;
        for (g_face *f = room->faces.first; f; f = f->room_next)
            g_box_union(room->bbox_min, room->bbox_max, f->bbox_min, f->bbox_max);
        g_room_build_bbox_tree(room);
    }
    g_solid_calc_bounds(level);
    return level;
}

// A random crater on one of the walls of the room, as the runs draw them.
crater wall_crater(const stress_run &run, const room_run &r) {
    auto rnd = [](float lo, float hi) { return stress_run::rnd(lo, hi); };
    crater c;
    c.cutter = run.cutters[crt_rand() % 4];
    c.scale = rnd(r.size_lo, r.size_hi) / c.cutter->radius;
    // A point on one of the walls, pushed a little into rock or air.
    int axis = crt_rand() % 3;
    c.position = {rnd(1.5f, 6.5f), rnd(1.5f, 6.5f), rnd(1.5f, 6.5f)};
    c.position[axis] = (crt_rand() & 1 ? 8.0f : 0.0f) + rnd(-0.6f, 0.6f);
    c.position = r.place(c.position);
    matrix_random(c.orientation);
    return c;
}

// Craters at random spots on the walls of one room, from one seed. Stops
// at the first crater that leaves a broken solid and returns its index, or
// -1 when all keep the invariants and the volumes.
int craters_into_room(unsigned seed, const room_run &r) {
    g_solid *level = run_room(r);
    stress_run run(seed);
    int e = 0;
    // A turned room reaches past its offset by half its diagonal.
    std::frexp(std::max({r.offset.x, r.offset.y, r.offset.z}) + 8.0 + (r.turned ? 7.0 : 0.0), &e);
    const double spacing = std::ldexp(1.0, e - 24);
    int failed = -1;
    for (int i = 0; i < r.craters && failed < 0; i++) {
        SCOPED_TRACE(i);
        crater c = wall_crater(run, r);
        double before = solid_region_volume(level);
        // The walls of a turned room far out are bent by their rounded
        // corners: each one the crater splits may bound up to its area
        // times the float spacing more or less once in pieces.
        double bent = 0.0;
        if (r.turned) {
            float reach = c.scale * c.cutter->radius;
            vector mn = c.position - vector{reach, reach, reach};
            vector mx = c.position + vector{reach, reach, reach};
            for (g_face *f = level->faces.first; f; f = f->solid_next)
                if (f->bbox_min.x <= mx.x && f->bbox_max.x >= mn.x && f->bbox_min.y <= mx.y &&
                    f->bbox_max.y >= mn.y && f->bbox_min.z <= mx.z && f->bbox_max.z >= mn.z)
                    bent += spacing * g_face_get_area(f);
        }
        g_solid *removed = g_solid_new();
        cut_crater(level, c, removed);
        double gained = solid_region_volume(level) - before;
        ::testing::AssertionResult valid = solid_is_valid(level);
        double removed_volume = -solid_region_volume(removed);
        // The cut moves cutter corners within 0.005 of a level plane onto
        // it, which changes the cutter's volume by up to 0.2% in these runs.
        // Far from the origin every corner is only as exact as the float
        // spacing there, over the crater's whole surface.
        double v = placed_volume(c);
        double far = 2.0 * spacing * std::cbrt(v * v) + bent;
        double most = v * 1.005 + 1e-3 + far;
        double match = 1e-3 * v + 1e-4 + far;
        bool ok = valid && gained >= -1e-3 && gained <= most &&
                  std::fabs(removed_volume - gained) <= match;
        EXPECT_TRUE(valid);
        EXPECT_GE(gained, -1e-3);
        EXPECT_LE(gained, most);
        EXPECT_NEAR(removed_volume, gained, match);
        if (!ok) failed = i;
        g_solid_delete(removed, 1);
    }
    g_solid_delete(level, 1);
    return failed;
}

int fifty_craters(unsigned seed) {
    return craters_into_room(seed, room_run{});
}

// Forty craters on the walls between nine rooms, from one seed; the first
// failing crater's index or -1.
int nine_room_craters(unsigned seed) {
    // Nine rooms 12 x 6 x 12 with 2 units of rock between them; craters on
    // the walls between rooms open portals, those in the rock make bubbles.
    std::vector<sb_box> boxes;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            vector mn{14.0f * i, 0.0f, 14.0f * j};
            boxes.push_back({mn, mn + vector{12, 6, 12}, (int)boxes.size()});
        }
    g_solid *level = sb_make_rooms(boxes.data(), (int)boxes.size(), 3);
    stress_run run(seed);
    auto rnd = [](float lo, float hi) { return stress_run::rnd(lo, hi); };
    int failed = -1;
    for (int i = 0; i < 40 && failed < 0; i++) {
        SCOPED_TRACE(i);
        crater c;
        c.cutter = run.cutters[crt_rand() % 4];
        c.scale = rnd(1.2f, 2.0f) / c.cutter->radius;
        c.position = {rnd(1, 40), rnd(1, 5), rnd(1, 40)};
        float wall = 13.0f + 14.0f * (crt_rand() % 2) + rnd(-0.5f, 0.5f);
        if (crt_rand() & 1)
            c.position.x = wall;
        else
            c.position.z = wall;
        matrix_random(c.orientation);
        double before = solid_region_volume(level);
        cut_crater(level, c, nullptr);
        double gained = solid_region_volume(level) - before;
        ::testing::AssertionResult valid = solid_is_valid(level);
        EXPECT_TRUE(valid);
        EXPECT_GE(gained, -1e-3);
        if (!valid || gained < -1e-3) failed = i;
    }
    EXPECT_GT(level->portals.count, 0);
    for (g_portal *p : level->portals)
        EXPECT_NE(p->room_a, p->room_b);
    g_solid_delete(level, 1);
    return failed;
}

// Seeds of the sweep from the environment: CSG_SWEEP_SEEDS of them, from
// CSG_SWEEP_FIRST on.
unsigned sweep_env(const char *name, unsigned fallback) {
    const char *e = std::getenv(name);
    return e && std::atoi(e) > 0 ? (unsigned)std::atoi(e) : fallback;
}

// Runs a stress over the seeds of the sweep; returns how many failed.
int sweep(int (*run)(unsigned), unsigned seeds) {
    unsigned first = sweep_env("CSG_SWEEP_FIRST", 1), n = sweep_env("CSG_SWEEP_SEEDS", seeds);
    int bad = 0;
    for (unsigned seed = first; seed < first + n; seed++) {
        int at = run(seed);
        if (at >= 0) {
            bad++;
            std::printf("seed %u fails at crater %d\n", seed, at);
        }
    }
    std::printf("%d of %u seeds failed\n", bad, n);
    return bad;
}

} // namespace

// 22, 41, 82 and 97 once left slivers, vertex clusters or folded faces; 75
// a small hole where two cut faces folded over each other; 18, 23 and 29
// small holes whose rings ran through T-junction vertices or doubled back;
// 27 and 46 tiny pieces the split turned over against their planes; 39
// faces the split laid over each other and 117 a face wound against its
// normal, both now taken back and cut again with the cutter moved; 298 a
// removed material that missed the patches closing small holes; 1427 one
// that bounded 0.0018 less than the level gained, now cut again.
// The default run keeps three of them; all run in the regression sweep below.
TEST(CsgCrater, FiftyOverlappingCratersKeepTheInvariants) {
    for (unsigned seed : {1234u, 298u, 1427u}) {
        SCOPED_TRACE(seed);
        EXPECT_EQ(fifty_craters(seed), -1);
    }
}

// Overlapping craters leave corners of the level and of earlier craters
// without faces: those leave the vertex array, the rest keep their order
// and the cut's new vertices follow them.
TEST(CsgStages, VerticesLeftWithoutFacesGoAndTheRestKeepTheirOrder) {
    room_run r;
    g_solid *level = run_room(r);
    stress_run run(5);
    int dropped = 0;
    for (int i = 0; i < 12; i++) {
        SCOPED_TRACE(i);
        // Slots a cut empties stay empty a while; the vertices around them
        // keep their order.
        std::vector<g_vertex *> before;
        for (g_vertex *v : level->vertices)
            if (v) before.push_back(v);
        std::unordered_map<g_vertex *, int> was;
        for (int k = 0; k < (int)before.size(); k++)
            was[before[k]] = k;
        cut_crater(level, wall_crater(run, r), nullptr);
        int last = -1, kept = 0;
        bool in_order = true, new_seen = false;
        for (g_vertex *v : level->vertices) {
            if (!v) continue;
            EXPECT_GT(v->faces.count, 0);
            auto it = was.find(v);
            if (it == was.end()) {
                new_seen = true;
                continue;
            }
            in_order = in_order && !new_seen && it->second > last;
            last = it->second;
            kept++;
        }
        EXPECT_TRUE(in_order);
        dropped += (int)before.size() - kept;
    }
    EXPECT_GT(dropped, 0);
    EXPECT_TRUE(solid_is_valid(level));
    g_solid_delete(level, 1);
}

// Craters reach into the rock around the room: the level's box grows with
// them, as tight as a walk over every vertex makes it, without one.
TEST(CsgStages, TheLevelsBoxGrowsWithItsCraters) {
    room_run r;
    g_solid *level = run_room(r);
    stress_run run(9);
    for (int i = 0; i < 12; i++) {
        SCOPED_TRACE(i);
        cut_crater(level, wall_crater(run, r), nullptr);
        g_solid_close_vertex_holes(level);
        vector mn = level->vertices[0]->pos, mx = mn;
        for (const g_vertex *v : level->vertices)
            g_box_union(mn, mx, v->pos, v->pos);
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(level->bbox_min[k], mn[k] - G_EPS);
            EXPECT_EQ(level->bbox_max[k], mx[k] + G_EPS);
        }
    }
    // Some crater went into the rock past the room's walls.
    EXPECT_TRUE(level->bbox_min.x < -0.1f || level->bbox_min.y < -0.1f ||
                level->bbox_min.z < -0.1f || level->bbox_max.x > 8.1f || level->bbox_max.y > 8.1f ||
                level->bbox_max.z > 8.1f);
    g_solid_delete(level, 1);
}

// Every seed that once failed, run by hand (about a minute in this build):
//   test_g_solid --gtest_also_run_disabled_tests --gtest_filter='CsgCraterRegressions.*'
TEST(CsgCraterRegressions, DISABLED_EverySeedThatOnceFailed) {
    for (unsigned seed :
         {1234u, 18u, 22u, 23u, 27u, 29u, 39u, 41u, 46u, 75u, 82u, 97u, 117u, 298u, 1427u}) {
        SCOPED_TRACE(seed);
        EXPECT_EQ(fifty_craters(seed), -1);
    }
    for (unsigned seed : {1u, 3u, 17u, 23u, 82u}) {
        SCOPED_TRACE(seed);
        EXPECT_EQ(nine_room_craters(seed), -1);
    }
}

// Long sweeps over many seeds, run by hand (release build advised):
//   CSG_SWEEP_FIRST=1 CSG_SWEEP_SEEDS=100 test_g_solid
//       --gtest_also_run_disabled_tests --gtest_filter='CsgCraterSweep.*'
// Each prints the seeds that fail and at which crater.
TEST(CsgCraterSweep, DISABLED_FiftyCratersOverManySeeds) {
    EXPECT_EQ(sweep(fifty_craters, 100), 0);
}

TEST(CsgCraterSweep, DISABLED_NineRoomsOverManySeeds) {
    EXPECT_EQ(sweep(nine_room_craters, 20), 0);
}

namespace {

// Where the far sweeps move the room: along each axis and diagonally.
const vector k_far_directions[4] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
const char *const k_far_direction_names[4] = {"x", "y", "z", "xyz"};

struct far_tally {
    int cuts = 0, retries = 0, given_up = 0, over_budget = 0, broken = 0;
};

// A seed's own turn of the room, off every axis; the craters of the seed
// are those of the unturned room, turned with it.
matrix seed_turn(unsigned seed) {
    crt_srand(seed * 7919u + 1u);
    matrix m;
    matrix_random(m);
    return m;
}

// The fifty-crater run over the sweep's seeds with the room moved by
// offset along one direction, turned or not; prints one line the sweep
// script sums.
far_tally far_sweep_line(float offset, int direction, unsigned seeds, bool turned = false) {
    unsigned first = sweep_env("CSG_SWEEP_FIRST", 1), n = sweep_env("CSG_SWEEP_SEEDS", seeds);
    room_run r;
    r.offset = k_far_directions[direction] * offset;
    r.turned = turned;
    std::string name = std::string(k_far_direction_names[direction]) + (turned ? "-turned" : "");
    far_tally t;
    g_csg_reset_counts();
    for (unsigned seed = first; seed < first + n; seed++) {
        if (turned) r.turn = seed_turn(seed);
        int was = g_csg_get_counts().given_up;
        int at = craters_into_room(seed, r);
        if (g_csg_get_counts().given_up > was)
            std::printf("seed %u gives up %d craters (offset %g %s)\n", seed,
                        g_csg_get_counts().given_up - was, offset, name.c_str());
        if (at >= 0) {
            t.broken++;
            std::printf("seed %u fails at crater %d (offset %g %s)\n", seed, at, offset,
                        name.c_str());
        }
    }
    g_csg_counts c = g_csg_get_counts();
    t.cuts = c.cuts;
    t.retries = c.retries;
    t.given_up = c.given_up;
    t.over_budget = c.over_budget;
    std::printf("far %s %g: cuts %d retried %d given_up %d over_budget %d broken %d\n",
                name.c_str(), offset, t.cuts, t.retries, t.given_up, t.over_budget, t.broken);
    return t;
}

// The sweep's distances (CSG_SWEEP_OFFSETS, comma separated, else the
// defaults) and whether it takes a direction (CSG_SWEEP_DIRECTIONS names
// them: x,y,z,xyz; all without it).
std::vector<float> sweep_offsets(std::vector<float> defaults) {
    const char *e = std::getenv("CSG_SWEEP_OFFSETS");
    if (!e) return defaults;
    std::vector<float> offsets;
    for (const char *p = e; *p;) {
        char *end = nullptr;
        offsets.push_back(std::strtof(p, &end));
        p = *end ? end + 1 : end;
    }
    return offsets;
}

bool sweep_direction(int d) {
    const char *dirs = std::getenv("CSG_SWEEP_DIRECTIONS");
    if (!dirs) return true;
    std::string list = std::string(",") + dirs + ",";
    return list.find(std::string(",") + k_far_direction_names[d] + ",") != std::string::npos;
}

} // namespace

// One seed of the far sweeps: 2 000 and 5 000 units out along the
// diagonal, and rooms turned off the axes 3 000, 5 000 and 10 000 units
// out, where craters were given up (seed 2's turn is that of the sweeps).
TEST(CsgCrater, FarFromTheOriginCratersKeepTheInvariants) {
    struct far_case {
        float offset;
        bool turned;
        int craters;
    } cases[] = {{2000, false, 50},
                 {5000, false, 50},
                 {3000, true, 25},
                 {5000, true, 25},
                 {10000, true, 25}};
    for (const far_case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << (c.turned ? " turned" : ""));
        g_csg_reset_counts();
        room_run r;
        r.offset = vector{c.offset, c.offset, c.offset};
        r.turned = c.turned;
        r.turn = seed_turn(2);
        r.craters = c.craters;
        EXPECT_EQ(craters_into_room(c.turned ? 2 : 1, r), -1);
        EXPECT_EQ(g_csg_get_counts().over_budget, 0);
        if (c.turned) {
            EXPECT_EQ(g_csg_get_counts().given_up, 0);
        }
    }
}

namespace {

// A seed's first craters into the room moved by offset (turned the seed's
// way when turned).
struct given_up_once {
    unsigned seed;
    vector offset;
    int craters;
    bool turned = false;
};

// The case's craters keep the level sound, none given up or over budget.
void expect_made(const given_up_once &c) {
    SCOPED_TRACE(c.seed);
    g_csg_reset_counts();
    room_run r;
    r.offset = c.offset;
    r.craters = c.craters;
    r.turned = c.turned;
    r.turn = seed_turn(c.seed);
    EXPECT_EQ(craters_into_room(c.seed, r), -1);
    EXPECT_EQ(g_csg_get_counts().given_up, 0);
    EXPECT_EQ(g_csg_get_counts().over_budget, 0);
}

} // namespace

// Craters that were once given up, each for its own cause, are made.
TEST(CsgCrater, CratersOnceGivenUpAreMade) {
    const given_up_once cases[] = {
        // A tolerance of a whole float spacing let the cut merge corners
        // further apart than its closing checks allow.
        {18, {5000, 5000, 5000}, 50},
        // The check that a crater left its inside in air casts rays from
        // there; one through the seam of two cutter faces missed both by a
        // rounding and met the rock beyond from behind.
        {468, {0, 0, 0}, 48},
        {478, {5000, 5000, 5000}, 11},
        // A thin hole along a face whose ring runs out to a corner and back
        // along the same line was taken for a T-junction chain, but the
        // vertex could not go into that face's edge, which already had it.
        {440, {0, 5000, 0}, 19},
        {422, {0, 0, 5000}, 48},
        // A level face one float spacing wide (10 000 units out) was turned
        // over by the vertices the cut put into its long edges, and was too
        // long for the patcher to take out.
        {41, {10000, 10000, 10000}, 12, true},
    };
    for (const given_up_once &c : cases)
        expect_made(c);
}

// A split or a patch could leave a face whose corners lie on one line: seed
// 31's fifteenth crater a piece of the cutter, seed 49's thirty-first a
// patch face.
TEST(CsgCrater, NoCutLeavesAFaceWithoutArea) {
    for (auto [seed, craters] : {std::pair{31u, 16}, std::pair{49u, 32}}) {
        SCOPED_TRACE(seed);
        room_run r;
        r.craters = craters;
        EXPECT_EQ(craters_into_room(seed, r), -1);
    }
}

// Far out, corners snapped onto a level plane left a thin face's own plane
// by more than the face check allowed there, and the cut was tried again.
TEST(CsgCrater, FarOutThinFacesKeepTheirCornersWithinTheTolerance) {
    g_csg_reset_counts();
    room_run r;
    r.offset = vector{5000, 5000, 5000};
    r.craters = 33;
    EXPECT_EQ(craters_into_room(103, r), -1);
    EXPECT_EQ(g_csg_get_counts().retries, 0);
}

// Far out in turned rooms, a vertex the cut put into the long edge of a
// level sliver beside it turned the sliver over (seed 61), and a corner of
// a small cut face stood off the face's float plane by more than the float
// spacing lets it keep (seed 80): the sliver is closed again, the cut face
// tried again, and neither crater is given up.
TEST(CsgCrater, FarOutTurnedRoomsKeepTheirFacesFlatAndWound) {
    const given_up_once cases[] = {
        {61, {0, 0, 5000}, 39, true},
        {80, {10000, 10000, 10000}, 43, true},
    };
    for (const given_up_once &c : cases)
        expect_made(c);
}

// The same craters far from the origin as at it: no broken level, no cut
// over its budget, and no more give-ups than at the origin.
TEST(CsgCraterSweep, DISABLED_FarFromTheOriginOverManySeeds) {
    far_tally origin = far_sweep_line(0.0f, 0, 100);
    EXPECT_EQ(origin.broken, 0);
    for (float offset : sweep_offsets({100.0f, 1000.0f, 5000.0f}))
        for (int d = 0; d < 4; d++) {
            if (!sweep_direction(d)) continue;
            far_tally t = far_sweep_line(offset, d, 100);
            EXPECT_EQ(t.broken, 0);
            EXPECT_EQ(t.over_budget, 0);
            EXPECT_LE(t.given_up, origin.given_up + 1);
        }
}

// Rooms turned off the axes, each seed its own way, at the origin and far
// out: no crater given up, none over its budget, no broken level.
TEST(CsgCraterSweep, DISABLED_TurnedRoomsFarFromTheOrigin) {
    std::vector<float> offsets = sweep_offsets({3000.0f, 5000.0f, 10000.0f});
    offsets.insert(offsets.begin(), 0.0f);
    for (float offset : offsets)
        for (int d = 0; d < 4; d++) {
            if (!sweep_direction(d) || (offset == 0.0f && d > 0)) continue;
            far_tally t = far_sweep_line(offset, d, 100, true);
            EXPECT_EQ(t.broken, 0);
            EXPECT_EQ(t.over_budget, 0);
            EXPECT_EQ(t.given_up, 0);
        }
}

namespace {

// Every face's corner positions, each ring started at its smallest corner,
// the faces sorted: equal for two solids made of the same faces.
std::vector<std::vector<float>> face_fingerprint(const g_solid *s) {
    std::vector<std::vector<float>> out;
    for (const g_face *f = s->faces.first; f; f = f->solid_next) {
        std::vector<std::vector<float>> ring;
        const g_face_vertex *c = f->corners;
        do {
            ring.push_back({c->vertex->pos.x, c->vertex->pos.y, c->vertex->pos.z});
            c = c->next;
        } while (c != f->corners);
        std::rotate(ring.begin(), std::min_element(ring.begin(), ring.end()), ring.end());
        std::vector<float> flat;
        for (auto &p : ring)
            flat.insert(flat.end(), p.begin(), p.end());
        out.push_back(flat);
    }
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

// The exact repeat of a crater finds its cutter in air already: nothing to
// remove, and the level, the removed material and the area stay as they
// were. The repeat of seed 25's sixth crater was given up: its faces lay on
// the first one's, and cutting them against each other made only slivers.
TEST(CsgCrater, TheRepeatOfACraterHasNothingToRemove) {
    g_solid *level = make_level();
    stress_run run(25);
    for (int i = 0; i < 6; i++) {
        SCOPED_TRACE(i);
        crater c = wall_crater(run, room_run{});
        int retries = g_csg_get_counts().retries;
        cut_crater(level, c, nullptr);
        // A cut made again with the cutter moved a hair leaves the repeat
        // a sliver to take.
        bool moved = g_csg_get_counts().retries != retries;
        auto before = face_fingerprint(level);
        g_solid *removed = g_solid_new();
        float area = cut_crater(level, c, removed);
        EXPECT_NE(g_csg_last_result(), G_CSG_RESULT_GIVEN_UP);
        if (!moved) {
            EXPECT_EQ(g_csg_last_result(), G_CSG_RESULT_NOTHING);
            EXPECT_EQ(face_fingerprint(level), before);
            EXPECT_EQ(removed->faces.count, 0);
            EXPECT_EQ(area, 0.0f);
        }
        EXPECT_TRUE(solid_is_valid(level));
        g_solid_delete(removed, 1);
    }
    g_solid_delete(level, 1);
}

// The free counts of the pools a cut draws on: faces, corners, vertices and
// tree nodes, each with its free list walked. A cut taken back leaves them
// as they were; a record freed twice leaves a count and its walk apart.
std::vector<int> pool_free_counts() {
    return {g_face_pool_free_count(),        g_face_pool_recount_free(),
            g_face_vertex_pool_free_count(), g_face_vertex_pool_recount_free(),
            g_vertex_pool_free_count(),      g_vertex_pool_recount_free(),
            g_bbox_pool_free_count(),        g_bbox_pool_recount_free()};
}

// A cut next to a hole the level already has cannot leave it closed: it is
// taken back, tried again with the cutter moved, and at last given up with
// the level, the removed material and the area as they were.
TEST(CsgCrater, ACutThatCannotCloseIsTakenBack) {
    g_solid *level = make_level();
    g_face *hole = nullptr;
    for (g_face *f = level->faces.first; f && !hole; f = f->solid_next)
        if (f->bbox_max.x < 0.01f && f->bbox_min.y > 3.99f && f->bbox_max.y < 6.01f &&
            f->bbox_min.z > 3.99f && f->bbox_max.z < 6.01f)
            hole = f;
    ASSERT_NE(hole, nullptr);
    g_solid_delete_face(level, hole, false);
    ASSERT_FALSE(solid_is_valid(level));
    auto before = face_fingerprint(level);
    int vertices = level->vertices.count;

    g_solid *cutter = make_box_cutter(1.0f);
    g_solid *removed = g_solid_new();
    std::vector<int> pools = pool_free_counts();
    vector centre{0.1f, 5.3f, 5.4f};
    float area = -1.0f;
    ASSERT_TRUE(g_csg_start(level, cutter, 3, 0, &centre, nullptr, removed, 2, 0.0f, &area, 0,
                            nullptr, nullptr));
    int stages = 0;
    while (g_csg_do_stage())
        stages++;
    EXPECT_GT(stages, 7);
    EXPECT_EQ(g_csg_last_result(), G_CSG_RESULT_GIVEN_UP);
    EXPECT_EQ(face_fingerprint(level), before);
    EXPECT_EQ(level->vertices.count, vertices);
    EXPECT_EQ(level->faces.count, (int)before.size());
    EXPECT_EQ(pool_free_counts(), pools);
    EXPECT_EQ(removed->faces.count, 0);
    EXPECT_EQ(area, 0.0f);
    EXPECT_TRUE(solid_is_valid(level, {true, false, false}));

    // Away from the hole the same level still takes craters.
    vector far{8.0f, 2.2f, 2.3f};
    EXPECT_TRUE(g_csg_run(level, cutter, 3, 0, &far, nullptr, nullptr, 2, 0.0f, nullptr, 0, nullptr,
                          nullptr));
    EXPECT_EQ(g_csg_last_result(), G_CSG_RESULT_DONE);
    EXPECT_GT(level->faces.count, (int)before.size());
    EXPECT_TRUE(solid_is_valid(level, {true, false, false}));
    g_solid_delete(removed, 1);
    g_solid_delete(cutter, 1);
    g_solid_delete(level, 1);
}

TEST(CsgCrater, ThroughAWallLeavesAPortalBetweenTheRooms) {
    const sb_box boxes[2] = {{{0, 0, 0}, {4, 4, 4}, 0}, {{5, 0, 0}, {9, 4, 4}, 1}};
    g_solid *level = sb_make_rooms(boxes, 2, 2);
    g_room *a = level->rooms[0];
    g_room *b = level->rooms[1];
    g_solid *cutter = make_box_cutter(1.5f);
    vector centre{4.5f, 2.2f, 1.9f};
    double before = solid_region_volume(level);
    g_csg_run(level, cutter, 3, 0, &centre, nullptr, nullptr, 2, 0.0f, nullptr, 0, nullptr,
              nullptr);
    EXPECT_TRUE(solid_is_valid(level));
    EXPECT_NEAR(solid_region_volume(level) - before, 1.0 * 3 * 3, 1e-3);
    ASSERT_EQ(level->portals.count, 1);
    g_portal *p = level->portals[0];
    EXPECT_TRUE((p->room_a == a && p->room_b == b) || (p->room_a == b && p->room_b == a));
    int portal_faces[2] = {0, 0};
    for (g_face *f = level->faces.first; f; f = f->solid_next) {
        if (!g_face_is_portal(f)) continue;
        EXPECT_EQ(f->attr.portal, 2);
        EXPECT_EQ(f->attr.texture, -1);
        portal_faces[f->room == a ? 0 : 1]++;
    }
    EXPECT_GT(portal_faces[0], 0);
    EXPECT_EQ(portal_faces[0], portal_faces[1]);
    g_solid_delete(cutter, 1);
    g_solid_delete(level, 1);
}

TEST(CsgStages, IdleAndRefusedCallsDoNothing) {
    EXPECT_FALSE(g_csg_in_progress());
    EXPECT_FALSE(g_csg_do_stage());
    EXPECT_EQ(g_csg_get_stage(), -1);
    g_solid *level = make_level();
    g_solid *cutter = make_box_cutter(1.0f);
    // Between stages the level keeps every face in its room and tree.
    vector centre{0, 4, 4};
    ASSERT_TRUE(g_csg_start(level, cutter, 3, 0, &centre, nullptr, nullptr, 2, 0.0f, nullptr, 0,
                            nullptr, nullptr));
    EXPECT_TRUE(g_csg_in_progress());
    // A second start waits for the first to finish.
    EXPECT_FALSE(g_csg_start(level, cutter, 3, 0, &centre, nullptr, nullptr, 2, 0.0f, nullptr, 0,
                             nullptr, nullptr));
    int n = level->faces.count;
    for (int stage = 0; stage < 5; stage++) {
        EXPECT_EQ(g_csg_get_stage(), stage);
        EXPECT_TRUE(g_csg_do_stage());
        int in_rooms = 0;
        for (g_room *r : level->rooms)
            in_rooms += r->faces.count;
        EXPECT_GE(in_rooms, n) << "stage " << stage;
    }
    while (g_csg_do_stage()) {
    }
    EXPECT_TRUE(solid_is_valid(level));
    g_solid_delete(cutter, 1);
    g_solid_delete(level, 1);
}

// The floor of a box room of whole walls, its one face looking up.
g_face *floor_of(g_solid *level) {
    g_face *floor = nullptr;
    for (g_face *f = level->faces.first; f; f = f->solid_next)
        if (f->pl.normal.y > 0.5f) floor = f;
    return floor;
}

TEST(CsgStages, FacesOfMoreThanSixteenCornersAfterTheCutAreHalved) {
    // A floor of one face whose edges carry extra vertices: 20 corners. The
    // cutter crosses it, so its pieces would keep those corners and more.
    g_solid *level = sb_make_box_room({0, 0, 0}, {8, 8, 8}, 1);
    g_face *floor = floor_of(level);
    ASSERT_NE(floor, nullptr);
    while (g_face_num_vertices(floor) < 20) {
        g_face_vertex *c = floor->corners;
        g_vertex *p = c->vertex, *q = c->next->vertex;
        g_vertex *x = g_solid_add_vertex(level, (p->pos + q->pos) * 0.5f);
        g_solid_insert_edge_vertex(level, p, q, x);
    }
    ASSERT_TRUE(solid_is_valid(level));
    g_solid *cutter = make_box_cutter(1.0f);
    vector centre{4.1f, 0.2f, 3.9f};
    double before = solid_region_volume(level);
    g_csg_run(level, cutter, 3, 0, &centre, nullptr, nullptr, 2, 0.0f, nullptr, 0, nullptr,
              nullptr);
    for (g_face *f = level->faces.first; f; f = f->solid_next)
        EXPECT_LE(g_face_num_vertices(f), 16);
    EXPECT_TRUE(solid_is_valid(level));
    EXPECT_NEAR(solid_region_volume(level) - before, 2.0 * 2.0 * 0.8, 1e-3);
    g_solid_delete(cutter, 1);
    g_solid_delete(level, 1);
}

// Walks a solid-face list and says what is wrong with it, or "" when the
// walk, the count and the back links agree. Bounded: a broken list may loop.
std::string face_list_fault(const g_face_list &l) {
    int n = 0;
    const g_face *prev = nullptr;
    for (const g_face *f = l.first; f; f = f->solid_next) {
        if (prev && f->solid_prev != prev) return "back link of face " + std::to_string(n);
        if (!f->corners) return "face " + std::to_string(n) + " was freed";
        prev = f;
        if (++n > l.count) return "longer than its count";
    }
    if (n != l.count) return "count " + std::to_string(l.count) + ", walked " + std::to_string(n);
    if (l.first && l.first->solid_prev != prev) return "first face's back link";
    return "";
}

TEST(CsgStages, AFaceOutsideTheCutHalvedTwiceLeavesItsListWhole) {
    // A floor of 40 corners that takes no part in the cut but gained corners
    // from it: its halves are still too large and are halved again while
    // they wait in the list of faces outside the cut.
    g_solid *level = sb_make_box_room({0, 0, 0}, {8, 8, 8}, 1);
    g_face *floor = floor_of(level);
    ASSERT_NE(floor, nullptr);
    // Nine more corners spread along each edge.
    std::vector<g_vertex *> ring;
    FOR_CORNERS(floor, c) {
        ring.push_back(c->vertex);
    }
    ASSERT_EQ(ring.size(), 4u);
    for (size_t e = 0; e < 4; e++) {
        g_vertex *p = ring[e], *q = ring[(e + 1) % 4];
        const vector from = p->pos, step = (q->pos - p->pos) * 0.1f;
        for (int k = 1; k < 10; k++) {
            g_vertex *x = g_solid_add_vertex(level, from + step * (float)k);
            g_solid_insert_edge_vertex(level, p, q, x);
            p = x;
        }
    }
    ASSERT_EQ(g_face_num_vertices(floor), 40);
    ASSERT_TRUE(solid_is_valid(level));
    double before = solid_region_volume(level);
    csg::csg_state s;
    s.target = level;
    s.side_list = level->faces;
    level->faces = g_face_list{};
    csg::crossing_work cw;
    cw.vertices.push_back(floor->corners->vertex);
    csg::split_large_faces(s, cw);
    // A broken list may loop: nothing below walks one.
    ASSERT_EQ(face_list_fault(s.side_list), "");
    ASSERT_EQ(face_list_fault(level->faces), "");
    EXPECT_EQ(level->faces.count, 0);
    EXPECT_EQ(s.side_list.count, 5 + 4); // the walls, and the floor in quarters
    level->faces = s.side_list;
    s.side_list = g_face_list{};
    for (g_face *f = level->faces.first; f; f = f->solid_next)
        EXPECT_LE(g_face_num_vertices(f), 16);
    EXPECT_TRUE(solid_is_valid(level));
    EXPECT_NEAR(solid_region_volume(level), before, 1e-3);
    g_solid_delete(level, 1);
}

// The level with water 3 units deep, its surface merged in.
g_solid *make_wet_level() {
    g_csg_init();
    g_solid *level = make_level();
    g_room *room = level->rooms[0];
    room->has_liquid = 1;
    room->liquid_depth = 3.0f;
    room->liquid_waveform = -1;
    g_room_make_liquid_surface(room, level);
    return level;
}

TEST(CsgMerge, LiquidSurfaceGoesInSeenFromBothSides) {
    g_solid *level = make_wet_level();
    g_room *room = level->rooms[0];
    int up = 0, down = 0;
    for (g_face *f = level->faces.first; f; f = f->solid_next) {
        if (!g_face_is_liquid_surface(f)) continue;
        EXPECT_EQ(f->room, room);
        EXPECT_NEAR(f->bbox_min.y, 3.0f, 1e-3f);
        EXPECT_NEAR(f->pl.normal.y, f->pl.normal.y > 0 ? 1.0f : -1.0f, 1e-5f);
        (f->pl.normal.y > 0 ? up : down)++;
    }
    EXPECT_GE(up, 1);
    EXPECT_EQ(up, down);
    EXPECT_TRUE(solid_is_valid(level));
    EXPECT_NEAR(solid_region_volume(level), 512.0, 1e-3);
    g_solid_delete(level, 1);
}

// The crater of a unit box whose lower half reaches the water of
// make_wet_level.
void cut_into_the_water(g_solid *level) {
    g_solid *cutter = make_box_cutter(1.0f);
    vector centre{0.0f, 3.1f, 4.1f};
    double before = solid_region_volume(level);
    g_csg_run(level, cutter, 3, 0, &centre, nullptr, nullptr, 2, 0.0f, nullptr, 0, nullptr,
              nullptr);
    EXPECT_TRUE(solid_is_valid(level));
    EXPECT_NEAR(solid_region_volume(level) - before, 4.0, 1e-3);
    g_solid_delete(cutter, 1);
}

TEST(CsgMerge, CraterReachingTheWaterGetsSurfaceInside) {
    g_solid *level = make_wet_level();
    g_room *room = level->rooms[0];
    cut_into_the_water(level);
    // Seen from above the water covers the room and the crater's rock half.
    double up = 0, down = 0;
    for (g_face *f = level->faces.first; f; f = f->solid_next) {
        if (!g_face_is_liquid_surface(f)) continue;
        EXPECT_NEAR(f->bbox_min.y, 3.0f, 1e-3f);
        EXPECT_EQ(f->room, room);
        (f->pl.normal.y > 0 ? up : down) += g_face_get_area(f);
    }
    EXPECT_NEAR(up, 64.0 + 2.0, 1e-2); // boxes grow by 0.0001 a side
    EXPECT_NEAR(down, up, 1e-3);
    g_solid_delete(level, 1);
}

// The room keeps its liquid surfaces listed in the order of its faces
// through a crater that splits and frees them and through a rebuild; a
// crater in a room with a box tree finds the water only through that list.
TEST(CsgMerge, RoomListsItsLiquidSurfacesAsItsFacesChange) {
    g_solid *level = make_wet_level();
    g_room *room = level->rooms[0];
    g_room_build_bbox_tree(room);
    ASSERT_NE(room->tree, nullptr);
    auto from_faces = [&] {
        std::vector<g_face *> out;
        for (g_face *f = room->faces.first; f; f = f->room_next)
            if (g_face_is_liquid_surface(f)) out.push_back(f);
        return out;
    };
    auto listed = [&] {
        return std::vector<g_face *>(room->liquid_surfaces.begin(), room->liquid_surfaces.end());
    };
    EXPECT_EQ(listed(), from_faces());
    EXPECT_FALSE(listed().empty());
    cut_into_the_water(level);
    EXPECT_EQ(listed(), from_faces());
    double up = 0, down = 0;
    for (g_face *f : listed())
        (f->pl.normal.y > 0 ? up : down) += g_face_get_area(f);
    EXPECT_NEAR(up, 64.0 + 2.0, 1e-2);
    EXPECT_NEAR(down, up, 1e-3);
    g_room_make_liquid_surface(room, level);
    EXPECT_EQ(listed(), from_faces());
    g_solid_delete(level, 1);
}

// The water surface rebuilt (its level moving) while a crater is being cut,
// and right after: the rebuild must not take over the engine's one
// operation or pull faces from under the cut, and the faces of the cut that
// the crater's loose-piece search reads next must all still be live.
TEST(CsgMerge, WaterRebuiltDuringOrAfterACraterLeavesBothWhole) {
    for (int mid_crater : {1, 0}) {
        SCOPED_TRACE(mid_crater ? "mid-crater" : "after the crater");
        g_solid *level = make_wet_level();
        g_room *room = level->rooms[0];
        g_solid *cutter = make_box_cutter(1.0f);
        vector centre{0.0f, 3.1f, 4.1f};
        double before = solid_region_volume(level);
        ASSERT_TRUE(g_csg_start(level, cutter, 3, 0, &centre, nullptr, nullptr, 2, 0.0f, nullptr, 0,
                                nullptr, nullptr));
        while (g_csg_get_stage() >= 0 && (!mid_crater || g_csg_get_stage() < 3))
            g_csg_do_stage();
        EXPECT_EQ(g_csg_in_progress(), mid_crater == 1);
        g_room_make_liquid_surface(room, level);
        EXPECT_FALSE(g_csg_in_progress());
        EXPECT_FALSE(g_csg_do_stage());
        EXPECT_EQ(g_csg_last_result(), G_CSG_RESULT_DONE);
        EXPECT_TRUE(solid_is_valid(level));
        EXPECT_NEAR(solid_region_volume(level) - before, 4.0, 1e-3);
        double up = 0, down = 0;
        std::set<const g_face *> live;
        for (g_face *f = level->faces.first; f; f = f->solid_next) {
            live.insert(f);
            if (!g_face_is_liquid_surface(f)) continue;
            EXPECT_EQ(f->room, room);
            (f->pl.normal.y > 0 ? up : down) += g_face_get_area(f);
        }
        EXPECT_NEAR(up, 64.0 + 2.0, 1e-2);
        EXPECT_NEAR(down, up, 1e-3);
        g_face *const *cut = nullptr;
        int n = g_csg_last_cut_faces(&cut);
        EXPECT_GT(n, 0);
        for (int i = 0; i < n; i++)
            EXPECT_TRUE(live.count(cut[i]));
        g_solid_delete(cutter, 1);
        g_solid_delete(level, 1);
    }
}

TEST(CsgStages, StartRefusesWithoutHeadroomAndRunDoesNothing) {
    g_solid *level = make_level();
    g_solid *cutter = make_box_cutter(1.0f);
    g_face_attributes attr;
    g_face_attributes_init(attr);
    std::vector<g_face *> taken;
    while (g_face_pool_free_count() >= 325)
        taken.push_back(g_face_create(attr));
    vector centre{0, 4, 4};
    int faces = level->faces.count;
    EXPECT_FALSE(g_csg_start(level, cutter, 3, 0, &centre, nullptr, nullptr, 2, 0.0f, nullptr, 0,
                             nullptr, nullptr));
    EXPECT_FALSE(g_csg_in_progress());
    g_csg_run(level, cutter, 3, 0, &centre, nullptr, nullptr, 2, 0.0f, nullptr, 0, nullptr,
              nullptr);
    EXPECT_EQ(level->faces.count, faces);
    for (g_face *f : taken)
        g_face_free(f);
    g_solid_delete(cutter, 1);
    g_solid_delete(level, 1);
}

TEST(CsgCrater, AreaOutputMeasuresTheRemovedMaterialsSurface) {
    g_solid *level = make_level();
    g_solid *cutter = make_box_cutter(1.0f);
    vector centre{0, 4, 4};
    float area = -1.0f;
    g_solid *removed = g_solid_new();
    g_csg_run(level, cutter, 3, 0, &centre, nullptr, removed, 2, 0.0f, &area, 0, nullptr, nullptr);
    // Half a 2 x 2 x 2 cube sits in rock: a 2 x 1 x 2 box of surface 16.
    EXPECT_NEAR(area, 16.0f, 1e-3f);
    EXPECT_NEAR(-solid_region_volume(removed), 4.0, 1e-4);
    // Without a third solid the area is measured all the same.
    g_solid *level2 = make_level();
    float area2 = -1.0f;
    g_csg_run(level2, cutter, 3, 0, &centre, nullptr, nullptr, 2, 0.0f, &area2, 0, nullptr,
              nullptr);
    EXPECT_NEAR(area2, 16.0f, 1e-3f);
    g_solid_delete(removed, 1);
    g_solid_delete(cutter, 1);
    g_solid_delete(level2, 1);
    g_solid_delete(level, 1);
}

TEST(CsgCrater, StretchDrawsTheFarHalfOutIntoATunnel) {
    g_solid *level = make_level();
    g_solid *cutter = make_box_cutter(1.0f);
    vector centre{0.5f, 4, 4};
    vector stretch{-3, 0, 0};
    double before = solid_region_volume(level);
    g_csg_run(level, cutter, 3, 0, &centre, nullptr, nullptr, 2, 1.0f, nullptr, 0, &stretch,
              nullptr);
    EXPECT_TRUE(solid_is_valid(level));
    // The far corners (x = -0.5) lie at h = 1 from the centre plane; with
    // R = the cutter's radius they move to h / R * 3 behind it.
    double depth = 1.0 / cutter->radius * 3.0 - 0.5;
    EXPECT_NEAR(solid_region_volume(level) - before, 2.0 * 2.0 * depth, 1e-2);
    g_solid_delete(cutter, 1);
    g_solid_delete(level, 1);
}

// Seed 3 once left folded slivers; 17 and 23 small holes along a cut; 82 a
// long thin hole along a wall's top edge, now taken back and cut again. The
// others run in the regression sweep.
TEST(CsgCrater, CratersThroughWallsBetweenRoomsKeepTheInvariants) {
    for (unsigned seed : {1u, 82u}) {
        SCOPED_TRACE(seed);
        EXPECT_EQ(nine_room_craters(seed), -1);
    }
}

namespace {

// Six times the volume of the placed cutter that lies beyond the plane
// coordinate[axis] = wall on the side away from the room: each face clipped
// to that side, summed about a point of the plane, where the cap adds
// nothing.
double rock_overlap(const crater &c, int axis, float wall) {
    double sign = wall > 4.0f ? 1.0 : -1.0;
    auto placed = [&](const vector &p) {
        const matrix &m = c.orientation;
        vector w = (m.rvec * p.x + m.uvec * p.y + m.fvec * p.z) * c.scale + c.position;
        std::vector<double> out = {w.x, w.y, w.z};
        out[axis] -= wall;
        return out;
    };
    double sum = 0.0;
    for (const g_face *f = c.cutter->faces.first; f; f = f->solid_next) {
        std::vector<std::vector<double>> in, clipped;
        const g_face_vertex *k = f->corners;
        do {
            in.push_back(placed(k->vertex->pos));
            k = k->next;
        } while (k != f->corners);
        for (size_t i = 0; i < in.size(); i++) {
            const auto &a = in[i], &b = in[(i + 1) % in.size()];
            double da = sign * a[axis], db = sign * b[axis];
            if (da >= 0) clipped.push_back(a);
            if ((da >= 0) != (db >= 0)) {
                double t = da / (da - db);
                clipped.push_back(
                    {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t});
            }
        }
        for (size_t i = 1; i + 1 < clipped.size(); i++) {
            const auto &p = clipped[0], &q = clipped[i], &r = clipped[i + 1];
            sum += p[0] * (q[1] * r[2] - q[2] * r[1]) + p[1] * (q[2] * r[0] - q[0] * r[2]) +
                   p[2] * (q[0] * r[1] - q[1] * r[0]);
        }
    }
    // The cutter's faces look inward.
    return -sum;
}

// Directed area a cut may leave open, in parts of its cutter's squared
// size: 2e-5 on a first try and 2e-3 on a last one (an opening of 1e-4
// units, as large as the crater, was seen before).
constexpr double k_try_area = 2e-5;
constexpr double k_last_try_area = 2e-3;

struct tiny_tally {
    int cuts = 0, retried = 0, given_up = 0, broken = 0, open = 0;
};

// Fifty tiny craters (a few centimetres across) near the walls of one room,
// away from its edges so that the rock there is the half-space behind one
// wall. Each must leave the surface closed and gain the volume of the
// cutter's part in the rock; a crater cut again with the cutter moved, or
// one reaching an earlier crater, gains another volume, so only its
// validity is checked.
tiny_tally tiny_craters(unsigned seed) {
    g_solid *level = make_level();
    stress_run run(seed);
    auto rnd = [](float lo, float hi) { return stress_run::rnd(lo, hi); };
    tiny_tally t;
    std::vector<std::pair<vector, float>> earlier; // centre and reach of each crater
    vector_sum area_before = solid_vector_area(level);
    for (int i = 0; i < 50 && t.broken == 0; i++) {
        SCOPED_TRACE(i);
        crater c;
        c.cutter = run.cutters[crt_rand() % 4];
        float size = rnd(0.05f, 0.2f);
        c.scale = size / c.cutter->radius;
        int axis = crt_rand() % 3;
        float wall = crt_rand() & 1 ? 8.0f : 0.0f;
        c.position = {rnd(1.5f, 6.5f), rnd(1.5f, 6.5f), rnd(1.5f, 6.5f)};
        c.position[axis] = wall + rnd(-0.6f, 0.6f) * size;
        matrix_random(c.orientation);
        double overlap = rock_overlap(c, axis, wall) / 6.0;
        // Where an earlier crater took rock the overlap no longer holds.
        bool alone = true;
        for (auto &e : earlier)
            if (vector_distance(e.first, c.position) < e.second + size) alone = false;
        earlier.push_back({c.position, size});
        double before = solid_region_volume(level);
        g_csg_counts was = g_csg_get_counts();
        g_solid *removed = g_solid_new();
        cut_crater(level, c, removed);
        g_csg_counts now = g_csg_get_counts();
        t.cuts++;
        t.retried += now.retries > was.retries;
        t.given_up += now.given_up - was.given_up;
        double gained = solid_region_volume(level) - before;
        double removed_volume = -solid_region_volume(removed);
        vector_sum area_now = solid_vector_area(level);
        double area = area_now.length();
        vector_sum step{area_now.x - area_before.x, area_now.y - area_before.y,
                        area_now.z - area_before.z};
        area_before = area_now;
        t.open += step.length() > k_try_area * size * size;
        ::testing::AssertionResult valid = solid_is_valid(level);
        bool exact = now.retries == was.retries && alone;
        // A surface left open by a directed area a moves the volume measured
        // across the room by up to a times the room's size.
        double measured = 1e-3 * placed_volume(c) + area * 8.0;
        double tolerance = 0.01 * placed_volume(c) + area * 8.0;
        double most_open = k_last_try_area * size * size;
        bool ok = valid && step.length() <= most_open &&
                  std::fabs(removed_volume - gained) <= measured &&
                  (!exact || std::fabs(gained - overlap) <= tolerance);
        EXPECT_TRUE(valid);
        EXPECT_LE(step.length(), most_open);
        EXPECT_NEAR(removed_volume, gained, measured);
        if (exact) {
            EXPECT_NEAR(gained, overlap, tolerance);
        }
        if (!ok) t.broken++;
        g_solid_delete(removed, 1);
    }
    g_solid_delete(level, 1);
    return t;
}

tiny_tally tiny_sweep(unsigned first, unsigned seeds) {
    tiny_tally all;
    for (unsigned seed = first; seed < first + seeds; seed++) {
        tiny_tally t = tiny_craters(seed);
        if (t.broken) std::printf("seed %u fails\n", seed);
        all.cuts += t.cuts;
        all.retried += t.retried;
        all.given_up += t.given_up;
        all.broken += t.broken;
        all.open += t.open;
    }
    std::printf("tiny: cuts %d retried %d given_up %d broken %d open %d\n", all.cuts, all.retried,
                all.given_up, all.broken, all.open);
    return all;
}

} // namespace

// Tiny cutters, whose slivers are as wide as the cut's tolerance, are cut
// again more often than normal ones, but none is given up or kept open.
// A hall and a room behind a wall one unit thick, joined by a doorway: the
// wall's faces end at the doorway's edges, the ceiling's and floor's run
// past them, so edges lie along each other without sharing their ends. A
// cutter crossing such a seam meets both edges at one point; two vertices
// there left the cut open and every try was taken back.
TEST(CsgCrater, CratersAcrossSeamsOfTJunctionsAreMade) {
    const sb_box boxes[] = {
        {{0, 0, 0}, {16, 8, 16}, 0}, {{6, 0, 16}, {10, 4, 17}, 1}, {{0, 0, 17}, {16, 8, 29}, 1}};
    g_solid *level = sb_make_rooms(boxes, 3, 1);
    ASSERT_TRUE(solid_is_valid(level));
    stress_run run(5);
    // Spots where the game's craters were given up, then more along the
    // doorway's seams.
    const vector spots[] = {{7, 7, 16},  {14.5f, 7, 17}, {7, 0, 16.25f}, {6, 4, 16},
                            {10, 2, 16}, {8, 4, 16.5f},  {6, 0, 17},     {9.5f, 8, 16}};
    int given_up = 0;
    for (const vector &at : spots)
        for (int k = 0; k < 4; k++) {
            SCOPED_TRACE(testing::Message()
                         << at.x << " " << at.y << " " << at.z << " cutter " << k);
            crater c;
            c.cutter = run.cutters[k];
            c.scale = 2.0f / c.cutter->radius;
            c.position = at;
            matrix_random(c.orientation);
            double before = solid_region_volume(level);
            cut_crater(level, c, nullptr);
            if (g_csg_last_result() == G_CSG_RESULT_GIVEN_UP) given_up++;
            ASSERT_TRUE(solid_is_valid(level));
            EXPECT_GE(solid_region_volume(level) - before, -1e-3);
        }
    EXPECT_EQ(given_up, 0);
    g_solid_delete(level, 1);
}

TEST(CsgCrater, TinyCratersNearWallsCloseExactly) {
    tiny_tally t = tiny_sweep(1, 4);
    EXPECT_EQ(t.broken, 0);
    EXPECT_EQ(t.given_up + t.open, 0);
}

// Two thousand tiny craters.
TEST(CsgCraterSweep, DISABLED_TinyCratersOverManySeeds) {
    tiny_tally t = tiny_sweep(sweep_env("CSG_SWEEP_FIRST", 1), sweep_env("CSG_SWEEP_SEEDS", 40));
    EXPECT_EQ(t.broken, 0);
    EXPECT_EQ(t.given_up + t.open, 0);
}

// A try that runs over its work budget is taken back like a broken one;
// after the last the crater is given up and the level keeps its shape.
TEST(CsgCrater, ACutOverItsBudgetIsGivenUp) {
    g_solid *level = make_level();
    g_solid *cutter = make_box_cutter(1.0f);
    // A crater before it: its faces are a subtree grafted into the tree.
    vector earlier{8.0f, 2.2f, 2.3f};
    ASSERT_TRUE(g_csg_run(level, cutter, 3, 0, &earlier, nullptr, nullptr, 2, 0.0f, nullptr, 0,
                          nullptr, nullptr));
    auto before = face_fingerprint(level);
    std::vector<int> pools = pool_free_counts();
    g_csg_reset_counts();
    g_csg_set_budget_scale(1e-6f);
    vector centre{0.1f, 5.3f, 5.4f};
    EXPECT_FALSE(g_csg_run(level, cutter, 3, 0, &centre, nullptr, nullptr, 2, 0.0f, nullptr, 0,
                           nullptr, nullptr));
    g_csg_set_budget_scale(1.0f);
    EXPECT_EQ(g_csg_last_result(), G_CSG_RESULT_GIVEN_UP);
    g_csg_counts c = g_csg_get_counts();
    EXPECT_EQ(c.over_budget, 4);
    EXPECT_EQ(c.given_up, 1);
    EXPECT_EQ(face_fingerprint(level), before);
    EXPECT_EQ(pool_free_counts(), pools);
    EXPECT_TRUE(solid_is_valid(level));
    // With its budget back the same crater is made.
    EXPECT_TRUE(g_csg_run(level, cutter, 3, 0, &centre, nullptr, nullptr, 2, 0.0f, nullptr, 0,
                          nullptr, nullptr));
    EXPECT_NE(face_fingerprint(level), before);
    g_solid_delete(cutter, 1);
    g_solid_delete(level, 1);
}
