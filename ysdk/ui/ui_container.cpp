/*
 * A container frames its children and answers hit tests from an optional mask picture, whose value
 * also picks the tooltip; a static shows text over a picture or a plain face. Setters store state
 * that render reads at each draw, so they belong after creation, which resets much of it. Both
 * render functions draw their own surface first and call the base class last, so that children
 * come out on top.
 */
#include "ysdk/ui/ui_container.h"

#include "ysdk/gr/gr_font.h"
#include "ysdk/ui/ui.h"
#include "ysdk/ui/ui_window.h"

#include <cstdio>

namespace {

const char *const source_name = "ysdk/ui/container";

// Runs on creation, on destroy and in the destructor, so it has to cope with a container that
// holds no mask and with repeated calls.
void release_mask(ui_container &c) {
    ui_release_mask(c.mask_bitmap, c.mask_pixels, c.mask_size);
}

void set_color(const gr_color &c) {
    gr_set_color(c.r, c.g, c.b, c.a);
}

// The test drops a reversed span, which etched_frame produces when the caption reaches past the
// right edge.
void hline(int x1, int x2, int y) {
    if (x2 >= x1) gr_line((float)x1, (float)y, (float)x2, (float)y, ui_mode_fill);
}

void vline(int x, int y1, int y2) {
    if (y2 >= y1) gr_line((float)x, (float)y1, (float)x, (float)y2, ui_mode_fill);
}

// A frame cut into the surface, open on the top edge where the caption
// stands.
void etched_frame(int x, int y, int w, int h, int caption_w, const gr_color &light,
                  const gr_color &dark) {
    // Two outlines one pixel apart make the groove. The caller puts the caption at x + 10: with
    // caption_w = 50 the text covers x + 10 to x + 59, and the dark top line stops at x + 6 and
    // resumes at x + 61.
    const int r = x + w - 1, b = y + h - 1;
    set_color(dark);
    hline(x, x + 6, y);
    hline(x + caption_w + 11, r, y);
    vline(x, y, b);
    hline(x + 1, r - 1, b - 1);
    vline(r - 1, y + 1, b - 1);
    // Light goes second because it has to win the pixels both outlines touch, such as the corner
    // at (x, b).
    set_color(light);
    hline(x + 1, x + 7, y + 1);
    hline(x + caption_w + 12, r - 1, y + 1);
    vline(x + 1, y + 1, b - 1);
    hline(x, r, b);
    vline(r, y, b);
}

} // namespace

// ---- container ----

ui_container::~ui_container() {
    release_mask(*this);
}

void ui_container_create(ui_container &c, ui_window *dialog, int x, int y, int w, int h, int32_t id,
                         int32_t style, bool owned) {
    ui_gadget_create(c, dialog, UI_TYPE_CONTAINER, x, y, w, h, id, owned);
    c.caption[0] = 0;
    c.style = style;
    c.font = -1;
    c.colors = ui_container_colors;
    release_mask(c);
}

void ui_container::destroy() {
    release_mask(*this);
    ui_gadget::destroy();
}

void ui_container_set_caption(ui_container &c, const char *text) {
    std::snprintf(c.caption, sizeof c.caption, "%s", text ? text : "");
}

void ui_container_set_mask_bitmap(ui_container &c, const char *file) {
    ui_set_mask(c.mask_bitmap, c.mask_pixels, c.mask_size, file, source_name);
}

ui_tooltip *ui_container_add_tooltip(ui_container &c, const char *text, int32_t mask_id,
                                     int x_offset, int y_offset, int32_t extra) {
    return ui_object_add_tooltip(c, text, mask_id, x_offset, y_offset, extra, ui_tooltip_colors);
}

// Returning before the base class step keeps input from the children of a hidden container as
// well.
int ui_container::process_input(int key) {
    if (is_hidden()) return key;
    return ui_gadget::process_input(key);
}

int32_t ui_container::mask_id_at(int px, int py) {
    return ui_mask_value(mask_pixels, mask_size, ui_gadget_get_x(*this), ui_gadget_get_y(*this), w,
                         h, px, py);
}

// Tooltips are matched by mask value, so without a mask none is found, however many were added.
const ui_tooltip *ui_container::tooltip_at(int px, int py) {
    if (!mask_pixels) return nullptr;
    return ui_object_find_tooltip(*this, mask_id_at(px, py));
}

void ui_container::render() {
    if (is_hidden()) return;
    gr_reset_clip();
    const int x = ui_gadget_get_x(*this), y = ui_gadget_get_y(*this);
    const gr_color &light = colors[UI_CONTAINER_LIGHT], &dark = colors[UI_CONTAINER_DARK];
    // A caption takes precedence over the style flag; an empty one leaves the choice to
    // UI_CONTAINER_FRAME.
    if (caption[0]) {
        int tw = 0, th = 0;
        gr_get_string_size(&tw, &th, caption, -1, font);
        // Centres the caption on the frame lines at y and y + 1: a height of 14 covers y - 6 to y
        // + 7.
        ui_draw_text(x + 10, y - th / 2 + 1, caption, font, colors[UI_CONTAINER_CAPTION],
                     colors[UI_CONTAINER_SHADOW]);
        etched_frame(x, y, w, h, tw, light, dark);
    } else if (style & UI_CONTAINER_FRAME) {
        ui_draw_bevel(x, y, w, h, dark, light, 1, 0);
        ui_draw_bevel(x, y, w, h, light, dark, 1, 1);
    }
    ui_gadget::render();
}

// ---- static ----

ui_static::ui_static() = default;

void ui_static_create(ui_static &s, ui_window *dialog, int x, int y, int w, int h, int32_t id,
                      bool owned) {
    ui_gadget_create(s, dialog, UI_TYPE_STATIC, x, y, w, h, id, owned);
    s.view_w = w;
    s.view_h = h;
    s.view_x = s.view_y = 0;
    s.text[0] = 0;
    s.font = -1;
    s.h_justification = UI_JUSTIFY_LEFT;
    s.v_justification = UI_JUSTIFY_CENTER;
    s.text_x = s.text_y = -1;
    s.colors = ui_static_colors;
}

void ui_static::destroy() {
    ui_state_image_clear(normal_picture);
    ui_state_image_clear(disabled_picture);
    ui_gadget::destroy();
}

void ui_static_set_text(ui_static &s, const char *text) {
    std::snprintf(s.text, sizeof s.text, "%s", text ? text : "");
}

const char *ui_static_get_text(const ui_static &s) {
    return s.text;
}

// Affects only the rectangle the picture is drawn in; w and h still govern the plain fill and the
// text placement.
void ui_static_set_view_size(ui_static &s, int w, int h) {
    s.view_w = w;
    s.view_h = h;
}

void ui_static_set_view_offset(ui_static &s, int x, int y) {
    s.view_x = x;
    s.view_y = y;
}

namespace {

ui_state_image *picture(ui_static &s, int which) {
    if (which == UI_PICTURE_NORMAL) return &s.normal_picture;
    if (which == UI_PICTURE_DISABLED) return &s.disabled_picture;
    return nullptr;
}

} // namespace

bool ui_static_set_anim(ui_static &s, int which, const char *file) {
    ui_state_image *p = picture(s, which);
    // The animation is touched only after a successful load, so the settings below have a player
    // to act on.
    if (!p || !ui_state_image_load_anim(*p, file)) return false;
    bm_anim_file_set_loop(*p->animation, true);
    bm_anim_file_set_hold(*p->animation, false);
    bm_anim_file_set_scaled(*p->animation, true);
    return true;
}

bool ui_static_set_bitmap(ui_static &s, int which, const char *file) {
    ui_state_image *p = picture(s, which);
    if (!p) return false;
    // A null or unloadable file passes on -1 and the result is still true; false means only that
    // which is unknown.
    ui_state_image_set_bitmap(*p, file && bm_can_load(file, -1) ? bm_load(file, -1, true) : -1);
    return true;
}

void ui_static_clear_picture(ui_static &s, int which) {
    if (ui_state_image *p = picture(s, which)) ui_state_image_clear(*p);
}

void ui_static_set_tooltip(ui_static &s, const char *text, int x_offset, int y_offset,
                           int32_t extra) {
    ui_gadget_set_tooltip(s, text, x_offset, y_offset, extra);
}

// The event goes out on the press, without waiting for the release, and key is passed on unchanged
// even then.
int ui_static::process_input(int key) {
    if (!is_hidden() && !ui_gadget_is_disabled(*this) && ui_state.left_pressed &&
        ui_gadget_is_hover(*this))
        send_event(UI_EVENT_STATIC_CLICKED, UI_PARAM_ID);
    return key;
}

void ui_static::render() {
    if (is_hidden()) return;
    const bool off = ui_gadget_is_disabled(*this);
    const gr_color *group = colors + (off ? UI_STATIC_DISABLED : UI_STATIC_NORMAL);
    const int x = ui_gadget_get_x(*this), y = ui_gadget_get_y(*this);
    gr_reset_clip();
    // A disabled static without a disabled picture falls back to the plain fill, not to the normal
    // picture.
    if (!ui_state_image_draw(off ? disabled_picture : normal_picture, x, y, view_w, view_h, view_x,
                             view_y))
        ui_fill(x, y, w, h, group[0]);
    if (text[0]) {
        int tw = 0, th = 0;
        gr_get_string_size(&tw, &th, text, -1, font);
        // Counts the last line as metric2 + 1 instead of the full font height: th = 30, font
        // height 15 and metric2 11 give hh = 27. With h = 40, centred text then starts at y + 20 -
        // 13 = y + 7.
        const int hh = th - gr_get_font_height(font) + gr_get_font_metric2(font) + 1;
        int tx = x, ty = y;
        // Each axis is settled separately: an offset of 0 or more overrides the justification, and
        // left or top keeps the starting value. Centring tw = 41 in w = 100 gives x + 50 - 20 = x
        // + 30.
        if (text_x >= 0)
            tx = x + text_x;
        else if (h_justification == UI_JUSTIFY_CENTER)
            tx = x + w / 2 - tw / 2;
        else if (h_justification == UI_JUSTIFY_RIGHT)
            tx = x + w - tw;
        if (text_y >= 0)
            ty = y + text_y;
        else if (v_justification == UI_JUSTIFY_CENTER)
            ty = y + h / 2 - hh / 2;
        else if (v_justification == UI_JUSTIFY_BOTTOM)
            ty = y + h - hh;
        ui_draw_text(tx, ty, text, font, group[1], group[2]);
    }
    gr_reset_clip();
    ui_gadget::render();
}
