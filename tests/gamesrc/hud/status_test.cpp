// The status panels and the reticle drawn on GL screens of 640 x 480 and
// 1024 x 768, read back pixel by pixel: the health and armour gauges by
// tenths, the ammo lamp by the clip (gone once a split-screen game has
// ended), and the reticle in the middle, locked or hidden by the scope.
// Before the meshes' header, whose sample_picture is a function.
#include "tools/images/sample_pictures.h"

#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/zq/zq.h"
#include "gamesrc/gamewide/hud_bitmap.h"
#include "gamesrc/hud/hud_hooks.h"
#include "gamesrc/hud/hud_status.h"
#include "gamesrc/multi_rules/multi_splitscreen.h"
#include "gamesrc/player/player_fpgun.h"
#include "gamesrc/trigger/trigger.h"
#include "g_solid/types.h"
#include "tests/gamesrc/hud/hud_fixture.h"
#include "tests/ysdk/gr/draw3d_fixture.h"
#include "tools/images/image_writers.h"
#include "ysdk/gr/directx/gr_direct3d.h"

#include <array>

namespace {

// Draws the HUD on a private GL screen and judges the result by the colour of single pixels. SetUp
// writes the sample pictures, opens the screen, loads the table and bitmaps, and enters the
// gameplay state. A test then sets the body, weapon or options, calls a render function and
// samples places given relative to hud_coords or the middle of the screen. Drawings stay until
// clear() is called, so it has to come between two renders whose pixels are compared.
struct screen {
    int w, h;
};

class HudDrawn : public HudWorld, public testing::WithParamInterface<screen> {
  protected:
    temp_dir report{"hud_gl"};
    // Value-initialised, so entering a state brings in no real screen's handlers. Static storage
    // keeps the pointer handed to gameseq_use_table good for longer than one fixture object.
    static inline std::array<gameseq_state_handlers, GAMESEQ_NUM_STATES> states{};
    int W = 0, H = 0;
    void SetUp() override {
        HudWorld::SetUp();
        W = GetParam().w;
        H = GetParam().h;
        // The pictures have to be in the root directory before hud_status_bitmaps_load looks for
        // them.
        for (const auto &p : sample_pictures())
            ASSERT_TRUE(fixture_write_file(root.path() + "/" + p.name, p.bytes));
        yfile_add_path_type("", ".yf .tga", true);
        bm_init();
        gr_set_gamma(1.0f);
        open_gl_screen(W, H, report);
        hud_read_table(W);
        hud_status_bitmaps_load();
        gameseq_use_table(states.data());
        // The state is asked for first and taken up by gameseq_process, so that the HUD is drawn
        // as during play.
        gameseq_set_state(GS_GAMEPLAY, true);
        gameseq_process();
        clear();
    }
    void TearDown() override {
        // Emptied so that a hook set by one test does not run in the next.
        hud_hook = {};
        gameseq_reset();
        gr_font_close();
        gr_direct3d_texture_close();
        gr_close();
        plat_gfx_private_window_close();
        bm_close();
        HudWorld::TearDown();
    }
    // Lifts any clip a panel has left and paints the screen black, which hue() reports as '-'.
    static void clear() {
        gr_reset_clip();
        gr_set_color(0, 0, 0, 255);
        gr_clear();
    }
    // Flushes first, as quads still waiting in the batch would not be on the screen yet. The bytes
    // arrive as blue, green, red, hence the swapped order.
    static gr_color px(int x, int y) {
        gr_direct3d_flush_batch();
        uint8_t p[4] = {};
        EXPECT_EQ(gr_read_pixels(x, y, 1, 1, p), 7);
        return {p[2], p[1], p[0], 255};
    }
    // Which colour leads a pixel, if any stands out of the black.
    static char hue(const gr_color &c) {
        // A leading channel has to be above 40 and more than twice each of the others: 200, 60, 50
        // is 'r', since 200 exceeds 120 and 100. An even grey such as 90, 90, 90 has no leader and
        // is neither white nor black, so it gives '?'.
        if (c.r > 40 && c.r > 2 * c.g && c.r > 2 * c.b) return 'r';
        if (c.g > 40 && c.g > 2 * c.r && c.g > 2 * c.b) return 'g';
        if (c.b > 40 && c.b > 2 * c.r && c.b > 2 * c.g) return 'b';
        if (c.r > 200 && c.g > 200 && c.b > 200) return 'w';
        return c.r < 30 && c.g < 30 && c.b < 30 ? '-' : '?';
    }
    char at(int index, int dx, int dy) const {
        return hue(px(hud_coords[index].x + dx, hud_coords[index].y + dy));
    }
};

TEST_P(HudDrawn, GaugesShowHealthAndArmourByTenths) {
    // 55 is not a whole ten, so the gauge is expected to round down to the picture for 50: the
    // lower 24 of its 48 rows are filled, which puts row 36 in the red and row 10 in the black.
    body()->life = 55.0f;
    body()->armor = 20.0f; // the class's maximum
    hud_health_panel_render(me());
    // A 48-pixel gauge fills from its bottom edge: half of it at 50.
    EXPECT_EQ(at(0, 24, 36), 'r');
    EXPECT_EQ(at(0, 24, 10), '-');
    EXPECT_EQ(at(3, 24, 6), 'b') << "full armour";
    clear();
    // Still above zero, yet less than one tenth, so no part of the gauge may be filled.
    body()->life = 0.5f;
    body()->armor = 0.0f;
    hud_health_panel_render(me());
    EXPECT_EQ(at(0, 24, 40), '-') << "under 10 shows the empty gauge";
    EXPECT_EQ(at(3, 24, 40), '-');
    clear();
    // The switch is tried through hud_render, which draws the whole HUD, and with full life, so a
    // gauge drawn by mistake would show at its middle.
    me()->options[PLAYER_OPT_HUD_HEALTH] = 0;
    body()->life = 100.0f;
    hud_render(me());
    EXPECT_EQ(at(0, 24, 24), '-') << "the panel switched off";
}

TEST_P(HudDrawn, TheLampSaysWhetherTheClipHoldsARound) {
    body()->ai.clip[player_fixture::HANDGUN] = 3;
    hud_weapon_panel_render(me());
    EXPECT_EQ(at(7, 6, 6), 'g');
    // '?' means something visible without a leading colour, here the grey of the frame, which
    // tells it from the empty screen.
    EXPECT_EQ(at(6, 1, 24), '?') << "the frame of the bar behind it";
    clear();
    body()->ai.clip[player_fixture::HANDGUN] = 0;
    hud_weapon_panel_render(me());
    EXPECT_EQ(at(7, 6, 6), 'r');
}

// A split-screen game shows the weapon until a limit ends it.
TEST_P(HudDrawn, AnEndedSplitScreenGameHidesTheWeaponPanel) {
    body()->ai.clip[player_fixture::HANDGUN] = 3;
    netgame_mode.split_screen = true;
    splitscreen_settings &limits = splitscreen_get_settings();
    limits.kill_limit = 2;
    // Called after the kill limit is set and before any score is checked against it.
    splitscreen_start_limits();
    me()->score.score = 1;
    splitscreen_check_limits(0.1f, false);
    hud_weapon_panel_render(me());
    EXPECT_EQ(at(7, 6, 6), 'g') << "a kill short of the limit";
    clear();
    // The score now reaches the limit of 2; one point less left the game running above.
    me()->score.score = 2;
    splitscreen_check_limits(0.1f, false);
    ASSERT_TRUE(splitscreen_is_game_over());
    hud_weapon_panel_render(me());
    EXPECT_EQ(at(7, 6, 6), '-');
    EXPECT_EQ(at(6, 1, 24), '-') << "nor the bar";
    // Both are global, so they are put back for the tests that follow.
    limits = {};
    netgame_mode = {};
}

TEST_P(HudDrawn, TheReticleSitsInTheMiddleUnlessTheScopeIsUp) {
    weapon_info *w = entity_weapon_class_get(player_fixture::HANDGUN);
    w->hud_reticle = hud_bitmap_load_variant0("reticle.tga");
    // The green lamp serves as the locked reticle, so the colour alone tells it from the white
    // cross.
    w->hud_locked_reticle = hud_bitmap_load_variant0("ammo_signal_green.tga");
    ASSERT_GE(w->hud_reticle, 0);
    hud_render_reticle(me());
    EXPECT_EQ(hue(px(W / 2, H / 2 - 10)), 'w') << "the cross's upper arm";
    EXPECT_EQ(hue(px(W / 2 + 10, H / 2)), 'w');
    // Two pixels off the centre both ways lies between the arms, so a filled picture would fail
    // here.
    EXPECT_EQ(hue(px(W / 2 + 2, H / 2 + 2)), '-') << "the gap in the middle";
    clear();
    me()->fp_locked = 1;
    hud_render_reticle(me());
    EXPECT_EQ(hue(px(W / 2, H / 2)), 'g') << "the locked reticle";
    clear();
    // The lock is still on from the step before, so this shows that the scope hides the locked
    // reticle too.
    me()->fp_zoomed = 1;
    me()->fp_zoom = 2.0f;
    hud_render_reticle(me());
    EXPECT_EQ(hue(px(W / 2, H / 2)), '-') << "zoomed";
    clear();
    // Zoom and lock are taken off first, so that only the option can be the cause of the empty
    // screen.
    fpgun_reset_zoom(me());
    fpgun_clear_lock(me());
    me()->options[PLAYER_OPT_RETICLE] = 0;
    hud_render_reticle(me());
    EXPECT_EQ(hue(px(W / 2, H / 2 - 10)), '-') << "switched off";
    // The weapon class outlives the test, so it must not keep these bitmap numbers.
    w->hud_reticle = w->hud_locked_reticle = -1;
}

// The player's body marked for a trigger it stands in, seen from 5 m
// behind: green brackets round it, red while the trigger waits to fire again.
TEST_P(HudDrawn, MarkersBracketWhatTheTriggerWouldUse) {
    trigger_install();
    trigger_init();
    trigger_create_info info;
    info.radius = 10.0f;
    trigger *t = trigger_create(info);
    ASSERT_NE(t, nullptr);
    g_room room;
    room.visible = 1;
    // The body points at a local room, so the pointer has to be cleared before the test returns.
    body()->room = &room;
    hud_marker_add(body()->handle, t->handle);
    // Only the markers: no panels.
    me()->options[PLAYER_OPT_HUD_WEAPON] = 0;
    // The gauges and the lamp are red and green themselves and would spoil the counts.
    me()->options[PLAYER_OPT_HUD_HEALTH] = 0;
    // Reads the whole screen at once, four bytes to a pixel in the order blue, green, red, and
    // counts the pixels whose hue matches. At 640 x 480 that is 1,228,800 bytes.
    const auto count = [this](char want) {
        gr_direct3d_flush_batch();
        std::vector<uint8_t> bgra(size_t(W) * size_t(H) * 4);
        EXPECT_EQ(gr_read_pixels(0, 0, W, H, bgra.data()), 7);
        int n = 0;
        for (size_t i = 0; i < bgra.size(); i += 4)
            n += hue({bgra[i + 2], bgra[i + 1], bgra[i], 255}) == want;
        return n;
    };
    const auto frame = [] {
        // An identity view looks along positive z, so the eye at z -5 sees the body in front of
        // it.
        const matrix view{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        const vector eye{0, 1, -5};
        gr_start_frame_3d(&view, &eye, 90.0f, true, true);
        hud_render(me());
    };
    frame();
    EXPECT_GT(count('g'), 8) << "eight green arms";
    EXPECT_EQ(count('r'), 0);
    clear();
    hud_marker_flash(body()->handle, 1000);
    frame();
    EXPECT_GT(count('r'), 8);
    EXPECT_EQ(count('g'), 0);
    clear();
    // 20 along z is outside the radius of 10, so neither colour may be left even though the marker
    // was not removed.
    body()->pos = {0, 0, 20}; // out of the trigger
    frame();
    EXPECT_EQ(count('r') + count('g'), 0);
    body()->room = nullptr;
    hud_markers_clear();
}

// The function names each run by its size, such as 640x480, in place of a bare index.
INSTANTIATE_TEST_SUITE_P(Screens, HudDrawn, testing::Values(screen{640, 480}, screen{1024, 768}),
                         [](const auto &info) {
                             return std::to_string(info.param.w) + "x" +
                                    std::to_string(info.param.h);
                         });

} // namespace
