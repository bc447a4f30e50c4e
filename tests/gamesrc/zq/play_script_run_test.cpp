// A play script run in the real program on the first level, a fixed step of
// game time a frame: its checks of state see the player's weapon in hand and
// the guard alive, and a check that the guard died fails, saying what it saw,
// while the guard stands.
#include "gamesrc/zq/play_script.h"
#include "tests/support/program_child.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

using namespace program_child;

[[noreturn]] void run_script(const std::string &root) {
    const std::string script = root + "/guard.play";
    std::ofstream(script) << "within 900 state gameplay\n"
                             "within 2s weapon 12mm handgun\n"
                             "expect alive guard\n"
                             "within 1s dead guard\n";
    std::string line = "-playscript " + script + " -framestep 20";
    cmdline_parse(line.data(), false);
    const int result = run_sample_level(root, 320, 240, [](const char *) {});
    // The run's root goes: _Exit skips the exit handlers that would.
    temp_dir_remove_own();
    std::_Exit(result);
}

} // namespace

TEST(PlayScriptRun, ADeathNotSeenFailsTheScript) {
    SKIP_UNLESS(sample_level_built(), "the sample level is not built");
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    temp_dir root("cindrath_play_script_run");
    copy_sample_root(root.path());
    EXPECT_EXIT(run_script(root.path()), testing::ExitedWithCode(PLAY_SCRIPT_FAILED),
                "line 4 .within 1s dead guard.: not within 1 s: it lives");
}
