#pragma once

// The window and its message thread, the single-instance check and small OS
// services. A dedicated server never calls os_init and has no window.

typedef void (*os_message_handler)(unsigned message, unsigned wparam, long lparam);
typedef void (*busy_callback)(int count, int, int);

constexpr int OS_MAX_MESSAGE_HANDLERS = 32;
// A window that fails says so at once; this only bounds a window system that
// never answers, so it allows for a slow or busy machine.
constexpr int OS_WINDOW_START_WAIT_MS = 20000;
// The longest the exit waits for the window thread to end: its teardown
// unloads the GL driver, which the exit must not run beside.
constexpr int OS_WINDOW_END_WAIT_MS = 5000;

// Ends the process with code 1 (saying so on standard error) when another
// copy holds `name`; otherwise opens the window on its own thread. Without a
// window os_get_hwnd stays null and os_window_problem says why. hook_keys
// holds the task-switch keys while the window is full screen.
void os_init(const char *name, const char *title, bool hook_keys);
const char *os_window_problem();
// Destroys the window, which ends its thread.
void os_close_window();
void *os_get_hwnd();
bool os_is_active();
// Handlers see every message (kinds of platform/window/plat_window.h), in
// registration order, on the window thread with the window lock held.
void os_add_message_handler(os_message_handler handler);
// Time (plat_tick_ms clock) of the message being handled.
unsigned os_get_message_time();
// Set once the window was asked to close: the main loop ends the game.
bool os_quit_requested();

void os_sleep(int ms);
// Seeds the engine generator with seed, or the time of day in seconds when
// seed is -1, and draws three numbers.
void os_seed_random(int seed);
// dst holds max + 1 bytes.
void os_get_clipboard_text(char *dst, int max);
// "MM/DD/YY" into dst (9 bytes).
void os_get_date_string(char *dst);

int busy_set_callback(busy_callback callback, int total, bool check_esc_key);
bool busy_poll(int a, int b);
// What the busy poll calls: the network poll and the key queue. Filled at
// start-up by zq_install; unset ones are skipped.
struct os_busy_hooks {
    void (*net_poll)();
    bool (*key_waiting)();
    int (*key_read)();
};
extern os_busy_hooks busy_hook;
