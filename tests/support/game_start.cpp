/*
 * Queues a focus event for the game's window and runs zq_main on the calling thread after setting
 * the switches, registry values and trace.
 */
#include "tests/support/game_start.h"

#include "gamesrc/zq/zq.h"
#include "tests/support/stand_ins.h"
#include "ysdk/os/cmdline.h"
#include "ysdk/os/registry.h"

#include <SDL.h>

void game_give_focus() {
    SDL_Event ev{};
    ev.type = SDL_WINDOWEVENT;
    ev.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    SDL_PushEvent(&ev);
}

int game_run_here(std::string switches, int width, int height, void (*trace)(const char *step)) {
    // The string is taken by value, so data() hands over a writable copy.
    if (!switches.empty()) cmdline_parse(switches.data(), false);
    reg_set_base_key("Tarnwell", "Cindrath Multiplayer Test");
    reg_write_int(nullptr, "Resolution Width", width);
    reg_write_int(nullptr, "Resolution Height", height);
    zq_trace = trace;
    stand_ins_clear_all();
    return zq_main();
}
