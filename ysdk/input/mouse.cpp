/*
 * Collects mouse input from the window thread and hands it to the main thread as one steady
 * picture per frame. The message handler adds presses, releases and wheel steps to guarded
 * records; mouse_do_frame copies and clears them, reads the pointer and works out the motion since
 * the frame before. The button and position queries read only that copy, so their answers change
 * only through mouse_do_frame or mouse_flush. Pointer capture and cursor hiding are requests that
 * mouse_do_frame combines.
 */
#include "ysdk/input/mouse.h"

#include "platform/window/plat_window.h"
#include "ysdk/os/os.h"
#include "ysdk/timer/timestamp.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace {

struct button_record {
    uint8_t down;
    uint8_t double_clicked;
    int down_count;
    int up_count;
    // Holds the end of the double-click window, not the moment of the press.
    timestamp_real last_press;
};

std::atomic<bool> initialised{false};
std::mutex lock;
int width = 0;
int height = 0;

// Guarded: written by the window thread.
int wheel_total = 0;
button_record thread_buttons[MOUSE_NUM_BUTTONS];

// Main thread only.
button_record frame_buttons[MOUSE_NUM_BUTTONS];
// Position in frame pixels, with z the wheel total; the deltas cover the last frame.
int x = 0, y = 0, z = 0;
int dx = 0, dy = 0, dz = 0;
int prev_x = 0, prev_y = 0, prev_z = 0;
bool cursor_hidden = false;
bool capture = false;
bool held = false;                        // the platform holds the pointer: captured and hidden
int captured_at_x = 0, captured_at_y = 0; // window pixels

int clamp(int v, int lo, int hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

bool valid_button(int b) {
    return initialised && b >= 0 && b < MOUSE_NUM_BUTTONS;
}

void mark_button(int button, bool down) {
    if (!valid_button(button)) return;
    std::lock_guard<std::mutex> guard(lock);
    button_record &b = thread_buttons[button];
    // A repeated down or up changes nothing, so counts follow real changes only.
    if (b.down == (down ? 1 : 0)) return;
    b.down = down ? 1 : 0;
    if (down) {
        ++b.down_count;
        // This must be tested before the window is set again below. Presses at 0 and 300 ms make a
        // double click, as 300 is within 400; a third at 500 ms makes another, because the second
        // moved the end to 700.
        if (timestamp_real_valid(b.last_press) && !timestamp_real_elapsed(b.last_press))
            b.double_clicked = 1;
        timestamp_real_set(b.last_press, MOUSE_DOUBLE_CLICK_MS);
    } else {
        ++b.up_count;
    }
}

} // namespace

void mouse_message_handler(unsigned message, unsigned wparam, long lparam) {
    switch (message) {
    case PLAT_MSG_MOUSE_DOWN:
    case PLAT_MSG_MOUSE_UP:
        mark_button(static_cast<int>(wparam), message == PLAT_MSG_MOUSE_DOWN);
        break;
    case PLAT_MSG_MOUSE_WHEEL:
        if (initialised) {
            std::lock_guard<std::mutex> guard(lock);
            wheel_total += static_cast<int>(lparam);
        }
        break;
    default:
        break;
    }
}

void mouse_init(int w, int h) {
    if (initialised) return;
    width = w;
    height = h;
    z = 0;
    x = w / 2;
    y = h / 2;
    prev_x = x;
    prev_y = y;
    prev_z = z;
    // Set before the two calls below, which would otherwise return early; the handler is added
    // last, when the records are ready.
    initialised = true;
    mouse_do_frame();
    mouse_flush();
    os_add_message_handler(mouse_message_handler);
}

void mouse_do_frame() {
    dx = dy = dz = 0;
    if (!initialised) return;
    {
        std::lock_guard<std::mutex> guard(lock);
        for (int i = 0; i < MOUSE_NUM_BUTTONS; ++i) {
            // The down state and the press time stay in the thread's record because they span
            // frames. Counts and double clicks are cleared in the same locked step, so each event
            // shows up in exactly one frame.
            frame_buttons[i] = thread_buttons[i];
            thread_buttons[i].down_count = 0;
            thread_buttons[i].up_count = 0;
            thread_buttons[i].double_clicked = 0;
        }
    }
    // Captured and hidden, the pointer is held and its motion relative:
    // it turns the view by what the hand moved, however far, since no edge
    // stops it. The motion stays in the pointer's own pixels, so the
    // frame's scale does not change how fast the view turns.
    const bool hold = capture && cursor_hidden;
    // The platform is told only when the state changes, not every frame.
    if (hold != held) {
        plat_window_hold_pointer(hold);
        held = hold;
    }
    // While held, the reported position stays at the centre, such as 320, 240 for a 640 by 480
    // frame, and only the deltas carry motion.
    int kx = width / 2, ky = height / 2, mx = 0, my = 0;
    if (held) {
        plat_window_take_held_motion(&mx, &my);
    } else {
        // The frame is scaled into the window between black bars; the
        // pointer goes through the same mapping, and is held inside the frame.
        int ww = 0, wh = 0, wx = 0, wy = 0, fx = 0, fy = 0;
        plat_window_size(&ww, &wh);
        plat_window_cursor_pos(&wx, &wy);
        plat_rect shown = plat_fit_frame(ww, wh, width, height);
        plat_area_to_frame(shown, width, height, wx, wy, &fx, &fy);
        // For a width of 640, a pointer at -5 becomes 0 and one at 700 becomes 639.
        kx = clamp(fx, 0, width - 1);
        ky = clamp(fy, 0, height - 1);
        // The cursor is moved back only while the program is active, so that it stays free over
        // other windows.
        if ((kx != fx || ky != fy) && os_is_active()) {
            // Only the axis that left the frame moves.
            int ax = 0, ay = 0;
            plat_frame_to_area(shown, width, height, kx, ky, &ax, &ay);
            if (kx != fx) wx = ax;
            if (ky != fy) wy = ay;
            plat_window_warp_cursor(wx, wy);
        }
    }
    {
        std::lock_guard<std::mutex> guard(lock);
        x = kx;
        y = ky;
        z = wheel_total;
    }
    // The held position does not move, so its difference would hide the motion; the wheel is
    // always measured by its total.
    dx = held ? mx : x - prev_x;
    dy = held ? my : y - prev_y;
    dz = z - prev_z;
    prev_x = x;
    prev_y = y;
    prev_z = z;
}

void mouse_flush() {
    // Takes in waiting events and motion first, so that clearing them below keeps them out of the
    // next frame too.
    mouse_do_frame();
    dx = dy = dz = 0;
    if (!initialised) return;
    std::lock_guard<std::mutex> guard(lock);
    for (int i = 0; i < MOUSE_NUM_BUTTONS; ++i) {
        frame_buttons[i].double_clicked = 0;
        frame_buttons[i].down_count = 0;
        frame_buttons[i].up_count = 0;
        // A button held across the flush counts as up, so its real release is then ignored as a
        // repeat.
        thread_buttons[i].down = 0;
        // Closes the double-click window, so a press before the flush does not pair with one after
        // it.
        timestamp_real_set(thread_buttons[i].last_press, 0);
    }
}

// Drops only events not yet copied by mouse_do_frame; the current frame's answers and the down
// states remain.
void mouse_clear_events() {
    if (!initialised) return;
    std::lock_guard<std::mutex> guard(lock);
    for (button_record &b : thread_buttons) {
        b.double_clicked = 0;
        b.down_count = 0;
        b.up_count = 0;
    }
}

int mouse_get_pos(int *px, int *py, int *pz) {
    int rx = 0, ry = 0, rz = 0, result = -1;
    if (initialised) {
        rx = x;
        ry = y;
        rz = z;
        result = 0;
    }
    if (px) *px = rx;
    if (py) *py = ry;
    if (pz) *pz = rz;
    return result;
}

void mouse_get_delta(int *pdx, int *pdy, int *pdz) {
    if (pdx) *pdx = dx;
    if (pdy) *pdy = dy;
    if (pdz) *pdz = dz;
}

bool mouse_button_down(int b) {
    return valid_button(b) && frame_buttons[b].down;
}
bool mouse_button_double_clicked(int b) {
    return valid_button(b) && frame_buttons[b].double_clicked;
}
bool mouse_button_went_down(int b) {
    return valid_button(b) && frame_buttons[b].down_count > 0;
}
bool mouse_button_went_up(int b) {
    return valid_button(b) && frame_buttons[b].up_count > 0;
}
int mouse_button_down_count(int b) {
    return valid_button(b) ? frame_buttons[b].down_count : 0;
}
int mouse_button_ms_since_press(int b) {
    if (!valid_button(b)) return 0;
    // The window opens with 400 ms, so 250 ms left means the press was 150 ms ago.
    return MOUSE_DOUBLE_CLICK_MS - timestamp_real_time_left(frame_buttons[b].last_press);
}

// Takes effect on the pointer at the next mouse_do_frame, and only together with capture.
void mouse_set_cursor_hidden(bool hidden) {
    cursor_hidden = hidden;
}
void mouse_show_cursor(bool show) {
    cursor_hidden = !show;
}
bool mouse_is_cursor_hidden() {
    return cursor_hidden;
}
void mouse_capture_on() {
    // A second call keeps the first position, which mouse_capture_off returns to.
    if (!capture) plat_window_cursor_pos(&captured_at_x, &captured_at_y);
    capture = true;
}
void mouse_capture_off() {
    // Let go at once instead of at the next frame, so that the pointer is free before it is moved
    // below.
    if (held) {
        plat_window_hold_pointer(false);
        held = false;
    }
    // The pointer comes back where play took it, not where the capture
    // held it (over whatever the screen after play puts there).
    if (capture && initialised && os_is_active())
        plat_window_warp_cursor(captured_at_x, captured_at_y);
    capture = false;
}
