// The test screen as the GL device draws it, at two screen sizes: the
// dialog's frames, each look of a button with its caption, an arrow glyph,
// and pictures as a button's look and a dialog's background.
#include "ui_screen.h"

#include "ysdk/gr/gr_font.h"
#include "ysdk/timer/frametime.h"

namespace {

class UiPixels : public Ui {
  protected:
    void TearDown() override {
        Ui::TearDown();
        ui_screen_size(640, 480);
    }
};

// Where the caption's first glyph starts on a button.
void caption_at(const ui_button &b, int sunk, int *x, int *y) {
    int tw = 0, th = 0;
    gr_get_string_size(&tw, &th, b.text, -1, b.font);
    const int hh = th - gr_get_font_height(b.font) + gr_get_font_metric2(b.font) + 1;
    *x = ui_gadget_get_x(b) + b.w / 2 + sunk - tw / 2;
    *y = ui_gadget_get_y(b) + b.h / 2 + sunk - hh / 2;
}

TEST_F(UiPixels, ADialogWithButtonsAtTwoScreenSizes) {
    const struct {
        int w, h;
        int x, y; // the test screen; a second dialog 10 below it
    } sizes[] = {{640, 480, 100, 80}, {1024, 768, 600, 400}};
    for (const auto &sz : sizes) {
        SCOPED_TRACE(sz.w);
        ui_screen_size(sz.w, sz.h);
        ui_reset();
        test_screen s;
        s.build(sz.x, sz.y);
        s.dialog.current = &s.cancel;
        ui_button_set_latched(s.apply, true);
        ui_object_set_disabled(s.help, true);

        const int sx = sz.x, sy = sz.y + test_screen::H + 10;
        ui_window side;
        ui_window_create(side, sx, sy, 100, 60, -1, UI_WINDOW_RAISED);
        ui_button arrow, picture;
        ui_button_create(arrow, &side, 10, 20, 20, 20, -1, UI_BUTTON_ARROW_RIGHT, false);
        ui_button_create(picture, &side, 50, 20, 16, 8, -1, 0, false);
        ui_button_set_state_bitmap(picture, UI_LOOK_NORMAL, UI_PICTURE_FILE);
        ui_window backdrop;
        ui_window_create(backdrop, sx + 120, sy, 16, 8, -1, UI_WINDOW_FLAT);
        ui_window_set_background_bitmap(backdrop, UI_PICTURE_FILE);

        ui_draw(0, 0, 0);

        const gr_color *wc = ui_window_colors;
        const uint32_t face = ui_blend(wc[UI_WINDOW_FACE], 0);
        const uint32_t light = ui_blend(wc[UI_WINDOW_LIGHT], 0);
        const uint32_t dark = ui_blend(wc[UI_WINDOW_DARK], 0);
        const uint32_t frame = ui_blend(wc[UI_WINDOW_FRAME], 0);
        const int x = sz.x, y = sz.y, r = x + test_screen::W - 1, b = y + test_screen::H - 1;
        // The double frame: two raised rings, two of the frame colour, one
        // sunken ring, then the face.
        const struct {
            int px, py;
            uint32_t want;
        } frame_pixels[] = {
            {x + 150, y, light},     {x + 150, y + 1, light}, {x + 150, y + 2, frame},
            {x + 150, y + 3, frame}, {x + 150, y + 4, dark},  {x + 150, y + 5, face},
            {x + 150, b, dark},      {x + 150, b - 4, light}, {x, y + 100, light},
            {r, y + 100, dark},      {r, y, light},           {x, b, light},
        };
        for (const auto &p : frame_pixels)
            EXPECT_TRUE(ui_rgb_near(ui_pixel(p.px, p.py), p.want)) << p.px - x << "," << p.py - y;

        // The buttons' looks, each over the dialog's face.
        const gr_color *bc = ui_button_colors;
        const gr_color *normal = bc + UI_BUTTON_NORMAL, *lit = bc + UI_BUTTON_HIGHLIGHTED,
                       *off = bc + UI_BUTTON_DISABLED;
        struct look {
            const ui_button &button;
            uint32_t top, bottom, inside; // second row, last row, a point inside
            const gr_color *text;
            int sunk;
        } const looks[] = {
            {s.ok, ui_blend(normal[UI_COLOR_LIGHT], face), ui_blend(normal[UI_COLOR_DARK], face),
             face, normal, 0},
            {s.cancel, ui_blend(lit[UI_COLOR_LIGHT], face), ui_blend(lit[UI_COLOR_DARK], face),
             ui_blend(lit[UI_COLOR_FACE], face), lit, 0},
            // Latched: sunken, the caption one pixel down and right.
            {s.apply, ui_blend(normal[UI_COLOR_DARK], face), ui_blend(normal[UI_COLOR_LIGHT], face),
             face, normal, 1},
            {s.help, ui_blend(off[UI_COLOR_LIGHT], face), ui_blend(off[UI_COLOR_DARK], face), face,
             off, 0},
        };
        for (const look &l : looks) {
            SCOPED_TRACE(l.button.text);
            const int bx = ui_gadget_get_x(l.button), by = ui_gadget_get_y(l.button);
            EXPECT_TRUE(ui_rgb_near(ui_pixel(bx + 40, by + 1), l.top));
            EXPECT_TRUE(ui_rgb_near(ui_pixel(bx + 40, by + 23), l.bottom));
            EXPECT_TRUE(ui_rgb_near(ui_pixel(bx + 3, by + 3), l.inside));
            int tx = 0, ty = 0;
            caption_at(l.button, l.sunk, &tx, &ty);
            const gr_color &t = l.text[UI_COLOR_TEXT], &sh = l.text[UI_COLOR_SHADOW];
            EXPECT_TRUE(ui_rgb_near(ui_pixel(tx, ty), ui_rgb(t.r, t.g, t.b))) << "the glyph";
            EXPECT_TRUE(ui_rgb_near(ui_pixel(tx + 4, ty + 1), ui_rgb(sh.r, sh.g, sh.b)))
                << "its shadow";
            EXPECT_TRUE(ui_rgb_near(ui_pixel(tx + 4, ty), l.inside)) << "beside it";
        }

        // The raised dialog: three rings, then the face.
        EXPECT_TRUE(ui_rgb_near(ui_pixel(sx + 2, sy + 30), light));
        EXPECT_TRUE(ui_rgb_near(ui_pixel(sx + 3, sy + 30), face));
        EXPECT_TRUE(ui_rgb_near(ui_pixel(sx + 50, sy + 57), dark));
        // The right arrow in a 20 x 20 button: inset 6, its middle rows 6
        // pixels long, its first row a single pixel.
        const gr_color &at = normal[UI_COLOR_TEXT];
        const uint32_t glyph = ui_rgb(at.r, at.g, at.b);
        const int ax = sx + 10, ay = sy + 20;
        EXPECT_TRUE(ui_rgb_near(ui_pixel(ax + 6, ay + 9), glyph));
        EXPECT_TRUE(ui_rgb_near(ui_pixel(ax + 12, ay + 9), glyph));
        EXPECT_TRUE(ui_rgb_near(ui_pixel(ax + 13, ay + 9), face));
        EXPECT_TRUE(ui_rgb_near(ui_pixel(ax + 6, ay + 6), glyph));
        EXPECT_TRUE(ui_rgb_near(ui_pixel(ax + 7, ay + 6), face));
        // Pictures: a button's look and a dialog's background, in place of
        // any frame (within the steps of a 16-bit texture).
        const uint32_t red = ui_rgb(200, 40, 40);
        EXPECT_TRUE(ui_rgb_near(ui_pixel(sx + 50, sy + 20), red, 8));
        EXPECT_TRUE(ui_rgb_near(ui_pixel(sx + 65, sy + 27), red, 8));
        EXPECT_TRUE(ui_rgb_near(ui_pixel(sx + 120, sy), red, 8));
        EXPECT_TRUE(ui_rgb_near(ui_pixel(sx + 136, sy + 4), 0));
    }
}

TEST_F(UiPixels, ALooksAnimationPlaysOnceFromItsStartAndStopsTheOthers) {
    ui_window w;
    ui_window_create(w, 40, 40, 100, 60, -1, 0);
    ui_button b;
    ui_button_create(b, &w, 10, 10, 8, 8, -1, 0, false);
    ASSERT_TRUE(ui_button_set_state_anim(b, UI_LOOK_NORMAL, UI_ANIM_FILE));
    ASSERT_TRUE(ui_button_set_state_anim(b, UI_LOOK_HIGHLIGHTED, UI_ANIM2_FILE));
    EXPECT_FALSE(ui_button_set_state_anim(b, 4, UI_ANIM_FILE));
    const uint32_t red = ui_rgb(200, 40, 40), green = ui_rgb(40, 200, 40),
                   blue = ui_rgb(40, 40, 200);
    const struct {
        float seconds; // the frame's time
        bool current;  // the highlighted look
        uint32_t want;
    } frames[] = {
        {0.0f, false, red}, {0.15f, false, green}, {5.0f, false, green}, // held at its end
        {0.0f, true, blue},                                              // the other look
        {0.0f, false, red},                                              // from its start again
    };
    for (const auto &f : frames) {
        frametime = f.seconds;
        w.current = f.current ? &b : nullptr;
        ui_draw();
        EXPECT_TRUE(ui_rgb_near(ui_pixel(54, 54), f.want, 8)) << f.seconds << " " << f.current;
        if (f.current) {
            EXPECT_FALSE(bm_anim_file_is_playing(*b.normal.animation));
        }
    }
    frametime = 0.0f;
}

} // namespace
