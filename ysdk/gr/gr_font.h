#pragma once

// Bitmap fonts (.yf): up to GR_MAX_FONTS, each packed into one square
// 4-4-4-4 texture when loaded. A font is addressed by its table index; -1
// is the default font.

#include "ysdk/gr/gr_mode.h"
#include "ysdk/math/matrix.h"
#include "ysdk/math/vector.h"

#include <cstdint>

constexpr int GR_MAX_FONTS = 12;
constexpr int GR_FONT_NAME_LEN = 32;
constexpr int GR_FONT_CENTER = 0x8000;

// Pixel kinds of the file.
constexpr int GR_FONT_KIND_LEVELS = 15;       // a byte per pixel, alpha 0..14
constexpr int GR_FONT_KIND_PALETTE = -16;     // a byte per pixel into a 256-entry palette
constexpr int GR_FONT_KIND_4444 = 0x0F0F0F0F; // two bytes per pixel, 4-4-4-4

struct gr_font_kern {
    uint8_t glyph1, glyph2;
    int8_t adjust;
};

struct gr_font_char {
    int spacing;
    int width;
    int offset;
    int16_t first_kern; // -1 none
    int16_t reserved;
};

struct gr_font {
    char name[GR_FONT_NAME_LEN];
    int signature; // 0 = entry unused
    int kind;
    int char_count, first_char;
    int default_spacing;
    int height, line_spacing;
    int kern_count;
    gr_font_kern *kern_pairs;
    int pixel_size;
    gr_font_char *chars;
    uint8_t *pixels;
    uint8_t *palette;
    int bitmap; // bm_handle of the packed texture, -1 while not made
    int bitmap_w, bitmap_h;
    int *glyph_x, *glyph_y;
    uint16_t *image;
};

extern gr_font gr_fonts[GR_MAX_FONTS];
extern int gr_font_count; // entries used

int gr_load_font(const char *name, int line_spacing);
bool gr_set_font(const char *name);
int gr_font_find_or_load(const char *name);
int gr_get_font_height(int font);
int gr_get_font_metric2(int font);
int gr_font_char_width(char c, char next, int *width, int *spacing);
void gr_get_string_size(int *w, int *h, const char *text, int len, int font);
void gr_string(int x, int y, const char *text, int font, gr_mode mode);
void gr_string_aligned(int align, int x, int y, const char *text, int font, gr_mode mode);
int gr_string_center_x(const char *line);
void gr_string_3d(const vector *pos, const matrix *orient, float scale, const char *text, int font,
                  gr_mode mode);
void gr_string_to_bitmap(int x, int y, int bm, const char *text, int font);
int gr_split_string(int *lengths, int *starts, const char *text, int width, int max_lines,
                    char skip_char, int font);
const char *gr_next_line(int *break_at, const char *text, int width, int font);
void gr_font_make_bitmap(int font);
// Forgets every font's texture so it is made again on next use.
void gr_font_forget_bitmaps();
void gr_font_noop();
// Frees every font (shutdown and tests).
void gr_font_close();
// Where gr_string left the pen.
void gr_get_string_pen(int *x, int *y);
