// The program on the sample content started with "-level hostile", a level
// of thirteen rooms joined pairwise by portals that all cover the view and
// of thousands of face groups with one id: it loads and draws frames with
// the walk's work held to the rooms and portals and every grouped face held
// once, and "quit" ends it. The level goes into levels3.ypp, which the
// sample root leaves empty.
#include "g_solid/face_group.h"
#include "g_solid/render_walk.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/level/level.h"
#include "tests/support/program_child.h"
#include "tools/levels/hostile_levels.h"
#include "tools/pack_writer.h"
#include "ysdk/console/console.h"
#include "ysdk/os/cmdline.h"

#include <filesystem>
#include <string>

namespace {

using namespace program_child;

constexpr int W = 320, H = 240;
constexpr int ROOMS = 13, TRIANGLES = 2000, GROUPS = 12000;

run_log run;

int frames = 0, game_frames = 0;
bool quitting = false;

void trace(const char *step) {
    std::string s = step;
    if (s == "game_constants_read") game_give_focus();
    if (s == "frametime_do_frame" && ++frames > 3000) {
        run.check(false, "gave up");
        gameseq_set_state(GS_QUIT, true);
    }
    if (s != "game_end_frame" || quitting || gameseq_get_state() != GS_GAMEPLAY) return;
    if (++game_frames < 5) return;
    run.check(level_is_loaded() && level.solid, "no level loaded");
    if (level.solid) {
        int visible = 0;
        g_render_get_visible_rooms(&visible);
        run.check(visible == ROOMS, "rooms drawn: " + std::to_string(visible));
        const g_render_walk_counts &c = g_render_get_walk_counts();
        run.check(c.room_walks <= 2 * ROOMS, "room walks: " + std::to_string(c.room_walks));
        int held = 0;
        for (const g_face_group *g : level.solid->face_groups)
            held += g->faces.count;
        run.check(held == TRIANGLES, "faces held by groups: " + std::to_string(held));
    }
    int lit = 0;
    for (int y = 4; y < H; y += 8)
        for (int x = 4; x < W; x += 8) {
            rgb c = pixel_at(x, y);
            lit += c.r + c.g + c.b > 30;
        }
    run.check(lit > 100, "the level is not drawn: " + std::to_string(lit));
    console_execute("quit");
    quitting = true;
}

[[noreturn]] void run_game(const std::string &root) {
    zql_solid s = hostile_portal_clique(ROOMS);
    hostile_add_face_groups(s, TRIANGLES, GROUPS);
    std::string error;
    run.check(
        pack_write(root + "/levels3.ypp", {{"hostile.zql", zql_build(hostile_level(s))}}, &error),
        "pack: " + error);
    char line[] = "-level hostile";
    cmdline_parse(line, false);
    int result = run_program(root, W, H, trace);
    run.check(result == 0, "zq_main returned " + std::to_string(result));
    run.check(quitting, "the level never ran");
    end_child(run.why);
}

} // namespace

TEST(HostileLevelRun, RoomsJoinedPairwiseAndManyFaceGroupsLoadAndDraw) {
    SKIP_UNLESS(sample_root_built(), "the runnable root is not built");
    expect_child_passes("cindrath_hostile_level", run_game);
}
