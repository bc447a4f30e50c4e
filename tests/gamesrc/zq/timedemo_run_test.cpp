// The program started with "-timedemo quarry01" on the sample content: it
// loads the level, turns the player's body once round in 360 measured
// frames, a degree a frame, the view following it from its eye, prints
// "[Timedemo]" and the level's figures on standard output, appends them with
// the date to "timedemo.txt" in the root and ends with exit code 1. Without
// a level name it prints the usage and ends with 0 before any window opens.
// "-frameratetest quarry01" turns the body two degrees a frame at the start
// and then at each nav point, the body standing on the point.
#include "g_solid/nav.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/gameplay/timedemo.h"
#include "gamesrc/level/level.h"
#include "gamesrc/player/player.h"
#include "platform/window/plat_window.h"
#include "tests/support/program_child.h"
#include "ysdk/os/cmdline.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace {

using namespace program_child;

constexpr int W = 640, H = 480;

int frames = 0, measured = 0;
// The measured frames whose body was not turned a step further than the
// last, and whose view did not look where the body did after the last; the
// nav points the body was put on, and those it was not put on.
int body_off = 0, view_off = 0, points_on = 0, points_off = 0;
float first_heading = 0, last_heading = 0;
int last_point = 0;

float heading_of(const vector &f) {
    return std::atan2(f.x, f.z);
}

bool same_heading(float a, float b) {
    return std::fabs(std::remainder(a - b, 2.0f * 3.14159265f)) < 1e-3f;
}

// Each measured frame turns the body a step by the end of the frame; the
// view was drawn from its eye as the frame before left it. A frame that ends
// a nav point's turn puts the body on the next point.
void check_turn() {
    const entity *e = local_player ? player_get_entity(local_player) : nullptr;
    if (!e) {
        body_off++;
        return;
    }
    const timedemo_state &st = timedemo_get_state();
    const float h = heading_of(e->orient.fvec);
    if (measured == 1) first_heading = h;
    if (!same_heading(h, first_heading + (float)((measured - 1) * st.step) * 0.017453292f))
        body_off++;
    if (measured > 1 && !same_heading(heading_of(level_get_camera().orient.fvec), last_heading))
        view_off++;
    last_heading = h;
    if (st.point_index == last_point || st.point_index >= st.point_count) return;
    last_point = st.point_index;
    const g_nav_node *n = level.solid->path_nodes.data[st.point_index];
    if (vector_distance(e->pos, n->pos) < 1e-3f)
        points_on++;
    else
        points_off++;
}

void trace(const char *step) {
    std::string s = step;
    if (s == "game_constants_read") game_give_focus();
    if (s == "frametime_do_frame" && ++frames > 3000) {
        std::fprintf(stderr, "gave up after %d frames\n", frames);
        std::_Exit(3);
    }
    if (s == "game_end_frame" && gameseq_get_state() == GS_GAMEPLAY) {
        measured++;
        check_turn();
    }
}

// A root of its own in the build, the same in the test and in its child.
std::string fresh_root() {
    const std::string root = std::string(CINDRATH_BINARY_DIR) + "/timedemo_run";
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    copy_sample_root(root);
    return root;
}

std::string read_file(const std::string &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

[[noreturn]] void run_timedemo(const std::string &root, const char *switches) {
    std::freopen((root + "/stdout.txt").c_str(), "w", stdout);
    std::atexit([] {
        std::fprintf(stderr,
                     "body off its turn %d times, view off the body %d times, on %d nav points, "
                     "off them %d times\n",
                     body_off, view_off, points_on, points_off);
        std::fprintf(stderr, "measured %d frames, window %d\n", measured, plat_window_exists());
    });
    std::string line = switches;
    cmdline_parse(line.data(), false);
    run_frame_step_ms = 0; // the figures are of frames as they come
    run_program(root, W, H, trace);
    std::fprintf(stderr, "the program did not end itself\n");
    std::_Exit(4);
}

} // namespace

TEST(TimedemoRun, TurnsThePlayersBodyOnceRoundAndEndsWithItsFigures) {
    SKIP_UNLESS(sample_level_built(), "the runnable root is not built");
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string root = fresh_root();
    EXPECT_EXIT(run_timedemo(root, "-timedemo quarry01"), testing::ExitedWithCode(1),
                "body off its turn 0 times, view off the body 0 times, on 0 nav points, off "
                "them 0 times\nmeasured 360 frames");

    const std::string figures =
        R"(Level: quarry01   Average frames per second: (\d+\.\d\d)   min: (\d+\.\d\d)   max: (\d+\.\d\d)\n\n)";
    const std::string out = read_file(root + "/stdout.txt");
    EXPECT_TRUE(std::regex_search(out, std::regex("\n\\[Timedemo\\]\n" + figures))) << out;
    const std::string file = read_file(root + "/" + TIMEDEMO_FILE);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(
        file, m,
        std::regex(R"([A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\d \d\d:\d\d:\d\d \d{4}\n)" + figures)))
        << file;
    const double average = std::stod(m[1]), low = std::stod(m[2]), high = std::stod(m[3]);
    // The frame time is held between 1/120 and 0.25 s; a frame at the cap
    // counts in the average but is never the minimum.
    EXPECT_GT(low, 4.0);
    EXPECT_LE(low, high);
    EXPECT_LE(high, 120.01);
    EXPECT_GE(average, 4.0);
    EXPECT_LE(average, high);
    std::filesystem::remove_all(root);
}

// The sample level's eight nav points all have room for a person: the
// start's turn, then one on each point after the first.
TEST(TimedemoRun, TheFrameRateTestTurnsTheBodyOnEachNavPoint) {
    SKIP_UNLESS(sample_level_built(), "the runnable root is not built");
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string root = fresh_root();
    EXPECT_EXIT(run_timedemo(root, "-frameratetest quarry01"), testing::ExitedWithCode(1),
                "body off its turn 0 times, view off the body 0 times, on 7 nav points, off "
                "them 0 times\nmeasured 1440 frames");
    EXPECT_NE(read_file(root + "/stdout.txt").find("\n[Overall results]\n"), std::string::npos);
    std::filesystem::remove_all(root);
}

TEST(TimedemoRun, WithoutALevelNameTheUsageEndsTheProgramBeforeAnyWindow) {
    SKIP_UNLESS(sample_root_built(), "the runnable root is not built");
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string root = fresh_root();
    EXPECT_EXIT(run_timedemo(root, "-timedemo"), testing::ExitedWithCode(0), "window 0");
    EXPECT_EQ(read_file(root + "/stdout.txt"), "Usage: timedemo <name>\n");
    EXPECT_FALSE(std::filesystem::exists(root + "/" + TIMEDEMO_FILE));
    std::filesystem::remove_all(root);
}
