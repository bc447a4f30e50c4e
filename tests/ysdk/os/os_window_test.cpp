#include "ysdk/os/os.h"

#include "platform/os/plat_instance.h"
#include "platform/os/plat_thread.h"
#include "platform/window/plat_window.h"

#include <SDL.h>
#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

// One window for the whole program: os_init runs once per process.
namespace {

struct record {
    int handler;
    unsigned msg, wparam;
    long lparam;
    bool window_thread;
};

std::mutex log_lock;
std::vector<record> log_entries;
std::thread::id main_thread;

void log_msg(int h, unsigned m, unsigned w, long l) {
    std::lock_guard<std::mutex> g(log_lock);
    log_entries.push_back({h, m, w, l, std::this_thread::get_id() != main_thread});
}
void handler_a(unsigned m, unsigned w, long l) {
    log_msg(0, m, w, l);
}
// F12 holds the window thread inside the handler until released, as a
// window system that stopped answering would.
constexpr unsigned KEY_F12 = 88;
std::atomic<bool> thread_held{false};
plat_event release_thread;

void handler_b(unsigned m, unsigned w, long l) {
    log_msg(1, m, w, l);
    if (m == PLAT_MSG_KEY_DOWN && w == KEY_F12) {
        thread_held = true;
        release_thread.wait(20000);
        thread_held = false;
    }
}

std::vector<record> take_log() {
    std::lock_guard<std::mutex> g(log_lock);
    std::vector<record> out;
    out.swap(log_entries);
    return out;
}

// Collects messages until the last handler saw one of the given kind (and
// key code, when given).
std::vector<record> wait_for(unsigned kind, long wparam = -1) {
    std::vector<record> all;
    for (int i = 0; i < 2000; ++i) { // up to 10 s on a loaded machine
        auto part = take_log();
        all.insert(all.end(), part.begin(), part.end());
        for (const auto &r : all)
            if (r.msg == kind && r.handler == 1 && (wparam < 0 || r.wparam == wparam)) return all;
        plat_sleep(5);
    }
    ADD_FAILURE() << "message " << kind << " never arrived";
    return all;
}

void push_key(SDL_Scancode sc, bool down, Uint16 mod = 0, bool repeat = false) {
    SDL_Event ev{};
    ev.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    ev.key.timestamp = SDL_GetTicks();
    ev.key.keysym.scancode = sc;
    ev.key.keysym.mod = mod;
    ev.key.repeat = repeat;
    SDL_PushEvent(&ev);
}

void push_window_event(Uint8 what) {
    SDL_Event ev{};
    ev.type = SDL_WINDOWEVENT;
    ev.window.event = what;
    SDL_PushEvent(&ev);
}

class OsWindow : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        main_thread = std::this_thread::get_id();
        os_add_message_handler(handler_a);
        os_add_message_handler(handler_b);
        os_init("os_window_test", "Window test", false);
    }
    void SetUp() override { take_log(); }
};

TEST_F(OsWindow, WindowExistsWithReleasedGlContext) {
    ASSERT_NE(os_get_hwnd(), nullptr);
    // Made on the window thread, current here.
    ASSERT_TRUE(plat_window_gl_make_current());
    int w, h;
    plat_window_drawable_size(&w, &h);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 32);
    plat_window_show(64, 48, PLAT_WINDOW_WINDOWED);
    plat_window_drawable_size(&w, &h);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
    plat_window_gl_swap();
    plat_window_gl_release();
}

TEST_F(OsWindow, HandlersRunInOrderOnWindowThreadWithKeyCodes) {
    push_key(SDL_SCANCODE_A, true);
    push_key(SDL_SCANCODE_A, true, 0, true);
    push_key(SDL_SCANCODE_PRINTSCREEN, true); // dropped: only the up counts
    push_key(SDL_SCANCODE_PRINTSCREEN, false);
    push_key(SDL_SCANCODE_PAUSE, true, KMOD_LCTRL);
    push_key(SDL_SCANCODE_KP_ENTER, false);
    auto log = wait_for(PLAT_MSG_KEY_UP, 156);
    std::vector<std::pair<unsigned, unsigned>> got;
    for (size_t i = 0; i + 1 < log.size(); i += 2) {
        EXPECT_EQ(log[i].handler, 0);
        EXPECT_EQ(log[i + 1].handler, 1);
        EXPECT_EQ(log[i].msg, log[i + 1].msg);
        EXPECT_TRUE(log[i].window_thread);
    }
    std::vector<record> firsts;
    for (const auto &r : log)
        if (r.handler == 0) firsts.push_back(r);
    ASSERT_EQ(firsts.size(), 5u);
    EXPECT_EQ(firsts[0].msg, PLAT_MSG_KEY_DOWN);
    EXPECT_EQ(firsts[0].wparam, 30u);
    EXPECT_EQ(firsts[0].lparam, 0);
    EXPECT_EQ(firsts[1].lparam, 1); // repeat
    EXPECT_EQ(firsts[2].msg, PLAT_MSG_KEY_UP);
    EXPECT_EQ(firsts[2].wparam, 183u);
    EXPECT_EQ(firsts[3].wparam, 198u);
    EXPECT_EQ(firsts[4].msg, PLAT_MSG_KEY_UP);
    EXPECT_EQ(firsts[4].wparam, 156u);
}

TEST_F(OsWindow, MouseButtonsAndWheel) {
    SDL_Event ev{};
    ev.type = SDL_MOUSEBUTTONDOWN;
    ev.button.button = SDL_BUTTON_RIGHT;
    SDL_PushEvent(&ev);
    ev = SDL_Event{};
    ev.type = SDL_MOUSEWHEEL;
    ev.wheel.y = -2;
    SDL_PushEvent(&ev);
    auto log = wait_for(PLAT_MSG_MOUSE_WHEEL);
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(log[0].msg, PLAT_MSG_MOUSE_DOWN);
    EXPECT_EQ(log[0].wparam, 1u);
    EXPECT_EQ(log[2].lparam, -240);
}

TEST_F(OsWindow, ActivationFollowsFocus) {
    push_window_event(SDL_WINDOWEVENT_FOCUS_GAINED);
    wait_for(PLAT_MSG_ACTIVATE);
    EXPECT_TRUE(os_is_active());
    push_window_event(SDL_WINDOWEVENT_FOCUS_LOST);
    auto log = wait_for(PLAT_MSG_ACTIVATE);
    EXPECT_EQ(log[0].msg, PLAT_MSG_FOCUS_LOST);
    EXPECT_FALSE(os_is_active());
}

TEST_F(OsWindow, CloseRequestsQuitUnlessAltIsHeld) {
    push_key(SDL_SCANCODE_RALT, true);
    push_window_event(SDL_WINDOWEVENT_CLOSE);
    wait_for(PLAT_MSG_CLOSE);
    EXPECT_FALSE(os_quit_requested());
    push_key(SDL_SCANCODE_RALT, false);
    push_window_event(SDL_WINDOWEVENT_CLOSE);
    wait_for(PLAT_MSG_CLOSE);
    EXPECT_TRUE(os_quit_requested());
}

TEST_F(OsWindow, ClipboardTextIsCutToMax) {
    char buf[16];
    plat_window_call([](void *) { SDL_SetClipboardText(""); }, nullptr);
    std::memset(buf, 'x', sizeof buf);
    os_get_clipboard_text(buf, 5);
    EXPECT_STREQ(buf, "");
    plat_window_call([](void *) { SDL_SetClipboardText("hello world"); }, nullptr);
    os_get_clipboard_text(buf, 5);
    EXPECT_STREQ(buf, "hello");
    os_get_clipboard_text(buf, 15);
    EXPECT_STREQ(buf, "hello world");
}

TEST_F(OsWindow, SecondCopyExitsWithOne) {
    EXPECT_EXIT(os_init("os_window_test", "Window test", false), testing::ExitedWithCode(1),
                "Window test is already running");
    // The turned-away copy asked for the window; the window thread took the
    // request.
    plat_sleep(300);
    EXPECT_FALSE(plat_instance_front_requested("os_window_test"));
}

TEST_F(OsWindow, SecondInitInTheSameProcessGoesOn) {
    // The lock is this process's own: no second copy is running.
    void *window = os_get_hwnd();
    os_init("os_window_test", "Window test", false);
    EXPECT_EQ(os_get_hwnd(), window);
}

// Waits until the window thread's queue holds n of our own events.
bool queued_events(int n) {
    for (int i = 0; i < 2000; ++i) {
        if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_USEREVENT, SDL_LASTEVENT) >= n)
            return true;
        plat_sleep(5);
    }
    return false;
}

std::atomic<bool> stall_running{false};
std::atomic<bool> stall_released{false};
plat_event release_stall;
std::atomic<int> probe_runs_before_release{0};

// The exit never hangs on a window thread that is stuck; and while the window
// is being taken down, no other thread touches it.
TEST(OsWindowEnd, CloseNeverWaitsLongAndCallsWaitForTheTeardown) {
    ASSERT_NE(os_get_hwnd(), nullptr);
    push_key(SDL_SCANCODE_F12, true);
    for (int i = 0; i < 2000 && !thread_held; ++i)
        plat_sleep(5);
    ASSERT_TRUE(thread_held);
    os_close_window();
    EXPECT_TRUE(thread_held) << "the close waited for the stuck thread";

    // A call queued behind the destroy runs in the teardown; let it stall
    // there, so that the window is closing while another thread calls in.
    std::thread staller([] {
        plat_window_call(
            [](void *) {
                stall_running = true;
                release_stall.wait(20000);
            },
            nullptr);
    });
    ASSERT_TRUE(queued_events(2)); // the destroy and the call
    release_thread.signal();
    for (int i = 0; i < 2000 && !stall_running; ++i)
        plat_sleep(5);
    ASSERT_TRUE(stall_running);
    std::thread prober([] {
        plat_window_call([](void *) { probe_runs_before_release += stall_released ? 0 : 1; },
                         nullptr);
    });
    plat_sleep(100);
    stall_released = true;
    release_stall.signal();
    staller.join();
    prober.join();
    EXPECT_EQ(probe_runs_before_release, 0) << "a call ran beside the teardown";

    auto log = wait_for(PLAT_MSG_DESTROY);
    EXPECT_EQ(log.back().msg, PLAT_MSG_DESTROY);
    for (int i = 0; i < 2000 && plat_window_exists(); ++i)
        plat_sleep(5);
    EXPECT_EQ(os_get_hwnd(), nullptr);
    // Calls without a window run on the caller.
    bool ran = false;
    plat_window_call([](void *p) { *static_cast<bool *>(p) = true; }, &ran);
    EXPECT_TRUE(ran);
}

} // namespace
