// Sliders through real mouse events: dragging the marker a position per
// step of the track, cancelling a drag, paging with its repeat, the arrow
// buttons, a disabled slider's look, and a scroll bar sized to its view.
#include "ui_env.h"

#include "ysdk/timer/timestamp.h"
#include "ysdk/ui/ui_button.h"
#include "ysdk/ui/ui_listbox.h"
#include "ysdk/ui/ui_slider.h"
#include "ysdk/ui/ui_window.h"

namespace {

// A dialog at (100, 80); a slider of 11 positions on a 110-pixel track at
// (10, 10) with a 10-pixel marker: one position per 10 pixels.
struct slider_screen {
    // The dialog's origin plus the slider's offset, 100 + 10 and 80 + 10, so they must change
    // together with build().
    static constexpr int X = 110, Y = 90; // the track's left and top on the screen
    // Members are destroyed in reverse order, so the slider goes before the dialog it was created
    // under.
    ui_window dialog;
    ui_slider slider;
    void build(int32_t options = 0) {
        ui_window_create(dialog, 100, 80, 300, 200, 100, UI_WINDOW_PLAIN);
        ui_slider_create(slider, &dialog, 10, 10, 110, 10, true, 10, 11, 3, options, false);
    }
};

TEST_F(Ui, DraggingTheMarkerMovesAPositionPerTrackStepAndARightPressCancels) {
    slider_screen s;
    s.build();
    ui_slider_set_position(s.slider, 4);
    // At position 4 the marker covers track pixels 40 to 49, so 45 grabs it by the middle.
    const int grab_x = slider_screen::X + 45, y = slider_screen::Y + 5;
    ui_point(grab_x, y);
    ui_frame();
    ui_button_event(true);
    ui_step();
    EXPECT_EQ(s.slider.drag_state, UI_SLIDER_DRAGGING);
    const struct {
        int dx;
        int position; // as drawn
    } moves[] = {{10, 5}, {14, 5}, {15, 6}, {-4, 4}, {-6, 3}, {-60, 0}, {200, 10}};
    for (const auto &m : moves) {
        ui_point(grab_x + m.dx, y);
        ui_frame();
        ui_draw();
        EXPECT_EQ(ui_slider_get_position(s.slider), m.position) << m.dx;
    }
    // Leaves the drag away from 4, so that the cancel has something to undo.
    ui_point(grab_x + 20, y);
    ui_frame();
    EXPECT_EQ(ui_slider_get_position(s.slider), 6);
    ui_button_event(true, 1);
    ui_step();
    EXPECT_EQ(ui_slider_get_position(s.slider), 4) << "back where the drag began";
    EXPECT_EQ(s.slider.drag_state, UI_SLIDER_IDLE);
    // The left button is still down here, so movement alone must not take the cancelled drag up
    // again.
    ui_point(grab_x + 40, y);
    ui_frame();
    EXPECT_EQ(ui_slider_get_position(s.slider), 4) << "no longer dragged";
    ui_button_event(false, 1);
    ui_button_event(false);
    ui_step();
}

TEST_F(Ui, HoldingOnTheTrackPagesAtOnceAfter450MsThenEvery150) {
    slider_screen s;
    s.build();
    // Far right of the marker, which even at position 4 ends before track pixel 50, so paging
    // never brings it under the pointer.
    ui_point(slider_screen::X + 100, slider_screen::Y + 5);
    ui_frame();
    ui_button_event(true);
    ui_step();
    EXPECT_EQ(s.slider.position, 1) << "at the press";
    const struct {
        int ms;
        // The waits add up: nothing at 449 ms, a page at 450, nothing at 599, then pages at 600
        // and 750.
        int position;
    } waits[] = {{449, 1}, {1, 2}, {149, 2}, {1, 3}, {150, 4}};
    for (const auto &w : waits) {
        timestamp_advance_clocks(w.ms);
        ui_frame();
        EXPECT_EQ(s.slider.position, w.position) << w.ms;
    }
    ui_button_event(false);
    ui_step();
    // Longer than both the first delay and the repeat, so a hold that was still active would page
    // again.
    timestamp_advance_clocks(500);
    ui_frame();
    EXPECT_EQ(s.slider.position, 4) << "released";

    // Before the marker it pages down.
    ui_slider_set_page(s.slider, 3);
    // Track pixel 2 lies left of the marker at 40, and one click takes a page of 3 off 4.
    ui_click(slider_screen::X + 2, slider_screen::Y + 5);
    EXPECT_EQ(s.slider.position, 1);
}

TEST_F(Ui, ArrowButtonsStepItAndADisabledSliderShowsOnlyThem) {
    slider_screen s;
    s.build(UI_SLIDER_ARROWS);
    ASSERT_NE(s.slider.increment, nullptr);
    EXPECT_EQ(s.slider.w, 110 - 2 * 10 - 2) << "the track makes room";
    ui_click(ui_center_x(*s.slider.increment), ui_center_y(*s.slider.increment));
    ui_click(ui_center_x(*s.slider.increment), ui_center_y(*s.slider.increment));
    EXPECT_EQ(ui_slider_get_position(s.slider), 2);
    ui_click(ui_center_x(*s.slider.decrement), ui_center_y(*s.slider.decrement));
    EXPECT_EQ(ui_slider_get_position(s.slider), 1);

    ui_object_set_disabled(s.slider, true);
    ui_draw();
    const int track_y = ui_gadget_get_y(s.slider, 5);
    // Steps of 7 are shorter than the 10-pixel marker, so no marker can fall between two samples.
    for (int x = ui_gadget_get_x(s.slider); x < ui_gadget_get_x(s.slider, s.slider.w); x += 7)
        EXPECT_TRUE(ui_rgb_near(ui_pixel(x, track_y), 0)) << "no track or marker at " << x;
    const ui_button &arrow = *s.slider.decrement;
    EXPECT_FALSE(ui_rgb_near(ui_pixel(ui_gadget_get_x(arrow), ui_gadget_get_y(arrow)), 0))
        << "the arrow buttons are drawn";
}

TEST_F(Ui, AScrollBarsMarkerShowsTheViewsShareOfTheContent) {
    ui_window dialog;
    ui_window_create(dialog, 100, 80, 300, 200, 100, UI_WINDOW_PLAIN);
    ui_listbox list;
    ui_listbox_create(list, &dialog, 10, 10, 100, 104, 0, 0, 1, 0, false); // a 100-pixel view
    ui_scrollbar bar;
    ui_scrollbar_attach(bar, list, false, 11, 2, 0, false);
    EXPECT_EQ(list.vbar, &bar);
    EXPECT_EQ(bar.x, 101);
    EXPECT_EQ(bar.h, 104);
    const struct {
        // With a view of 100, positions are content - 100 + 1, which goes negative for content
        // shorter than the view. The marker is the 104-pixel bar times view over content: a third
        // for 300, the full bar once everything fits, and no less than 7, where 100000 would leave
        // a tenth of a pixel.
        int content, positions, marker;
    } cases[] = {{300, 201, 104 / 3}, {100, 1, 104}, {50, -49, 104}, {100000, 99901, 7}};
    for (const auto &c : cases) {
        ui_scrollbar_set_content(bar, c.content);
        EXPECT_EQ(bar.positions, c.positions) << c.content;
        EXPECT_EQ(bar.marker_size, c.marker) << c.content;
        EXPECT_EQ(ui_scrollbar_get_content(bar), std::max(c.content, 1));
    }
    // The content stays at the last case's 100000 while the positions are worked out anew, and the
    // page follows the view.
    ui_scrollbar_set_view(bar, 50);
    EXPECT_EQ(bar.positions, 100000 - 50 + 1);
    EXPECT_EQ(bar.page, 50);
}

} // namespace
