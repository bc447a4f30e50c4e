// The timedemo and the frame-rate test on the sample level: the command's
// states and its two exits, the turn of a step a frame with the frames the
// figures leave out, the results in "timedemo.txt", and the frame-rate test
// going from nav point to nav point.
#include "g_solid/nav.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/gameplay/timedemo.h"
#include "gamesrc/save_restore/save_restore.h"
#include "gamesrc/gameplay/level_file.h"
#include "tests/gamesrc/gameplay/flow_fixture.h"
#include "tools/levels/sample_level.h"
#include "ysdk/timer/frametime.h"
#include "tests/support/gameplay_probes.h"
#include "tests/support/save_restore_probes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace {

class Timedemo : public GameFlowRoot {
  protected:
    void SetUp() override {
        GameFlowRoot::SetUp();
        timedemo_reset();
        write_level(SAMPLE_LEVEL_NAME, sample_level_describe());
    }
    void TearDown() override {
        timedemo_reset();
        frametime = 1.0f / 60.0f;
        GameFlowRoot::TearDown();
    }

    // The load frame, then the game state on top as the stack would have it.
    void load() {
        gameseq_set_state(GS_LOAD_LEVEL, true);
        gameseq_commit();
        timedemo_do_frame(GS_LOAD_LEVEL);
        ASSERT_TRUE(level_is_loaded()) << gameplay_level_load_error();
        ASSERT_EQ(gameseq_get_pending_state(), GS_GAMEPLAY);
        gameseq_commit();
    }

    // Game frames until the results are asked for, each lasting the next of
    // the given frame times in turn; the number of frames.
    int turn(std::initializer_list<float> times) {
        int frames = 0;
        while (gameseq_get_pending_state() != GS_TIMEDEMO_RESULTS && frames < 10000) {
            frametime = times.begin()[frames % times.size()];
            timedemo_do_frame(GS_GAMEPLAY);
            frames++;
        }
        return frames;
    }

    std::string results_file() {
        std::ifstream in(root.path() + "/" + TIMEDEMO_FILE);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

// "Www Mmm dd hh:mm:ss yyyy", as the C library's asctime writes it.
const std::string date = R"([A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\d \d\d:\d\d:\d\d \d{4}\n)";

TEST_F(Timedemo, CommandStoresTheNameThenStartsTheLevelAfterStartUpIsAsked) {
    struct {
        void (*cmd)(const char *);
        int mode, step;
        bool frame_rate_test;
    } const cases[] = {{timedemo_cmd, 2, 1, false}, {frameratetest_cmd, 3, 2, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        timedemo_reset();
        gameseq_reset();
        c.cmd("quarry01");
        const timedemo_state &st = timedemo_get_state();
        EXPECT_EQ(st.command, 2);
        EXPECT_EQ(st.mode, c.mode);
        EXPECT_STREQ(st.level, "quarry01");
        EXPECT_FALSE(timedemo_running());
        // zq_main asks for start-up first: the level load must wait for it.
        gameseq_set_state(GS_INIT, false);
        // Whatever a game stored before, the measured level starts afresh.
        const_cast<uint8_t *>(save_image_bytes())[0] = 1;
        c.cmd(nullptr);
        EXPECT_EQ(save_image_bytes()[0], 0);
        EXPECT_EQ(st.command, 3);
        EXPECT_TRUE(timedemo_running());
        EXPECT_EQ(st.step, c.step);
        EXPECT_EQ(st.frame_rate_test, c.frame_rate_test);
        EXPECT_STREQ(level_requested.file, "quarry01.zql");
        EXPECT_EQ(gameseq_get_pending_state(), GS_INIT);
    }
}

// The exits are seen from a forked child, which writes into this test's
// root and inherits the measure as it stands.
TEST_F(Timedemo, NoNameEndsWithTheUsageAndTheThirdCallWithExitCode1) {
    GTEST_FLAG_SET(death_test_style, "fast");
    const std::string out = root.path() + "/stdout.txt";
    for (const char *name : {(const char *)nullptr, ""}) {
        EXPECT_EXIT(
            {
                std::freopen(out.c_str(), "w", stdout);
                frameratetest_cmd(name);
                std::_Exit(5);
            },
            testing::ExitedWithCode(0), "");
        std::ifstream in(out);
        std::string line;
        std::getline(in, line);
        EXPECT_EQ(line, "Usage: timedemo <name>");
    }
    EXPECT_EXIT(
        {
            timedemo_cmd("quarry01");
            timedemo_cmd(nullptr);
            timedemo_cmd(nullptr);
            std::_Exit(5);
        },
        testing::ExitedWithCode(1), "");
}

TEST_F(Timedemo, TurnsOnceRoundInThreeHundredAndSixtyFramesLeavingCappedFramesOutOfTheMinimum) {
    GTEST_FLAG_SET(death_test_style, "fast");
    timedemo_cmd("quarry01");
    timedemo_cmd(nullptr);
    load();
    // A quarter of the way. The body that turns is the run test's
    // (timedemo_run_test.cpp): these levels have no player.
    for (int i = 0; i < 90; i++) {
        frametime = 1.0f / 60.0f;
        timedemo_do_frame(GS_GAMEPLAY);
    }
    EXPECT_EQ(timedemo_get_state().angle, 90);

    // The rest at 60, 30 and capped (4) frames a second in turn.
    EXPECT_EQ(turn({1.0f / 60.0f, 1.0f / 30.0f, 0.25f}), 270);
    const timedemo_state &st = timedemo_get_state();
    EXPECT_EQ(st.angle, 360);
    EXPECT_NEAR(st.point_min, 30.0f, 0.01f);
    EXPECT_NEAR(st.point_max, 60.0f, 0.01f);

    // The results end the program; what they leave behind is told at exit.
    gameseq_commit();
    EXPECT_EXIT(
        {
            std::atexit([] {
                std::fprintf(stderr, "running %d loaded %d pending %d\n", timedemo_running(),
                             level_is_loaded(), gameseq_get_pending_state());
            });
            timedemo_do_frame(GS_TIMEDEMO_RESULTS);
            std::_Exit(5);
        },
        testing::ExitedWithCode(1), "running 0 loaded 0 pending 2");
    const float average = (180 * 60.0f + 90 * 30.0f + 90 * 4.0f) / 360.0f;
    char want[128];
    std::snprintf(want, sizeof want,
                  "Level: quarry01   Average frames per second: %.2f   min: 30.00   max: 60.00\n\n",
                  average);
    EXPECT_TRUE(std::regex_match(results_file(), std::regex(date + want))) << results_file();

    // Each record is appended with its own date.
    timedemo_write_results("again\n");
    EXPECT_TRUE(std::regex_match(results_file(), std::regex(date + want + date + "again\n")));
}

TEST_F(Timedemo, FrameRateTestTurnsAtEveryNavPointWithRoomForAPerson) {
    // A version-139 level: its group's waypoints are nav points the size of
    // a person.
    zql_level lv = sample_level_describe(139);
    zql_group path;
    path.name = "path";
    path.waypoints = {{{4, 1, 4}, 1}, {{8, 1, 8}, 1}, {{12, 1, 4}, 1}};
    for (auto &chunk : lv.chunks)
        if (chunk.id == ZQL_GROUPS) chunk.body = zql_groups_body({path}, 139);
    // Only the group's waypoints: the sample's own nav points are left out.
    std::erase_if(lv.chunks, [](const auto &chunk) { return chunk.id == ZQL_NAVPOINTS; });
    write_level("paths.zql", lv);
    frameratetest_cmd("paths");
    gameseq_reset();
    frameratetest_cmd(nullptr);
    load();
    ASSERT_EQ(timedemo_get_state().point_count, 3);
    // A node too small to stand in is passed by.
    g_nav_node *small = level.solid->path_nodes.data[1];
    small->radius = 0.25f;

    const timedemo_state &st = timedemo_get_state();
    std::vector<int> where;
    for (int point = 0; point < 3 && gameseq_get_pending_state() != GS_TIMEDEMO_RESULTS; point++) {
        where.push_back(st.point_index);
        for (int i = 0; i < 180; i++) {
            EXPECT_NE(gameseq_get_pending_state(), GS_TIMEDEMO_RESULTS) << point << " " << i;
            frametime = point == 0 ? 1.0f / 50.0f : 1.0f / 100.0f;
            timedemo_do_frame(GS_GAMEPLAY);
        }
    }
    // The start, then the third node; the second was too small.
    EXPECT_EQ(where, (std::vector<int>{0, 2}));
    EXPECT_EQ(gameseq_get_pending_state(), GS_TIMEDEMO_RESULTS);
    EXPECT_EQ(st.points_measured, 2);
    EXPECT_NEAR(st.sum_of_averages, 150.0f, 0.01f);
    // The overall figures stand in for the last point's.
    EXPECT_NEAR(st.point_min, 50.0f, 0.01f);
    EXPECT_NEAR(st.point_max, 100.0f, 0.01f);
    // Only the first nav point's line carries the date.
    EXPECT_TRUE(std::regex_match(
        results_file(),
        std::regex(date + "Nav point: 0   Average frames per second: 50.00   min: 50.00   max: "
                          "50.00\nNav point: 2   Average frames per second: 100.00   min: 100.00 "
                          "  max: 100.00\n")))
        << results_file();
}

TEST_F(Timedemo, ALevelThatDoesNotLoadStopsTheMeasureInTheMainMenu) {
    timedemo_start_level("missing.zql");
    gameseq_set_state(GS_LOAD_LEVEL, true);
    gameseq_commit();
    timedemo_do_frame(GS_LOAD_LEVEL);
    EXPECT_FALSE(timedemo_running());
    EXPECT_EQ(gameseq_get_pending_state(), GS_MAIN_MENU);
    EXPECT_NE(
        std::string(console_ring_line(0, nullptr)).find("ERROR: specified level does not exist"),
        std::string::npos);
}

} // namespace
