#pragma once

// The program run whole in a child process on the sample packs, watched
// through the frames it draws and played through synthetic SDL events.

#include "platform/gfx/plat_gfx.h"
#include "tests/support/temp_dir.h"
#include "ysdk/gr/directx/gr_direct3d.h"

#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <gtest/gtest.h>
#include <string>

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

inline void tap(SDL_Scancode code) {
    for (bool down : {true, false}) {
        SDL_Event ev{};
        ev.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        ev.key.keysym.scancode = code;
        SDL_PushEvent(&ev);
    }
}

// The offscreen window never gets the focus; without it every frame idles
// a second.
inline void give_focus() {
    SDL_Event ev{};
    ev.type = SDL_WINDOWEVENT;
    ev.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    SDL_PushEvent(&ev);
}

// Ends the child: 0 when nothing went wrong, else 3 with the reasons.
[[noreturn]] inline void end_child(const std::string &why) {
    if (!why.empty()) {
        std::fprintf(stderr, "%s", why.c_str());
        std::_Exit(3);
    }
    std::_Exit(0);
}

// Runs run(root) in a child, in a root of its own (the console history stays
// out of the build) holding the sample packs it reads and the sound project.
// More packs (levels, their textures) can be named.
inline void expect_child_passes(const char *prefix, void (*run)(const std::string &root),
                                std::initializer_list<const char *> more_packs = {}) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    temp_dir root(prefix);
    for (const char *pack : {"tables.ypp", "ui.ypp", "audio.ypp", "saltmarsh.bty"})
        std::filesystem::copy_file(game_root + "/" + pack, root.path() + "/" + pack);
    for (const char *pack : more_packs)
        std::filesystem::copy_file(game_root + "/" + pack, root.path() + "/" + pack);
    EXPECT_EXIT(run(root.path()), testing::ExitedWithCode(0), "");
}

inline bool sample_root_built() {
    return std::filesystem::exists(game_root + "/ui.ypp");
}

} // namespace program_child
