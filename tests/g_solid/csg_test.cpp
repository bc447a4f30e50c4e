#include "g_solid/delvecut_cutter.h"
#include "g_solid/face.h"
#include "g_solid/g_csg.h"
#include "g_solid/room.h"
#include "g_solid/solid.h"
#include "tests/support/g_solid_check.h"
#include "tools/solid_builder/solid_builder.h"
#include "ysdk/math/crt_rand.h"
#include "ysdk/math/matrix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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
struct stress_run {
    g_solid *cutters[4];
    explicit stress_run(unsigned seed) {
        for (int k = 0; k < 4; k++)
            cutters[k] = delvecut_build_cutter(delvecut_cutter_name(k));
        crt_srand(seed);
    }
    ~stress_run() {
        for (g_solid *c : cutters)
            g_solid_delete(c, 1);
    }
    static float rnd(float lo, float hi) { return lo + (hi - lo) * crt_rand() / CRT_RAND_MAX; }
};

// Fifty craters at random spots on the walls of one room, from one seed.
// Stops at the first crater that leaves a broken solid and returns its
// index, or -1 when all fifty keep the invariants and the volumes.
int fifty_craters(unsigned seed) {
    g_solid *level = make_level();
    stress_run run(seed);
    auto rnd = [](float lo, float hi) { return stress_run::rnd(lo, hi); };
    int failed = -1;
    for (int i = 0; i < 50 && failed < 0; i++) {
        SCOPED_TRACE(i);
        crater c;
        c.cutter = run.cutters[crt_rand() % 4];
        c.scale = rnd(0.8f, 1.6f) / c.cutter->radius;
        // A point on one of the walls, pushed a little into rock or air.
        int axis = crt_rand() % 3;
        c.position = {rnd(1.5f, 6.5f), rnd(1.5f, 6.5f), rnd(1.5f, 6.5f)};
        c.position[axis] = (crt_rand() & 1 ? 8.0f : 0.0f) + rnd(-0.6f, 0.6f);
        matrix_random(c.orientation);
        double before = solid_region_volume(level);
        g_solid *removed = g_solid_new();
        cut_crater(level, c, removed);
        double gained = solid_region_volume(level) - before;
        ::testing::AssertionResult valid = solid_is_valid(level);
        double removed_volume = -solid_region_volume(removed);
        // The cut moves cutter corners within 0.005 of a level plane onto
        // it, which changes the cutter's volume by up to 0.2% in these runs.
        double most = placed_volume(c) * 1.005 + 1e-3;
        bool ok = valid && gained >= -1e-3 && gained <= most &&
                  std::fabs(removed_volume - gained) <= 1e-3 * placed_volume(c) + 1e-4;
        EXPECT_TRUE(valid);
        EXPECT_GE(gained, -1e-3);
        EXPECT_LE(gained, most);
        EXPECT_NEAR(removed_volume, gained, 1e-3 * placed_volume(c) + 1e-4);
        if (!ok) failed = i;
        g_solid_delete(removed, 1);
    }
    g_solid_delete(level, 1);
    return failed;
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
    vector centre{0.1f, 5.3f, 5.4f};
    float area = -1.0f;
    ASSERT_TRUE(g_csg_start(level, cutter, 3, 0, &centre, nullptr, removed, 2, 0.0f, &area, 0,
                            nullptr, nullptr));
    int stages = 0;
    while (g_csg_do_stage())
        stages++;
    EXPECT_GT(stages, 7);
    EXPECT_EQ(face_fingerprint(level), before);
    EXPECT_EQ(level->vertices.count, vertices);
    EXPECT_EQ(level->faces.count, (int)before.size());
    EXPECT_EQ(removed->faces.count, 0);
    EXPECT_EQ(area, 0.0f);
    EXPECT_TRUE(solid_is_valid(level, {true, false, false}));

    // Away from the hole the same level still takes craters.
    vector far{8.0f, 2.2f, 2.3f};
    g_csg_run(level, cutter, 3, 0, &far, nullptr, nullptr, 2, 0.0f, nullptr, 0, nullptr, nullptr);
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

TEST(CsgStages, FacesOfMoreThanSixteenCornersAfterTheCutAreHalved) {
    // A floor of one face whose edges carry extra vertices: 20 corners. The
    // cutter crosses it, so its pieces would keep those corners and more.
    g_solid *level = sb_make_box_room({0, 0, 0}, {8, 8, 8}, 1);
    g_face *floor = nullptr;
    for (g_face *f = level->faces.first; f; f = f->solid_next)
        if (f->pl.normal.y > 0.5f) floor = f;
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

// The level with water 3 units deep, its surface merged in.
g_solid *make_wet_level() {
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

TEST(CsgMerge, CraterReachingTheWaterGetsSurfaceInside) {
    g_solid *level = make_wet_level();
    g_room *room = level->rooms[0];
    g_solid *cutter = make_box_cutter(1.0f);
    vector centre{0.0f, 3.1f, 4.1f};
    double before = solid_region_volume(level);
    g_csg_run(level, cutter, 3, 0, &centre, nullptr, nullptr, 2, 0.0f, nullptr, 0, nullptr,
              nullptr);
    EXPECT_TRUE(solid_is_valid(level));
    EXPECT_NEAR(solid_region_volume(level) - before, 4.0, 1e-3);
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
    g_solid_delete(cutter, 1);
    g_solid_delete(level, 1);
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
