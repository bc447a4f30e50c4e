/*
 * Checks the menu gadgets one by one, then the key rules of a whole screen, and last the helpers
 * that shorten text and slide positions. Most tests build gadgets on the stack, call the gadget
 * functions directly and compare with numbers worked out from the test font of 6 x 8 pixels. No
 * state stack is run here. The scale and frametime are globals shared with the other tests, so
 * whoever changes them sets them back.
 */
#include "fe_env.h"

#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/interface/menu.h"
#include "gamesrc/interface/menu_gadget.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/input/key.h"
#include "ysdk/timer/frametime.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <tuple>

namespace {

// Keeps the scale of the run for the tests that change it.
class Scale : public testing::Test {
  protected:
    // The other tests assume a scale of 1, at which design units equal pixels.
    void TearDown() override { menu_set_scale(640, 480); }
};

TEST_F(Scale, DesignUnitsMapByTruncation) {
    struct {
        int w, h;
        float fx, fy;
        // The popup's top panel (120, 120, 400 x 120): its screen rectangle.
        int left, top, width, height;
    } cases[] = {{640, 480, 1.0f, 1.0f, 120, 120, 400, 120},
                 {800, 600, 1.25f, 1.25f, 150, 150, 500, 150},
                 {1280, 1024, 2.0f, 2.1333334f, 240, 256, 800, 256}};
    for (const auto &c : cases) {
        menu_set_scale(c.w, c.h);
        EXPECT_FLOAT_EQ(menu_scale_x, c.fx) << c.w;
        EXPECT_FLOAT_EQ(menu_scale_y, c.fy) << c.h;
        EXPECT_EQ(menu_scale_to_x(120), c.left) << c.w;
        EXPECT_EQ(menu_scale_to_y(120), c.top) << c.h;
        EXPECT_EQ(menu_scale_to_x(400), c.width) << c.w;
        EXPECT_EQ(menu_scale_to_y(120), c.height) << c.h;
    }
    // 58 x 2.1333334 = 123.73: truncated, not rounded.
    menu_set_scale(1280, 1024);
    EXPECT_EQ(menu_scale_to_y(MENU_PANEL_Y), 123);
}

TEST_F(Scale, HitTestTakesBothEdgesAtTheScaledPlace) {
    menu_set_scale(800, 600);
    menu_gadget g;
    g.x = 10;
    g.y = 20;
    g.w = 30;
    g.h = 10;
    menu_gadget *list[] = {&g};
    // Left 12, right trunc(40 x 1.25) = 50, top 25, bottom trunc(30 x 1.25) = 37.
    EXPECT_EQ(menu_hit_test(12, 25, list, 1), 0);
    // Tells how the right edge is made: the sum 10 + 30 is scaled as a whole, giving 50. Scaling
    // the place and the width apart would give 12 + 37 = 49, and this point would miss.
    EXPECT_EQ(menu_hit_test(50, 37, list, 1), 0);
    EXPECT_EQ(menu_hit_test(11, 30, list, 1), -1);
    EXPECT_EQ(menu_hit_test(51, 30, list, 1), -1);
    EXPECT_EQ(menu_hit_test(30, 38, list, 1), -1);
}

TEST(Gadgets, HitTestFollowsParentsAndPassesOverDisabledOnes) {
    // Arrows left of a cycle box, at a negative offset from it.
    menu_cycle_box box;
    menu_cycle_box_init(box, nullptr, 300, 100, 100, 20);
    menu_gadget arrow;
    arrow.parent = &box;
    arrow.x = -18;
    arrow.y = 0;
    arrow.w = 16;
    arrow.h = 20;
    menu_gadget *list[] = {&box, &arrow};
    // The parent's 300 plus the offset of -18. The arrow thus covers 282 to 298 and ends just
    // before the box, which is why 285 finds the arrow and not the box.
    EXPECT_EQ(menu_gadget_get_x(&arrow), 282);
    EXPECT_EQ(menu_hit_test(285, 110, list, 2), 1);
    EXPECT_EQ(menu_hit_test(20, 110, list, 2), -1);

    menu_gadget under, over;
    for (menu_gadget *g : {&under, &over}) {
        g->x = g->y = 0;
        g->w = g->h = 10;
    }
    // Both gadgets cover the point and the disabled one comes first in the list, so the search has
    // to go on past it to find index 1.
    under.disable();
    menu_gadget *stacked[] = {&under, &over};
    EXPECT_EQ(menu_hit_test(5, 5, stacked, 2), 1);
}

TEST(Gadgets, InputBoxTakesThirtyPrintableCharacters) {
    menu_inputbox box;
    menu_inputbox_init(box, nullptr, 0, 0, "", menu_font_button, 200);
    EXPECT_EQ(box.w, 200);
    EXPECT_EQ(box.h, FE_FONT_HEIGHT);
    // '%' and '\' are refused; keypad keys give digits and the point.
    EXPECT_FALSE(menu_inputbox_process_key(box, KEY_SHIFTED | 0x06)); // '%'
    EXPECT_FALSE(menu_inputbox_process_key(box, 43));                 // '\'
    EXPECT_TRUE(menu_inputbox_process_key(box, 0x1E));                // a
    EXPECT_TRUE(menu_inputbox_process_key(box, 71));                  // keypad 7
    EXPECT_TRUE(menu_inputbox_process_key(box, 83));                  // keypad .
    EXPECT_STREQ(box.text, "a7.");
    EXPECT_FALSE(menu_inputbox_process_key(box, KEY_UP));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(menu_inputbox_process_key(box, KEY_BACKSP));
    // Still counts as used although there is nothing to delete.
    EXPECT_TRUE(menu_inputbox_process_key(box, KEY_BACKSP)) << "backspace on an empty box";
    for (int i = 0; i < 30; ++i)
        EXPECT_TRUE(menu_inputbox_process_key(box, 0x10)) << i;
    EXPECT_FALSE(menu_inputbox_process_key(box, 0x10)) << "the 31st character";
    EXPECT_EQ(std::string(box.text).size(), 30u);

    box.set_text("0123456789012345678901234567890123456789");
    // set_text keeps 31 of the 40 characters, one more than typing allows, so code that reads the
    // text must not assume a limit of 30.
    EXPECT_EQ(std::string(box.text), "0123456789012345678901234567890");
}

TEST(Gadgets, CycleBoxWrapsAndHoldsSixteenCaptions) {
    menu_cycle_box box;
    menu_cycle_box_init(box, nullptr, 0, 0, 100, 20);
    // With no captions, both steps must leave the index at 0 instead of wrapping to a place that
    // holds nothing.
    menu_cycle_box_next(box);
    menu_cycle_box_prev(box);
    EXPECT_EQ(box.current, 0);
    box.render(); // nothing to draw, and no fault
    // The result is the new number of captions, and 0 means that the caption was refused. The
    // index of an added caption is therefore the result minus one.
    EXPECT_EQ(menu_cycle_box_add_caption(box, "", menu_font_button), 0) << "an empty caption";
    EXPECT_EQ(menu_cycle_box_add_caption(box, "ab", menu_font_button), 1);
    // Centred: (100 - 12) / 2, (20 - 8) / 2.
    EXPECT_EQ(box.caption_x[0], 44);
    EXPECT_EQ(box.caption_y[0], 6);
    for (int i = 2; i <= MENU_CYCLE_MAX; ++i)
        EXPECT_EQ(menu_cycle_box_add_caption(box, "x", menu_font_button), i);
    EXPECT_EQ(menu_cycle_box_add_caption(box, "x", menu_font_button), 0) << "a 17th caption";
    // Adding captions has not moved the current one from 0, so a step back wraps to the last, and
    // the next step forward returns to 0.
    menu_cycle_box_prev(box);
    EXPECT_EQ(box.current, MENU_CYCLE_MAX - 1);
    menu_cycle_box_next(box);
    EXPECT_EQ(box.current, 0);
}

TEST(Gadgets, SliderValueStaysInItsRange) {
    menu_slider tall;
    menu_slider_init(tall, nullptr, "", "", 100, 50, 10, 200, 0.0f, 10.0f);
    // The direction follows from the shape: 10 wide and 200 high makes it vertical, 200 x 10 below
    // makes it horizontal.
    EXPECT_TRUE(tall.vertical);
    menu_slider_set_value(tall, 25.0f);
    EXPECT_EQ(menu_slider_get_value(tall), 10.0f);
    menu_slider_set_value(tall, -1.0f);
    EXPECT_EQ(menu_slider_get_value(tall), 0.0f);
    menu_slider_set_from_mouse(tall, 105, 400); // below its end
    EXPECT_EQ(menu_slider_get_value(tall), 10.0f);
    menu_slider_set_from_mouse(tall, 105, 100); // a quarter down
    // (100 - 50) / 200 = 0.25 of the range 0 to 10. The value grows downwards, so the top edge is
    // the minimum.
    EXPECT_FLOAT_EQ(menu_slider_get_value(tall), 2.5f);

    menu_slider wide;
    menu_slider_init(wide, nullptr, "", "", 100, 50, 200, 10, 1.0f, 3.0f);
    EXPECT_FALSE(wide.vertical);
    menu_slider_set_from_mouse(wide, 200, 55);
    // (200 - 100) / 200 = 0.5, and 1 + 0.5 x (3 - 1) = 2. The lower bound has to be added, which
    // the first slider cannot show because its range starts at 0.
    EXPECT_FLOAT_EQ(menu_slider_get_value(wide), 2.0f);
}

TEST(Gadgets, GroupEnclosesItsChildrenAndPassesStatesOn) {
    menu_gadget parent;
    parent.x = 100;
    parent.y = 100;
    menu_group group;
    group.parent = &parent;
    menu_gadget a, b, c;
    // Added out of order: right, then left, then low.
    for (auto [g, x, y, w, h] : {std::tuple{&a, 300, 110, 40, 20}, std::tuple{&b, 150, 130, 20, 10},
                                 std::tuple{&c, 200, 300, 10, 10}}) {
        g->x = x;
        g->y = y;
        g->w = w;
        g->h = h;
        menu_group_add(group, g);
    }
    // Left is the smallest x (150) and top the smallest y (110). The size reaches to the farthest
    // edges: right 300 + 40 = 340 gives 190, bottom 300 + 10 = 310 gives 200. The box must be
    // right whatever the order of adding.
    EXPECT_EQ(menu_gadget_get_x(&group), 150);
    EXPECT_EQ(menu_gadget_get_y(&group), 110);
    EXPECT_EQ(group.x, 50) << "relative to its parent";
    EXPECT_EQ(group.w, 190);
    EXPECT_EQ(group.h, 200);

    group.disable();
    EXPECT_FALSE(a.enabled || b.enabled || c.enabled);
    // Highlighting reaches the children even though they were disabled just before; the two states
    // are independent.
    group.highlight();
    EXPECT_TRUE(a.highlighted && b.highlighted && c.highlighted);

    menu_group full;
    // One gadget more than fits; the last is dropped and the count stays at the limit.
    menu_gadget kids[MENU_GROUP_MAX + 1];
    for (menu_gadget &k : kids) {
        k.x = k.y = 0;
        menu_group_add(full, &k);
    }
    EXPECT_EQ(full.child_count, MENU_GROUP_MAX);
}

TEST(Gadgets, ButtonTextGrowsItsBitmapWhenTooSmall) {
    menu_button b;
    menu_button_init(b, nullptr, 0, 0, "abc", menu_font_button);
    EXPECT_EQ(b.w, 3 * FE_FONT_ADVANCE);
    EXPECT_EQ(b.h, FE_FONT_HEIGHT);
    int old = b.bitmap;
    b.set_text("a", menu_font_button);
    EXPECT_EQ(b.bitmap, old) << "a shorter text keeps the bitmap";
    b.set_text("abcdef", menu_font_button);
    int w = 0, h = 0;
    // Asks for the bitmap's size and does not compare handles: what matters is that six characters
    // of 6 pixels, 36 in all, fit, and that the button's width follows.
    bm_get_size(b.bitmap, &w, &h);
    EXPECT_EQ(w, 6 * FE_FONT_ADVANCE);
    EXPECT_EQ(b.w, w);
}

// The common screen rules over three buttons, the middle one disabled.
int clicks[3];
// One function per gadget, so that each counts in its own slot and a click on the wrong gadget
// shows up.
template <int I> void on_click(int, int) {
    ++clicks[I];
}
bool went_back = false;

TEST(Gadgets, ScreenKeysMoveFocusAndActivate) {
    menu_gadget g[3];
    menu_gadget *render[4], *click[3];
    // Both lists start empty, with room for 4 gadgets to draw and 3 to click, and the focus starts
    // at 0. The arrays belong to the test; the screen only points at them.
    menu_screen s{
        render, 4, 0, click, 3, 0, 0, FE_SND_FOCUS, FE_SND_ACTIVATE, [] { went_back = true; }};
    g[0].on_click = on_click<0>;
    g[1].on_click = on_click<1>;
    g[2].on_click = on_click<2>;
    g[1].hotkey = 0x30; // B
    g[2].hotkey = 0x30;
    g[1].disable();
    for (menu_gadget &x : g)
        menu_screen_add_click(s, &x);
    menu_screen_add_click(s, &g[0]); // a full list skips it
    EXPECT_EQ(s.click_count, 3);

    clicks[0] = clicks[1] = clicks[2] = 0;
    EXPECT_TRUE(menu_screen_key(s, KEY_SHIFTED | KEY_TAB));
    EXPECT_EQ(s.focus, 2) << "Shift+Tab wraps to the last";
    EXPECT_TRUE(menu_screen_key(s, KEY_TAB));
    EXPECT_EQ(s.focus, 0);
    EXPECT_TRUE(menu_screen_key(s, KEY_ENTER));
    EXPECT_EQ(clicks[0], 1);
    // The first gadget with the hotkey takes the focus, but a disabled one
    // is not run.
    EXPECT_TRUE(menu_screen_key(s, 0x30));
    EXPECT_EQ(s.focus, 1);
    EXPECT_EQ(clicks[1], 0);
    EXPECT_EQ(clicks[2], 0);
    EXPECT_TRUE(menu_screen_key(s, KEY_ESC));
    EXPECT_TRUE(went_back);
    // A key that no rule or hotkey claims gives false, so the caller can tell that it is still
    // free.
    EXPECT_FALSE(menu_screen_key(s, 0x2D));
}

} // namespace

namespace {

TEST(MenuCommon, TextShorteningEndsInDots) {
    // Six pixels a character: 60 pixels hold ten.
    struct {
        const char *text;
        int max_chars;
        // Exactly 60 pixels still fits. The longer text keeps 7 characters beside the 3 dots, 10
        // in all. With a limit of 8 the result has 7 characters, dots included, one below the
        // limit.
        const char *out;
    } cases[] = {{"fits fine!", 31, "fits fine!"},
                 {"a little too long", 31, "a littl..."},
                 {"a little too long", 8, "a li..."},
                 {"ab", 31, "ab"}};
    for (const auto &c : cases) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%s", c.text);
        menu_shorten_text(buf, menu_font_button, 60, c.max_chars);
        EXPECT_STREQ(buf, c.out) << c.text;
    }
    char tiny[8] = "abcdef";
    menu_shorten_text(tiny, menu_font_button, 6, 7);
    // The dots are kept even when they are too wide themselves: 18 pixels where only 6 are
    // allowed.
    EXPECT_STREQ(tiny, "...") << "nothing fits beside the dots";
}

TEST(MenuCommon, SlideStopsOnItsTarget) {
    frametime = 0.1f;
    // 637 - 2048 x 0.1 = 432.2. From 200 the same step would reach -4.8, past the target, so the
    // result is exactly 125. The last two checks do the same upwards.
    EXPECT_FLOAT_EQ(menu_slide(637.0f, 125.0f, 2048.0f), 432.2f);
    EXPECT_EQ(menu_slide(200.0f, 125.0f, 2048.0f), 125.0f);
    EXPECT_FLOAT_EQ(menu_slide(-93.0f, 11.0f, 416.0f), -51.4f);
    EXPECT_EQ(menu_slide(10.0f, 11.0f, 416.0f), 11.0f);
    // No fixture resets the global here, so the usual frame time is put back by hand.
    frametime = 0.01f;
}

} // namespace
