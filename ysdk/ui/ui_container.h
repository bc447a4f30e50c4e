#pragma once

// The toolkit's container, which groups gadgets: its children are drawn and
// fed input with it, it may carry a caption in an etched frame, and its own
// mask picture decides where its children are hit and which of its tooltips
// shows. And the static: a label or picture with a click event.

#include "ysdk/ui/ui_button.h"
#include "ysdk/ui/ui_object.h"

#include <cstdint>

constexpr int32_t UI_CONTAINER_FRAME = 0x01; // an etched frame without a caption

// ui_container_colors entries.
enum : int {
    UI_CONTAINER_LIGHT = 0,
    UI_CONTAINER_DARK = 1,
    UI_CONTAINER_CAPTION = 2,
    UI_CONTAINER_SHADOW = 3
};

class ui_container : public ui_gadget {
  public:
    char caption[256] = {};
    int32_t style = 0;
    bm_handle mask_bitmap = -1;
    const uint8_t *mask_pixels = nullptr;
    int32_t mask_size = 0; // bytes readable at mask_pixels
    int32_t font = -1;
    const gr_color *colors = nullptr;

    ui_container() = default;
    ~ui_container() override;

    void destroy() override;
    int process_input(int key) override;
    int32_t mask_id_at(int px, int py) override;
    void render() override;
    const ui_tooltip *tooltip_at(int px, int py) override;
};

void ui_container_create(ui_container &c, ui_window *dialog, int x, int y, int w, int h, int32_t id,
                         int32_t style, bool owned);
void ui_container_set_caption(ui_container &c, const char *text);
// A picture that cannot be loaded ends the program.
void ui_container_set_mask_bitmap(ui_container &c, const char *file);
ui_tooltip *ui_container_add_tooltip(ui_container &c, const char *text, int32_t mask_id,
                                     int x_offset, int y_offset, int32_t extra);

enum : int { UI_STATIC_NORMAL = 0, UI_STATIC_DISABLED = 3 }; // colour groups: face, text, shadow
enum : int { UI_PICTURE_NORMAL = 0, UI_PICTURE_DISABLED = 1 };

class ui_static : public ui_gadget {
  public:
    char text[256] = {};
    int32_t view_w = 0, view_h = 0;
    int32_t view_x = 0, view_y = 0;
    int32_t font = -1;
    const gr_color *colors = nullptr;
    ui_state_image normal_picture, disabled_picture;
    int32_t h_justification = UI_JUSTIFY_LEFT;
    int32_t v_justification = UI_JUSTIFY_CENTER;
    int32_t text_x = -1, text_y = -1; // -1: by the justification

    ui_static();
    void destroy() override;
    int process_input(int key) override;
    void render() override;
};

void ui_static_create(ui_static &s, ui_window *dialog, int x, int y, int w, int h, int32_t id,
                      bool owned);
void ui_static_set_text(ui_static &s, const char *text);
const char *ui_static_get_text(const ui_static &s);
void ui_static_set_view_size(ui_static &s, int w, int h);
void ui_static_set_view_offset(ui_static &s, int x, int y);
// which: UI_PICTURE_NORMAL or UI_PICTURE_DISABLED; false for another.
bool ui_static_set_anim(ui_static &s, int which, const char *file);
bool ui_static_set_bitmap(ui_static &s, int which, const char *file);
void ui_static_clear_picture(ui_static &s, int which);
void ui_static_set_tooltip(ui_static &s, const char *text, int x_offset, int y_offset,
                           int32_t extra);
