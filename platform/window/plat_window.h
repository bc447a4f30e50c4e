#pragma once

#include <cstdint>

// The game's one window, owned by a thread of its own: that thread creates
// it, pumps it and receives its messages; the main thread draws into it
// through the GL context and asks for the rest through plat_window_call.

enum plat_msg_kind : uint32_t {
    PLAT_MSG_NONE = 0,
    // wparam = key code: PC set-1 scan code, +128 for E0-prefixed keys
    // (Print Screen 183 arrives as a key-up only; Pause is 69, 198 with Ctrl).
    // lparam = 1 on an auto-repeat key-down, else 0.
    PLAT_MSG_KEY_DOWN,
    PLAT_MSG_KEY_UP,
    // wparam = button: 0 left, 1 right, 2 middle.
    PLAT_MSG_MOUSE_DOWN,
    PLAT_MSG_MOUSE_UP,
    // lparam = signed wheel movement, 120 per notch, positive away from the user.
    PLAT_MSG_MOUSE_WHEEL,
    PLAT_MSG_FOCUS_GAINED,
    PLAT_MSG_FOCUS_LOST,
    // wparam = 1 when the application became active, 0 when it stopped being.
    PLAT_MSG_ACTIVATE,
    // The user or the window manager asks the program to end.
    PLAT_MSG_CLOSE,
    // The window is gone; the last message its thread receives.
    PLAT_MSG_DESTROY,
};

struct plat_window_msg {
    uint32_t kind;
    uint32_t wparam;
    int32_t lparam;
    uint32_t time; // plat_tick_ms() when the event happened
};

// Key code for an SDL scan code, 0 for keys without one. The one table.
int plat_key_code_from_scancode(int sdl_scancode, bool ctrl_down);

// Where a frame of frame_w x frame_h shows inside an area of area_w x area_h:
// scaled to fit with its aspect kept and centred; the rest is black bars.
struct plat_rect {
    int x, y, w, h;
};
plat_rect plat_fit_frame(int area_w, int area_h, int frame_w, int frame_h);
// The frame pixel under area pixel (ax, ay) of a frame shown at `shown`; on
// a bar it lies outside 0..frame_w-1 / 0..frame_h-1.
void plat_area_to_frame(const plat_rect &shown, int frame_w, int frame_h, int ax, int ay, int *fx,
                        int *fy);
// The first area pixel that shows frame pixel (fx, fy): the way back.
void plat_frame_to_area(const plat_rect &shown, int frame_w, int frame_h, int fx, int fy, int *ax,
                        int *ay);

// ---- on the window thread ----
// Starts video, creates the hidden 32x32 window centred on the screen, hides
// the cursor, and creates the GL context, released so that another thread
// can make it current. False when no window could be made; then
// plat_window_failure says why (read it once the creating thread is done).
bool plat_window_create(const char *title);
const char *plat_window_failure();
// Waits at most ms for something to arrive.
void plat_window_wait(int ms);
// Takes the next message; false when none is waiting. Runs pending
// plat_window_call requests on the way. After PLAT_MSG_DESTROY the window and
// video are gone.
bool plat_window_next(plat_window_msg *out);

// ---- from any thread ----
bool plat_window_exists();
void *plat_window_handle(); // null without a window
// Asks the window thread to destroy the window.
void plat_window_post_destroy();
// Runs fn(arg) on the window thread and waits for it; runs it at once when
// called on that thread or when there is no window. A window being taken
// down is waited for (a second at most; after that fn is dropped).
void plat_window_call(void (*fn)(void *), void *arg);

enum plat_window_mode {
    PLAT_WINDOW_WINDOWED = 0,   // with a caption, centred in the desktop
    PLAT_WINDOW_FULLSCREEN = 1, // desktop-sized, borderless, mode unchanged
};
// Sizes and shows the window and brings it to the front.
void plat_window_show(int width, int height, plat_window_mode mode);
void plat_window_desktop_size(int *w, int *h);
// Brings the window to the front.
void plat_window_raise();
// Holds the system's task-switch keys while the window is full screen.
void plat_window_set_keyboard_grab(bool on);

// Size of the window in the cursor's units (the drawable may have more
// pixels on a scaled display).
void plat_window_size(int *w, int *h);
// Cursor in window coordinates, as the window thread last saw it; warping
// runs on the window thread.
void plat_window_cursor_pos(int *x, int *y);
void plat_window_warp_cursor(int x, int y);
// Holds the pointer for mouse look: while held the mouse's motion is
// relative, summed however far it goes (no window or screen edge stops it),
// and the cursor position is left alone. Motion summed before a change is
// dropped.
void plat_window_hold_pointer(bool on);
// The motion summed while held since the last call, in window pixels.
void plat_window_take_held_motion(int *dx, int *dy);
// Moves the mouse by (dx, dy) window pixels as a hand would, behind what has
// arrived or been injected already: while held the motion is summed,
// otherwise the cursor moves there (scripted play).
void plat_window_move_pointer(int dx, int dy);
// Queues a message as though the window had received it, behind what has
// arrived already: scripted play drives the game through here. Dropped
// without a window.
void plat_window_inject(uint32_t kind, uint32_t wparam, int32_t lparam);
// Returns once the window thread has handed every message that arrived or
// was injected before the call to its handlers: scripted input then counts
// from the next frame, however busy the machine.
void plat_window_sync();

// Copies at most max characters of the clipboard's text and a zero into dst
// (max + 1 bytes); "" when there is none.
void plat_window_get_clipboard_text(char *dst, int max);

// ---- GL, on the drawing thread ----
bool plat_window_gl_make_current();
void plat_window_gl_release();
void plat_window_gl_swap();
void plat_window_gl_set_swap_interval(int interval);
// Size in pixels of the drawable; read it again each frame.
void plat_window_drawable_size(int *w, int *h);
