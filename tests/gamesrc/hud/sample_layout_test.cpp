// The sample's hud.tbl, read from the assembled game's packs, at each of its
// four screen sizes: the HUD's parts that show at once stand apart from one
// another and from the netgame's panels, whose places the game fixes. Each
// part is measured with the sample's own pictures and fonts.
#include "gamesrc/hud/hud.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/gr/gr_font.h"
#include "ysdk/yfile/yfile.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Measures the HUD as plain rectangles without drawing anything. SetUp loads the table for one
// screen width, parts() turns hud_coords entries, picture sizes and string sizes into named groups
// of boxes, and the two tests compare those groups with one another and with the screen's edges.
// Boxes inside one group are not compared, so a number may lie on its own picture. hud_read_table
// has to run before parts(), which takes most places from hud_coords.
struct box {
    int x, y, w, h;
};

// The comparisons are strict, so boxes that only touch stand apart: one from x 0 with width 10 and
// one from x 10 give 10 < 10, which is false.
bool overlap(const box &a, const box &b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// A part of the screen: the boxes it draws in, all shown together.
struct part {
    std::string name;
    std::vector<box> boxes;
};

class SampleHudLayout : public testing::TestWithParam<std::pair<int, int>> {
  protected:
    int W = 0, H = 0;
    int font_default = -1, font_big = -1, font_small = -1, font_medium = -1;

    // The files come first, since the table, the pictures and the fonts are all read through them.
    // Shutting yfile down before yfile_init drops whatever an earlier test left open.
    void SetUp() override {
        W = GetParam().first;
        H = GetParam().second;
        yfile_shutdown();
        yfile_init((std::string(CINDRATH_BINARY_DIR) + "/game").c_str(), true);
        yfile_add_path_type("", ".ypp .tga .ybm .yf", true);
        bm_init();
        hud_read_table(W);
        font_default = gr_font_find_or_load("font-hud_test.yf");
        font_big = gr_font_find_or_load("bigfont.yf");
        font_small = gr_font_find_or_load("smallfont.yf");
        font_medium = gr_font_find_or_load("zqpc-medium.yf");
        // A fatal failure here keeps the test body from running, so no negative font number is
        // ever used for measuring.
        ASSERT_GE(font_default, 0);
        ASSERT_GE(font_big, 0);
        ASSERT_GE(font_small, 0);
        ASSERT_GE(font_medium, 0);
    }
    void TearDown() override {
        // Undone in the reverse order of SetUp: the file system goes last.
        gr_font_close();
        bm_close();
        yfile_shutdown();
    }

    box picture(const char *name, int x, int y) {
        // The size starts at zero, so a picture that yields none is reported by its name. The
        // check is not fatal and the other parts are still measured.
        const int bm = bm_load(name, -1, false);
        int w = 0, h = 0;
        bm_get_size(bm, &w, &h);
        EXPECT_GT(w, 0) << name;
        return {x, y, w, h};
    }
    box picture_at(const char *name, int index) {
        return picture(name, hud_coords[index].x, hud_coords[index].y);
    }
    box text(const char *s, int font, int x, int y) {
        int w = 0, h = 0;
        gr_get_string_size(&w, &h, s, -1, font);
        return {x, y, w, h};
    }
    // A number centred between the x of two entries, at the y of the first.
    box number(const char *s, int font, int left, int right) {
        // The x of 0 only holds the place until the width is known. With entries at x 100 and 160
        // and a number 20 wide, x becomes (100 + 160 - 20) / 2 = 120, and its middle falls on 130.
        box b = text(s, font, 0, hud_coords[left].y);
        b.x = (hud_coords[left].x + hud_coords[right].x - b.w) / 2;
        return b;
    }
    box centred_text(const char *s, int font, int cx, int y) {
        box b = text(s, font, 0, y);
        // Half the width to the left of cx, which is the middle and not the left edge.
        b.x = cx - b.w / 2;
        return b;
    }

    std::vector<part> parts() {
        std::vector<part> p;
        p.push_back({"health panel",
                     {picture_at("health100_0.tga", 0), picture_at("enviro100_0.tga", 3),
                      number("100", font_small, 1, 2), number("100", font_small, 4, 5)}});
        // Riding, the vehicle's life stands in for the health panel.
        p.push_back(
            {"vehicle panel",
             {picture_at("health_jeep.tga", 42), picture_at("health_vehicleframe.tga", 43),
              text("100", font_small, hud_coords[44].x, hud_coords[44].y),
              picture_at("health_driller.tga", 45), picture_at("health_vehicleframe.tga", 46),
              text("100", font_small, hud_coords[47].x, hud_coords[47].y)}});
        p.push_back({"carried body",
                     {picture_at("body_indicator.tga", 40),
                      text("Carrying body", font_default, hud_coords[41].x, hud_coords[41].y)}});
        // The last box has no picture: entry 24 holds its corner, and entry 25 holds its width and
        // height in place of a position.
        part weapon{"weapon panel",
                    {picture_at("ammo_bar_0.tga", 6),
                     picture_at("ammo_signal_green_0.tga", 7),
                     number("999", font_big, 9, 10),
                     number("999", font_big, 11, 12),
                     picture_at("noclip_ammo_bar_0.tga", 14),
                     picture_at("ammo_signal_green_0.tga", 15),
                     number("999", font_big, 17, 18),
                     {hud_coords[24].x, hud_coords[24].y, hud_coords[25].x, hud_coords[25].y}}};
        p.push_back(weapon);
        part damage{"damage indicators", {}};
        // Four boxes in one part, so they are held against the other parts but not against each
        // other.
        for (int i = 20; i < 24; ++i)
            damage.boxes.push_back(picture_at("damage_indicator.tga", i));
        p.push_back(damage);
        // Loaded at 0, 0 for its size alone; the place follows from the screen. A picture 32 wide
        // on a 640 screen would start at (640 - 32) / 2 = 304.
        const box reticle = picture("reticle_0.tga", 0, 0);
        p.push_back(
            {"reticle", {{(W - reticle.w) / 2, (H - reticle.h) / 2, reticle.w, reticle.h}}});
        // Only the height is used. Entry 37's x is the width of the message area, not a left edge,
        // so the box is centred by it: a width of 400 on a 640 screen would start at 120. Its
        // height is two lines of the font.
        int mw = 0, mh = 0;
        gr_get_string_size(&mw, &mh, "Shotgun shells: 12", -1, font_default);
        p.push_back({"message line",
                     {{(W - hud_coords[37].x) / 2, hud_coords[37].y, hud_coords[37].x, 2 * mh}}});
        p.push_back(
            {"countdown",
             {text("Countdown: 00:09.0", font_default, hud_coords[39].x, hud_coords[39].y)}});
        // The same 157 pixels stay free on both sides, as 314 is twice 157: on a 640 screen the
        // box is 326 wide and ends at 483.
        p.push_back({"radio", {{157, hud_coords[30].y, W - 314, 106}}});
        // The netgame's own places.
        p.push_back(
            {"team panel", {{10, H - 65, 185, 55}, picture("hud_flag_red.tga", 205, H - 65)}});
        p.push_back(
            {"time left", {centred_text("Time Left: 00:59:59", font_default, W - 161, H - 16)}});
        p.push_back({"power-ups",
                     {picture("hud_pow_invuln.tga", 271, H - 53),
                      picture("hud_pow_damage.tga", 324, H - 53),
                      picture("hud_pow_nano.tga", 384, H - 53)}});
        return p;
    }
};

TEST_P(SampleHudLayout, PartsShownTogetherStandApart) {
    const std::vector<part> all = parts();
    // The panels of one seat share their places: a rider sees the vehicle's
    // life where the body's health was, and carries no body.
    auto apart_anyway = [](const std::string &a, const std::string &b) {
        // The two names are put in alphabetical order before they are joined, so the order of the
        // arguments does not matter. A new exception has to be written in that order too, or it
        // will never match.
        const std::string pair = a < b ? a + "|" + b : b + "|" + a;
        return pair == "health panel|vehicle panel" || pair == "carried body|vehicle panel";
    };
    // j starts after i, so each pair of parts is compared once and no part meets itself.
    for (size_t i = 0; i < all.size(); ++i)
        for (size_t j = i + 1; j < all.size(); ++j) {
            if (apart_anyway(all[i].name, all[j].name)) continue;
            for (const box &a : all[i].boxes)
                for (const box &b : all[j].boxes)
                    EXPECT_FALSE(overlap(a, b))
                        << all[i].name << " (" << a.x << ", " << a.y << ", " << a.w << " x " << a.h
                        << ") and " << all[j].name << " (" << b.x << ", " << b.y << ", " << b.w
                        << " x " << b.h << ") overlap at " << W << " x " << H;
        }
}

// Every part lies on the screen.
TEST_P(SampleHudLayout, PartsLieOnTheScreen) {
    // The far edges may equal W and H, because a box covers the pixels up to but not including x +
    // w. A box at x 600 with width 40 just fits a 640 screen.
    for (const part &p : parts())
        for (const box &b : p.boxes)
            EXPECT_TRUE(b.x >= 0 && b.y >= 0 && b.x + b.w <= W && b.y + b.h <= H)
                << p.name << " (" << b.x << ", " << b.y << ", " << b.w << " x " << b.h
                << ") leaves the " << W << " x " << H << " screen";
}

// Both tests run once for each size. The last one is 5:4 where the others are 4:3, so places
// counted from the bottom shift against those from the table.
INSTANTIATE_TEST_SUITE_P(Sizes, SampleHudLayout,
                         testing::Values(std::make_pair(640, 480), std::make_pair(800, 600),
                                         std::make_pair(1024, 768), std::make_pair(1280, 1024)));

} // namespace
