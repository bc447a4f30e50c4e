// The seam registry against the real program: after start-up on the sample
// content every hook is filled or waits on the allow-list for its module,
// and the check speaks up when one is emptied, filled ahead of its module
// or changed behind the install calls.
#include "g_solid/hooks.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/object/world_hooks.h"
#include "gamesrc/zq/zq.h"
#include "gamesrc/zq/zq_seams.h"
#include "tests/support/program_child.h"
#include "tests/support/free_port.h"
#include "ysdk/console/console.h"
#include "ysdk/os/cmdline.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace program_child;

std::string why;
bool checked = false;

void check(bool ok, const std::string &what) {
    if (!ok) why += what + "\n";
}

std::string joined(const std::vector<std::string> &lines) {
    std::string out;
    for (const std::string &l : lines)
        out += "  " + l + "\n";
    return out;
}

bool says(const std::vector<std::string> &lines, const std::string &start) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string &l) { return l.rfind(start, 0) == 0; });
}

bool has(const std::vector<std::string> &lines, const std::string &line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Who fills what: the names the installs gave, the module that ran them, and
// the console command that prints the list.
void check_fillers() {
    std::vector<std::string> lines = zq_seam_fillers();
    check(has(lines, "g_hooks.bitmap_size: texture_size_of (g_solid)") &&
              has(lines, "obj_world.player_noise_quiet: noise_quiet (undercover)") &&
              has(lines, "obj_type_table[OBJ_EVENT].move: object_does_nothing (event)") &&
              has(lines, "frametime_idle: idle_network_or_sleep (multi)"),
          "fillers misnamed:\n" + joined(lines));
    // Every hook is filled through HOOK but the image manager's and the
    // mesh lighting's, which their modules fill as a whole.
    std::vector<std::string> unnamed;
    for (const std::string &l : lines)
        if (l.find(": ?") != std::string::npos && l.rfind("bm_services.", 0) != 0 &&
            l.rfind("mesh_lighting_services.", 0) != 0)
            unnamed.push_back(l);
    check(unnamed.empty(), "filled without a name:\n" + joined(unnamed));

    // A hook written behind HOOK loses its name rather than keep a stale one.
    auto bitmap_size = g_hooks.bitmap_size;
    g_hooks.bitmap_size = [](int, int *, int *) { return false; };
    check(has(zq_seam_fillers(), "g_hooks.bitmap_size: ? (g_solid)"), "a stale filler name");
    g_hooks.bitmap_size = bitmap_size;

    const int before = console_lines_written();
    console_execute("seams");
    check(console_lines_written() - before == int(lines.size()) &&
              lines.back() == console_ring_line(0, nullptr),
          "the seams command printed something else");
}

void trace(const char *step) {
    std::string s = step;
    if (s == "game_constants_read") game_give_focus();
    if (s != "game_end_frame" || gameseq_get_state() != GS_MAIN_MENU || checked) return;
    checked = true;
    std::vector<std::string> lines = zq_check_seams();
    check(lines.empty(), "after start-up:\n" + joined(lines));

    // Emptied: the crater texturing would map every corner to (0,0) again.
    auto bitmap_size = g_hooks.bitmap_size;
    g_hooks.bitmap_size = nullptr;
    lines = zq_check_seams();
    check(says(lines, "g_hooks.bitmap_size is null"), "bitmap_size unfilled:\n" + joined(lines));
    g_hooks.bitmap_size = bitmap_size;

    // Filled while the allow-list still waits for its module.
    const zq_seam_wait waiting[] = {{"mesh_network_game", "multi"}};
    lines = zq_check_seams(waiting);
    check(says(lines, "mesh_network_game is on the allow-list"),
          "a waiting hook filled:\n" + joined(lines));

    // Written behind the install calls.
    auto room_drop = g_hooks.room_drop_decals;
    g_hooks.room_drop_decals = [](g_room *) {};
    lines = zq_check_seams();
    check(says(lines, "g_hooks.room_drop_decals changed after the install calls"),
          "a hook written later:\n" + joined(lines));
    g_hooks.room_drop_decals = room_drop;

    // Left at its do-nothing default: the call would quietly answer "off".
    auto holds = obj_world.trigger_holds_bodies;
    obj_world.trigger_holds_bodies = obj_world_hooks{}.trigger_holds_bodies;
    lines = zq_check_seams();
    check(says(lines, "obj_world.trigger_holds_bodies holds its do-nothing default"),
          "a default taken for a fill:\n" + joined(lines));
    check(has(zq_seam_fillers(), "obj_world.trigger_holds_bodies: default"), "a default misnamed");
    obj_world.trigger_holds_bodies = holds;

    check(zq_check_seams().empty(), "the hooks put back still fail the check");

    check_fillers();
    console_execute("quit");
}

// A server fills the same hooks: nothing it starts writes one later.
void trace_dedicated(const char *step) {
    if (std::string(step) != "console_process" || checked) return;
    checked = true;
    std::vector<std::string> lines = zq_check_seams();
    check(lines.empty(), "after a server's start-up:\n" + joined(lines));
    gameseq_set_state(GS_QUIT, true);
}

[[noreturn]] void run_server(const std::string &root) {
    setenv("CINDRATH_ROOT", root.c_str(), 1);
    setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    // A port of its own: tests and other servers run beside it.
    std::string line = "-dedicated -port " + free_udp_port();
    cmdline_parse(line.data(), false);
    zq_trace = trace_dedicated;
    int result = zq_main();
    check(result == 0, "zq_main returned " + std::to_string(result));
    check(checked, "the server never ran a frame");
    end_child(why);
}

[[noreturn]] void run_game(const std::string &root) {
    int result = run_program(root, 640, 480, trace);
    check(result == 0, "zq_main returned " + std::to_string(result));
    check(checked, "the main menu never came");
    end_child(why);
}

} // namespace

TEST(Seams, EveryHookIsFilledAtStartUpOrWaitsForItsModule) {
    SKIP_UNLESS(sample_root_built(), "the runnable root is not built");
    expect_child_passes("cindrath_seams", run_game);
}

TEST(Seams, AServerStartsWithTheSameHooks) {
    SKIP_UNLESS(sample_root_built(), "the runnable root is not built");
    expect_child_passes("cindrath_seams_server", run_server);
}
