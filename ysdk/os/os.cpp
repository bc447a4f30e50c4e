#include "ysdk/os/os.h"

#include "platform/os/plat_counter.h"
#include "platform/os/plat_instance.h"
#include "platform/os/plat_sysinfo.h"
#include "platform/os/plat_thread.h"
#include "platform/window/plat_window.h"
#include "ysdk/math/crt_rand.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr int KEY_LALT = 56;
constexpr int KEY_RALT = 184;
constexpr int KEY_ESC = 1;

char mutex_name[128];
char class_name[128];
char window_title[128];
char window_problem[128];

plat_mutex *window_lock = nullptr;
plat_thread *window_thread = nullptr;
// A forked child inherits the pointer but not the thread.
int window_thread_process = 0;
std::atomic<bool> active{false};
std::atomic<bool> started{false};
std::atomic<bool> quit_requested{false};
bool exit_handler_registered = false;

os_message_handler handlers[OS_MAX_MESSAGE_HANDLERS];
int handler_count = 0;
std::atomic<unsigned> message_time{0};
bool alt_down[2]; // left, right: the procedure's own view of the Alt keys

void copy_name(char *dst, const char *src) {
    std::snprintf(dst, 128, "%s", src ? src : "");
}

void window_proc(const plat_window_msg &m) {
    message_time = m.time;
    for (int i = 0; i < handler_count; ++i)
        handlers[i](m.kind, m.wparam, m.lparam);
    switch (m.kind) {
    case PLAT_MSG_ACTIVATE: {
        bool now = m.wparam != 0;
        if (active.exchange(now) != now)
            plat_thread_set_priority(now ? PLAT_PRIORITY_HIGHEST : PLAT_PRIORITY_NORMAL);
        break;
    }
    case PLAT_MSG_KEY_DOWN:
    case PLAT_MSG_KEY_UP:
        if (m.wparam == KEY_LALT || m.wparam == KEY_RALT)
            alt_down[m.wparam == KEY_RALT] = m.kind == PLAT_MSG_KEY_DOWN;
        break;
    case PLAT_MSG_FOCUS_LOST:
        alt_down[0] = alt_down[1] = false;
        break;
    case PLAT_MSG_CLOSE:
        // Alt+F4 from the window manager is swallowed like every other
        // message the procedure does not handle while Alt is down.
        if (!alt_down[0] && !alt_down[1]) quit_requested = true;
        break;
    default:
        break;
    }
}

// One run of the window thread. Shared, so that a thread left behind by a
// bounded wait still finds it.
struct window_run {
    plat_event started;
    plat_event ended;
    std::atomic<bool> ok{false};
    // The window lock: a thread left behind keeps its run, and with it the
    // lock it may still hold, until it ends.
    plat_mutex lock;
};
std::shared_ptr<window_run> current_run;

void window_loop(plat_mutex *lock);

void window_thread_main(void *param) {
    std::shared_ptr<window_run> run = *static_cast<std::shared_ptr<window_run> *>(param);
    delete static_cast<std::shared_ptr<window_run> *>(param);
    run->ok = plat_window_create(window_title);
    // A failure is told at once: there is nothing to wait for.
    run->started.signal();
    if (run->ok) window_loop(&run->lock);
    run->ended.signal();
}

void window_loop(plat_mutex *lock) {
    for (;;) {
        plat_window_wait(50);
        // A second copy that was turned away asks for the window.
        if (plat_instance_front_requested(mutex_name)) plat_window_raise();
        lock->lock();
        plat_window_msg m;
        while (plat_window_next(&m)) {
            window_proc(m);
            if (m.kind == PLAT_MSG_DESTROY) {
                lock->unlock();
                return;
            }
        }
        lock->unlock();
    }
}

void end_window_thread() {
    if (!window_thread || plat_thread_is_current(window_thread)) return;
    if (window_thread_process != plat_process_id()) return;
    plat_window_post_destroy();
    // The thread may be stuck inside the window system (a display that went
    // away mid-call, with its lock held by the thread now exiting): the exit
    // never waits on it for long.
    if (current_run->ended.wait(OS_WINDOW_END_WAIT_MS)) {
        plat_thread_join(window_thread);
    } else {
        std::fprintf(stderr, "The window thread did not end; leaving it behind.\n");
        plat_thread_detach(window_thread);
    }
    window_thread = nullptr;
    window_lock = nullptr;
    current_run.reset();
    started = false;
}

// Busy callback state.
busy_callback busy_cb = nullptr;
int64_t busy_due = -1;
int busy_calls = 0;
int busy_last_calls = 0;
int busy_total = 0;
int busy_depth = 0;
bool busy_check_esc = false;
bool busy_abort = false;

int64_t now_ms() {
    return static_cast<int64_t>(plat_counter_now() / 1000u);
}

void busy_call(int a) {
    ++busy_depth;
    busy_cb(a, 0, 0);
    --busy_depth;
}

} // namespace

os_busy_hooks busy_hook = {};

void os_init(const char *name, const char *title, bool hook_keys) {
    // This process's window runs already (its thread reads the names below).
    if (started && window_thread_process == plat_process_id()) return;
    copy_name(mutex_name, name);
    copy_name(class_name, name);
    copy_name(window_title, title);
    if (!plat_instance_claim(mutex_name)) {
        std::fprintf(stderr, "%s is already running; only one copy may run at a time.\n",
                     window_title);
        plat_instance_request_front(mutex_name);
        std::exit(1);
    }
    if (started) return;
    window_problem[0] = 0;
    current_run = std::make_shared<window_run>();
    window_lock = &current_run->lock;
    auto *arg = new std::shared_ptr<window_run>(current_run);
    window_thread = plat_thread_start(window_thread_main, arg);
    if (!window_thread) delete arg;
    window_thread_process = plat_process_id();
    // Start-up goes on even when the window never comes; a failed window
    // ends its thread at once.
    if (!window_thread) {
        copy_name(window_problem, "no thread for the window");
    } else if (!current_run->started.wait(OS_WINDOW_START_WAIT_MS)) {
        copy_name(window_problem, "the window system did not answer in time");
    } else if (!current_run->ok) {
        plat_thread_join(window_thread);
        window_thread = nullptr;
        copy_name(window_problem, plat_window_failure());
    }
    started = true;
    if (hook_keys) plat_window_set_keyboard_grab(true);
    if (!exit_handler_registered) {
        exit_handler_registered = true;
        std::atexit(end_window_thread);
    }
}

void os_close_window() {
    end_window_thread();
}

const char *os_window_problem() {
    return window_problem;
}

void *os_get_hwnd() {
    return plat_window_handle();
}

bool os_is_active() {
    return active;
}

void os_add_message_handler(os_message_handler handler) {
    // The window thread may be walking the table right now.
    if (window_lock) window_lock->lock();
    if (handler_count < OS_MAX_MESSAGE_HANDLERS) handlers[handler_count++] = handler;
    if (window_lock) window_lock->unlock();
}

unsigned os_get_message_time() {
    return message_time;
}

bool os_quit_requested() {
    return quit_requested;
}

void os_sleep(int ms) {
    plat_sleep(ms);
}

void os_seed_random(int seed) {
    uint32_t s =
        seed == -1 ? static_cast<uint32_t>(plat_time_seconds()) : static_cast<uint32_t>(seed);
    crt_srand(s);
    crt_rand();
    crt_rand();
    crt_rand();
}

void os_get_clipboard_text(char *dst, int max) {
    if (max < 0) max = 0;
    plat_window_get_clipboard_text(dst, max);
}

void os_get_date_string(char *dst) {
    plat_time t;
    plat_local_time(&t);
    unsigned m = static_cast<unsigned>(t.month) % 100u, d = static_cast<unsigned>(t.day) % 100u,
             y = static_cast<unsigned>(t.year) % 100u;
    std::snprintf(dst, 9, "%02u/%02u/%02u", m, d, y);
}

int busy_set_callback(busy_callback callback, int total, bool check_esc_key) {
    int result = busy_calls;
    if (callback) {
        busy_calls = 0;
        busy_last_calls = 0;
        busy_total = total;
        busy_due = now_ms() + 100;
        busy_cb = callback;
        busy_call(0);
    } else if (busy_cb) {
        busy_call(-1);
        busy_due = -1;
        busy_cb = nullptr;
    } else {
        busy_due = -1;
    }
    busy_abort = false;
    busy_check_esc = check_esc_key;
    return result;
}

bool busy_poll(int, int) {
    if (busy_depth > 0 || busy_due < 0 || !busy_cb) return false;
    ++busy_calls;
    int64_t now = now_ms();
    if (busy_hook.net_poll) busy_hook.net_poll();
    if (now > busy_due || (busy_calls - busy_last_calls > 155 && busy_total > 0)) {
        if (busy_check_esc && busy_hook.key_waiting && busy_hook.key_read) {
            while (busy_hook.key_waiting())
                if (busy_hook.key_read() == KEY_ESC) busy_abort = true;
        }
        busy_last_calls = busy_calls;
        busy_call(busy_calls);
        busy_due = now + 100;
    }
    return busy_abort;
}
