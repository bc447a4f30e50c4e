/*
 * Loads bitmap fonts into a fixed table, then measures, wraps and draws text with them. A load
 * reads and checks the file, packs the glyphs into one square 16-bit image and makes a bitmap from
 * it. The image stays in memory, so the bitmap can be made again after gr_font_forget_bitmaps.
 * Calls that take a font number make that font current, and the character measuring works on the
 * current font, so a font must be chosen before anything is measured.
 */
#include "ysdk/gr/gr_font.h"

#include "ysdk/bmpman/bmpman.h"
#include "ysdk/bmpman/gr_lock_info.h"
#include "ysdk/gr/gr.h"
#include "ysdk/gr/gr_3d_draw.h"
#include "ysdk/os/error.h"
#include "ysdk/yfile/yfile.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

gr_font gr_fonts[GR_MAX_FONTS];
int gr_font_count = 0;

namespace {

// Both are table indices, -1 for none. The default answers calls that pass a negative font; the
// current one is what use_font chose last.
int current_font = -1;
int default_font = -1;
int pen_x = 0, pen_y = 0;

constexpr int MAX_CHARS = 65536;
constexpr int MAX_HEIGHT = 256;
// Advances past this are no font's: they only overflow the sums of a line.
constexpr int MAX_SPACING = 4096;
// Bytes a glyph's record takes in the file.
constexpr int CHAR_RECORD_SIZE = 16;

enum font_result { FONT_OK, FONT_BAD, FONT_NEWER_VERSION, FONT_TOO_BIG };

bool spacing_ok(int v) {
    return v >= -MAX_SPACING && v <= MAX_SPACING;
}

// Also clears up after a half-finished load, provided the entry was zeroed first, since freeing
// null does nothing. bitmap goes to -1 because 0 would pass the >= 0 tests.
void free_font(gr_font &f) {
    if (f.bitmap >= 0) bm_release(f.bitmap);
    std::free(f.kern_pairs);
    std::free(f.chars);
    std::free(f.pixels);
    std::free(f.palette);
    std::free(f.glyph_x);
    std::free(f.glyph_y);
    std::free(f.image);
    std::memset(&f, 0, sizeof f);
    f.bitmap = -1;
}

// The font a call names (-1 = default), made current; null when none.
gr_font *use_font(int font) {
    if (font < 0) font = default_font;
    if (font < 0 || font >= gr_font_count || !gr_fonts[font].signature) return nullptr;
    current_font = font;
    return &gr_fonts[font];
}

// use_font, with the font's bitmap made; null when it cannot draw.
gr_font *use_drawable_font(int font) {
    gr_font *f = use_font(font);
    if (!f) return nullptr;
    // Returns at once when the bitmap is there; otherwise makes it, as after
    // gr_font_forget_bitmaps.
    gr_font_make_bitmap(current_font);
    return f->bitmap >= 0 ? f : nullptr;
}

gr_font *current() {
    if (current_font < 0 || current_font >= gr_font_count || !gr_fonts[current_font].signature)
        return nullptr;
    return &gr_fonts[current_font];
}

int bytes_per_pixel(int kind) {
    return kind == GR_FONT_KIND_4444 ? 2 : 1;
}

// Reads the file into f: FONT_BAD on any failure to open or a malformed
// file, FONT_NEWER_VERSION for a version this code does not know.
font_result read_font(gr_font &f, const char *name) {
    yfile file;
    if (yfile_open(file, name, YFILE_READ, YFILE_ANY_PATH_TYPE) != YFILE_OK) return FONT_BAD;
    int file_size = yfile_get_slot(file)->size;
    f.signature = yfile_read_int(file, 0, 0);
    int version = yfile_read_int(file, 0, 0);
    if (version > 1) {
        yfile_close(file);
        return FONT_NEWER_VERSION;
    }
    // Version 0 files have no kind field. They hold two other numbers further on, which are read
    // only to get past them.
    f.kind = version >= 1 ? static_cast<int>(yfile_read_uint(file, 0, 0)) : GR_FONT_KIND_LEVELS;
    f.char_count = yfile_read_int(file, 0, 0);
    f.first_char = yfile_read_int(file, 0, 0);
    f.default_spacing = yfile_read_int(file, 0, 0);
    f.height = f.line_spacing = yfile_read_int(file, 0, 0);
    f.kern_count = yfile_read_int(file, 0, 0);
    if (version < 1) {
        yfile_read_int(file, 0, 0);
        yfile_read_int(file, 0, 0);
    }
    f.pixel_size = yfile_read_int(file, 0, 0);
    // Counts are held to what the file can hold, so a short file cannot
    // make large tables; characters are bytes, so glyphs start at 0..255.
    bool ok = yfile_error(file) == YFILE_OK && f.char_count >= 0 && f.char_count <= MAX_CHARS &&
              int64_t{f.char_count} * CHAR_RECORD_SIZE <= file_size && f.first_char >= 0 &&
              f.first_char <= 255 && spacing_ok(f.default_spacing) && f.height >= 0 &&
              f.height <= MAX_HEIGHT && f.kern_count >= 0 && f.kern_count <= file_size &&
              f.pixel_size >= 0 && f.pixel_size <= file_size;
    if (ok) {
        f.kern_pairs = static_cast<gr_font_kern *>(
            std::calloc(static_cast<size_t>(f.kern_count) + 1, sizeof(gr_font_kern)));
        for (int i = 0; i < f.kern_count; ++i) {
            f.kern_pairs[i].glyph1 = yfile_read_u8(file, 0, 0);
            f.kern_pairs[i].glyph2 = yfile_read_u8(file, 0, 0);
            f.kern_pairs[i].adjust = static_cast<int8_t>(yfile_read_u8(file, 0, 0));
        }
        f.chars = static_cast<gr_font_char *>(
            std::calloc(static_cast<size_t>(f.char_count) + 1, sizeof(gr_font_char)));
        for (int i = 0; i < f.char_count; ++i) {
            gr_font_char &c = f.chars[i];
            c.spacing = yfile_read_int(file, 0, 0);
            c.width = yfile_read_int(file, 0, 0);
            c.offset = yfile_read_int(file, 0, 0);
            c.first_kern = yfile_read_short(file, 0, -1);
            c.reserved = yfile_read_short(file, 0, 0);
        }
        f.pixels = static_cast<uint8_t *>(std::calloc(static_cast<size_t>(f.pixel_size) + 1, 1));
        if (yfile_read(file, f.pixels, f.pixel_size, 0) != f.pixel_size) ok = false;
        if (f.kind == GR_FONT_KIND_PALETTE) {
            f.palette = static_cast<uint8_t *>(std::calloc(1024, 1));
            if (yfile_read(file, f.palette, 1024, 0) != 1024) ok = false;
        }
        ok = ok && yfile_error(file) == YFILE_OK;
    }
    // On failure the tables stay in f for the caller to free.
    yfile_close(file);
    if (!ok) return FONT_BAD;
    // Every glyph's pixels must lie inside the pixel data.
    int bpp = bytes_per_pixel(f.kind);
    for (int i = 0; i < f.char_count; ++i) {
        const gr_font_char &c = f.chars[i];
        if (c.width < 0 || c.width > 256 || c.offset < 0 || !spacing_ok(c.spacing)) return FONT_BAD;
        // Offsets count pixels, not bytes: offset 100, width 8 and height 10 at two bytes a pixel
        // end at (100 + 80) * 2 = 360. 64 bits keep a large offset from wrapping round and
        // passing.
        long long end =
            (static_cast<long long>(c.offset) + static_cast<long long>(c.width) * f.height) * bpp;
        if (end > f.pixel_size) return FONT_BAD;
    }
    return FONT_OK;
}

uint16_t convert_pixel(const gr_font &f, const uint8_t *src) {
    if (f.kind == GR_FONT_KIND_LEVELS) {
        // Bytes above 14 count as 14, so the index stays within 255. Level 7 reads entry 127,
        // whose top four bits become the alpha; the colour is full white.
        int level = std::min<int>(*src, 14);
        int alpha = gr_gamma_table[level * 255 / 14] >> 4;
        return static_cast<uint16_t>(alpha << 12 | 0x0FFF);
    }
    if (f.kind == GR_FONT_KIND_PALETTE) {
        // The low four bits of each palette byte are used: 1, 2, 3, 15 becomes 0xF321.
        const uint8_t *e = f.palette + *src * 4;
        return static_cast<uint16_t>((e[3] & 0xF) << 12 | (e[2] & 0xF) << 8 | (e[1] & 0xF) << 4 |
                                     (e[0] & 0xF));
    }
    return static_cast<uint16_t>(src[0] | src[1] << 8);
}

// Packs the glyphs into the square image, row by row.
font_result pack_font(gr_font &f) {
    int n;
    if (f.kind == GR_FONT_KIND_LEVELS || f.kind == GR_FONT_KIND_PALETTE)
        n = f.pixel_size;
    else if (f.kind == GR_FONT_KIND_4444)
        n = f.pixel_size / 2;
    else
        return FONT_BAD;
    // The image is to hold twice the pixel count, leaving room for unused row ends: 3000 pixels
    // need 6000, so the side is 128. The largest side may still be too small, which the checks
    // below find.
    int s = 2 * n <= 4094 ? 64 : 2 * n <= 16382 ? 128 : 256;
    f.bitmap_w = f.bitmap_h = s;
    f.image = static_cast<uint16_t *>(std::calloc(static_cast<size_t>(s) * s, 2));
    f.glyph_x = static_cast<int *>(std::calloc(static_cast<size_t>(f.char_count) + 1, sizeof(int)));
    f.glyph_y = static_cast<int *>(std::calloc(static_cast<size_t>(f.char_count) + 1, sizeof(int)));
    int bpp = bytes_per_pixel(f.kind);
    int x = 0, y = 0;
    for (int i = 0; i < f.char_count; ++i) {
        const gr_font_char &c = f.chars[i];
        // A glyph that would just reach the right edge wraps too: width 8 at x 56 of 64. With
        // height 20 in a 64 image, rows start at 0, 20 and 40, and a fourth is too big.
        if (x + c.width >= s) {
            if (s < y + 2 * f.height) return FONT_TOO_BIG;
            y += f.height;
            x = 0;
        }
        // Every placement is checked, the first row and wide glyphs too.
        if (x + c.width > s || y + f.height > s) return FONT_TOO_BIG;
        f.glyph_x[i] = x;
        f.glyph_y[i] = y;
        for (int row = 0; row < f.height; ++row) {
            // A glyph's own rows follow each other without padding, while a row of the image is s
            // pixels long.
            const uint8_t *src = f.pixels + (c.offset + row * c.width) * bpp;
            uint16_t *dst = f.image + (y + row) * s + x;
            for (int col = 0; col < c.width; ++col)
                dst[col] = convert_pixel(f, src + col * bpp);
        }
        x += c.width;
    }
    return FONT_OK;
}

// Advance of c followed by next in f.
int advance(char c, char next) {
    int w, s;
    gr_font_char_width(c, next, &w, &s);
    return s;
}

// Width in the current font up to end, a newline or the terminator. The last character is measured
// with no follower, so nothing past end kerns it.
int line_width(const char *p, const char *end) {
    int w = 0;
    for (; p < end && *p && *p != '\n'; ++p)
        w += advance(*p, p + 1 < end ? p[1] : 0);
    return w;
}

} // namespace

int gr_font_find_or_load(const char *name) {
    if (!name) return -1;
    for (int i = 0; i < gr_font_count; ++i)
        if (gr_fonts[i].signature && !std::strcmp(gr_fonts[i].name, name)) return i;
    if (gr_font_count >= GR_MAX_FONTS)
        ERROR_FATAL("Too many fonts!\nSee Dorvan, or change MAX_FONTS in Graphics\\Font\n");
    gr_font &f = gr_fonts[gr_font_count];
    // Stale pointers left here would be freed by free_font when the load fails.
    std::memset(&f, 0, sizeof f);
    f.bitmap = -1;
    // The entry is taken only by a font that loads, so failed loads cannot
    // use up the table.
    font_result r = read_font(f, name);
    if (r == FONT_OK) r = pack_font(f);
    if (r != FONT_OK) {
        free_font(f);
        // A font that cannot be used is as good as missing: the callers
        // draw with the default one.
        if (r != FONT_BAD)
            error_report("%s Font file: %s is not used.\n",
                         r == FONT_TOO_BIG ? "Font too big!"
                                           : "Trying to read a newer font version than supported!!",
                         name);
        return -1;
    }
    if (!f.signature) f.signature = 1; // the signature marks the entry used
    std::snprintf(f.name, sizeof f.name, "%s", name);
    // The count goes up first, because gr_font_make_bitmap refuses an index beyond it. Should that
    // fail, the font stays loaded and the next draw tries again.
    int index = gr_font_count++;
    gr_font_make_bitmap(index);
    return index;
}

// The first font loaded this way becomes the default unless one is set. A negative line_spacing
// keeps the font's own. gr_get_font_metric2 returns this value; the drawing here steps lines by
// height instead.
int gr_load_font(const char *name, int line_spacing) {
    int i = gr_font_find_or_load(name);
    if (i < 0) return -1;
    if (default_font < 0) default_font = i;
    if (line_spacing >= 0) gr_fonts[i].line_spacing = line_spacing;
    return i;
}

// Changes only the default; the current font follows at the next call that passes a negative font.
bool gr_set_font(const char *name) {
    int i = gr_font_find_or_load(name);
    if (i < 0) return false;
    default_font = i;
    return true;
}

int gr_get_font_height(int font) {
    gr_font *f = use_font(font);
    return f ? f->height : 16;
}

int gr_get_font_metric2(int font) {
    gr_font *f = use_font(font);
    return f ? f->line_spacing : 16;
}

// Returns the glyph number in the current font, or -1. A character the font lacks has no width but
// still advances by the default spacing. next serves only the kerning.
int gr_font_char_width(char c, char next, int *width, int *spacing) {
    gr_font *f = current();
    if (!f) {
        *width = 0;
        *spacing = 0;
        return -1;
    }
    int i = static_cast<unsigned char>(c) - f->first_char;
    if (i < 0 || i >= f->char_count) {
        *width = 0;
        *spacing = f->default_spacing;
        return -1;
    }
    const gr_font_char &g = f->chars[i];
    *width = g.width;
    *spacing = g.spacing;
    int j = static_cast<unsigned char>(next) - f->first_char;
    if (g.first_kern >= 0 && next && next != '\n' && j >= 0 && j < f->char_count) {
        // Kern glyph numbers are signed bytes: only glyphs 0..127 kern.
        int k = g.first_kern;
        // Relies on a glyph's pairs standing together from first_kern on, second glyphs ascending.
        // With pairs (10,3) adjusting by -1 and (10,7) by -2, glyph 10 before glyph 7 skips the
        // first and loses 2 from its spacing.
        while (k < f->kern_count && static_cast<int8_t>(f->kern_pairs[k].glyph1) == i &&
               static_cast<int8_t>(f->kern_pairs[k].glyph2) < j)
            ++k;
        if (k < f->kern_count && static_cast<int8_t>(f->kern_pairs[k].glyph1) == i &&
            static_cast<int8_t>(f->kern_pairs[k].glyph2) == j)
            *spacing += f->kern_pairs[k].adjust;
    }
    return i;
}

// Gives the widest line's width and one font height a line. A negative len measures up to the
// terminator.
void gr_get_string_size(int *w, int *h, const char *text, int len, int font) {
    int width = 0, height = 0;
    gr_font *f = use_font(font);
    if (text && f) {
        const char *end = text + (len < 0 ? std::strlen(text) : static_cast<size_t>(len));
        height = f->height;
        const char *line = text;
        for (const char *p = text; p < end && *p; ++p) {
            if (*p != '\n') continue;
            width = std::max(width, line_width(line, p));
            line = p + 1;
            // A newline at the very end adds no line, but an empty line between two others counts.
            if (p + 1 < end && p[1]) height += f->height;
        }
        width = std::max(width, line_width(line, end));
    }
    if (w) *w = width;
    if (h) *h = height;
}

// Measures up to the first newline in the current font, so gr_string chooses its font before
// calling. Clip width 640 and a line of 200 give 220.
int gr_string_center_x(const char *line) {
    if (!line) return 0;
    return (gr_screen.clip_width - line_width(line, line + std::strlen(line))) / 2;
}

// Null text only moves the pen. Otherwise the pen ends after the last character, and control
// characters other than newline are neither drawn nor advanced over.
void gr_string(int x, int y, const char *text, int font, gr_mode mode) {
    if (!text) {
        pen_x = x;
        pen_y = y;
        return;
    }
    gr_font *f = use_drawable_font(font);
    if (!f) return;
    bool centred = x == GR_FONT_CENTER;
    if (centred) x = gr_string_center_x(text);
    int start_x = x;
    for (const char *p = text; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '\n') {
            y += f->height;
            x = centred ? gr_string_center_x(p + 1) : start_x;
            continue;
        }
        if (c < 32) continue;
        int w, s;
        int g = gr_font_char_width(*p, p[1], &w, &s);
        // A character without a glyph draws nothing but still moves x by the default spacing.
        if (g >= 0)
            gr_bitmap_part(f->bitmap, x, y, w, f->height, f->glyph_x[g], f->glyph_y[g], mode);
        x += s;
    }
    pen_x = x;
    pen_y = y;
}

// Moves the whole block by its widest line, half of it for 1 and all of it for 2; the lines inside
// still share one left edge.
void gr_string_aligned(int align, int x, int y, const char *text, int font, gr_mode mode) {
    int w, h;
    gr_get_string_size(&w, &h, text, -1, font);
    if (align == 1)
        x -= w / 2;
    else if (align == 2)
        x -= w;
    gr_string(x, y, text, font, mode);
}

// Each glyph is a quad centred on the pen, so pos is the middle of the first glyph, not the text's
// left edge.
void gr_string_3d(const vector *pos, const matrix *orient, float scale, const char *text, int font,
                  gr_mode mode) {
    if (!text || !pos || !orient) return;
    gr_font *f = use_drawable_font(font);
    if (!f) return;
    const gr_color c = gr_screen.current_color;
    vector pen = *pos;
    int line = 0;
    for (const char *p = text; *p; ++p) {
        if (*p == '\n') {
            ++line;
            vector down;
            vector_scale(down, orient->uvec, line * f->height * scale);
            vector_sub(pen, *pos, down);
            continue;
        }
        int w, s;
        int g = gr_font_char_width(*p, p[1], &w, &s);
        // A missing glyph takes no space here, unlike in gr_string.
        if (g < 0) continue;
        vector r, u;
        vector_scale(r, orient->rvec, w * scale * 0.5f);
        vector_scale(u, orient->uvec, f->height * scale * 0.5f);
        vector pts[4] = {pen - r + u, pen + r + u, pen + r - u, pen - r - u};
        // Pixels become fractions of the image: glyph_x 32 of 128 is 0.25. These pairs and the
        // corners both run clockwise from the top left.
        float u1 = static_cast<float>(f->glyph_x[g]) / f->bitmap_w;
        float u2 = static_cast<float>(f->glyph_x[g] + w) / f->bitmap_w;
        float v1 = static_cast<float>(f->glyph_y[g]) / f->bitmap_h;
        float v2 = static_cast<float>(f->glyph_y[g] + f->height) / f->bitmap_h;
        const float uvs[8] = {u1, v1, u2, v1, u2, v2, u1, v2};
        gr_3d_poly(f->bitmap, 4, pts, uvs, mode, c.r, c.g, c.b, c.a);
        vector step;
        vector_scale(step, orient->rvec, s * scale);
        vector_add_in_place(pen, step);
    }
}

// Copies glyphs along a single line; a newline gets no treatment of its own. Glyphs that would
// start past the right edge are skipped.
void gr_string_to_bitmap(int x, int y, int bm, const char *text, int font) {
    if (!text) return;
    gr_font *f = use_drawable_font(font);
    if (!f) return;
    int bm_w = 0, bm_h = 0;
    bm_get_size(bm, &bm_w, &bm_h);
    for (const char *p = text; *p; ++p) {
        int w, s;
        int g = gr_font_char_width(*p, p[1], &w, &s);
        if (g >= 0 && x < bm_w)
            gr_bitmap_copy_region(x, y, bm, f->glyph_x[g], f->glyph_y[g], w, f->height, f->bitmap);
        x += s;
    }
}

// Finds lines narrower than width and gives them as offsets and lengths into text; both arrays
// need max_lines entries. Empty lines before the first word are dropped, later ones come out with
// length 0.
int gr_split_string(int *lengths, int *starts, const char *text, int width, int max_lines,
                    char skip_char, int font) {
    if (!text || max_lines <= 0) return 0;
    use_font(font);
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    const char *p = text;
    while (blank(*p) || *p == '\n')
        ++p;
    int lines = 0;
    char buf[512];
    while (*p && lines < max_lines) {
        while (blank(*p))
            ++p;
        if (!*p) break;
        const char *start = p, *break_at = nullptr, *resume = nullptr, *end = nullptr;
        int n = 0;
        bool in_blank = false, skipping = false;
        const char *q = p;
        for (;; ++q) {
            char c = *q;
            if (c == 0 || c == '\n') {
                end = q;
                p = c ? q + 1 : q;
                break;
            }
            // From skip_char to the next blank nothing enters buf, so that stretch takes no width,
            // yet it still counts in the line's length.
            if (skip_char && c == skip_char) skipping = true;
            if (skipping) {
                if (!blank(c)) continue;
                skipping = false;
            }
            if (blank(c)) {
                // The cut goes at the first blank of a run, so trailing blanks are left off; the
                // next line skips them at its start.
                if (!in_blank) break_at = resume = q;
                in_blank = true;
            } else {
                in_blank = false;
            }
            // A full buffer (511 characters) ends the line like the width does.
            bool full = n >= static_cast<int>(sizeof buf) - 1;
            int w = 0;
            if (!full) {
                buf[n++] = c;
                buf[n] = 0;
                // The whole buffer is measured again, since a new character can kern the one
                // before it.
                gr_get_string_size(&w, nullptr, buf, n, current_font);
            }
            if (full || w >= width) {
                if (break_at && break_at > start) {
                    end = break_at;
                    p = resume;
                } else {
                    // With no place to break, the cut falls before the character that did not fit.
                    // The line's first character is taken regardless, or the loop would never move
                    // on.
                    end = q > start ? q : q + 1; // a lone glyph wider than the line
                    p = end;
                }
                break;
            }
            // Noted only once the hyphen itself has fitted, so it stays at the end of its line.
            if (c == '-') break_at = resume = q + 1;
        }
        lengths[lines] = static_cast<int>(end - start);
        starts[lines] = static_cast<int>(start - text);
        ++lines;
    }
    return lines;
}

// Asks for two lines and returns the second one's start, or null when there is none. For "one two"
// cut at the blank, *break_at is 3 and the result is text + 4.
const char *gr_next_line(int *break_at, const char *text, int width, int font) {
    int lengths[2] = {0, 0}, starts[2] = {0, 0};
    int n = gr_split_string(lengths, starts, text, width, 2, 0, font);
    if (break_at) *break_at = n > 0 ? starts[0] + lengths[0] : 0;
    return n < 2 ? nullptr : text + starts[1];
}

void gr_font_make_bitmap(int font) {
    if (font < 0 || font >= gr_font_count) return;
    gr_font &f = gr_fonts[font];
    if (!f.signature || f.bitmap >= 0 || !f.image) return;
    int bm = bm_create(BM_FORMAT_4444, f.bitmap_w, f.bitmap_h);
    if (bm < 0) return;
    gr_lock_info info{};
    if (!gr_lock(bm, 0, &info, 2)) {
        bm_release(bm);
        return;
    }
    // The locked texture may differ from the image in size, pitch and format, so only the shared
    // part is copied, each row converted.
    int rows = std::min(info.height, f.bitmap_h), cols = std::min(info.width, f.bitmap_w);
    for (int y = 0; y < rows; ++y)
        bm_convert_pixels(info.pixels + y * info.pitch, info.format, f.image + y * f.bitmap_w,
                          BM_FORMAT_4444, cols);
    gr_unlock(&info);
    f.bitmap = bm;
}

void gr_font_forget_bitmaps() {
    // The old one goes with its texture: each forgetting kept a bitmap and
    // its texture for the rest of the run.
    for (int i = 0; i < gr_font_count; ++i) {
        if (gr_fonts[i].bitmap >= 0) bm_release(gr_fonts[i].bitmap);
        // The packed image is kept, so use_drawable_font can build the bitmap again.
        gr_fonts[i].bitmap = -1;
    }
}

void gr_font_noop() {}

// Font numbers handed out before are void after this, and numbering starts again at 0.
void gr_font_close() {
    for (int i = 0; i < gr_font_count; ++i)
        free_font(gr_fonts[i]);
    gr_font_count = 0;
    current_font = default_font = -1;
}

void gr_get_string_pen(int *x, int *y) {
    if (x) *x = pen_x;
    if (y) *y = pen_y;
}
