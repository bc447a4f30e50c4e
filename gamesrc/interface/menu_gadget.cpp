/*
 * Lays out, draws and drives the front end's controls in a 640 by 480 design space that two scale
 * factors stretch to the screen. The init functions load or create a gadget's bitmaps; a screen
 * then draws its render list and gives keys and mouse to its click list. Positions are relative to
 * the parent, so moving one background carries everything parented to it. The mouse pass clears
 * the highlights, tests the click list and lights the focused gadget, and the render methods read
 * those flags to choose colours and overlays. The scale has to be set before drawing or hit
 * testing, or both work at 1:1.
 */
#include "gamesrc/interface/menu_gadget.h"

#include "gamesrc/gamewide/gamesound.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/gr/gr_font.h"
#include "ysdk/input/key.h"
#include "ysdk/input/mouse.h"
#include "ysdk/timer/timestamp.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

float menu_scale_x = 1.0f;
float menu_scale_y = 1.0f;

const gr_mode menu_mode_bitmap = gr_mode_make(2, 2, 3, 3, 0, 3);
const gr_mode menu_mode_highlight = gr_mode_make(2, 2, 0, 2, 0, 3);
const gr_mode menu_mode_fill = gr_mode_make(0, 0, 0, 3, 0, 0);

void menu_set_scale(int screen_w, int screen_h) {
    // The factors are 1/640 and 1/480, so a 1024 x 768 screen gives about 1.6 on both axes and a
    // wider screen stretches x more than y.
    menu_scale_x = static_cast<float>(screen_w) * 0.0015625f;
    menu_scale_y = static_cast<float>(screen_h) * 0.0020833334f;
}

int menu_scale_to_x(int v) {
    // At a scale of 1.6, 11 becomes 17.6 and is cut to 17.
    return static_cast<int>(static_cast<float>(v) * menu_scale_x);
}

int menu_scale_to_y(int v) {
    return static_cast<int>(static_cast<float>(v) * menu_scale_y);
}

int menu_gadget_get_x(const menu_gadget *g) {
    // Walks up to the root, so a parent chain must not loop and a parent must outlive its
    // children. A child at 133 in a background at 637 lies at 770.
    return g->parent ? g->x + menu_gadget_get_x(g->parent) : g->x;
}

int menu_gadget_get_y(const menu_gadget *g) {
    return g->parent ? g->y + menu_gadget_get_y(g->parent) : g->y;
}

namespace {

void set_grey(int v) {
    gr_set_color(v, v, v, 255);
}

// Draws a whole bitmap over a design rectangle.
void draw_scaled(int bm, int x, int y, int w, int h, gr_mode mode) {
    // A negative handle means no image, which lets the render methods pass optional bitmaps
    // without a test of their own.
    if (bm < 0) return;
    int bw = 0, bh = 0;
    bm_get_size(bm, &bw, &bh);
    gr_bitmap_ex(bm, menu_scale_to_x(x), menu_scale_to_y(y), menu_scale_to_x(w), menu_scale_to_y(h),
                 0, 0, bw, bh, false, false, mode);
}

void draw_over(const menu_gadget &g, int bm, gr_mode mode) {
    draw_scaled(bm, menu_gadget_get_x(&g), menu_gadget_get_y(&g), g.w, g.h, mode);
}

// Loads a named bitmap and keeps it resident; -1 for an empty name.
int load_kept(const char *name) {
    if (!name || !*name) return -1;
    int bm = bm_load(name, -1, true);
    if (bm >= 0) gr_texture_add_ref(bm);
    return bm;
}

// Two named bitmaps, kept; the size is the first one's, or the second's
// when there is no first.
void load_pair(const char *first, const char *second, int &bm1, int &bm2, int32_t &w, int32_t &h) {
    bm1 = load_kept(first);
    bm2 = load_kept(second);
    int bw = 0, bh = 0;
    // A gadget with an empty first name, visible only as an overlay, still gets a rectangle the
    // mouse can hit.
    bm_get_size(bm1 >= 0 ? bm1 : bm2, &bw, &bh);
    w = bw;
    h = bh;
}

void place(menu_gadget &g, menu_gadget *parent, int x, int y, int w, int h) {
    g.parent = parent;
    g.x = x;
    g.y = y;
    g.w = w;
    g.h = h;
}

int create_kept(int w, int h) {
    int bm = bm_create(MENU_TEXT_BITMAP_FORMAT, w, h);
    // The extra reference is taken for a valid handle only; a failed create returns negative and
    // the callers test for that.
    if (bm >= 0) gr_texture_add_ref(bm);
    return bm;
}

void render_text(int bm, int x, int y, const char *text, int font) {
    if (bm < 0 || !text || !*text) return;
    gr_string_to_bitmap(x, y, bm, text, font);
}

} // namespace

// ---- menu_bitmap ----

void menu_bitmap::render() {
    gr_set_color(255, 255, 255, 255);
    draw_over(*this, bitmap, menu_mode_bitmap);
}

// The gadget takes the image's pixel size as its design size. The parent is left alone, so a
// caller that wants one sets it itself.
void menu_bitmap_init(menu_bitmap &g, const char *name, int x, int y) {
    g.x = x;
    g.y = y;
    g.bitmap = load_kept(name);
    int w = 0, h = 0;
    bm_get_size(g.bitmap, &w, &h);
    g.w = w;
    g.h = h;
}

// ---- menu_button ----

void menu_button::render() {
    if (bitmap < 0) return;
    // A disabled button keeps its own colour even while highlighted, so focus does not make it
    // look usable.
    if (highlighted && enabled)
        set_grey(240);
    else
        gr_set_color_rec(text_color);
    draw_over(*this, bitmap, menu_mode_bitmap);
}

// Keeps the bitmap while the new text fits and otherwise grows each axis to the larger of old and
// new. A 100 x 20 bitmap given a 140 x 16 text becomes 140 x 20. It does not shrink again, and w
// and h change only when it grows.
void menu_button::set_text(const char *text, int font) {
    int tw = 0, th = 0;
    gr_get_string_size(&tw, &th, text, -1, font);
    int bw = 0, bh = 0;
    bm_get_size(bitmap, &bw, &bh);
    if (bw < tw || bh < th) {
        if (bitmap >= 0) bm_release(bitmap);
        bw = std::max(bw, tw);
        bh = std::max(bh, th);
        bitmap = create_kept(bw, bh);
        w = bw;
        h = bh;
    }
    text_w = tw;
    text_h = th;
    // A reused bitmap still holds the previous text, which would show through the new one.
    if (bitmap >= 0) bm_clear(bitmap);
    render_text(bitmap, text_x, text_y, text, font);
}

void menu_button_init(menu_button &g, menu_gadget *parent, int x, int y, const char *text,
                      int font) {
    g.parent = parent;
    g.x = x;
    g.y = y;
    int tw = 0, th = 0;
    gr_get_string_size(&tw, &th, text, -1, font);
    g.w = tw;
    g.h = th;
    g.text_x = g.text_y = 0;
    g.text_w = tw;
    g.text_h = th;
    g.bitmap = create_kept(tw, th);
    if (g.bitmap >= 0) bm_clear(g.bitmap);
    render_text(g.bitmap, 0, 0, text, font);
    // Black is the resting colour; callers that want light text call highlight() or set text_color
    // afterwards.
    g.text_color = gr_color_ctor(0, 0, 0, 255);
}

// Works in a box of fixed size and breaks lines at the newlines already in the text; no width is
// measured here.
void menu_button_init_wrapped(menu_button &g, menu_gadget *parent, int x, int y, int w, int h,
                              const char *text, int font) {
    place(g, parent, x, y, w, h);
    g.bitmap = create_kept(w, h);
    if (g.bitmap >= 0) bm_clear(g.bitmap);
    g.text_color = gr_color_ctor(0, 0, 0, 255);
    if (!text || !*text) return;
    int fh = gr_get_font_height(font);
    // With room for fewer than two lines the text is drawn in one go, without splitting.
    if (h < 2 * fh) {
        render_text(g.bitmap, 0, 0, text, font);
        return;
    }
    char buf[256];
    // Splitting writes terminators into the text, so it works on a copy, which holds the first 255
    // characters.
    std::snprintf(buf, sizeof buf, "%s", text);
    // A box 70 high with a 16 pixel font gives 70 / 16 = 4 lines; one 100 high would give 6 and is
    // held to 4. A font height of zero gives none.
    int max_lines = std::min(fh > 0 ? h / fh : 0, 4);
    char *line = buf;
    for (int i = 0; i < max_lines && line; ++i) {
        char *nl = std::strchr(line, '\n');
        if (nl) *nl = '\0';
        render_text(g.bitmap, 0, i * fh, line, font);
        line = nl ? nl + 1 : nullptr;
    }
}

// ---- menu_inputbox ----

namespace {

bool caret_on = false;
timestamp caret_stamp;

} // namespace

bool menu_caret_blink() {
    // A negative stamp counts as run out too. The flip happens when someone asks, so a long gap
    // between calls gives one flip, not several.
    if (caret_stamp.value < 0 || timestamp_elapsed(caret_stamp)) {
        caret_on = !caret_on;
        timestamp_set(caret_stamp, 400);
    }
    return caret_on;
}

void menu_inputbox::render() {
    set_grey(highlighted && enabled ? 240 : 192);
    char shown[MENU_INPUT_SIZE];
    if (masked) {
        size_t n = std::strlen(text);
        // The text is at most 31 characters, so the stars and the terminator fit the 32 bytes of
        // shown.
        std::memset(shown, '*', n);
        shown[n] = '\0';
    } else {
        std::memcpy(shown, text, sizeof shown);
    }
    int tw = 0, th = 0;
    gr_get_string_size(&tw, &th, shown, -1, font);
    // The width of the shown text is where the caret goes; it is held within the box's width.
    tw = std::clamp(tw, 0, static_cast<int>(max_width));
    if (bitmap >= 0) bm_clear(bitmap);
    render_text(bitmap, 0, 0, shown, font);
    // Asked for every box drawn, focused or not, so the shared caret keeps its rhythm when focus
    // moves.
    bool blink = menu_caret_blink();
    if (highlighted && enabled && blink) render_text(bitmap, tw, 0, "_", font);
    if (bitmap < 0) return;
    int bw = 0, bh = 0;
    bm_get_size(bitmap, &bw, &bh);
    draw_scaled(bitmap, menu_gadget_get_x(this) + text_x, menu_gadget_get_y(this) + text_y, bw, bh,
                menu_mode_bitmap);
}

// Changes the stored text only. The bitmap needs no update here because render() redraws it from
// the text each time. Null is taken as empty.
void menu_inputbox::set_text(const char *t, int) {
    std::snprintf(text, sizeof text, "%s", t ? t : "");
}

void menu_inputbox_init(menu_inputbox &g, menu_gadget *parent, int x, int y, const char *text,
                        int font, int width) {
    g.parent = parent;
    g.x = x;
    g.y = y;
    g.font = font;
    g.w = width;
    g.max_width = width;
    int tw = 0, th = 0;
    gr_get_string_size(&tw, &th, text, -1, font);
    // An empty text can measure zero high, which would leave a bitmap with no room for typing, so
    // the font's height stands in.
    g.h = th > 0 ? th : gr_get_font_height(font);
    g.set_text(text);
    g.bitmap = create_kept(g.w, g.h);
    if (g.bitmap >= 0) bm_clear(g.bitmap);
    render_text(g.bitmap, 0, 0, g.text, font);
}

bool menu_inputbox_add_char(menu_inputbox &g, char c) {
    size_t n = std::strlen(g.text);
    // Typing stops at 30 characters, one below what set_text accepts; a full box reports the key
    // as unused.
    if (n >= MENU_INPUT_MAX_CHARS) return false;
    g.text[n] = c;
    g.text[n + 1] = '\0';
    return true;
}

bool menu_inputbox_process_key(menu_inputbox &g, int key) {
    int c = key_to_ascii(key);
    if (c >= 32 && c < 127) {
        // These two characters are refused and the key is reported as unused.
        if (c == '%' || c == '\\') return false;
        return menu_inputbox_add_char(g, static_cast<char>(c));
    }
    if (key == KEY_BACKSP) {
        size_t n = std::strlen(g.text);
        // Backspace on an empty text changes nothing but still counts as used.
        if (n) g.text[n - 1] = '\0';
        return true;
    }
    // Reached by keys that key_to_ascii did not turn into a printable character; the keypad's scan
    // codes are mapped to digits and the point by hand.
    static const struct {
        int key;
        char c;
    } keypad[] = {{71, '7'}, {72, '8'}, {73, '9'}, {75, '4'}, {76, '5'}, {77, '6'},
                  {79, '1'}, {80, '2'}, {81, '3'}, {82, '0'}, {83, '.'}};
    for (const auto &k : keypad)
        if (key == k.key) return menu_inputbox_add_char(g, k.c);
    return false;
}

// ---- menu_picture_button ----

void menu_picture_button::render() {
    gr_set_color(255, 255, 255, 255);
    if (normal_bitmap >= 0) draw_over(*this, normal_bitmap, menu_mode_bitmap);
    // Focus lights an enabled button with the overlay and a caption of grey 240. Unfocused it has
    // grey 192, and a disabled one has the dark 32 whether focused or not.
    if (highlighted && enabled) {
        draw_over(*this, highlight_bitmap, menu_mode_highlight);
        set_grey(240);
    } else if (highlighted) {
        set_grey(32);
    } else {
        set_grey(enabled ? 192 : 32);
    }
    // The caption bitmap is as large as the button and holds the text already centred, so it is
    // laid over the whole rectangle.
    draw_over(*this, caption_bitmap, menu_mode_bitmap);
    // Puts white back so that the caption's grey does not tint what is drawn next.
    gr_set_color(255, 255, 255, 255);
}

void menu_picture_button_set_caption(menu_picture_button &g, const char *caption, int font) {
    int cw = 0, ch = 0;
    gr_get_string_size(&cw, &ch, caption, -1, font);
    g.caption_w = cw;
    g.caption_h = ch;
    // A 50 wide caption on a 120 wide button starts at 35; one wider than the button gets a
    // negative start and is cut on both sides.
    g.caption_x = (g.w - cw) / 2;
    g.caption_y = (g.h - ch) / 2;
    // Made with the first caption: a picture that never shows one (the
    // menu title) keeps no empty texture of its size.
    if (g.caption_bitmap < 0 && cw > 0) g.caption_bitmap = create_kept(g.w, g.h);
    if (g.caption_bitmap >= 0) bm_clear(g.caption_bitmap);
    render_text(g.caption_bitmap, g.caption_x, g.caption_y, caption, font);
}

void menu_picture_button_init(menu_picture_button &g, const char *normal, const char *highlight,
                              int x, int y, int hotkey, const char *caption, int font) {
    g.x = x;
    g.y = y;
    g.hotkey = hotkey;
    // Has to come before the caption, which is centred by, and gets a bitmap of, the size set
    // here.
    load_pair(normal, highlight, g.normal_bitmap, g.highlight_bitmap, g.w, g.h);
    menu_picture_button_set_caption(g, caption, font);
}

// ---- menu_checkbox ----

void menu_checkbox::render() {
    gr_set_color(255, 255, 255, 255);
    // Three layers in order: the box, the tick over it, then the focus overlay on top.
    draw_over(*this, normal_bitmap, menu_mode_bitmap);
    if (ticked) draw_over(*this, check_bitmap, menu_mode_highlight);
    if (highlighted && enabled && highlight_bitmap >= 0) {
        draw_over(*this, highlight_bitmap, menu_mode_highlight);
        gr_set_color(255, 128, 128, 255);
    } else {
        gr_set_color(128, 0, 0, 255);
    }
    draw_scaled(caption_bitmap, menu_gadget_get_x(this) + caption_x,
                menu_gadget_get_y(this) + caption_y, caption_w, caption_h, menu_mode_bitmap);
}

void menu_checkbox_init(menu_checkbox &g, const char *normal, const char *highlight,
                        const char *check, int x, int y, int hotkey, const char *caption,
                        int font) {
    // The gadget's size comes from the box or highlight image, and the tick image is stretched
    // over that size.
    menu_picture_button_init(g, normal, highlight, x, y, hotkey, caption, font);
    g.check_bitmap = load_kept(check);
}

// ---- menu_slider ----

void menu_slider::render() {
    float range = maximum - minimum;
    // An empty range would divide by zero, so the knob then rests at the start.
    float t = range != 0.0f ? (value - minimum) / range : 0.0f;
    float kx = static_cast<float>(menu_gadget_get_x(this));
    float ky = static_cast<float>(menu_gadget_get_y(this));
    // The knob travels the length less its own size, so it stays inside: 118 wide with an 18 wide
    // knob, the middle value puts it at 50.
    if (vertical)
        ky += t * static_cast<float>(h - knob_h);
    else
        kx += t * static_cast<float>(w - knob_w);
    // The position stays fractional until it is scaled, so the knob moves in finer steps on a
    // large screen than whole design units allow.
    int sx = static_cast<int>(kx * menu_scale_x), sy = static_cast<int>(ky * menu_scale_y);
    int sw = menu_scale_to_x(knob_w), sh = menu_scale_to_y(knob_h);
    gr_set_color(255, 255, 255, 255);
    for (int pass = 0; pass < 2; ++pass) {
        int bm = pass == 0 ? knob_bitmap : knob_highlight_bitmap;
        if (pass == 1 && !(highlighted && enabled)) break;
        if (bm < 0) continue;
        int bw = 0, bh = 0;
        bm_get_size(bm, &bw, &bh);
        gr_bitmap_ex(bm, sx, sy, sw, sh, 0, 0, bw, bh, false, false,
                     pass == 0 ? menu_mode_bitmap : menu_mode_highlight);
    }
}

void menu_slider_init(menu_slider &g, menu_gadget *parent, const char *knob,
                      const char *knob_highlight, int x, int y, int w, int h, float minimum,
                      float maximum) {
    place(g, parent, x, y, w, h);
    g.minimum = minimum;
    g.maximum = maximum;
    // The shape decides the direction: taller than wide is vertical, and a square counts as
    // horizontal.
    g.vertical = w < h ? 1 : 0;
    g.value = minimum;
    load_pair(knob, knob_highlight, g.knob_bitmap, g.knob_highlight_bitmap, g.knob_w, g.knob_h);
}

void menu_slider_set_from_mouse(menu_slider &g, int mx, int my) {
    float design, length;
    if (g.vertical) {
        // Turns the screen position back into design units from the slider's start. At scale 2.0 a
        // horizontal slider at 300, 118 wide, clicked at pixel 718 gives 359 - 300 = 59, and 59 /
        // 118 is the middle of the range.
        design = std::floor(static_cast<float>(my) / menu_scale_y) -
                 static_cast<float>(menu_gadget_get_y(&g));
        length = static_cast<float>(g.h);
    } else {
        design = std::floor(static_cast<float>(mx) / menu_scale_x) -
                 static_cast<float>(menu_gadget_get_x(&g));
        length = static_cast<float>(g.w);
    }
    // Clamping lets a drag run past either end without leaving the range; a slider without length
    // gives its minimum.
    float t = length > 0.0f ? std::clamp(design / length, 0.0f, 1.0f) : 0.0f;
    g.value = g.minimum + (g.maximum - g.minimum) * t;
}

void menu_slider_set_value(menu_slider &g, float v) {
    // std::clamp requires minimum not to exceed maximum, so a slider must be set up with its
    // bounds in order.
    g.value = std::clamp(v, g.minimum, g.maximum);
}

float menu_slider_get_value(const menu_slider &g) {
    return g.value;
}

// ---- menu_cycle_box ----

menu_cycle_box::menu_cycle_box() {
    // -1 marks a slot without a bitmap, which drawing skips; zero would be taken for a real
    // handle.
    std::fill(std::begin(caption_bitmaps), std::end(caption_bitmaps), -1);
}

void menu_cycle_box::render() {
    if (caption_count <= 0) return;
    // Callers write current directly, so it is brought into range before it indexes the arrays.
    current = std::clamp(current, 0, caption_count - 1);
    set_grey(highlighted && enabled ? 255 : 192);
    draw_scaled(caption_bitmaps[current], menu_gadget_get_x(this) + caption_x[current],
                menu_gadget_get_y(this) + caption_y[current], caption_w[current],
                caption_h[current], menu_mode_bitmap);
}

void menu_cycle_box_init(menu_cycle_box &g, menu_gadget *parent, int x, int y, int w, int h) {
    place(g, parent, x, y, w, h);
}

int menu_cycle_box_add_caption(menu_cycle_box &g, const char *text, int font) {
    // Returns 0 for a full box, the unchanged count for a text without width and the new count
    // otherwise.
    if (g.caption_count >= MENU_CYCLE_MAX) return 0;
    int cw = 0, ch = 0;
    gr_get_string_size(&cw, &ch, text, -1, font);
    if (cw <= 0) return g.caption_count;
    int i = g.caption_count;
    g.caption_bitmaps[i] = create_kept(cw, ch);
    if (g.caption_bitmaps[i] >= 0) bm_clear(g.caption_bitmaps[i]);
    render_text(g.caption_bitmaps[i], 0, 0, text, font);
    g.caption_w[i] = cw;
    g.caption_h[i] = ch;
    // Centred by the box's width at this moment; changing w later does not move captions already
    // added.
    g.caption_x[i] = (g.w - cw) / 2;
    g.caption_y[i] = (g.h - ch) / 2;
    return ++g.caption_count;
}

void menu_cycle_box_next(menu_cycle_box &g) {
    if (g.caption_count <= 0) return;
    // Wraps round: with four captions, 3 is followed by 0, and the step back goes from 0 to 3.
    g.current = g.current + 1 >= g.caption_count ? 0 : g.current + 1;
}

void menu_cycle_box_prev(menu_cycle_box &g) {
    if (g.caption_count <= 0) return;
    g.current = g.current - 1 < 0 ? g.caption_count - 1 : g.current - 1;
}

// ---- menu_group ----

// The group's own flag first, then the same operation on every child.
void menu_group::highlight() {
    highlighted = 1;
    each_child([](menu_gadget &c) { c.highlight(); });
}
void menu_group::unhighlight() {
    highlighted = 0;
    each_child([](menu_gadget &c) { c.unhighlight(); });
}
void menu_group::enable() {
    enabled = 1;
    each_child([](menu_gadget &c) { c.enable(); });
}
void menu_group::disable() {
    enabled = 0;
    each_child([](menu_gadget &c) { c.disable(); });
}

namespace {

// Grows one axis of a group (position pos, size len, absolute start abs)
// to hold a child spanning [child, child + child_len).
void grow_axis(int32_t &pos, int32_t &len, int abs, int parent_abs, int child, int child_len) {
    // An empty axis takes the child's start and length, so the far default position does not
    // count. A child at 133, 208 long, gives 133 and 208; one at 110, 20 long, extends it to 110
    // and 231; one at 344, 16 long, brings the length to 250.
    if (child < abs) {
        len = len <= 0 ? child_len : len + (abs - child);
        pos = child - parent_abs;
        abs = child;
    }
    // Measured from the start as just updated, so a child reaching past both ends is covered too.
    if (abs + len < child + child_len) len = child + child_len - abs;
}

} // namespace

// Keeps the pointer and widens the group's rectangle, but leaves the child's parent as it is.
// Positions are read here once, so the group's and the child's parent and place must be set before
// the call. A null child or a full group is ignored.
void menu_group_add(menu_group &g, menu_gadget *child) {
    if (!child || g.child_count >= MENU_GROUP_MAX) return;
    g.children[g.child_count++] = child;
    int px = g.parent ? menu_gadget_get_x(g.parent) : 0;
    int py = g.parent ? menu_gadget_get_y(g.parent) : 0;
    grow_axis(g.x, g.w, menu_gadget_get_x(&g), px, menu_gadget_get_x(child), child->w);
    grow_axis(g.y, g.h, menu_gadget_get_y(&g), py, menu_gadget_get_y(child), child->h);
}

// ---- hit test and the screen rules ----

int menu_hit_test(int mx, int my, menu_gadget *const *list, int count) {
    // The first match wins, so list order settles overlaps. Disabled gadgets are passed over and
    // let one behind them be hit.
    for (int i = 0; i < count; ++i) {
        const menu_gadget *g = list[i];
        if (!g || !g->enabled) continue;
        int ax = menu_gadget_get_x(g), ay = menu_gadget_get_y(g);
        if (mx >= menu_scale_to_x(ax) && mx <= menu_scale_to_x(ax + g->w) &&
            my >= menu_scale_to_y(ay) && my <= menu_scale_to_y(ay + g->h))
            return i;
    }
    return -1;
}

void menu_screen_add_render(menu_screen &s, menu_gadget *g) {
    // A full list drops the gadget without a word, so the array must be large enough for the
    // screen.
    if (s.render_count < s.render_max) s.render_list[s.render_count++] = g;
}

void menu_screen_add_click(menu_screen &s, menu_gadget *g) {
    if (s.click_count < s.click_max) s.click_list[s.click_count++] = g;
}

void menu_screen_render(menu_screen &s) {
    // List order is drawing order, so later gadgets lie on top.
    for (int i = 0; i < s.render_count; ++i)
        s.render_list[i]->render();
}

namespace {

void move_focus(menu_screen &s, int to) {
    // Sounds only on a change, so moving the mouse about within one gadget stays silent.
    if (to != s.focus) fe_play_sound(s.focus_sound);
    s.focus = to;
}

void activate(menu_screen &s, menu_gadget *g) {
    if (!g->enabled || !g->on_click) return;
    fe_play_sound(s.activate_sound);
    // -1, -1 tells the handler that a key, not the mouse, set it off, so there is no position to
    // use.
    g->on_click(-1, -1);
}

} // namespace

bool menu_screen_key(menu_screen &s, int key) {
    if (key == 0) return false;
    if (key == KEY_ESC) {
        if (s.back) s.back();
        return true;
    }
    int n = s.click_count;
    if (key == KEY_TAB || key == (KEY_SHIFTED | KEY_TAB)) {
        // Adding n - 1 before the modulo steps back by one without going negative: with five
        // entries, 0 goes to 4.
        if (n > 0) move_focus(s, (s.focus + (key == KEY_TAB ? 1 : n - 1)) % n);
        return true;
    }
    if (key == KEY_ENTER) {
        if (s.focus >= 0 && s.focus < n) activate(s, s.click_list[s.focus]);
        return true;
    }
    for (int i = 0; i < n; ++i) {
        menu_gadget *g = s.click_list[i];
        if (g->hotkey != key) continue;
        // Focus moves to a disabled gadget as well, and the key counts as used although activate()
        // then does nothing.
        move_focus(s, i);
        activate(s, g);
        return true;
    }
    return false;
}

void menu_screen_process_mouse(menu_screen &s) {
    // Clearing all of them first leaves just the focused one lit, however focus came to move since
    // the last pass.
    for (int i = 0; i < s.click_count; ++i)
        s.click_list[i]->unhighlight();
    int mx = 0, my = 0;
    mouse_get_pos(&mx, &my, nullptr);
    int hit = menu_hit_test(mx, my, s.click_list, s.click_count);
    if (hit >= 0) {
        menu_gadget *g = s.click_list[hit];
        int dx = 0, dy = 0, dz = 0;
        // A mouse at rest must not pull focus back from the keyboard, so hovering counts only in a
        // frame with movement.
        mouse_get_delta(&dx, &dy, &dz);
        if (mouse_button_went_down(0)) {
            move_focus(s, hit);
            if (g->on_click) g->on_click(mx, my);
        } else if (dx || dy) {
            move_focus(s, hit);
            // Dragging needs movement with the button held and the pointer still over the gadget.
            if (mouse_button_down(0) && g->on_drag) g->on_drag(mx, my);
        }
    }
    // Lit last, after a click or movement has had its chance to change focus; the test covers an
    // empty list.
    if (s.focus >= 0 && s.focus < s.click_count) s.click_list[s.focus]->highlight();
}
