#include "platform/window/plat_window.h"

#include "platform/gfx/plat_gfx_impl.h"
#include "platform/os/plat_counter.h"
#include "platform/os/plat_thread.h"

#include <SDL.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <dlfcn.h>
#include <initializer_list>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

// Written by the window thread; other threads only draw through it (GL) or
// ask for the handle.
std::atomic<SDL_Window *> window{nullptr};
SDL_GLContext gl_context = nullptr;
std::atomic<std::thread::id> window_thread{};
uint32_t event_destroy = 0; // our own SDL event types
uint32_t event_call = 0;
uint32_t event_inject = 0;
char failure[256] = "";

// The window's life as the other threads see it. While it is closing its
// thread still owns SDL's video, so nobody else may touch it.
enum class window_state { none, alive, closing };
// Never destroyed: a window thread left behind at exit may still use them.
std::mutex &state_lock = *new std::mutex;
std::condition_variable &state_changed = *new std::condition_variable;
window_state state = window_state::none;
constexpr auto CLOSING_WAIT = std::chrono::seconds(1);

std::atomic<bool> keyboard_grab_wanted{false};
bool fullscreen = false; // window thread only

// What the window thread last saw, for any thread to read.
std::atomic<int> cursor_x{0}, cursor_y{0};
std::atomic<int> window_w{0}, window_h{0};

// Mouse look: while the pointer is held, the mouse's relative motion is
// summed here until the main thread takes it. Warping the pointer back to
// the middle instead loses what moves past the window's edge within a frame.
bool pointer_held = false; // window thread only
bool focused = false;      // window thread only
std::mutex &held_lock = *new std::mutex;
int held_dx = 0, held_dy = 0;

void add_held_motion(int dx, int dy) {
    std::lock_guard<std::mutex> g(held_lock);
    held_dx += dx;
    held_dy += dy;
}

std::deque<plat_window_msg> &pending = *new std::deque<plat_window_msg>; // window thread only

struct call_request {
    void (*fn)(void *);
    void *arg;
    plat_event done;
};

void set_state(window_state s) {
    {
        std::lock_guard<std::mutex> g(state_lock);
        state = s;
    }
    state_changed.notify_all();
}

void note_window_size() {
    int w = 0, h = 0;
    if (SDL_Window *win = window) SDL_GetWindowSize(win, &w, &h);
    window_w = w;
    window_h = h;
}

// floor(a / b) for b > 0.
int64_t floor_div(int64_t a, int64_t b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// One axis of plat_area_to_frame: the frame pixel under the centre of area
// pixel a.
int axis_to_frame(int a, int shown_at, int shown_len, int frame_len) {
    if (shown_len <= 0) return 0;
    return static_cast<int>(floor_div((2 * static_cast<int64_t>(a - shown_at) + 1) * frame_len,
                                      2 * int64_t{shown_len}));
}

// One axis of plat_frame_to_area: the first area pixel whose centre lies in
// frame pixel f.
int axis_to_area(int f, int shown_at, int shown_len, int frame_len) {
    if (frame_len <= 0) return shown_at;
    int64_t num = 2 * static_cast<int64_t>(f) * shown_len - frame_len;
    return shown_at + static_cast<int>(-floor_div(-num, 2 * int64_t{frame_len}));
}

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
    if (SDL_Window *win = window)
        SDL_SetWindowKeyboardGrab(win, keyboard_grab_wanted && fullscreen ? SDL_TRUE : SDL_FALSE);
}

void destroy_window() {
    set_state(window_state::closing);
    // Calls queued while the window was alive still get run and answered.
    SDL_Event ev;
    while (SDL_PeepEvents(&ev, 1, SDL_GETEVENT, event_call, event_call) > 0)
        run_call(ev);
    if (gl_context) SDL_GL_DeleteContext(gl_context);
    gl_context = nullptr;
    if (SDL_Window *win = window.exchange(nullptr)) SDL_DestroyWindow(win);
    window_w = window_h = 0;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    // SDL frees what it keeps per thread only for threads it started itself;
    // the window's thread is ours and ends here.
    SDL_TLSCleanup();
    set_state(window_state::none);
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
    case SDL_MOUSEMOTION:
        if (pointer_held) {
            // Another window's motion is not the game's to turn by.
            if (focused) add_held_motion(ev.motion.xrel, ev.motion.yrel);
        } else {
            cursor_x = ev.motion.x;
            cursor_y = ev.motion.y;
        }
        break;
    case SDL_MOUSEWHEEL: {
        int y = ev.wheel.y;
        if (ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) y = -y;
        if (y) push(PLAT_MSG_MOUSE_WHEEL, 0, y * 120, time);
        break;
    }
    case SDL_WINDOWEVENT:
        switch (ev.window.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            focused = true;
            push(PLAT_MSG_FOCUS_GAINED, 0, 0, time);
            push(PLAT_MSG_ACTIVATE, 1, 0, time);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            focused = false;
            push(PLAT_MSG_FOCUS_LOST, 0, 0, time);
            push(PLAT_MSG_ACTIVATE, 0, 0, time);
            break;
        case SDL_WINDOWEVENT_CLOSE:
            push(PLAT_MSG_CLOSE, 0, 0, time);
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            note_window_size();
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
        } else if (ev.type == event_inject) {
            push(static_cast<uint32_t>(ev.user.code),
                 static_cast<uint32_t>(reinterpret_cast<uintptr_t>(ev.user.data1)),
                 static_cast<int32_t>(reinterpret_cast<intptr_t>(ev.user.data2)), time);
        } else if (ev.type == event_destroy && window.load()) {
            destroy_window();
            push(PLAT_MSG_DESTROY, 0, 0, time);
        }
        break;
    }
}

// A display that goes away (its server ends, or a client kills our
// connection) or a window destroyed from outside makes the X library call
// its error handlers, whose defaults exit from whatever thread met the error
// while the other threads run on into the exit's teardown, or wait on it.
// The game cannot go on without its window, so it ends at once and says why.
[[noreturn]] void end_now(const char *message, size_t length) {
    ssize_t written = write(STDERR_FILENO, message, length);
    (void)written;
    _exit(1);
}

int display_lost(void *) {
    static const char message[] = "The connection to the display was lost; the game ends.\n";
    end_now(message, sizeof message - 1);
}

int display_error(void *, void *) {
    static const char message[] =
        "The display refused a request (was the window destroyed from outside?); the game ends.\n";
    end_now(message, sizeof message - 1);
}

void watch_for_display_loss() {
    const char *driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "x11") != 0) return;
    // SDL loaded the library privately; find the copy already in the process.
    void *x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (!x11) return;
    using io_handler = int (*)(void *);
    using error_handler = int (*)(void *, void *);
    // SDL and the GL driver put their own handler in place around the calls
    // whose errors they expect, and this one back after.
    if (void *set = dlsym(x11, "XSetIOErrorHandler"))
        reinterpret_cast<io_handler (*)(io_handler)>(set)(display_lost);
    if (void *set = dlsym(x11, "XSetErrorHandler"))
        reinterpret_cast<error_handler (*)(error_handler)>(set)(display_error);
    dlclose(x11);
}

// SDL's drivers that draw into memory only.
bool is_headless_driver(const char *driver) {
    for (const char *name : {"offscreen", "dummy", "evdev"})
        if (driver && std::strcmp(driver, name) == 0) return true;
    return false;
}

bool on_window_thread() {
    return window_thread.load() == std::this_thread::get_id();
}

} // namespace

plat_rect plat_fit_frame(int area_w, int area_h, int frame_w, int frame_h) {
    if (area_w <= 0 || area_h <= 0 || frame_w <= 0 || frame_h <= 0) return {0, 0, area_w, area_h};
    plat_rect r{0, 0, area_w, area_h};
    // Compared as fractions so that exact fits leave no bar.
    if (int64_t{area_w} * frame_h <= int64_t{area_h} * frame_w)
        r.h = static_cast<int>(int64_t{frame_h} * area_w / frame_w);
    else
        r.w = static_cast<int>(int64_t{frame_w} * area_h / frame_h);
    r.x = (area_w - r.w) / 2;
    r.y = (area_h - r.h) / 2;
    return r;
}

void plat_area_to_frame(const plat_rect &shown, int frame_w, int frame_h, int ax, int ay, int *fx,
                        int *fy) {
    *fx = axis_to_frame(ax, shown.x, shown.w, frame_w);
    *fy = axis_to_frame(ay, shown.y, shown.h, frame_h);
}

void plat_frame_to_area(const plat_rect &shown, int frame_w, int frame_h, int fx, int fy, int *ax,
                        int *ay) {
    *ax = axis_to_area(fx, shown.x, shown.w, frame_w);
    *ay = axis_to_area(fy, shown.y, shown.h, frame_h);
}

const char *plat_window_failure() {
    return failure;
}

bool plat_window_create(const char *title) {
    // SIGINT and SIGTERM keep their usual meaning.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    failure[0] = 0;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::snprintf(failure, sizeof failure, "no video: %s", SDL_GetError());
        return false;
    }
    // Without a display SDL falls back to a driver that shows nothing, and
    // the game would run unseen, holding its port and its instance lock.
    // Such a driver is taken only when asked for by name.
    const char *asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    if (is_headless_driver(SDL_GetCurrentVideoDriver()) && !(asked && *asked)) {
        std::snprintf(failure, sizeof failure, "no display found");
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    watch_for_display_loss();
    if (!event_destroy) {
        uint32_t first = SDL_RegisterEvents(3);
        if (first == static_cast<uint32_t>(-1)) {
            std::snprintf(failure, sizeof failure, "no room for the window's events");
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            return false;
        }
        event_destroy = first;
        event_call = first + 1;
        event_inject = first + 2;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_Window *win =
        SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 32, 32,
                         SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS);
    if (!win) {
        std::snprintf(failure, sizeof failure, "cannot create the window: %s", SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    gl_context = SDL_GL_CreateContext(win);
    if (gl_context) {
        gfx_keep_driver_loaded();
        SDL_GL_MakeCurrent(win, nullptr);
    } else {
        std::fprintf(stderr, "window: no GL context (%s)\n", SDL_GetError());
    }
    SDL_ShowCursor(SDL_DISABLE);
    SDL_SetWindowGrab(win, SDL_FALSE);
    fullscreen = false;
    pointer_held = focused = false;
    pending.clear();
    window_thread = std::this_thread::get_id();
    window = win;
    note_window_size();
    int x = 0, y = 0;
    SDL_GetMouseState(&x, &y);
    cursor_x = x;
    cursor_y = y;
    set_state(window_state::alive);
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
    return state == window_state::alive;
}

void *plat_window_handle() {
    std::lock_guard<std::mutex> g(state_lock);
    return state == window_state::alive ? window.load() : nullptr;
}

void plat_window_post_destroy() {
    std::lock_guard<std::mutex> g(state_lock);
    if (state != window_state::alive) return;
    SDL_Event ev{};
    ev.type = event_destroy;
    SDL_PushEvent(&ev);
}

void plat_window_inject(uint32_t kind, uint32_t wparam, int32_t lparam) {
    std::lock_guard<std::mutex> g(state_lock);
    if (state != window_state::alive) return;
    SDL_Event ev{};
    ev.type = event_inject;
    ev.user.code = static_cast<Sint32>(kind);
    ev.user.data1 = reinterpret_cast<void *>(static_cast<uintptr_t>(wparam));
    ev.user.data2 = reinterpret_cast<void *>(static_cast<intptr_t>(lparam));
    SDL_PushEvent(&ev);
}

// The window thread runs a call when it meets it in SDL's queue, and it
// takes each message from there only after handing on the one before.
void plat_window_sync() {
    plat_window_call([](void *) {}, nullptr);
}

void plat_window_call(void (*fn)(void *), void *arg) {
    if (on_window_thread()) {
        fn(arg);
        return;
    }
    call_request req{fn, arg, {}};
    {
        std::unique_lock<std::mutex> g(state_lock);
        // The state is held until the request is queued, so the window
        // thread either takes it in its loop or in its last drain.
        if (!state_changed.wait_for(g, CLOSING_WAIT, [] { return state != window_state::closing; }))
            return; // its thread is stuck inside the system: leave SDL alone
        if (state == window_state::alive) {
            SDL_Event ev{};
            ev.type = event_call;
            ev.user.data1 = &req;
            if (SDL_PushEvent(&ev) != 1) return; // queue full: never run it beside the thread
            g.unlock();
            req.done.wait(-1);
            return;
        }
    }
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
            SDL_Window *win = window;
            if (!win) return;
            if (a->mode == PLAT_WINDOW_FULLSCREEN) {
                // A borderless window over the whole desktop, so it covers the
                // screen even where no window manager honours full screen.
                SDL_SetWindowBordered(win, SDL_FALSE);
                SDL_Rect desk;
                int display = SDL_GetWindowDisplayIndex(win);
                if (SDL_GetDisplayBounds(display < 0 ? 0 : display, &desk) == 0) {
                    SDL_SetWindowPosition(win, desk.x, desk.y);
                    SDL_SetWindowSize(win, desk.w, desk.h);
                } else {
                    SDL_SetWindowSize(win, a->w, a->h);
                }
                SDL_ShowWindow(win);
                SDL_SetWindowFullscreen(win, SDL_WINDOW_FULLSCREEN_DESKTOP);
                fullscreen = true;
            } else {
                SDL_SetWindowFullscreen(win, 0);
                SDL_SetWindowBordered(win, SDL_TRUE);
                SDL_SetWindowSize(win, a->w, a->h);
                SDL_SetWindowPosition(win, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
                fullscreen = false;
            }
            SDL_ShowWindow(win);
            SDL_RaiseWindow(win);
            apply_keyboard_grab();
            note_window_size();
        },
        &a);
}

void plat_window_raise() {
    plat_window_call(
        [](void *) {
            if (SDL_Window *win = window) SDL_RaiseWindow(win);
        },
        nullptr);
}

void plat_window_desktop_size(int *w, int *h) {
    int size[2] = {640, 480};
    plat_window_call(
        [](void *p) {
            auto *size = static_cast<int *>(p);
            SDL_DisplayMode mode;
            if (SDL_WasInit(SDL_INIT_VIDEO) && SDL_GetDesktopDisplayMode(0, &mode) == 0) {
                size[0] = mode.w;
                size[1] = mode.h;
            }
        },
        size);
    *w = size[0];
    *h = size[1];
}

void plat_window_set_keyboard_grab(bool on) {
    keyboard_grab_wanted = on;
    plat_window_call([](void *) { apply_keyboard_grab(); }, nullptr);
}

void plat_window_size(int *w, int *h) {
    *w = window_w;
    *h = window_h;
}

void plat_window_cursor_pos(int *x, int *y) {
    *x = cursor_x;
    *y = cursor_y;
}

void plat_window_warp_cursor(int x, int y) {
    int xy[2] = {x, y};
    plat_window_call(
        [](void *p) {
            auto *xy = static_cast<int *>(p);
            SDL_Window *win = window;
            if (!win) return;
            SDL_WarpMouseInWindow(win, xy[0], xy[1]);
            // The motion event comes later, if at all; the cursor is there now.
            cursor_x = xy[0];
            cursor_y = xy[1];
        },
        xy);
}

void plat_window_hold_pointer(bool on) {
    plat_window_call(
        [](void *p) {
            const bool on = *static_cast<bool *>(p);
            if (on == pointer_held) return;
            pointer_held = on;
            {
                std::lock_guard<std::mutex> g(held_lock);
                held_dx = held_dy = 0;
            }
            SDL_Window *win = window;
            if (!win) return;
            // Drivers without a pointer (offscreen) refuse: only moves
            // injected through plat_window_move_pointer arrive then.
            SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE);
            if (!on) {
                int x = 0, y = 0;
                SDL_GetMouseState(&x, &y);
                cursor_x = x;
                cursor_y = y;
            }
        },
        &on);
}

void plat_window_take_held_motion(int *dx, int *dy) {
    std::lock_guard<std::mutex> g(held_lock);
    *dx = held_dx;
    *dy = held_dy;
    held_dx = held_dy = 0;
}

void plat_window_move_pointer(int dx, int dy) {
    int d[2] = {dx, dy};
    // A call, not a warp from here: it runs behind the messages queued
    // before it, and sees whether the pointer is held as they left it.
    plat_window_call(
        [](void *p) {
            auto *d = static_cast<int *>(p);
            if (pointer_held) {
                add_held_motion(d[0], d[1]);
                return;
            }
            SDL_Window *win = window;
            if (!win) return;
            const int x = cursor_x + d[0], y = cursor_y + d[1];
            SDL_WarpMouseInWindow(win, x, y);
            cursor_x = x;
            cursor_y = y;
        },
        d);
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
    SDL_Window *win = window;
    return win && gl_context && SDL_GL_MakeCurrent(win, gl_context) == 0;
}

void plat_window_gl_release() {
    if (SDL_Window *win = window) SDL_GL_MakeCurrent(win, nullptr);
}

void plat_window_gl_swap() {
    if (SDL_Window *win = window) SDL_GL_SwapWindow(win);
}

void plat_window_gl_set_swap_interval(int interval) {
    SDL_GL_SetSwapInterval(interval);
}

void plat_window_drawable_size(int *w, int *h) {
    *w = *h = 0;
    if (SDL_Window *win = window) SDL_GL_GetDrawableSize(win, w, h);
}
