#pragma once

// The toolkit's slider: one of a number of positions, chosen by dragging a
// marker along a track, by paging on the track before or after it (with
// auto-repeat) or by two optional arrow buttons. The scroll bar is the same
// gadget fitted to a list box: its positions are pixels of scroll and its
// marker is sized to the part of the content in view.

#include "ysdk/timer/timestamp.h"
#include "ysdk/ui/ui_object.h"

#include <cstdint>

class ui_button;
class ui_listbox;

constexpr int32_t UI_SLIDER_ARROWS = 0x01;

// Drag states.
enum : int32_t {
    UI_SLIDER_IDLE = 0,
    UI_SLIDER_DRAGGING = 1,
    UI_SLIDER_PAGING_UP = 2,   // toward the end
    UI_SLIDER_PAGING_DOWN = 3, // toward the start
};

constexpr int UI_SLIDER_FIRST_REPEAT_MS = 450;
constexpr int UI_SLIDER_REPEAT_MS = 150;
constexpr int UI_SCROLLBAR_MIN_MARKER = 7;

class ui_slider : public ui_gadget {
  public:
    timestamp_real repeat_timer;
    int32_t drag_state = UI_SLIDER_IDLE;
    int32_t grab = 0; // along the track, relative to the slider
    int32_t saved_position = 0;
    int32_t positions = 1;
    int32_t position = 0; // clamped when drawn
    int32_t marker_size = 0;
    int32_t page = 1;
    bool horizontal = true;
    const gr_color *colors = nullptr;
    ui_button *increment = nullptr; // right or down
    ui_button *decrement = nullptr; // left or up

    int process_input(int key) override;
    void render() override;
};

class ui_scrollbar : public ui_slider {
  public:
    int32_t view = 0; // the list box's view along the bar
};

// With UI_SLIDER_ARROWS the track is shortened to make room for two arrow
// buttons, owned by the dialog.
void ui_slider_create(ui_slider &s, ui_window *dialog, int x, int y, int w, int h, bool horizontal,
                      int marker_size, int positions, int32_t id, int32_t options, bool owned);
// The marker's rectangle relative to the slider.
void ui_slider_marker_rect(const ui_slider &s, int *x, int *y, int *w, int *h);
// The position as drawn: within 0 .. positions - 1.
int ui_slider_get_position(const ui_slider &s);
void ui_slider_set_position(ui_slider &s, int position);
void ui_slider_set_page(ui_slider &s, int page);
void ui_slider_set_tooltip(ui_slider &s, const char *text, int x_offset, int y_offset,
                           int32_t extra);

// Creates the bar beside (vertical) or below (horizontal) the list box, as
// its child, and records it as the list box's bar of that direction.
void ui_scrollbar_attach(ui_scrollbar &b, ui_listbox &list, bool horizontal, int thickness,
                         int32_t id, int32_t options, bool owned);
void ui_scrollbar_set_content(ui_scrollbar &b, int size);
void ui_scrollbar_set_view(ui_scrollbar &b, int view);
int ui_scrollbar_get_content(const ui_scrollbar &b);
