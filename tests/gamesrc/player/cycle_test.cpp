// The weapon-cycle display: the walk through the categories in preference
// order, the category keys, choosing and closing with the fire controls,
// the timeout, and its drawing pixel by pixel.
#include "tests/gamesrc/player/player_fixture.h"
#include "tests/ysdk/gr/draw3d_fixture.h"
#include "tools/font_writer.h"
#include "tests/support/game_window.h"
#include "ysdk/gr/gr_font.h"

namespace {

using namespace player_fixture;

// The preference order is rifle, shotgun, handgun, drill, grenade, stick,
// rockets; the categories are 1, 0, 1, 2, 3, 0, 3.
class Cycle : public PlayerWorld {
  protected:
    // The logs are cleared after spawning so that the sounds a test compares start with its own
    // first press.
    void SetUp() override {
        PlayerWorld::SetUp();
        spawn();
        calls.clear();
        sounds.clear();
    }
    // Category -1 steps through the whole walk; a number from 0 to 3 acts like that category's
    // key.
    static void next(int category = -1) { player_weapon_cycle_next(me(), category, true); }
    // The cycle gives a slot index, negative when nothing is highlighted; the slot then names the
    // weapon.
    static int highlighted() {
        const int slot = player_weapon_cycle_slot();
        return slot >= 0 ? weapon_cycle[slot].weapon_type : -1;
    }
    // With the handgun from spawning this makes four weapons: the shotgun in category 0, rifle and
    // handgun in 1, rockets in 3, and none in 2.
    static void arm() {
        give(RIFLE, 30);
        give(SHOTGUN, 10);
        give(ROCKETS, 3);
    }
};

TEST_F(Cycle, NextWalksEachCategoryInPreferenceOrderThenTheNext) {
    arm();
    next();
    EXPECT_TRUE(player_weapon_cycle_is_open());
    EXPECT_EQ(highlighted(), ROCKETS) << "opening moves on from the handgun at once";
    std::vector<int> seen;
    // From the rockets in category 3 the walk wraps to the shotgun in 0, takes rifle then handgun
    // in 1, skips the unowned category 2 and is back at the rockets.
    for (int i = 0; i < 4; ++i) {
        next();
        seen.push_back(highlighted());
    }
    EXPECT_EQ(seen, (std::vector<int>{SHOTGUN, RIFLE, HANDGUN, ROCKETS}));
    EXPECT_EQ(sounds, (std::vector<std::string>{"on", "scroll", "scroll", "scroll", "scroll"}));
    player_weapon_cycle_prev(me(), -1, true);
    EXPECT_EQ(highlighted(), HANDGUN);
    player_weapon_cycle_prev(me(), -1, true);
    EXPECT_EQ(highlighted(), RIFLE);
}

TEST_F(Cycle, WithOneWeaponTheSecondPressIsRefused) {
    // There is nothing to move on to, so opening stays on the handgun, and the next press is
    // refused without closing the display.
    next();
    EXPECT_EQ(highlighted(), HANDGUN);
    next();
    EXPECT_EQ(highlighted(), HANDGUN);
    EXPECT_EQ(sounds, (std::vector<std::string>{"on", "refused"}));
}

TEST_F(Cycle, CategoryKeysShowEvenAnEmptyWeaponThatNextSkips) {
    arm();
    body()->ai.clip[SHOTGUN] = 0;
    body()->ai.ammo[entity_weapon_class_get(SHOTGUN)->ammo_type] = 0;
    next(2);
    EXPECT_FALSE(player_weapon_cycle_is_open()) << "no heavy weapon owned";
    next(0);
    EXPECT_TRUE(player_weapon_cycle_is_open());
    EXPECT_EQ(highlighted(), SHOTGUN);
    next(0);
    EXPECT_EQ(highlighted(), SHOTGUN) << "the only close-combat weapon";
    EXPECT_EQ(sounds.back(), "refused");
    next(3);
    EXPECT_EQ(highlighted(), ROCKETS) << "another category reopens at once";
    // Rifle, handgun and rockets remain, so four steps go once round and past the place where the
    // empty shotgun would come.
    for (int i = 0; i < 4; ++i) {
        next();
        EXPECT_NE(highlighted(), SHOTGUN);
    }
}

TEST_F(Cycle, FireTakesTheHighlightedWeaponAndAlternateFireCloses) {
    arm();
    next();
    player_do_control_action(me(), CONTROL_PRIMARY_FIRE, true);
    EXPECT_FALSE(player_weapon_cycle_is_open());
    EXPECT_EQ(body()->ai.weapon, ROCKETS);
    // The press that chose the weapon also sets a wait, so holding it down does not fire the
    // rockets at once.
    EXPECT_GT(timestamp_time_left(body()->ai.next_shot_timer), 300);
    EXPECT_TRUE(calls.empty()) << "no shot";
    next();
    player_do_control_action(me(), CONTROL_SECONDARY_FIRE, true);
    EXPECT_FALSE(player_weapon_cycle_is_open());
    // The second opening had moved the highlight on from the rockets, so keeping them shows that
    // closing chose nothing.
    EXPECT_EQ(body()->ai.weapon, ROCKETS);
    EXPECT_EQ(sounds, (std::vector<std::string>{"on", "select", "on", "off"}));
}

// Drawn on a 320 x 240 GL screen.
class CycleDrawn : public Cycle {
  protected:
    static constexpr int W = 320, H = 240;
    temp_dir report{"cycle_gl"};
    // The font is written before the mount, and bitmaps are ready before the screen opens. The
    // screen is cleared to black so that a pixel test sees just what the cycle draws.
    void SetUp() override {
        Cycle::SetUp();
        ASSERT_TRUE(yf_font_write(root.path() + "/zqpc-medium.yf", block_font(6, 8)));
        mount();
        yfile_add_path_type("", ".yf", true);
        bm_init();
        gr_set_gamma(1.0f);
        open_gl_screen(W, H, report);
        gr_reset_clip();
        gr_set_color(0, 0, 0, 255);
        gr_clear();
    }
    // Goes back through the setup: font and textures while the device is still open, then the
    // device, its window and the bitmaps.
    void TearDown() override {
        gr_font_close();
        gr_direct3d_texture_close();
        gr_close();
        plat_gfx_private_window_close();
        bm_close();
        Cycle::TearDown();
    }
    // Drawing is batched, so it is flushed before the read. The bytes come blue first and are
    // packed with red on top, the layout of the colour constants below.
    static uint32_t px(int x, int y) {
        gr_direct3d_flush_batch();
        uint8_t p[4];
        EXPECT_EQ(gr_read_pixels(x, y, 1, 1, p), 7);
        return (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
    }
};

constexpr uint32_t YELLOW = 239u << 16 | 213u << 8 | 52u;
constexpr uint32_t FULL = 60u << 16 | 126u << 8 | 5u;
constexpr uint32_t EMPTY = 254u << 16 | 55u << 8 | 55u;

TEST_F(CycleDrawn, CategoriesBarsAndTheHighlightedWeaponSitWhereTheyShould) {
    arm();
    body()->ai.clip[SHOTGUN] = 0;
    body()->ai.ammo[entity_weapon_class_get(SHOTGUN)->ammo_type] = 0;
    next(3); // rockets: category 3
    hud_weapon_cycle_render();
    const int w = W;
    // The highlighted category's box outline, and nothing of it round box 2.
    const int x = w - 120 + 23 * 3;
    // With a width of 320, x is 320 - 120 + 69 = 269, so the box spans 269 to 291 across and 127
    // to 149 down; the points lie on its four edges.
    EXPECT_EQ(px(x + 5, 127), YELLOW);
    EXPECT_EQ(px(x + 22, 140), YELLOW);
    EXPECT_EQ(px(x, 140), YELLOW);
    EXPECT_EQ(px(x + 5, 149), YELLOW);
    EXPECT_NE(px(w - 120 + 23 * 2 + 5, 127), YELLOW);
    // A bar per owned weapon, stacked in order within its category.
    EXPECT_EQ(px(w - 114 + 2, 151), EMPTY) << "the shotgun, close combat";
    // Categories stand 23 pixels apart and bars within one 5 pixels apart, so the rifle is read at
    // (231, 151) and the handgun at (231, 156).
    EXPECT_EQ(px(w - 114 + 23 + 2, 151), FULL) << "the rifle";
    EXPECT_EQ(px(w - 114 + 23 + 2, 156), FULL) << "the handgun below it";
    EXPECT_EQ(px(w - 114 + 23 * 3 + 2, 151), FULL) << "the rockets";
    EXPECT_NE(px(w - 114 + 23 * 2 + 2, 151), FULL) << "no heavy weapon";
    // The frame round the highlighted weapon, the first of its category.
    EXPECT_EQ(px(w - 100, 176), YELLOW);
    EXPECT_EQ(px(w - 12, 190), YELLOW);
    EXPECT_EQ(px(w - 139, 190), YELLOW);
    EXPECT_EQ(px(w - 100, 209), YELLOW);
    // The frame runs from 176 to 209 down, so y 211 is just below its bottom edge.
    EXPECT_NE(px(w - 100, 176 + 35), YELLOW);
}

TEST_F(CycleDrawn, ItClosesFourSecondsAfterTheLastMove) {
    arm();
    next();
    timestamp_advance_clocks(3000);
    // This move restarts the four seconds: the first render comes 3 s after it and keeps the
    // display open, the second comes at 4 s and closes it. The timeout is checked when the display
    // is rendered.
    next();
    timestamp_advance_clocks(3000);
    hud_weapon_cycle_render();
    EXPECT_TRUE(player_weapon_cycle_is_open());
    timestamp_advance_clocks(1000);
    hud_weapon_cycle_render();
    EXPECT_FALSE(player_weapon_cycle_is_open());
    EXPECT_EQ(sounds.back(), "off");
}

} // namespace
