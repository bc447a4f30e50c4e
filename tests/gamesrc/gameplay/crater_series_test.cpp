// A long game's craters on the sample level, through the game's own crater
// driver and services: the box-tree pool lasts, and the level stays sound.
#include "g_solid/bbox.h"
#include "g_solid/delvecut.h"
#include "g_solid/face.h"
#include "g_solid/g_csg.h"
#include "g_solid/g_decal.h"
#include "tests/gamesrc/level/level_fixture.h"
#include "tests/support/g_solid_check.h"
#include "tools/levels/sample_craters.h"
#include "tools/levels/sample_level.h"
#include "ysdk/math/crt_rand.h"
#include "gamesrc/gameplay/level_file.h"
#include "gamesrc/save_restore/save_restore.h"
#include "ysdk/containers/pool.h"

#include <gtest/gtest.h>

namespace {

struct CraterSeries : LevelRoot {
    void SetUp() override {
        LevelRoot::SetUp();
        g_decal_init();
        write_level(SAMPLE_LEVEL_NAME, sample_level_describe());
        ASSERT_EQ(level_load(SAMPLE_LEVEL_NAME, ""), 0) << gameplay_level_load_error();
        sample_craters_start_driver();
    }
    void TearDown() override {
        delvecut_finish_crater();
        delvecut_queue_init();
        delvecut_hook = {};
        g_decal_shutdown();
        LevelRoot::TearDown();
    }
};

// A thousand craters one after another. The engine refuses a crater when
// fewer than 50 tree nodes are free: a few hundred craters in, it did, with
// thousands of faces still free, as every crater took nodes and none came
// back. Later craters may find the face pool full; none may find the node
// pool so. The whole level is checked after each of the first hundred
// craters and every stride-th after that (a check of tens of thousands of
// faces costs as much as many craters).
void thousand_craters(int stride) {
    const int count = 1000;
    std::vector<sample_crater_face> faces = sample_crater_faces(level.solid);
    crt_srand(36);
    int made = 0, lowest_free_nodes = G_BBOX_POOL_SIZE;
    for (int asked = 0; made < count && asked < 2 * count; asked++) {
        // The stored table holds 128; a longer game is several of them.
        if (delvecut_num_craters >= DELVECUT_MAX_CRATERS) delvecut_num_craters = 0;
        if (!sample_crater_ask(faces)) continue;
        while (delvecut_is_busy() || delvecut_get_num_queued())
            delvecut_do_frame(1.0f / 60.0f);
        made++;
        lowest_free_nodes = std::min(lowest_free_nodes, g_bbox_pool_free_count());
        ASSERT_GE(g_bbox_pool_free_count(), 50) << "crater " << made;
        if (made <= 100 || made % stride == 0 || made == count) {
            ASSERT_TRUE(solid_is_valid(level.solid)) << "crater " << made;
        }
    }
    EXPECT_EQ(made, count);
    std::printf("%d craters: %d level faces, %d faces and at least %d tree nodes free\n", made,
                level.solid->faces.count, g_face_pool_free_count(), lowest_free_nodes);
}

TEST_F(CraterSeries, AThousandCratersNeverRunOutOfTreeNodes) {
    thousand_craters(20);
}

// The same with the level checked after every crater, run by hand (a few
// minutes in a release build).
TEST_F(CraterSeries, DISABLED_AThousandCratersEachLeaveTheLevelSound) {
    thousand_craters(1);
}

} // namespace

namespace {

// A save's 128 craters stacked at one place on the sample level, drills of
// both shapes at scales 1 to 2.27, quick-loaded: the driver replays them one
// after another. Each seed picks another face's centre. Seed 4 once freed a
// face twice: halving the faces of more than 16 corners took a piece for a
// face of the untouched list because a face freed a moment before had had
// its address, so the piece was freed while still linked in the level's
// list, and freed again when the cut was taken back.
TEST_F(CraterSeries, StackedCratersOfASaveReplayWithNoFaceFreedTwice) {
    const std::vector<sample_crater_face> faces = sample_crater_faces(level.solid);
    std::vector<int> rooms;
    for (const sample_crater_face &f : faces)
        rooms.push_back(f.room->index);
    const vector box_min = level.solid->bbox_min, box_max = level.solid->bbox_max;
    for (unsigned seed : {2u, 4u}) {
        SCOPED_TRACE(seed);
        level_close();
        ASSERT_EQ(level_load(SAMPLE_LEVEL_NAME, ""), 0) << gameplay_level_load_error();
        sample_craters_start_driver();
        crt_srand(seed * 7919u + 13u);
        crt_rand();
        crt_rand();
        const size_t pick = (size_t)crt_rand() % faces.size();
        vector at{0, 0, 0};
        for (const vector &c : faces[pick].corners)
            at += c;
        at = at * (1.0f / (float)faces[pick].corners.size());
        const std::vector<uint8_t> block = sample_crater_block(sample_stacked_craters(
            DELVECUT_MAX_CRATERS, {1, 2}, at, faces[pick].normal, rooms[pick], box_min, box_max));
        const int bad_frees = pool_bad_free_count();
        save_read_craters(block.data(), DELVECUT_MAX_CRATERS);
        EXPECT_EQ(pool_bad_free_count(), bad_frees);
        EXPECT_EQ(g_face_pool_recount_free(), g_face_pool_free_count());
        EXPECT_EQ(g_face_vertex_pool_recount_free(), g_face_vertex_pool_free_count());
        EXPECT_EQ(g_vertex_pool_recount_free(), g_vertex_pool_free_count());
        EXPECT_GT(delvecut_num_craters, DELVECUT_MAX_CRATERS - 8);
        EXPECT_TRUE(solid_is_valid(level.solid));
    }
}

} // namespace
