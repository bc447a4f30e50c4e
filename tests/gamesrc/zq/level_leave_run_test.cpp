// The program on the sample content with the sample level loaded through the
// console's level command: leaving the game closes the level and returns to
// the main menu, and quitting with a level still loaded closes it before the
// objects go.
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/level/level.h"
#include "gamesrc/zq/zq.h"
#include "tests/support/program_child.h"
#include "tools/levels/sample_level.h"
#include "ysdk/console/console.h"
#include "ysdk/os/registry.h"

#include <cstring>
#include <string>

namespace {

using namespace program_child;

run_log run;

enum phase { START, PLAYING, LEAVING, RELOADING, QUITTING };
phase at = START;
bool left = false;
bool closed_before_objects = false;

void load_sample_level() {
    console_execute((std::string("level ") + SAMPLE_LEVEL_NAME).c_str());
}

bool playing() {
    return gameseq_get_state() == GS_GAMEPLAY && level_is_loaded() && level.solid;
}

void trace(const char *step) {
    if (std::strcmp(step, "obj_close") == 0)
        closed_before_objects = at == QUITTING && !level_is_loaded();
    if (!run.frame_ended(step, 4000, at)) return;
    switch (at) {
    case START:
        if (gameseq_get_state() != GS_MAIN_MENU) break;
        load_sample_level();
        at = PLAYING;
        break;
    case PLAYING:
        if (!playing()) break;
        gameseq_set_state(GS_LEAVE_GAME, true);
        at = LEAVING;
        break;
    case LEAVING:
        // The menu fades out before the leave state runs.
        if (gameseq_get_state() == GS_LEAVE_GAME) left = true;
        if (!left || gameseq_get_state() != GS_MAIN_MENU) break;
        run.check(!level_is_loaded() && !level.solid, "leaving the game left the level loaded");
        load_sample_level();
        at = RELOADING;
        break;
    case RELOADING:
        if (!playing()) break;
        gameseq_set_state(GS_QUIT, true);
        at = QUITTING;
        break;
    case QUITTING:
        break;
    }
}

[[noreturn]] void run_game(const std::string &root) {
    setenv("CINDRATH_ROOT", root.c_str(), 1);
    setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    reg_set_base_key("Tarnwell", "Cindrath Level Run Test");
    zq_trace = trace;
    int result = zq_main();
    run.check(result == 0, "zq_main returned " + std::to_string(result));
    run.check(at == QUITTING, "stopped in phase " + std::to_string(at));
    run.check(closed_before_objects, "the level was still loaded when the objects closed");
    end_child(run.why);
}

} // namespace

TEST(LevelRun, LeavingTheGameAndQuittingCloseTheLevel) {
    SKIP_UNLESS(sample_root_built(), "the runnable root is not built");
    expect_child_passes("cindrath_level_leave", run_game);
}
