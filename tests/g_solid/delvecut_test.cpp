// The crater driver on a small level of box rooms: requests and their
// refusals, the waiting queue, one step per frame, the stored table, loose
// pieces turned into debris, and the replay of stored craters.
#include "g_solid/delvecut.h"
#include "g_solid/face.h"
#include "g_solid/face_group.h"
#include "g_solid/g_csg.h"
#include "g_solid/g_decal.h"
#include "g_solid/lightmap_surface.h"
#include "g_solid/solid.h"
#include "g_solid/bbox.h"
#include "g_solid/vertex.h"
#include "ysdk/containers/pool.h"
#include "ysdk/math/fastmath.h"
#include "ysdk/math/matrix.h"
#include "gamesrc/save_restore/save_pack.h"
#include "tests/support/g_solid_check.h"
#include "tools/solid_builder/solid_builder.h"
#include "ysdk/math/crt_rand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

struct debris_made {
    vector pos;
    float radius;
};

// What the game's services heard.
struct service_log {
    int role = 0;
    int limit = 0;
    g_solid *level = nullptr;
    int smoke_started = 0, smoke_deleted = 0, smoke_frames = 0;
    int rubble = 0, sounds = 0, sent = 0;
    std::vector<debris_made> debris;
    int disturbed = 0, disturb_boxes = 0;
};
service_log heard;

void install_services() {
    delvecut_hook = {};
    delvecut_hook.net_role = [] { return heard.role; };
    delvecut_hook.crater_limit = [] { return heard.limit; };
    delvecut_hook.send_boolean = [](const delvecut_request &) { heard.sent++; };
    delvecut_hook.level_solid = [] { return heard.level; };
    delvecut_hook.pack_pos = save_pack_pos_in_box;
    delvecut_hook.unpack_pos = save_unpack_pos_in_box;
    delvecut_hook.rubble = [](const vector &, float, const vector &, int, g_room *) {
        heard.rubble++;
    };
    delvecut_hook.sound = [](const vector &, uint32_t, int) { heard.sounds++; };
    delvecut_hook.smoke_type = [](const char *) { return 1; };
    delvecut_hook.smoke_start = [](int, g_room *, const vector &, float, float) -> void * {
        heard.smoke_started++;
        return &heard;
    };
    delvecut_hook.smoke_do_frame = [](void *) { heard.smoke_frames++; };
    delvecut_hook.smoke_delete = [](void *) { heard.smoke_deleted++; };
    delvecut_hook.debris_from_chunk = [](g_solid *chunk, const vector &pos, float radius) {
        heard.debris.push_back({pos, radius});
        g_solid_delete(chunk, 1);
        return true;
    };
    delvecut_hook.disturb_area = [](const vector &, float, const vector *, const vector *,
                                    int boxes) {
        heard.disturbed++;
        heard.disturb_boxes += boxes;
    };
}

const vector up{0, 1, 0};

struct Delvecut : testing::Test {
    Delvecut() {
        heard = {};
        crt_srand(7);
        std::fill(delvecut_craters, delvecut_craters + DELVECUT_MAX_CRATERS, delvecut_crater{});
        delvecut_num_craters = 0;
        g_decal_init();
        install_services();
        delvecut_init_cutters();
        delvecut_queue_init();
        delvecut_made_list_init();
    }
    ~Delvecut() override {
        delvecut_finish_crater();
        delvecut_queue_init();
        delvecut_num_craters = 0;
        if (heard.level) g_solid_delete(heard.level, 1);
        delvecut_hook = {};
        g_decal_shutdown();
    }
    // A level made of boxes, started as the level start does.
    void use_level(g_solid *s) {
        heard.level = s;
        delvecut_level_init();
        delvecut_level_init_made();
        delvecut_level_init_scorch();
    }
    void use_box_room() { use_level(sb_make_box_room({0, 0, 0}, {24, 10, 24}, 4)); }
    g_room *room(int i = 0) { return heard.level->rooms.data[i]; }
    bool request(const vector &at, float size = 2.0f, int shape = 0, uint32_t flags = 0,
                 g_room *in = nullptr) {
        return delvecut_create_crater(size, -1, in ? in : room(), &at, &up, shape, flags);
    }
    // Frames until the driver is idle with nothing waiting.
    int run_frames(int limit = 400) {
        int frames = 0;
        while ((delvecut_is_busy() || delvecut_get_num_queued()) && frames < limit) {
            delvecut_do_frame(0.02f);
            frames++;
        }
        return frames;
    }
};

TEST_F(Delvecut, RequestsAreRefusedAsTheRulesSay) {
    use_box_room();
    float r = delvecut_get_cutter(0)->radius;
    ASSERT_GT(r, 0.0f);
    EXPECT_FALSE(request({4, 0, 4}, 0.99f));
    EXPECT_FALSE(request({4, 0, 4}, 2.0f, 7)); // no such shape
    vector at{4, 0, 4};
    EXPECT_FALSE(delvecut_create_crater(2.0f, -1, nullptr, &at, &up, 0, 0));
    EXPECT_EQ(delvecut_num_craters, 0);

    ASSERT_TRUE(request({4, 0, 4}, 1.0f));
    EXPECT_FLOAT_EQ(delvecut_craters[0].scale, 1.0f / r);
    ASSERT_TRUE(request({12, 0, 4}, 5.0f, 0, DELVECUT_CALL_FIXED_SCALE | DELVECUT_CALL_QUIET));
    EXPECT_FLOAT_EQ(delvecut_craters[1].scale, 1.0f);
    // Quiet: no rubble, but the sound still plays.
    EXPECT_EQ(heard.rubble, 1);
    EXPECT_EQ(heard.sounds, 2);
    EXPECT_EQ(delvecut_craters[1].flags, DELVECUT_QUIET);
    EXPECT_EQ(delvecut_get_num_queued(), 2);
}

TEST_F(Delvecut, NetgameClientsNeverAndServersUpToTheirLimit) {
    use_box_room();
    heard.role = 1;
    EXPECT_FALSE(request({4, 0, 4}));
    heard.role = 2;
    heard.limit = 0;
    EXPECT_FALSE(request({4, 0, 4}));
    heard.limit = 3;
    // The limit counts craters started, not queued ones.
    for (int i = 0; i < 3; i++) {
        ASSERT_TRUE(request({4.0f + 5.0f * i, 0, 4}));
        run_frames();
    }
    EXPECT_EQ(delvecut_get_num_made(), 3);
    EXPECT_EQ(heard.sent, 3);
    EXPECT_FALSE(request({4, 0, 14}));
    delvecut_level_init_made();
    EXPECT_TRUE(request({4, 0, 14}));
}

TEST_F(Delvecut, NearDuplicatesOfAStoredCraterAreRefused) {
    use_level(sb_make_rooms(
        std::vector<sb_box>{{{0, 0, 0}, {24, 10, 24}, 0}, {{24, 0, 0}, {48, 10, 24}, 1}}.data(), 2,
        2));
    ASSERT_TRUE(request({6, 0, 6}));
    EXPECT_FALSE(request({6.1f, 0, 6}));
    EXPECT_TRUE(request({6.3f, 0, 6}));
    EXPECT_TRUE(request({6, 0, 6.1f}, 2.0f, 1));
    EXPECT_TRUE(request({6, 0, 6.1f}, 2.0f, 0, 0, room(1)));
    EXPECT_EQ(delvecut_num_craters, 4);
}

TEST_F(Delvecut, SixWaitAtMostAndTheOldestMakesWay) {
    use_box_room();
    for (int i = 0; i < 7; i++)
        ASSERT_TRUE(request({2.0f + 3.0f * i, 0, 12}));
    EXPECT_EQ(delvecut_get_num_queued(), 6);
    EXPECT_EQ(heard.smoke_started, 7 * DELVECUT_SMOKE_PER_CRATER);
    EXPECT_EQ(heard.smoke_deleted, DELVECUT_SMOKE_PER_CRATER);
    delvecut_do_frame(0.02f);
    EXPECT_TRUE(delvecut_is_busy());
    EXPECT_EQ(delvecut_get_num_queued(), 5);
    // The second request is the one being made.
    EXPECT_EQ(delvecut_get_step(), 0);
    delvecut_do_frame(0.02f);
    EXPECT_EQ(heard.smoke_frames, (6 + 5) * DELVECUT_SMOKE_PER_CRATER);
    run_frames();
    EXPECT_EQ(heard.smoke_deleted, heard.smoke_started);
    // The crater that made way left the stored table; the others are made.
    ASSERT_EQ(delvecut_num_craters, 6);
    EXPECT_FLOAT_EQ(delvecut_crater_fits[0].pos.x, 5.0f);

    // Quiet requests have no smoke; without a level solid the queue empties.
    heard.smoke_started = 0;
    ASSERT_TRUE(request({2, 0, 20}, 2.0f, 0, DELVECUT_CALL_QUIET));
    EXPECT_EQ(heard.smoke_started, 0);
    g_solid *level = heard.level;
    heard.level = nullptr;
    delvecut_do_frame(0.02f);
    EXPECT_EQ(delvecut_get_num_queued(), 0);
    heard.level = level;
}

TEST_F(Delvecut, OneCraterStepPerFrameAndTheLevelStaysClosed) {
    use_box_room();
    double volume = solid_region_volume(heard.level);
    g_csg_reset_counts();
    ASSERT_TRUE(request({12, 0, 12}, 3.0f));
    std::vector<int> steps;
    int last_stage = -1;
    for (int frame = 0; frame < 100 && (delvecut_is_busy() || delvecut_get_num_queued()); frame++) {
        delvecut_do_frame(0.02f);
        steps.push_back(delvecut_get_step());
        int stage = g_csg_get_stage();
        // The engine moves on by at most one stage a frame.
        if (stage >= 0 && last_stage >= 0) {
            EXPECT_LE(stage, last_stage + 1);
        }
        last_stage = stage;
    }
    EXPECT_TRUE(solid_is_valid(heard.level));
    // Start, scorch and cut begun, the eight stages, loose pieces, the area.
    const std::vector<int> expected = {0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 3, -1};
    if (g_csg_get_counts().retries == 0) {
        EXPECT_EQ(steps, expected);
    }
    EXPECT_EQ(g_csg_last_result(), G_CSG_RESULT_DONE);
    EXPECT_GT(solid_region_volume(heard.level), volume + 1.0);
    int decals = 0;
    g_decal_get_list(&decals);
    EXPECT_EQ(decals, 1);
    EXPECT_EQ(heard.disturbed, 1);

    // No scorch with the caller's flag, nor without a normal.
    ASSERT_TRUE(request({4, 0, 4}, 2.0f, 0, DELVECUT_CALL_NO_SCORCH));
    vector none{0, 0, 0}, at{20, 0, 4};
    ASSERT_TRUE(delvecut_create_crater(2.0f, -1, room(), &at, &none, 0, 0));
    run_frames();
    g_decal_get_list(&decals);
    EXPECT_EQ(decals, 1);
}

// The scorch lies on the floor before the cut splits it; the pieces of the
// floor the cut leaves get lightmaps of their own at its end, and the
// scorch's polygons on them take their coordinates from those.
TEST_F(Delvecut, ScorchOnTheFacesTheCutMadeTakesTheirLightmaps) {
    use_box_room();
    ASSERT_TRUE(request({12, 0, 12}, 3.0f));
    run_frames();
    ASSERT_EQ(g_csg_last_result(), G_CSG_RESULT_DONE);
    int count = 0;
    g_decal *d = g_decal_get_list(&count);
    ASSERT_EQ(count, 1);
    int checked = 0;
    g_decal_poly *p = d->polys;
    ASSERT_NE(p, nullptr);
    do {
        const g_lightmap_surface *ls = g_lightmap_surface_of(heard.level, p->face);
        if (ls && ls->page && p->face->attr.lightmap >= 0) {
            EXPECT_EQ(p->lightmap_bm, ls->page->bitmap);
            for (int i = 0; i < p->count; i++) {
                float u, v;
                g_lightmap_face_uv(ls, p->verts[i].pos, &u, &v);
                EXPECT_FLOAT_EQ(p->verts[i].lu, u);
                EXPECT_FLOAT_EQ(p->verts[i].lv, v);
            }
            checked++;
        }
        p = p->next;
    } while (p != d->polys);
    EXPECT_GT(checked, 1);
}

// Only craters the engine kept stay stored and in the server's made list:
// one it refused (no headroom in the pools) or gave up (over its work
// budget on every try) leaves no trace, and the queue moves on.
TEST_F(Delvecut, CratersNotMadeLeaveNoTrace) {
    use_box_room();
    heard.role = 2;
    heard.limit = 10;
    const vector made_at[] = {{4, 0, 4}, {16, 0, 4}, {10, 0, 16}};
    ASSERT_TRUE(request(made_at[0]));
    run_frames();

    g_csg_set_budget_scale(1e-6f);
    ASSERT_TRUE(request({4, 0, 16}));
    run_frames();
    g_csg_set_budget_scale(1.0f);
    EXPECT_EQ(g_csg_last_result(), G_CSG_RESULT_GIVEN_UP);

    g_face_attributes attr;
    g_face_attributes_init(attr);
    std::vector<g_face *> held;
    while (g_face_pool_free_count() >= 325)
        held.push_back(g_face_create(attr));
    ASSERT_TRUE(request({16, 0, 16}));
    int faces = heard.level->faces.count;
    run_frames();
    EXPECT_EQ(heard.level->faces.count, faces);
    for (g_face *f : held)
        g_face_free(f);

    ASSERT_TRUE(request(made_at[1]));
    ASSERT_TRUE(request(made_at[2]));
    run_frames();
    ASSERT_EQ(delvecut_num_craters, 3);
    ASSERT_EQ(delvecut_get_num_made(), 3);
    for (int i = 0; i < 3; i++) {
        EXPECT_TRUE(vec3_equal(delvecut_crater_fits[i].pos, made_at[i])) << i;
        EXPECT_TRUE(vec3_equal(delvecut_get_made(i)->pos, made_at[i])) << i;
    }
    // The same positions are asked again: the refused and given-up ones
    // are no duplicates of anything stored.
    EXPECT_FALSE(request(made_at[0]));
    EXPECT_TRUE(request({4, 0, 16}));
    EXPECT_TRUE(request({16, 0, 16}));
}

TEST_F(Delvecut, AFullTableRefusesWithoutRubbleOrSound) {
    use_box_room();
    delvecut_num_craters = DELVECUT_MAX_CRATERS;
    EXPECT_FALSE(request({12, 0, 12}));
    EXPECT_EQ(delvecut_num_craters, DELVECUT_MAX_CRATERS);
    EXPECT_EQ(delvecut_get_num_queued(), 0);
    EXPECT_EQ(heard.rubble, 0);
    EXPECT_EQ(heard.sounds, 0);
}

// A room with rock pieces floating in it: the first crater anywhere finds
// them loose.
struct chunk_case {
    const char *what;
    vector size;
    int objects_min, objects_max;
};

TEST_F(Delvecut, LoosePiecesBreakOrBecomeDebris) {
    const chunk_case cases[] = {
        {"radius below 1.5", {1.5f, 1.0f, 1.0f}, 1, 1},
        {"cube of side 4", {4, 4, 4}, 1, 1},
        {"long 6 x 1 x 1", {6, 1, 1}, 2, 20},
    };
    for (const chunk_case &c : cases) {
        SCOPED_TRACE(c.what);
        solid_builder b;
        sb_begin(b, 2);
        sb_box box{{0, 0, 0}, {24, 10, 24}, 0};
        sb_add_rooms(b, &box, 1);
        vector mn{6, 4, 6};
        ASSERT_TRUE(sb_add_block(b, b.solid->rooms.data[0], mn, mn + c.size));
        if (heard.level) g_solid_delete(heard.level, 1);
        heard.debris.clear();
        heard.disturb_boxes = 0;
        use_level(sb_finish(b));
        int faces = heard.level->faces.count;
        ASSERT_TRUE(request({18, 0, 18}));
        run_frames();
        EXPECT_GE((int)heard.debris.size(), c.objects_min);
        EXPECT_LE((int)heard.debris.size(), c.objects_max);
        EXPECT_EQ(heard.disturb_boxes, 1);
        // Every piece lies where the block was.
        for (const debris_made &d : heard.debris) {
            EXPECT_GE(d.pos.x, mn.x - 0.01f);
            EXPECT_LE(d.pos.x, mn.x + c.size.x + 0.01f);
            EXPECT_LE(d.radius, vector_length(c.size) * 0.5f + 0.01f);
        }
        EXPECT_TRUE(solid_is_valid(heard.level));
        EXPECT_LT(heard.level->faces.count, faces + 200);
    }

    // Quiet craters destroy loose pieces instead.
    solid_builder b;
    sb_begin(b, 2);
    sb_box box{{0, 0, 0}, {24, 10, 24}, 0};
    sb_add_rooms(b, &box, 1);
    ASSERT_TRUE(sb_add_block(b, b.solid->rooms.data[0], {6, 4, 6}, {12, 5, 7}));
    g_solid_delete(heard.level, 1);
    heard.debris.clear();
    use_level(sb_finish(b));
    ASSERT_TRUE(request({18, 0, 18}, 2.0f, 0, DELVECUT_CALL_QUIET));
    run_frames();
    EXPECT_TRUE(heard.debris.empty());
    EXPECT_EQ(g_solid_count_loose_pieces(heard.level), 0);
}

// A column of rock from floor to ceiling, cut through near its foot and
// again near its top: the second crater leaves the part between them
// loose, and it becomes debris. Only the level's first crater searches the
// whole level; this one finds the piece beside its own faces.
TEST_F(Delvecut, APieceACraterCutsLooseBecomesDebris) {
    const sb_box ring[] = {{{0, 0, 0}, {5, 6, 11}, 0},
                           {{6, 0, 0}, {11, 6, 11}, 0},
                           {{5, 0, 0}, {6, 6, 5}, 0},
                           {{5, 0, 6}, {6, 6, 11}, 0}};
    use_level(sb_make_rooms(ring, 4, 2));
    // Craters wide enough to cut through the pillar however they are
    // turned, and far enough apart to leave a piece between them.
    ASSERT_TRUE(request({5.5f, 1.2f, 5.5f}, 1.5f));
    run_frames();
    EXPECT_TRUE(heard.debris.empty());
    ASSERT_TRUE(request({5.5f, 4.8f, 5.5f}, 1.5f));
    run_frames();
    EXPECT_EQ(delvecut_num_craters, 2);
    ASSERT_FALSE(heard.debris.empty());
    // Between the two craters.
    for (const debris_made &d : heard.debris) {
        EXPECT_GT(d.pos.y, 1.2f);
        EXPECT_LT(d.pos.y, 4.8f);
    }
    EXPECT_EQ(g_solid_count_loose_pieces(heard.level), 0);
    EXPECT_TRUE(solid_is_valid(heard.level));
}

// A crater into a scrolling floor: the floor's group lists the pieces the
// cut made of it and none of the faces it took away, as a new collection
// over the level would.
TEST_F(Delvecut, AScrollingFloorKeepsListingItsFacesThroughACrater) {
    use_box_room();
    for (g_face *f = heard.level->faces.first; f; f = f->solid_next)
        if (f->pl.normal.y > 0.9f && f->bbox_max.y < 0.01f) f->attr.group = 3;
    g_face_group *belt = g_face_group_new();
    belt->id = 3;
    varray_add(heard.level->face_groups, belt);
    g_face_group_collect_all(heard.level);
    const int before = belt->faces.count;
    ASSERT_GT(before, 0);
    ASSERT_TRUE(request({6.3f, 0, 6.7f}, 2.5f));
    run_frames();
    ASSERT_EQ(delvecut_num_craters, 1);
    std::vector<g_face *> listed(belt->faces.begin(), belt->faces.end());
    g_face_group_collect_all(heard.level);
    std::vector<g_face *> all(belt->faces.begin(), belt->faces.end());
    std::sort(listed.begin(), listed.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(listed, all);
    EXPECT_NE((int)all.size(), before);
}

TEST_F(Delvecut, ReplayAfterARestoreRebuildsTheSameGeometryAtOnce) {
    use_box_room();
    const vector spots[] = {{6, 0, 6}, {16, 0, 8}, {12, 10, 12}, {0, 5, 12}};
    for (const vector &p : spots)
        ASSERT_TRUE(request(p, 2.5f));
    run_frames();
    ASSERT_EQ(delvecut_num_craters, 4);
    double volume = solid_region_volume(heard.level);
    int faces = heard.level->faces.count;
    delvecut_crater saved[4];
    std::copy(delvecut_craters, delvecut_craters + 4, saved);

    // A fresh copy of the level, the table read back, the craters replayed.
    g_solid_delete(heard.level, 1);
    use_box_room();
    g_solid *fresh = heard.level;
    heard = {};
    heard.level = fresh;
    std::copy(saved, saved + 4, delvecut_craters);
    delvecut_num_craters = 4;
    delvecut_replay_craters();
    EXPECT_EQ(delvecut_get_step(), -1);
    EXPECT_FALSE(delvecut_is_busy());
    EXPECT_TRUE(solid_is_valid(heard.level));
    EXPECT_NEAR(solid_region_volume(heard.level), volume, volume * 1e-4);
    EXPECT_EQ(heard.level->faces.count, faces);
    EXPECT_EQ(heard.smoke_started + heard.rubble + (int)heard.debris.size(), 0);
    EXPECT_EQ(delvecut_num_craters, 4);
    EXPECT_NEAR(delvecut_crater_fits[3].pos.x, 0.0f, 0.01f);
}

// What a level holds of the pools: faces, corners and vertices.
struct level_share {
    int faces, corners, vertices;
};

level_share share_of(const g_solid *s) {
    level_share l{s->faces.count, 0, g_solid_vertex_count(s)};
    for (const g_face *f = s->faces.first; f; f = f->solid_next)
        l.corners += g_face_num_vertices(f);
    return l;
}

// Holds all but a few records of the face and corner pools, as a level of
// tens of thousands of faces would, and gives them back at the end.
struct pool_squeeze {
    std::vector<g_face *> faces;
    g_vertex *v = g_vertex_create({0, 0, 0});
    pool_squeeze(int faces_left, int corners_left) {
        while (g_face_pool_free_count() > faces_left) {
            g_face_attributes a;
            g_face_attributes_init(a);
            faces.push_back(g_face_create(a));
        }
        for (size_t i = 0; g_face_vertex_pool_free_count() > corners_left; i++)
            g_face_add_corner(faces[i % faces.size()], v, 0, 0, 0, 0);
    }
    ~pool_squeeze() {
        for (g_face *f : faces)
            g_face_free(f);
        g_vertex_free(v);
    }
};

// A drill boring one spot again and again: craters of every shape, turned
// at random, of scales 1 to 2.27 and a little apart, stacked at one place
// through the driver until the engine refuses one for room, with the pools
// nearly full. Many are repeats with nothing to remove; the last ones run a
// pool dry mid-cut. Every one not kept is taken back. The level ends whole,
// each pool's count agrees with a walk of its free list, no free was
// refused, and the pools hold exactly the level's faces, corners and
// vertices more than they did.
TEST_F(Delvecut, CratersStackedAtOneSpotUpToThePoolsLimitLeaveTheLevelWhole) {
    use_box_room();
    const vector spot{12, 0, 12};
    const level_share start = share_of(heard.level);
    pool_squeeze squeeze(1400, 7000);
    const int faces_free = g_face_pool_free_count(), corners_free = g_face_vertex_pool_free_count(),
              vertices_free = g_vertex_pool_free_count();
    const int bad_frees = pool_bad_free_count();
    g_csg_reset_counts();
    int refused = 0, made = 0;
    for (int i = 0; i < 1000 && refused == 0; i++) {
        delvecut_request r;
        r.shape = i % 4;
        r.room = 0;
        r.pos = spot + vector{frand_range(-0.4f, 0.4f), frand_range(-0.4f, 0.4f),
                              frand_range(-0.4f, 0.4f)};
        matrix_random(r.orient);
        r.flags = DELVECUT_QUIET | DELVECUT_NO_SCORCH;
        r.scale = frand_range(1.0f, 2.27f);
        r.normal = up;
        const int cuts = g_csg_get_counts().cuts;
        delvecut_queue_crater(r);
        run_frames();
        // The engine refuses a start without headroom in the pools.
        if (g_csg_get_counts().cuts == cuts) refused++;
        made += delvecut_last_crater_made();
    }
    const g_csg_counts c = g_csg_get_counts();
    std::printf("%d craters cut (%d with nothing to remove, %d given up, %d tries taken back), "
                "then one refused: level faces %d; free faces %d, corners %d\n",
                c.cuts, c.nothing, c.given_up, c.retries, heard.level->faces.count,
                g_face_pool_free_count(), g_face_vertex_pool_free_count());
    EXPECT_EQ(refused, 1) << "the pools never filled";
    EXPECT_GT(made - c.nothing, 10);
    EXPECT_GT(c.nothing, 10);
    EXPECT_TRUE(solid_is_valid(heard.level));
    EXPECT_EQ(pool_bad_free_count(), bad_frees);
    EXPECT_EQ(g_face_pool_recount_free(), g_face_pool_free_count());
    EXPECT_EQ(g_face_vertex_pool_recount_free(), g_face_vertex_pool_free_count());
    EXPECT_EQ(g_vertex_pool_recount_free(), g_vertex_pool_free_count());
    EXPECT_EQ(g_bbox_pool_recount_free(), g_bbox_pool_free_count());
    const level_share end = share_of(heard.level);
    EXPECT_EQ(faces_free - g_face_pool_free_count(), end.faces - start.faces);
    EXPECT_EQ(corners_free - g_face_vertex_pool_free_count(), end.corners - start.corners);
    EXPECT_EQ(vertices_free - g_vertex_pool_free_count(), end.vertices - start.vertices);
}

} // namespace
