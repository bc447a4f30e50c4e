#pragma once

// The program run whole in a child process on the sample packs, watched
// through the frames it draws and played through synthetic SDL events.

#include "gamesrc/camera/camera.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/level/cutscene.h"
#include "gamesrc/event/cutscene_player.h"
#include "gamesrc/player/player.h"
#include "gamesrc/zq/zq.h"
#include "platform/gfx/plat_gfx.h"
#include "platform/window/plat_window.h"
#include "tests/support/game_start.h"
#include "tests/support/temp_dir.h"
#include "ysdk/console/console.h"
#include "ysdk/gr/directx/gr_direct3d.h"
#include "ysdk/os/cmdline.h"
#include "ysdk/os/registry.h"
#include "tests/support/runnable.h"

#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

namespace program_child {

inline const std::string game_root = std::string(CINDRATH_BINARY_DIR) + "/game";

struct rgb {
    int r, g, b;
};

inline rgb pixel_at(int x, int y) {
    // Draws still in the batch are not in the frame yet.
    gr_direct3d_flush_batch();
    uint8_t p[4] = {};
    if (!plat_gfx_read_frame(x, y, 1, 1, p)) return {-1, -1, -1};
    return {p[2], p[1], p[0]};
}

// Within tolerance on every channel: 16-bit screens keep 5 or 6 bits.
inline bool near(rgb got, rgb want, int tolerance = 10) {
    return std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
           std::abs(got.b - want.b) <= tolerance;
}

inline std::string describe(rgb c) {
    char text[48];
    std::snprintf(text, sizeof text, "(%d,%d,%d)", c.r, c.g, c.b);
    return text;
}

inline void push_key(SDL_Scancode code, bool down) {
    SDL_Event ev{};
    ev.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    ev.key.keysym.scancode = code;
    SDL_PushEvent(&ev);
}

inline void tap(SDL_Scancode code) {
    push_key(code, true);
    push_key(code, false);
}

inline void push_button(Uint8 which, bool down) {
    SDL_Event ev{};
    ev.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    ev.button.button = which;
    ev.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    SDL_PushEvent(&ev);
}

// A left click at a point of the drawn frame (width x height): the frame is
// scaled into the desktop-sized window, and the pointer lives in the window.
inline void click_frame(int x, int y, int width, int height) {
    int ww = 0, wh = 0;
    plat_window_size(&ww, &wh);
    plat_frame_to_area(plat_fit_frame(ww, wh, width, height), width, height, x, y, &x, &y);
    plat_window_warp_cursor(x, y);
    push_button(SDL_BUTTON_LEFT, true);
    push_button(SDL_BUTTON_LEFT, false);
}

// Ends the child: 0 when nothing went wrong, else 3 with the reasons.
[[noreturn]] inline void end_child(const std::string &why) {
    // The run's own root goes: _Exit skips the exit handlers that would.
    temp_dir_remove_own();
    if (!why.empty()) {
        std::fprintf(stderr, "%s", why.c_str());
        std::_Exit(3);
    }
    std::_Exit(0);
}

// A run's findings, one line each, and its start and safety net: the
// window's focus once the tables are read, and the program stopped when a
// phase has not ended after `limit` frames. True at the end of each frame.
struct run_log {
    std::string why;
    int frames = 0;
    void check(bool ok, const std::string &what) {
        if (!ok) why += what + "\n";
    }
    bool frame_ended(const char *step, int limit, int phase) {
        const std::string s = step;
        if (s == "game_constants_read") game_give_focus();
        if (s == "frametime_do_frame" && ++frames > limit) {
            check(false, "gave up in phase " + std::to_string(phase));
            gameseq_set_state(GS_QUIT, true);
        }
        return s == "game_end_frame";
    }
};

// Ends a child that played a level: the program must have returned 0 and
// its trace have got through to its last phase (else the phase it stopped
// in is told), besides what why holds.
[[noreturn]] inline void end_played_child(int result, bool finished, int phase, std::string why) {
    if (result != 0) why += "zq_main returned " + std::to_string(result) + "\n";
    if (!finished) why += "stopped in phase " + std::to_string(phase) + "\n";
    end_child(why);
}

// The game time every frame of a run steps by (-framestep), in ms: a run's
// frame counts and waits then mean the same game time on a fast machine and
// a busy one. 0 measures frames as the game does, for a run that measures
// them itself.
inline int run_frame_step_ms = 20;

// The root of the program this child runs.
inline std::string run_root;

// The program in root, its settings and instance lock beside it, drawing
// width x height, each step heard by trace; its exit code. A run's own lock
// lets another run, or a game a user plays, go at the same time.
inline int run_program(const std::string &root, int width, int height,
                       void (*trace)(const char *step)) {
    run_root = root;
    const std::string runtime = root + "/xdg-runtime";
    mkdir(runtime.c_str(), 0700);
    setenv("CINDRATH_ROOT", root.c_str(), 1);
    setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // One seed, as the play runs have: a crater's turn and a smear's size
    // are drawn at random, and what a run sees must not depend on the second
    // it started in.
    return game_run_here("-seed 1" + (run_frame_step_ms > 0
                                          ? " -framestep " + std::to_string(run_frame_step_ms)
                                          : std::string()),
                         width, height, trace);
}

// The orientation looking along dir (of any length).
inline matrix facing(const vector &dir) {
    matrix m;
    vector d = dir;
    vector_normalize(d);
    matrix_from_fvec(m, d);
    return m;
}

// Holds the view where a run looks: the local player's camera stands still
// there, so the frames that follow keep it.
inline void hold_view(const vector &pos, const matrix &orient) {
    if (local_player && local_player->camera && local_player->camera->entity) {
        camera_set_pos(local_player->camera, pos);
        camera_set_orient(local_player->camera, orient);
        local_player->camera->mode = CAMERA_STILL;
    }
    level_set_camera(pos, orient);
}

// Copies into root the sample packs, the sound project and the dedicated
// server's configuration: every file the game needs from the runnable root.
inline void copy_sample_root(const std::string &root) {
    for (const auto &e : std::filesystem::directory_iterator(game_root)) {
        std::string ext = e.path().extension().string();
        if (ext == ".ypp" || ext == ".bty" || e.path().filename() == "dedicated_server.txt")
            std::filesystem::copy_file(e.path(), root + "/" + e.path().filename().string());
    }
}

// Runs run(root) in a child, in a root of its own (the console history stays
// out of the build) holding the sample content.
template <class Run> void expect_child_passes(const char *prefix, Run run) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    temp_dir root(prefix);
    copy_sample_root(root.path());
    EXPECT_EXIT(run(root.path()), testing::ExitedWithCode(0), "");
}

// Asks the game to quit; the run's trace then waits in its phase QUITTING
// for the program to end.
template <class Phase> void quit(Phase &at) {
    console_execute("quit");
    at = Phase::QUITTING;
}

// Runs start(root), which starts the program and returns its exit code, in
// a child (see expect_child_passes) that passes when the program returned 0,
// the run got to its phase QUITTING and why holds nothing.
template <class Start, class Phase>
void expect_played(const char *prefix, Start start, const Phase &at, const std::string &why) {
    expect_child_passes(prefix, [&](const std::string &root) {
        // The run first: the arguments below are read once it has ended.
        const int result = start(root);
        end_played_child(result, at == Phase::QUITTING, at, why);
    });
}

inline bool sample_root_built() {
    return std::filesystem::exists(game_root + "/ui.ypp");
}

// The runnable root holds the sample level too.
inline bool sample_level_built() {
    return sample_root_built() && std::filesystem::exists(game_root + "/levels1.ypp");
}

// The sample level opens with a short film; a test that does not watch it
// has it stopped at its first step, so that the view is the player's.
inline bool play_intro_film = false;
inline void (*sample_level_test_trace)(const char *step) = nullptr;
inline void sample_level_trace(const char *step) {
    if (!play_intro_film && cutscene_is_playing()) cutscene_stop();
    sample_level_test_trace(step);
}

// The program playing the sample level ("-level quarry01"); its exit code.
inline int run_sample_level(const std::string &root, int width, int height,
                            void (*trace)(const char *step)) {
    char line[] = "-level quarry01";
    cmdline_parse(line, false);
    sample_level_test_trace = trace;
    return run_program(root, width, height, sample_level_trace);
}

// The sample level played in a child (see expect_played), drawing width x
// height, each step heard by trace. Skipped where the runnable root has no
// sample level.
// With films, the level's films are left to the test, which watches them or
// stops them.
template <class Phase>
void expect_sample_level_played(const char *prefix, int width, int height,
                                void (*trace)(const char *step), const Phase &at,
                                const std::string &why, bool films = false) {
    SKIP_UNLESS(sample_level_built(), "the runnable root is not built");
    expect_played(
        prefix,
        [&](const std::string &root) {
            play_intro_film = films;
            return run_sample_level(root, width, height, trace);
        },
        at, why);
}

} // namespace program_child
