/*
 * Drives the game's window by queueing SDL events and then polling the engine's own state until
 * they show. The window has to be opened before keys or buttons are sent, and closing takes the
 * modules down with the window last. Every wait is bounded, so a lost event ends in a false return
 * or a test failure, not a hang.
 */
#include "tests/support/game_window.h"

#include "ysdk/bmpman/bmpman.h"
#include "ysdk/gr/gr.h"
#include "ysdk/gr/gr_font.h"
#include "ysdk/input/key.h"
#include "ysdk/input/mouse.h"
#include "ysdk/os/os.h"
#include "ysdk/timer/timer.h"
#include "ysdk/yfile/yfile.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

bool game_window_open(const char *name) {
    std::string instance = name + std::to_string(getpid());
    os_init(instance.c_str(), name, false);
    SDL_Event ev{};
    ev.type = SDL_WINDOWEVENT;
    ev.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    SDL_PushEvent(&ev);
    // Up to 300 sleeps of 10 ms, about 3 seconds.
    for (int i = 0; i < 300 && !os_is_active(); ++i)
        timer_sleep(10);
    return os_is_active();
}

void game_window_close() {
    gr_font_close();
    gr_close();
    bm_close();
    bm_set_services(bm_services{});
    yfile_shutdown();
    os_close_window();
}

void game_window_key(int sdl_scancode) {
    for (bool down : {true, false}) {
        SDL_Event ev{};
        ev.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        ev.key.keysym.scancode = static_cast<SDL_Scancode>(sdl_scancode);
        SDL_PushEvent(&ev);
    }
    for (int i = 0; i < 300 && !key_checkch(); ++i)
        timer_sleep(5);
    // A failed ASSERT returns from this helper only; the calling test carries on.
    ASSERT_TRUE(key_checkch()) << "the key did not arrive";
    // The up message follows the down one; let it land too.
    timer_sleep(20);
}

void game_window_mouse_button(bool down, int button) {
    SDL_Event ev{};
    ev.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    ev.button.button = button == 0 ? SDL_BUTTON_LEFT : SDL_BUTTON_RIGHT;
    SDL_PushEvent(&ev);
    // Frames are taken until the button shows; the test's own frames follow.
    for (int i = 0; i < 300; ++i) {
        mouse_do_frame();
        if (mouse_button_down(button) == down) return;
        timer_sleep(5);
    }
    ADD_FAILURE() << "the mouse button did not arrive";
}

yf_font_desc block_font(int advance, int height) {
    yf_font_desc f;
    f.first_char = 32;
    f.height = height;
    f.default_spacing = advance;
    // Codes 32 to 126 give 95 glyphs; at height 10 each holds 4 * 10 = 40 equal pixels.
    for (int c = 32; c < 127; ++c)
        f.glyphs.push_back({advance, 4, std::vector<uint8_t>(size_t(4 * height), 14)});
    return f;
}
