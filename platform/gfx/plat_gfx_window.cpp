#include "platform/gfx/plat_gfx_window.h"
#include "platform/gfx/plat_gfx.h"

#include <SDL.h>

namespace {
SDL_Window *window = nullptr;
SDL_GLContext context = nullptr;
} // namespace

bool plat_gfx_private_window_open(int w, int h)
{
    if (window) return true;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    window = SDL_CreateWindow("cindrath", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w, h,
                              SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window) return false;
    context = SDL_GL_CreateContext(window);
    if (!context) {
        SDL_DestroyWindow(window);
        window = nullptr;
        return false;
    }
    plat_gfx_use_window(window, context);
    return true;
}

void plat_gfx_private_window_close()
{
    if (!window) return;
    plat_gfx_destroy();
    plat_gfx_use_window(nullptr, nullptr);
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    window = nullptr;
    context = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
