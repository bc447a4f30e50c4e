/*
 * Opens a hidden SDL window with its own GL context and hands the device a table of functions that
 * draw on it. Opening registers the table once the context exists, and closing undoes each step in
 * reverse.
 */
#include "platform/gfx/plat_gfx_window.h"
#include "platform/gfx/plat_gfx.h"
#include "platform/gfx/plat_gfx_impl.h"

#include <SDL.h>

namespace {

SDL_Window *window = nullptr;
SDL_GLContext context = nullptr;

// The functions read window and context when called, so this one table serves every open and close
// cycle.
const gfx_surface surface = {
    [] { return SDL_GL_MakeCurrent(window, context) == 0; },
    [] { SDL_GL_SwapWindow(window); },
    [](int *w, int *h) { SDL_GL_GetDrawableSize(window, w, h); },
    [](int interval) { SDL_GL_SetSwapInterval(interval); },
};

} // namespace

bool plat_gfx_private_window_open(int w, int h) {
    // A second open succeeds and keeps the first size.
    if (window) return true;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    // SDL reads these attributes when it creates the window and context, so they are set before
    // both.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    window = SDL_CreateWindow("cindrath", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w, h,
                              SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    context = SDL_GL_CreateContext(window);
    if (!context) {
        SDL_DestroyWindow(window);
        window = nullptr;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    gfx_keep_driver_loaded();
    gfx_set_private_surface(&surface);
    return true;
}

void plat_gfx_private_window_close() {
    if (!window) return;
    // The device goes first, while its context still exists.
    plat_gfx_destroy();
    gfx_set_private_surface(nullptr);
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    window = nullptr;
    context = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void *plat_gfx_private_window() {
    return window;
}
