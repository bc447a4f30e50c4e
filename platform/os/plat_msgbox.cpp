/*
 * Prints the message to stderr, flushed so that it is out before the modal SDL box can block, and
 * shows the box only when the environment names a display.
 */
#include "platform/os/plat_msgbox.h"

#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

bool plat_display_available() {
    const char *driver = std::getenv("SDL_VIDEODRIVER");
    if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0))
        return false;
    // An empty variable counts as unset.
    const char *x = std::getenv("DISPLAY");
    const char *w = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

void plat_message_box(const char *title, const char *text) {
    std::fprintf(stderr, "%s\n%s", title, text);
    std::fflush(stderr);
    if (plat_display_available())
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, nullptr);
}
