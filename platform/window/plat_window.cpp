#include "platform/window/plat_window.h"

#include "platform/os/plat_counter.h"
#include "platform/os/plat_thread.h"

#include <SDL.h>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace {

SDL_Window *window = nullptr;
SDL_GLContext gl_context = nullptr;
std::thread::id window_thread;
uint32_t event_destroy = 0; // our own SDL event types
uint32_t event_call = 0;

// Guards `alive` so a call is never queued to a thread that has stopped
// taking them.
std::mutex state_lock;
bool alive = false;
std::atomic<bool> keyboard_grab_wanted{false};
bool fullscreen = false;

std::deque<plat_window_msg> pending; // window thread only

struct call_request {
    void (*fn)(void *);
    void *arg;
    plat_event done;
};

uint32_t message_time(uint32_t sdl_timestamp) {
    uint32_t age = SDL_GetTicks() - sdl_timestamp;
    if (static_cast<int32_t>(age) < 0) age = 0;
    return plat_tick_ms() - age;
}

void push(uint32_t kind, uint32_t wparam, int32_t lparam, uint32_t time) {
    pending.push_back(plat_window_msg{kind, wparam, lparam, time});
}

void run_call(const SDL_Event &ev) {
    auto *req = static_cast<call_request *>(ev.user.data1);
    req->fn(req->arg);
    req->done.signal();
}

void apply_keyboard_grab() {
    if (window)
        SDL_SetWindowKeyboardGrab(window,
                                  keyboard_grab_wanted && fullscreen ? SDL_TRUE : SDL_FALSE);
}

void destroy_window() {
    {
        std::lock_guard<std::mutex> g(state_lock);
        alive = false;
    }
    // Calls queued before `alive` dropped still get run and answered.
    SDL_Event ev;
    while (SDL_PeepEvents(&ev, 1, SDL_GETEVENT, event_call, event_call) > 0)
        run_call(ev);
    if (gl_context) SDL_GL_DeleteContext(gl_context);
    gl_context = nullptr;
    if (window) SDL_DestroyWindow(window);
    window = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void translate(const SDL_Event &ev) {
    uint32_t time = message_time(ev.common.timestamp);
    switch (ev.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        bool ctrl = (ev.key.keysym.mod & KMOD_CTRL) != 0;
        int code = plat_key_code_from_scancode(ev.key.keysym.scancode, ctrl);
        if (!code) break;
        // The keyboard module expects Print Screen as a key-up alone.
        if (code == 0x80 + 0x37 && ev.type == SDL_KEYDOWN) break;
        push(ev.type == SDL_KEYDOWN ? PLAT_MSG_KEY_DOWN : PLAT_MSG_KEY_UP,
             static_cast<uint32_t>(code), ev.key.repeat ? 1 : 0, time);
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        int button = -1;
        if (ev.button.button == SDL_BUTTON_LEFT)
            button = 0;
        else if (ev.button.button == SDL_BUTTON_RIGHT)
            button = 1;
        else if (ev.button.button == SDL_BUTTON_MIDDLE)
            button = 2;
        if (button >= 0)
            push(ev.type == SDL_MOUSEBUTTONDOWN ? PLAT_MSG_MOUSE_DOWN : PLAT_MSG_MOUSE_UP,
                 static_cast<uint32_t>(button), 0, time);
        break;
    }
    case SDL_MOUSEWHEEL: {
        int y = ev.wheel.y;
        if (ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) y = -y;
        if (y) push(PLAT_MSG_MOUSE_WHEEL, 0, y * 120, time);
        break;
    }
    case SDL_WINDOWEVENT:
        switch (ev.window.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            push(PLAT_MSG_FOCUS_GAINED, 0, 0, time);
            push(PLAT_MSG_ACTIVATE, 1, 0, time);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            push(PLAT_MSG_FOCUS_LOST, 0, 0, time);
            push(PLAT_MSG_ACTIVATE, 0, 0, time);
            break;
        case SDL_WINDOWEVENT_CLOSE:
            push(PLAT_MSG_CLOSE, 0, 0, time);
            break;
        default:
            break;
        }
        break;
    case SDL_QUIT:
        push(PLAT_MSG_CLOSE, 0, 0, time);
        break;
    default:
        if (ev.type == event_call) {
            run_call(ev);
        } else if (ev.type == event_destroy && window) {
            destroy_window();
            push(PLAT_MSG_DESTROY, 0, 0, time);
        }
        break;
    }
}

bool on_window_thread() {
    return window_thread == std::this_thread::get_id();
}

} // namespace

bool plat_window_create(const char *title) {
    // SIGINT and SIGTERM keep their usual meaning.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "window: no video (%s)\n", SDL_GetError());
        return false;
    }
    if (!event_destroy) {
        uint32_t first = SDL_RegisterEvents(2);
        if (first == static_cast<uint32_t>(-1)) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            return false;
        }
        event_destroy = first;
        event_call = first + 1;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 32, 32,
                              SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS);
    if (!window) {
        std::fprintf(stderr, "window: cannot create (%s)\n", SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    gl_context = SDL_GL_CreateContext(window);
    if (gl_context)
        SDL_GL_MakeCurrent(window, nullptr);
    else
        std::fprintf(stderr, "window: no GL context (%s)\n", SDL_GetError());
    SDL_ShowCursor(SDL_DISABLE);
    SDL_SetWindowGrab(window, SDL_FALSE);
    fullscreen = false;
    window_thread = std::this_thread::get_id();
    pending.clear();
    std::lock_guard<std::mutex> g(state_lock);
    alive = true;
    return true;
}

void plat_window_wait(int ms) {
    if (pending.empty()) SDL_WaitEventTimeout(nullptr, ms);
}

bool plat_window_next(plat_window_msg *out) {
    SDL_Event ev;
    while (pending.empty() && SDL_PollEvent(&ev))
        translate(ev);
    if (pending.empty()) return false;
    *out = pending.front();
    pending.pop_front();
    return true;
}

bool plat_window_exists() {
    std::lock_guard<std::mutex> g(state_lock);
    return alive;
}

void *plat_window_handle() {
    std::lock_guard<std::mutex> g(state_lock);
    return alive ? window : nullptr;
}

void plat_window_post_destroy() {
    std::lock_guard<std::mutex> g(state_lock);
    if (!alive) return;
    SDL_Event ev{};
    ev.type = event_destroy;
    SDL_PushEvent(&ev);
}

void plat_window_call(void (*fn)(void *), void *arg) {
    if (on_window_thread()) {
        fn(arg);
        return;
    }
    call_request req{fn, arg, {}};
    bool queued = false;
    {
        std::lock_guard<std::mutex> g(state_lock);
        if (alive) {
            SDL_Event ev{};
            ev.type = event_call;
            ev.user.data1 = &req;
            queued = SDL_PushEvent(&ev) == 1;
        }
    }
    if (queued)
        req.done.wait(-1);
    else
        fn(arg);
}

void plat_window_show(int width, int height, plat_window_mode mode) {
    struct args {
        int w, h;
        plat_window_mode mode;
    } a{width, height, mode};
    plat_window_call(
        [](void *p) {
            auto *a = static_cast<args *>(p);
            if (!window) return;
            if (a->mode == PLAT_WINDOW_FULLSCREEN) {
                // A borderless window over the whole desktop, so it covers the
                // screen even where no window manager honours full screen.
                SDL_SetWindowBordered(window, SDL_FALSE);
                SDL_Rect desk;
                int display = SDL_GetWindowDisplayIndex(window);
                if (SDL_GetDisplayBounds(display < 0 ? 0 : display, &desk) == 0) {
                    SDL_SetWindowPosition(window, desk.x, desk.y);
                    SDL_SetWindowSize(window, desk.w, desk.h);
                } else {
                    SDL_SetWindowSize(window, a->w, a->h);
                }
                SDL_ShowWindow(window);
                SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
                fullscreen = true;
            } else {
                SDL_SetWindowFullscreen(window, 0);
                SDL_SetWindowBordered(window, SDL_TRUE);
                SDL_SetWindowSize(window, a->w, a->h);
                SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
                fullscreen = false;
            }
            SDL_ShowWindow(window);
            SDL_RaiseWindow(window);
            apply_keyboard_grab();
        },
        &a);
}

void plat_window_raise() {
    plat_window_call(
        [](void *) {
            if (window) SDL_RaiseWindow(window);
        },
        nullptr);
}

void plat_window_desktop_size(int *w, int *h) {
    SDL_DisplayMode mode;
    if (SDL_WasInit(SDL_INIT_VIDEO) && SDL_GetDesktopDisplayMode(0, &mode) == 0) {
        *w = mode.w;
        *h = mode.h;
    } else {
        *w = 640;
        *h = 480;
    }
}

void plat_window_set_keyboard_grab(bool on) {
    keyboard_grab_wanted = on;
    plat_window_call([](void *) { apply_keyboard_grab(); }, nullptr);
}

void plat_window_cursor_pos(int *x, int *y) {
    SDL_GetMouseState(x, y);
}

void plat_window_warp_cursor(int x, int y) {
    int xy[2] = {x, y};
    plat_window_call(
        [](void *p) {
            auto *xy = static_cast<int *>(p);
            if (window) SDL_WarpMouseInWindow(window, xy[0], xy[1]);
        },
        xy);
}

void plat_window_set_relative_mouse(bool on) {
    bool flag = on;
    plat_window_call(
        [](void *p) { SDL_SetRelativeMouseMode(*static_cast<bool *>(p) ? SDL_TRUE : SDL_FALSE); },
        &flag);
}

void plat_window_relative_motion(int *dx, int *dy) {
    SDL_GetRelativeMouseState(dx, dy);
}

void plat_window_get_clipboard_text(char *dst, int max) {
    struct args {
        char *dst;
        int max;
    } a{dst, max};
    dst[0] = 0;
    plat_window_call(
        [](void *p) {
            auto *a = static_cast<args *>(p);
            if (!SDL_WasInit(SDL_INIT_VIDEO) || !SDL_HasClipboardText()) return;
            char *text = SDL_GetClipboardText();
            if (!text) return;
            size_t n = std::strlen(text);
            if (n > static_cast<size_t>(a->max)) n = static_cast<size_t>(a->max);
            std::memcpy(a->dst, text, n);
            a->dst[n] = 0;
            SDL_free(text);
        },
        &a);
}

bool plat_window_gl_make_current() {
    return window && gl_context && SDL_GL_MakeCurrent(window, gl_context) == 0;
}

void plat_window_gl_release() {
    if (window) SDL_GL_MakeCurrent(window, nullptr);
}

void plat_window_gl_swap() {
    if (window) SDL_GL_SwapWindow(window);
}

void plat_window_gl_set_swap_interval(int interval) {
    SDL_GL_SetSwapInterval(interval);
}

void *plat_window_gl_proc(const char *name) {
    return SDL_GL_GetProcAddress(name);
}

void plat_window_drawable_size(int *w, int *h) {
    *w = *h = 0;
    if (window) SDL_GL_GetDrawableSize(window, w, h);
}
