#pragma once

// The front end's gadgets. Layouts are in a 640 x 480 design space scaled to
// the screen; text is rendered once into a bitmap of the gadget's own and
// drawn stretched, so it grows with the screen like the rest.

#include "ysdk/gr/gr.h"

#include <cstdint>

// Scale of the design space, set by menu_init: width / 640 and height / 480.
extern float menu_scale_x;
extern float menu_scale_y;
void menu_set_scale(int screen_w, int screen_h);

// A design value on the screen, truncated toward zero.
int menu_scale_to_x(int v);
int menu_scale_to_y(int v);

// Text bitmaps take the 4-4-4-4 format, whose alpha the draw colour tints.
constexpr int MENU_TEXT_BITMAP_FORMAT = 4;

// The interface modes: plain bitmaps, highlight overlays and flat fills.
extern const gr_mode menu_mode_bitmap;
extern const gr_mode menu_mode_highlight;
extern const gr_mode menu_mode_fill;

class menu_gadget {
  public:
    menu_gadget *parent = nullptr;
    uint8_t highlighted = 0;
    uint8_t enabled = 1;
    // Far away and empty, so a fresh gadget is never hit.
    int32_t x = 10000, y = 10000;
    int32_t w = 0, h = 0;
    int32_t hotkey = -1;
    void (*on_click)(int x, int y) = nullptr;
    void (*on_drag)(int x, int y) = nullptr;

    virtual ~menu_gadget() = default;
    virtual void render() {}
    virtual void highlight() { highlighted = 1; }
    virtual void unhighlight() { highlighted = 0; }
    virtual void enable() { enabled = 1; }
    virtual void disable() { enabled = 0; }
};

int menu_gadget_get_x(const menu_gadget *g);
int menu_gadget_get_y(const menu_gadget *g);

class menu_bitmap : public menu_gadget {
  public:
    int bitmap = -1;
    void render() override;
};
void menu_bitmap_init(menu_bitmap &g, const char *name, int x, int y);

class menu_button : public menu_gadget {
  public:
    gr_color text_color = {0, 0, 0, 0};
    int bitmap = -1;
    int32_t text_x = 0, text_y = 0;
    int32_t text_w = 0, text_h = 0;
    void render() override;
    virtual void set_text(const char *text, int font);
};
void menu_button_init(menu_button &g, menu_gadget *parent, int x, int y, const char *text,
                      int font);
void menu_button_init_wrapped(menu_button &g, menu_gadget *parent, int x, int y, int w, int h,
                              const char *text, int font);

constexpr int MENU_INPUT_SIZE = 32;
constexpr int MENU_INPUT_MAX_CHARS = 30;

class menu_inputbox : public menu_button {
  public:
    char text[MENU_INPUT_SIZE] = {};
    int32_t max_width = 0;
    int32_t font = -1;
    bool masked = false; // a password box shows one '*' per character
    void render() override;
    // Keeps at most 31 characters; the font is the box's own.
    void set_text(const char *text, int font = -1) override;
};
void menu_inputbox_init(menu_inputbox &g, menu_gadget *parent, int x, int y, const char *text,
                        int font, int width);
bool menu_inputbox_add_char(menu_inputbox &g, char c);
// Whether the key was used.
bool menu_inputbox_process_key(menu_inputbox &g, int key);

// One caret for every input box: flips every 400 ms of game time.
bool menu_caret_blink();

class menu_picture_button : public menu_gadget {
  public:
    int normal_bitmap = -1;
    int highlight_bitmap = -1;
    int caption_bitmap = -1;
    int32_t caption_x = 0, caption_y = 0;
    int32_t caption_w = 0, caption_h = 0;
    void render() override;
};
void menu_picture_button_init(menu_picture_button &g, const char *normal, const char *highlight,
                              int x, int y, int hotkey, const char *caption, int font);
void menu_picture_button_set_caption(menu_picture_button &g, const char *caption, int font);

class menu_checkbox : public menu_picture_button {
  public:
    int check_bitmap = -1;
    uint8_t ticked = 0;
    void render() override;
};
void menu_checkbox_init(menu_checkbox &g, const char *normal, const char *highlight,
                        const char *check, int x, int y, int hotkey, const char *caption, int font);

class menu_slider : public menu_gadget {
  public:
    uint8_t vertical = 0;
    int32_t knob_w = 0, knob_h = 0;
    float value = 0.0f;
    int knob_bitmap = -1;
    int knob_highlight_bitmap = -1;
    float minimum = 0.0f, maximum = 0.0f;
    void render() override;
};
void menu_slider_init(menu_slider &g, menu_gadget *parent, const char *knob,
                      const char *knob_highlight, int x, int y, int w, int h, float minimum,
                      float maximum);
void menu_slider_set_from_mouse(menu_slider &g, int mx, int my);
void menu_slider_set_value(menu_slider &g, float v);
float menu_slider_get_value(const menu_slider &g);

constexpr int MENU_CYCLE_MAX = 16;

class menu_cycle_box : public menu_gadget {
  public:
    int caption_bitmaps[MENU_CYCLE_MAX];
    int32_t caption_x[MENU_CYCLE_MAX] = {};
    int32_t caption_y[MENU_CYCLE_MAX] = {};
    int32_t caption_w[MENU_CYCLE_MAX] = {};
    int32_t caption_h[MENU_CYCLE_MAX] = {};
    int32_t caption_count = 0;
    int32_t current = 0;
    menu_cycle_box();
    void render() override;
};
void menu_cycle_box_init(menu_cycle_box &g, menu_gadget *parent, int x, int y, int w, int h);
int menu_cycle_box_add_caption(menu_cycle_box &g, const char *text, int font);
void menu_cycle_box_next(menu_cycle_box &g);
void menu_cycle_box_prev(menu_cycle_box &g);

constexpr int MENU_GROUP_MAX = 32;

class menu_group : public menu_gadget {
  public:
    menu_gadget *children[MENU_GROUP_MAX] = {};
    int32_t child_count = 0;
    void render() override {}
    void highlight() override;
    void unhighlight() override;
    void enable() override;
    void disable() override;

  private:
    template <class F> void each_child(F f) {
        for (int i = 0; i < child_count; ++i)
            f(*children[i]);
    }
};
void menu_group_add(menu_group &g, menu_gadget *child);

// Index of the first enabled gadget of the list whose scaled rectangle holds
// the point (edges included), or -1.
int menu_hit_test(int mx, int my, menu_gadget *const *list, int count);

// The render list, click list and focus of one screen or panel, driven by
// the common focus, mouse and key rules. Sounds are ids of the sound table.
struct menu_screen {
    menu_gadget **render_list;
    int render_max;
    int render_count;
    menu_gadget **click_list;
    int click_max;
    int click_count;
    int focus;
    int focus_sound;
    int activate_sound;
    void (*back)(); // Escape
};
void menu_screen_add_render(menu_screen &s, menu_gadget *g);
void menu_screen_add_click(menu_screen &s, menu_gadget *g);
void menu_screen_render(menu_screen &s);
// One key of the frame; true when the common rules used it.
bool menu_screen_key(menu_screen &s, int key);
// The frame's mouse: focus, clicks and drags, then the focused gadget lit.
void menu_screen_process_mouse(menu_screen &s);
