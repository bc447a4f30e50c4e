// Input arrives the way the game gets it: SDL events on the window thread,
// turned into window messages and handed to the keyboard and mouse handlers.
#include "ysdk/input/key.h"
#include "ysdk/input/mouse.h"

#include "platform/input/plat_joystick.h"
#include "platform/os/plat_counter.h"
#include "platform/os/plat_thread.h"
#include "platform/window/plat_window.h"
#include "ysdk/os/os.h"
#include "ysdk/timer/timer.h"
#include "ysdk/timer/timestamp.h"
#include "tests/ysdk/timer/fake_clock.h"

#include <SDL.h>
#include <atomic>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Registered after the input handlers, so once it has seen a message the
// handlers have too.
std::atomic<int> messages_seen{0};
std::atomic<unsigned long> window_thread_id{0};
void sentinel(unsigned, unsigned, long) {
    window_thread_id = SDL_ThreadID();
    ++messages_seen;
}

// Messages seen before the first event of the batch now being pushed: read
// before pushing, since the window thread may take the events at once.
int batch_base = -1;

void push(const SDL_Event &ev) {
    if (batch_base < 0) batch_base = messages_seen;
    SDL_Event copy = ev;
    SDL_PushEvent(&copy);
}

void push_key(SDL_Scancode sc, bool down, bool repeat = false) {
    SDL_Event ev{};
    ev.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    ev.key.keysym.scancode = sc;
    ev.key.repeat = repeat;
    push(ev);
}

void push_button(Uint8 button, bool down) {
    SDL_Event ev{};
    ev.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    ev.button.button = button;
    push(ev);
}

void push_wheel(int notches) {
    SDL_Event ev{};
    ev.type = SDL_MOUSEWHEEL;
    ev.wheel.y = notches;
    push(ev);
}

// A message queued as though the window had received it.
void inject(uint32_t kind, uint32_t wparam, int32_t lparam = 0) {
    if (batch_base < 0) batch_base = messages_seen;
    plat_window_inject(kind, wparam, lparam);
}

// Waits until the handlers have taken n more messages.
void handled(int n) {
    int target = (batch_base < 0 ? messages_seen.load() : batch_base) + n;
    batch_base = -1;
    for (int i = 0; i < 1000 && messages_seen < target; ++i)
        plat_sleep(2);
    ASSERT_GE(messages_seen.load(), target) << "messages never arrived";
}

// Focus makes the window active, which lets the mouse warp the pointer; its
// two messages also show that the events pushed before it were taken.
void focus_and_wait() {
    SDL_Event ev{};
    ev.type = SDL_WINDOWEVENT;
    ev.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    push(ev);
    handled(2);
}

void move_pointer(int x, int y) {
    SDL_Event ev{};
    ev.type = SDL_MOUSEMOTION;
    ev.motion.x = x;
    ev.motion.y = y;
    push(ev);
    focus_and_wait();
}

std::vector<int> drain_ring() {
    std::vector<int> out;
    while (int c = key_inkey())
        out.push_back(c);
    return out;
}

class Input : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        timer_init();
        os_init("input_test", "Input test", false);
        key_init(0, 1, 0);
        mouse_init(640, 480);
        os_add_message_handler(sentinel);
    }
    void SetUp() override {
        key_flush();
        mouse_flush();
    }
};

} // namespace

TEST_F(Input, RingCodesCarryModifierBits) {
    push_key(SDL_SCANCODE_LSHIFT, true);
    push_key(SDL_SCANCODE_RETURN, true);
    push_key(SDL_SCANCODE_ESCAPE, true);
    push_key(SDL_SCANCODE_RETURN, false);
    push_key(SDL_SCANCODE_ESCAPE, false);
    push_key(SDL_SCANCODE_LSHIFT, false);
    push_key(SDL_SCANCODE_RCTRL, true);
    push_key(SDL_SCANCODE_V, true);
    push_key(SDL_SCANCODE_V, false);
    push_key(SDL_SCANCODE_RCTRL, false);
    push_key(SDL_SCANCODE_RALT, true);
    push_key(SDL_SCANCODE_UP, true);
    push_key(SDL_SCANCODE_UP, false);
    push_key(SDL_SCANCODE_RALT, false);
    handled(14);
    EXPECT_EQ(drain_ring(),
              (std::vector<int>{0x102A, 0x101C, 0x1001, 0x409D, 0x402F, 0x20B8, 0x20C8}));
    EXPECT_EQ(key_down_count(KEY_ENTER), 1);
    EXPECT_EQ(key_up_count(KEY_ENTER), 1);
    EXPECT_EQ(key_down_count(KEY_ENTER), 0);
}

TEST_F(Input, RepeatsEnterTheRingButEscapeOnlyOnce) {
    push_key(SDL_SCANCODE_A, true);
    push_key(SDL_SCANCODE_A, true, true);
    push_key(SDL_SCANCODE_A, true, true);
    push_key(SDL_SCANCODE_ESCAPE, true);
    push_key(SDL_SCANCODE_ESCAPE, true, true);
    handled(5);
    EXPECT_EQ(key_is_down(30), 1);
    EXPECT_EQ(drain_ring(), (std::vector<int>{30, 30, 30, 1}));
    EXPECT_EQ(key_down_count(30), 1);
    push_key(SDL_SCANCODE_A, false);
    push_key(SDL_SCANCODE_ESCAPE, false);
    handled(2);
    EXPECT_EQ(key_is_down(30), 0);
}

TEST_F(Input, RingHoldsFifteenKeys) {
    for (int i = 0; i < 16; ++i) {
        push_key(SDL_SCANCODE_B, true);
        push_key(SDL_SCANCODE_B, false);
    }
    handled(32);
    EXPECT_EQ(drain_ring().size(), 15u);
    EXPECT_EQ(key_down_count(48), 16);
}

TEST_F(Input, PrintScreenIsOnePressAtItsKeyUpHoweverItsDownArrives) {
    // From the keyboard the window passes the key-up alone; a script's tap
    // hands the keyboard module the key-down too, and a held key repeats it.
    const auto from_keyboard = [] {
        push_key(SDL_SCANCODE_PRINTSCREEN, true);
        push_key(SDL_SCANCODE_PRINTSCREEN, false);
        handled(1);
    };
    const auto from_script = [] {
        inject(PLAT_MSG_KEY_DOWN, KEY_PRINT_SCRN);
        inject(PLAT_MSG_KEY_DOWN, KEY_PRINT_SCRN, 1);
        inject(PLAT_MSG_KEY_UP, KEY_PRINT_SCRN);
        handled(3);
    };
    for (const auto &press : {+from_keyboard, +from_script}) {
        key_flush();
        press();
        EXPECT_EQ(drain_ring(), (std::vector<int>{KEY_PRINT_SCRN}));
        EXPECT_EQ(key_down_count(KEY_PRINT_SCRN), 1);
        EXPECT_EQ(key_up_count(KEY_PRINT_SCRN), 1);
        EXPECT_EQ(key_is_down(KEY_PRINT_SCRN), 0);
    }
}

TEST_F(Input, FocusLossFlushesKeys) {
    push_key(SDL_SCANCODE_D, true);
    handled(1);
    EXPECT_TRUE(key_checkch());
    SDL_Event ev{};
    ev.type = SDL_WINDOWEVENT;
    ev.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    push(ev);
    handled(2);
    EXPECT_FALSE(key_checkch());
    EXPECT_EQ(key_is_down(32), 0);
    EXPECT_EQ(key_down_count(32), 0);
}

TEST_F(Input, DownFraction) {
    key_down_fraction(33);
    push_key(SDL_SCANCODE_F, true);
    handled(1);
    key_down_fraction(33);
    plat_sleep(20);
    EXPECT_FLOAT_EQ(key_down_fraction(33), 1.0f); // held through the whole interval

    push_key(SDL_SCANCODE_F, false);
    handled(1);
    plat_sleep(200);
    key_down_fraction(33);
    push_key(SDL_SCANCODE_F, true);
    handled(1);
    plat_sleep(150);
    push_key(SDL_SCANCODE_F, false);
    handled(1);
    plat_sleep(150);
    float f = key_down_fraction(33);
    EXPECT_GT(f, 0.2f);
    EXPECT_LT(f, 0.8f);
}

// The millisecond timer turns negative after 24.8 days: a key held across
// that moment still counts the time it was held.
TEST_F(Input, DownFractionHoldsAcrossTheTimersWrap) {
    struct back_to_the_real_timer {
        ~back_to_the_real_timer() {
            timer_use_counter(plat_counter_now, static_cast<uint32_t>(plat_counter_frequency()),
                              plat_sleep);
            timer_init();
        }
    } restore;
    fake_clock::install();
    fake_clock::now_us += (uint64_t{1} << 31) * 1000 - 100000; // 100 ms before the wrap
    key_flush();
    key_down_fraction(33);
    push_key(SDL_SCANCODE_F, true);
    handled(1);
    fake_clock::now_us += 200000;
    push_key(SDL_SCANCODE_F, false);
    handled(1);
    fake_clock::now_us += 200000;
    float f = key_down_fraction(33);
    // Half the 400 ms, give or take how long the messages took to arrive.
    EXPECT_GT(f, 0.35f);
    EXPECT_LT(f, 0.65f);
}

TEST_F(Input, AsciiTable) {
    struct {
        int code, ch;
    } cases[] = {{0x1002, '!'}, {2, '1'},      {28, 255},    {0x101E, 'A'}, {0x1E, 'a'}, {57, ' '},
                 {0x1039, ' '}, {0x1037, 255}, {0x2B, '\\'}, {0x102B, '|'}, {200, 255}};
    for (auto c : cases)
        EXPECT_EQ(key_to_ascii(c.code), c.ch) << c.code;
}

TEST_F(Input, InjectedMessagesArriveInOrderAmongTheWindowsOwn) {
    constexpr int KEY_W = 0x11;
    push_key(SDL_SCANCODE_LSHIFT, true);
    inject(PLAT_MSG_KEY_DOWN, KEY_W);
    inject(PLAT_MSG_KEY_UP, KEY_W);
    push_key(SDL_SCANCODE_LSHIFT, false);
    inject(PLAT_MSG_KEY_DOWN, KEY_W);
    inject(PLAT_MSG_MOUSE_DOWN, 1);
    inject(PLAT_MSG_MOUSE_UP, 1);
    inject(PLAT_MSG_MOUSE_WHEEL, 0, -240);
    handled(8);
    EXPECT_EQ(drain_ring(), (std::vector<int>{0x102A, KEY_SHIFTED | KEY_W, KEY_W}));
    EXPECT_TRUE(key_is_down(KEY_W));
    mouse_do_frame();
    EXPECT_EQ(mouse_button_down_count(1), 1);
    int dx, dy, dz;
    mouse_get_delta(&dx, &dy, &dz);
    EXPECT_EQ(dz, -240);
    inject(PLAT_MSG_KEY_UP, KEY_W);
    handled(1);
}

TEST_F(Input, WheelGivesItsDeltaInOneFrame) {
    int z0;
    mouse_get_pos(nullptr, nullptr, &z0);
    push_wheel(1);
    handled(1);
    mouse_do_frame();
    int dx, dy, dz, z;
    mouse_get_delta(&dx, &dy, &dz);
    mouse_get_pos(nullptr, nullptr, &z);
    EXPECT_EQ(dz, 120);
    EXPECT_EQ(z, z0 + 120);
    mouse_do_frame();
    mouse_get_delta(&dx, &dy, &dz);
    EXPECT_EQ(dz, 0);
    push_wheel(-2);
    handled(1);
    mouse_do_frame();
    mouse_get_delta(&dx, &dy, &dz);
    EXPECT_EQ(dz, -240);
}

TEST_F(Input, PressAndReleaseInOneFrame) {
    push_button(SDL_BUTTON_LEFT, true);
    push_button(SDL_BUTTON_LEFT, false);
    handled(2);
    mouse_do_frame();
    EXPECT_EQ(mouse_button_down_count(0), 1);
    EXPECT_TRUE(mouse_button_went_down(0));
    EXPECT_TRUE(mouse_button_went_up(0));
    EXPECT_FALSE(mouse_button_down(0));
    mouse_do_frame();
    EXPECT_EQ(mouse_button_down_count(0), 0);

    push_button(SDL_BUTTON_MIDDLE, true);
    handled(1);
    mouse_do_frame();
    EXPECT_TRUE(mouse_button_down(2));
    mouse_do_frame();
    EXPECT_TRUE(mouse_button_down(2)); // still held
    EXPECT_FALSE(mouse_button_went_down(2));
    push_button(SDL_BUTTON_MIDDLE, false);
    handled(1);
}

TEST_F(Input, DoubleClickWithinFourHundredMilliseconds) {
    for (int gap : {300, 500}) {
        mouse_flush();
        push_button(SDL_BUTTON_RIGHT, true);
        push_button(SDL_BUTTON_RIGHT, false);
        handled(2);
        mouse_do_frame();
        EXPECT_FALSE(mouse_button_double_clicked(1));
        timestamp_advance_clocks(gap);
        push_button(SDL_BUTTON_RIGHT, true);
        handled(1);
        mouse_do_frame();
        EXPECT_EQ(mouse_button_double_clicked(1), gap < 400) << gap;
        EXPECT_EQ(mouse_button_ms_since_press(1), 0);
        push_button(SDL_BUTTON_RIGHT, false);
        handled(1);
    }
}

// The frame is drawn at 640 x 480 and scaled into the window between bars;
// the pointer must land on the frame pixel drawn under it.
TEST_F(Input, PointerMapsOntoTheScaledFrame) {
    struct {
        int window_w, window_h;
        int x, y;             // pointer in the window
        int frame_x, frame_y; // where the game sees it
        int held_x, held_y;   // where the pointer is held, when it was off the frame
    } const cases[] = {
        // 1280 x 720: bars of 160 on the sides, scale 1.5.
        {1280, 720, 300, 200, 93, 133, 300, 200},
        {1280, 720, 160, 0, 0, 0, 160, 0},
        {1280, 720, 100, 200, 0, 133, 160, 200},
        {1280, 720, 1279, 719, 639, 479, 1118, 719},
        // 1024 x 768: the same shape, no bars.
        {1024, 768, 300, 200, 187, 125, 300, 200},
        {1024, 768, 1023, 767, 639, 479, 1023, 767},
        // 1024 x 1000: bars of 116 on top and bottom.
        {1024, 1000, 512, 500, 320, 240, 512, 500},
        {1024, 1000, 512, 100, 320, 0, 512, 116},
        {1024, 1000, 0, 999, 0, 479, 0, 882},
        // A window as big as the frame.
        {640, 480, 700, 100, 639, 100, 639, 100},
    };
    for (const auto &c : cases) {
        plat_window_show(c.window_w, c.window_h, PLAT_WINDOW_WINDOWED);
        move_pointer(c.x, c.y);
        ASSERT_TRUE(os_is_active());
        mouse_do_frame();
        int x, y;
        mouse_get_pos(&x, &y, nullptr);
        EXPECT_EQ(x, c.frame_x) << c.window_w << "x" << c.window_h << " " << c.x << "," << c.y;
        EXPECT_EQ(y, c.frame_y) << c.window_w << "x" << c.window_h << " " << c.x << "," << c.y;
        plat_window_cursor_pos(&x, &y);
        EXPECT_EQ(x, c.held_x) << c.window_w << "x" << c.window_h << " " << c.x << "," << c.y;
        EXPECT_EQ(y, c.held_y) << c.window_w << "x" << c.window_h << " " << c.x << "," << c.y;
    }
    plat_window_show(640, 480, PLAT_WINDOW_WINDOWED);
}

// The hand's own motion while the pointer is held, as SDL reports it.
void push_relative_motion(int dx, int dy) {
    SDL_Event ev{};
    ev.type = SDL_MOUSEMOTION;
    ev.motion.xrel = dx;
    ev.motion.yrel = dy;
    SDL_PushEvent(&ev);
}

// Captured and hidden (play), the pointer is held: a move of any length
// counts whole in the next frame, a script's or the hand's, past every edge
// of the frame and the window. Released, the pointer is back where capture
// took it and moves over the frame again, held at its edge.
TEST_F(Input, HeldPointerCountsEveryMoveWholeAndReleasedMovesFreely) {
    struct {
        int window_w, window_h, centre_x, centre_y;
    } const windows[] = {{640, 480, 320, 240}, {1280, 720, 640, 360}};
    const int moves[] = {5, 232, 600, 3000, -2000};
    for (const auto &w : windows) {
        plat_window_show(w.window_w, w.window_h, PLAT_WINDOW_WINDOWED);
        focus_and_wait(); // the cursor moves only while active
        ASSERT_TRUE(os_is_active());
        plat_window_warp_cursor(w.centre_x - 100, w.centre_y + 50);
        mouse_do_frame();
        mouse_set_cursor_hidden(true);
        mouse_capture_on();
        mouse_do_frame();
        int dx, dy, dz, x, y;
        for (int m : moves) {
            plat_window_move_pointer(m, m / 2);
            mouse_do_frame();
            mouse_get_delta(&dx, &dy, &dz);
            EXPECT_EQ(dx, m) << w.window_w << " script";
            EXPECT_EQ(dy, m / 2) << w.window_w << " script";
            push_relative_motion(m, -m / 2);
            push_relative_motion(1, 0);
            plat_window_sync();
            mouse_do_frame();
            mouse_get_delta(&dx, &dy, &dz);
            EXPECT_EQ(dx, m + 1) << w.window_w << " hand";
            EXPECT_EQ(dy, -m / 2) << w.window_w << " hand";
            mouse_do_frame();
            mouse_get_delta(&dx, &dy, &dz);
            EXPECT_EQ(dx, 0) << w.window_w;
            EXPECT_EQ(dy, 0) << w.window_w;
            mouse_get_pos(&x, &y, nullptr);
            EXPECT_EQ(x, 320) << w.window_w;
            EXPECT_EQ(y, 240) << w.window_w;
        }
        mouse_capture_off();
        mouse_set_cursor_hidden(false);
        plat_window_cursor_pos(&x, &y);
        EXPECT_EQ(x, w.centre_x - 100) << w.window_w;
        EXPECT_EQ(y, w.centre_y + 50) << w.window_w;
        mouse_do_frame();
        plat_window_move_pointer(3000, 0);
        mouse_do_frame();
        mouse_get_pos(&x, &y, nullptr);
        EXPECT_EQ(x, 639) << w.window_w;
    }
    plat_window_show(640, 480, PLAT_WINDOW_WINDOWED);
}

// SDL's subsystems start on the thread that pumps its events.
TEST_F(Input, JoystickStartsOnTheWindowThread) {
    if (plat_joystick_started_on() != 0) GTEST_SKIP() << "started earlier in this program";
    focus_and_wait();
    ASSERT_TRUE(plat_joystick_init());
    EXPECT_EQ(plat_joystick_started_on(), window_thread_id.load());
    EXPECT_NE(plat_joystick_started_on(), SDL_ThreadID());
}
