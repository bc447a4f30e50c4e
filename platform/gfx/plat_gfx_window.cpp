#include "platform/gfx/plat_gfx_window.h"
#include "platform/gfx/plat_gfx.h"

#include <SDL.h>

#include <algorithm>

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

void plat_gfx_desktop_size(int *w, int *h)
{
    SDL_DisplayMode dm;
    if (SDL_GetDesktopDisplayMode(0, &dm) == 0 && dm.w > 0 && dm.h > 0) {
        *w = dm.w;
        *h = dm.h;
    } else {
        *w = 640;
        *h = 480;
    }
}

void plat_gfx_place_window(bool fullscreen, int w, int h)
{
    SDL_Window *win = (SDL_Window *)plat_gfx_attached_window();
    if (!win) return;
    if (fullscreen) {
        SDL_SetWindowFullscreen(win, SDL_WINDOW_FULLSCREEN_DESKTOP);
    } else {
        SDL_SetWindowFullscreen(win, 0);
        SDL_SetWindowBordered(win, SDL_TRUE);
        SDL_SetWindowSize(win, w, h);
        SDL_Rect work{0, 0, w, h};
        SDL_GetDisplayUsableBounds(0, &work);
        int top = 0, left = 0;
        SDL_GetWindowBordersSize(win, &top, &left, nullptr, nullptr);
        int full_w = w + 2 * left;
        int x = std::max(work.x, work.x + (work.w - full_w) / 2);
        SDL_SetWindowPosition(win, x + left, work.y + top);
    }
    SDL_ShowWindow(win);
    SDL_RaiseWindow(win);
}
