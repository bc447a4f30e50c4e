/*
 * Runs the toolkit for the tests on a real window, device and sound system. A global environment
 * writes the test files, starts the modules in the order they depend on each other and closes the
 * window and sound at the end. Input helpers push events into the window, a mouse frame or key
 * read picks them up, and ui_process_all hands them to the gadgets, whose callbacks append to
 * ui_events. ui_reset clears that list and the toolkit's state between tests. The drawing helpers
 * render a frame and compare its pixels with computed colours.
 */
#include "ui_env.h"

#include "platform/audio/plat_audio.h"
#include "platform/gfx/plat_gfx.h"
#include "platform/window/plat_window.h"
#include "tests/support/game_window.h"
#include "tests/support/sound_root.h"
#include "tests/support/temp_dir.h"
#include "tools/images/image_writers.h"
#include "tools/pack_writer.h"
#include "tools/wave_writer.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/gr/directx/gr_direct3d.h"
#include "ysdk/gr/gr.h"
#include "ysdk/gr/gr_font.h"
#include "ysdk/input/key.h"
#include "ysdk/input/mouse.h"
#include "ysdk/os/os.h"
#include "ysdk/sound/ds.h"
#include "ysdk/sound/snd.h"
#include "ysdk/timer/timer.h"
#include "ysdk/timer/timestamp.h"
#include "ysdk/yfile/yfile.h"

#include <SDL.h>
#include <atomic>
#include <cstdio>
#include <gtest/gtest.h>

std::vector<ui_event> ui_events;

namespace {

// Lives from SetUp to TearDown; ui_root and ui_refresh_files dereference it, so they must not be
// called outside that span.
temp_dir *root_dir = nullptr;
const char *const UI_FILE_TYPES = ".tga .pcx .yaf .yf .ypp .bty .tbl";
int test_sound = -1;

// Registered after the input handlers: once it has seen a message, they have.
std::atomic<int> messages_seen{0};
// Runs on the window thread while the test thread polls the count, hence the atomic.
void sentinel(unsigned, unsigned, long) {
    ++messages_seen;
}

void write_files(const std::string &root) {
    pcx_fixture mask;
    mask.width = 40;
    mask.height = 30;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            mask.pixels.push_back(x < 20 ? 1 : 2);
    mask.palette.assign(768, 0);
    ASSERT_TRUE(fixture_write_file(root + "/" + UI_MASK_FILE, pcx_fixture_bytes(mask)));

    tga_fixture pic;
    pic.width = 16;
    pic.height = 8;
    for (int i = 0; i < 16 * 8; ++i)
        pic.pixels.insert(pic.pixels.end(), {40, 40, 200}); // b, g, r
    ASSERT_TRUE(fixture_write_file(root + "/" + UI_PICTURE_FILE, tga_fixture_bytes(pic)));

    // Two animations of two 8 x 8 frames at 10 a second: red then green, and
    // blue then blue.
    auto solid = [](int r, int g, int b) {
        // 64 pixels of an 8 x 8 frame, three bytes each in the order blue, green, red.
        std::vector<uint8_t> f;
        for (int i = 0; i < 64; ++i)
            f.insert(f.end(), {uint8_t(b), uint8_t(g), uint8_t(r)});
        return f;
    };
    yaf_fixture anim;
    anim.width = anim.height = 8;
    anim.frames = {solid(200, 40, 40), solid(40, 200, 40)};
    ASSERT_TRUE(fixture_write_file(root + "/" + UI_ANIM_FILE, yaf_fixture_bytes(anim)));
    anim.frames = {solid(40, 40, 200), solid(40, 40, 200)};
    ASSERT_TRUE(fixture_write_file(root + "/" + UI_ANIM2_FILE, yaf_fixture_bytes(anim)));
    ASSERT_TRUE(yf_font_write(root + "/uitest.yf", block_font(UI_FONT_ADVANCE, UI_FONT_HEIGHT)));
    ASSERT_TRUE(write_sound_project(root));
    ASSERT_TRUE(pack_write(
        root + "/audio.ypp",
        {{"click.wav", wave_build(wave_tone(22050, 800, 0.5, 0.5), 1, 22050, WAVE_CODEC_PCM16)}}));
}

class ui_environment : public testing::Environment {
  public:
    // The order matters: files are written before yfile_init scans the root, the window opens
    // before the input handlers are added, the sentinel comes after those, and the font and sound
    // loads need the file system.
    void SetUp() override {
        root_dir = new temp_dir("ui_test");
        const std::string &root = root_dir->path();
        write_files(root);
        timer_init();
        yfile_init(root.c_str(), true);
        yfile_add_path_type("", UI_FILE_TYPES, true);

        ASSERT_TRUE(game_window_open("UiTest"));
        key_init(0, 1, 0);
        mouse_init(640, 480);
        os_add_message_handler(sentinel);

        bm_init();
        std::snprintf(gr_direct3d_report_dir, sizeof gr_direct3d_report_dir, "%s", root.c_str());
        ui_screen_size(640, 480);
        ASSERT_EQ(plat_gfx_kind(), PLAT_GFX_GL);

        ds_set_output(PLAT_AUDIO_LOOPBACK, 44100);
        ASSERT_EQ(snd_game_init(nullptr, 22050, 16, 2, false, false, false, false), 0);
        test_sound = snd_load("click.wav", 1.0f, 1.0f, 1.0f);
        ASSERT_GE(test_sound, 0);
        ui_init();
    }
    void TearDown() override {
        ui_close_all();
        snd_game_close();
        game_window_close();
        delete root_dir;
        root_dir = nullptr;
    }
};

// Registers during static initialisation, before the tests run. googletest owns the environment
// and deletes it.
const auto *registered = testing::AddGlobalTestEnvironment(new ui_environment);

} // namespace

int ui_test_sound() {
    return test_sound;
}

const std::string &ui_root() {
    return root_dir->path();
}

// The folder is scanned only at start, so finding a new file takes a restart, after which the path
// type has to be added again.
void ui_refresh_files() {
    yfile_shutdown();
    yfile_init(root_dir->path().c_str(), true);
    yfile_add_path_type("", UI_FILE_TYPES, true);
}

// Counts playing instances, so two overlapping plays give 2. Tests compare it with a count taken
// beforehand.
int ui_sound_playing() {
    int n = 0;
    for (int i = 0; i < SND_MAX_INSTANCES; ++i)
        if (snd_get_instance(i)->sound == test_sound) ++n;
    return n;
}

void ui_sync_input() {
    // The focus event's two messages come after everything pushed before.
    int target = messages_seen + 2;
    SDL_Event ev{};
    ev.type = SDL_WINDOWEVENT;
    ev.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    SDL_PushEvent(&ev);
    // Gives up after 1000 sleeps of 2 ms, about two seconds, so a window that takes no events
    // fails the test instead of hanging it.
    for (int i = 0; i < 1000 && messages_seen < target; ++i)
        timer_sleep(2);
    ASSERT_GE(messages_seen.load(), target) << "the window thread did not take the events";
}

// Dialogs close first, then the pointers that may refer to their gadgets are cleared. Held buttons
// are released through the window, so the sync has to come before the flushes, or late events
// would leak into the next test. The recorded events are cleared after the last frame, which could
// still add some.
void ui_reset() {
    ui_close_all();
    ui_state.layer = 0;
    ui_state.focus = nullptr;
    ui_state.tooltip_owner = nullptr;
    ui_state.tooltip_shown = false;
    ui_state.last_pressed = nullptr;
    ui_state.double_armed_left = ui_state.double_armed_right = false;
    ui_state.drag_source = ui_state.drop_target = nullptr;
    ui_state.drop_handled = false;
    for (int32_t &s : ui_state.sounds)
        s = -1;
    for (int b : {0, 1})
        if (mouse_button_down(b)) ui_button_event(false, b);
    ui_sync_input();
    key_flush();
    mouse_flush();
    ui_point(0, 0);
    ui_frame();
    ui_events.clear();
    snd_stop_all();
}

bool ui_record(int32_t event, int32_t param) {
    ui_events.push_back({event, param});
    return false;
}

std::vector<int32_t> ui_params_of(int32_t event) {
    std::vector<int32_t> out;
    for (const ui_event &e : ui_events)
        if (e.event == event) out.push_back(e.param);
    return out;
}

void ui_point(int x, int y) {
    plat_window_warp_cursor(x, y);
}

void ui_button_event(bool down, int button) {
    game_window_mouse_button(down, button);
}

// An SDL scancode goes in and the key module's own code comes out, ready to pass to ui_frame.
int ui_type(int sdl_scancode) {
    game_window_key(sdl_scancode);
    return key_inkey();
}

int ui_frame(int key, bool consume_mouse) {
    mouse_do_frame();
    return ui_process_all(key, consume_mouse);
}

int ui_step(int key, bool consume_mouse) {
    return ui_process_all(key, consume_mouse);
}

void ui_click(int x, int y, int button) {
    timestamp_advance_clocks(MOUSE_DOUBLE_CLICK_MS + 100);
    ui_point(x, y);
    ui_frame();
    ui_button_event(true, button);
    ui_step();
    ui_button_event(false, button);
    ui_step();
}

void ui_draw(int r, int g, int b) {
    gr_reset_clip();
    gr_set_color(r, g, b, 255);
    gr_clear();
    ui_render_all(nullptr);
    gr_direct3d_flush_batch();
}

// The bytes arrive as blue, green, red: 40, 40, 200 becomes 0xC82828.
uint32_t ui_pixel(int x, int y) {
    uint8_t p[4] = {};
    EXPECT_EQ(gr_read_pixels(x, y, 1, 1, p), 7);
    return (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
}

// Needs the window and the file system running, since it takes the window's handle and loads the
// font again from the root.
void ui_screen_size(int w, int h) {
    // Fonts go with the device.
    gr_close();
    gr_install();
    gr_init(w, h, 32, GR_RENDERER_DIRECT3D, GR_WINDOWED, os_get_hwnd(), 1000.0f, 0, 0, -1);
    ASSERT_GE(gr_load_font("uitest.yf", -1), 0);
}

// Channels must lie in 0 to 255: nothing is masked, so a larger one would spill into its
// neighbour.
uint32_t ui_rgb(int r, int g, int b) {
    return (uint32_t)r << 16 | (uint32_t)g << 8 | (uint32_t)b;
}

// Adding 127 before dividing by 255 rounds to the nearest value. For 200 at alpha 128 over 40:
// 25600 + 5080 + 127 = 30807, and 30807 / 255 gives 120.
uint32_t ui_blend(const gr_color &c, uint32_t below) {
    auto mix = [&](int src, int shift) {
        int dst = (int)(below >> shift & 0xFF);
        return (src * c.a + dst * (255 - c.a) + 127) / 255;
    };
    return ui_rgb(mix(c.r, 16), mix(c.g, 8), mix(c.b, 0));
}

// The limit is inclusive and applies to each channel alone: with tol 2, 0x102230 is near 0x102030
// but 0x102330 is not.
testing::AssertionResult ui_rgb_near(uint32_t actual, uint32_t expected, int tol) {
    for (int shift : {0, 8, 16}) {
        int a = (int)(actual >> shift & 0xFF), e = (int)(expected >> shift & 0xFF);
        if (a - e > tol || e - a > tol) {
            char text[64];
            std::snprintf(text, sizeof text, "0x%06X is not near 0x%06X", actual, expected);
            return testing::AssertionFailure() << text;
        }
    }
    return testing::AssertionSuccess();
}
