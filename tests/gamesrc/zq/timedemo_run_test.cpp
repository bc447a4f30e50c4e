// The program started with "-timedemo quarry01" on the sample content: it
// loads the level, turns the view once round in 360 measured frames, prints
// "[Timedemo]" and the level's figures on standard output, appends them with
// the date to "timedemo.txt" in the root and ends with exit code 1. Without
// a level name it prints the usage and ends with 0 before any window opens.
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/gameplay/timedemo.h"
#include "platform/window/plat_window.h"
#include "tests/support/program_child.h"
#include "ysdk/os/cmdline.h"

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

void trace(const char *step) {
    std::string s = step;
    if (s == "game_constants_read") game_give_focus();
    if (s == "frametime_do_frame" && ++frames > 3000) {
        std::fprintf(stderr, "gave up after %d frames\n", frames);
        std::_Exit(3);
    }
    if (s == "game_end_frame" && gameseq_get_state() == GS_GAMEPLAY) measured++;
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

TEST(TimedemoRun, TurnsTheSampleLevelOnceRoundAndEndsWithItsFigures) {
    SKIP_UNLESS(sample_level_built(), "the runnable root is not built");
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string root = fresh_root();
    EXPECT_EXIT(run_timedemo(root, "-timedemo quarry01"), testing::ExitedWithCode(1),
                "measured 360 frames");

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

TEST(TimedemoRun, WithoutALevelNameTheUsageEndsTheProgramBeforeAnyWindow) {
    SKIP_UNLESS(sample_root_built(), "the runnable root is not built");
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string root = fresh_root();
    EXPECT_EXIT(run_timedemo(root, "-timedemo"), testing::ExitedWithCode(0), "window 0");
    EXPECT_EQ(read_file(root + "/stdout.txt"), "Usage: timedemo <name>\n");
    EXPECT_FALSE(std::filesystem::exists(root + "/" + TIMEDEMO_FILE));
    std::filesystem::remove_all(root);
}
