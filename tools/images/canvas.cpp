/*
 * Draws simple shapes, text and glows into a canvas of four-byte pixels and turns the result into
 * picture bytes or 16-bit frames. The drawing functions all end in canvas::put, which clips to the
 * canvas and clamps the channels, so shapes may hang over the edges. Pixels are replaced, not
 * blended, so what is drawn later covers what was there, alpha included. Finished canvases leave
 * through tga() or argb4_frame().
 */
#include "tools/images/canvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace draw {

// Stores blue, green, red, alpha, the byte order that bgr() and argb4_frame() count on.
// Out-of-range colours are clamped, so callers may add noise or offsets without wrapping round.
void canvas::put(int x, int y, int r, int g, int b, int a) {
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    uint8_t *p = at(x, y);
    p[0] = uint8_t(std::clamp(b, 0, 255));
    p[1] = uint8_t(std::clamp(g, 0, 255));
    p[2] = uint8_t(std::clamp(r, 0, 255));
    p[3] = uint8_t(std::clamp(a, 0, 255));
}

// Drops every fourth byte, the alpha, so soft edges that exist only in alpha turn into full
// colour.
std::vector<uint8_t> canvas::bgr() const {
    std::vector<uint8_t> out;
    out.reserve(size_t(w) * size_t(h) * 3);
    for (size_t i = 0; i < px.size(); i += 4)
        out.insert(out.end(), &px[i], &px[i] + 3);
    return out;
}

// Pass 32 or 24: anything but 32 yields three bytes per pixel, while bpp itself is recorded as
// given.
tga_fixture canvas::tga(int bpp) const {
    tga_fixture f;
    f.width = w;
    f.height = h;
    f.bpp = bpp;
    f.pixels = bpp == 32 ? px : bgr();
    return f;
}

// A repeatable noise value for a pixel: the same x and y give the same result on every run, so
// textures come out identical. The arithmetic is unsigned, so it wraps by definition, and negative
// coordinates work too.
uint32_t hash2(int x, int y) {
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

void fill_rect(canvas &cv, int x0, int y0, int w, int h, int r, int g, int b, int a) {
    for (int y = y0; y < y0 + h; y++)
        for (int x = x0; x < x0 + w; x++)
            cv.put(x, y, r, g, b, a);
}

// The border lies inside the rectangle. If a side is no longer than twice the width, the borders
// meet and the whole rectangle is filled.
void frame_rect(canvas &cv, int x0, int y0, int w, int h, int r, int g, int b, int a, int width) {
    for (int y = y0; y < y0 + h; y++)
        for (int x = x0; x < x0 + w; x++)
            if (x < x0 + width || x >= x0 + w - width || y < y0 + width || y >= y0 + h - width)
                cv.put(x, y, r, g, b, a);
}

canvas panel(int w, int h, const int (&fill)[4], const int (&frame)[4], int width) {
    canvas cv(w, h);
    fill_rect(cv, 0, 0, w, h, fill[0], fill[1], fill[2], fill[3]);
    // The frame must follow the fill, which would otherwise cover it.
    frame_rect(cv, 0, 0, w, h, frame[0], frame[1], frame[2], frame[3], width);
    return cv;
}

void well(canvas &cv, int x, int y, int w, int h) {
    fill_rect(cv, x, y, w, h, 8, 8, 10, 230);
    frame_rect(cv, x, y, w, h, 150, 140, 120, 255, 1);
}

// Leaves the left 100 columns and the rows above top undrawn; the box takes the remaining 400 by h
// - top pixels.
canvas option_panel(int h, int top) {
    canvas cv(500, h);
    fill_rect(cv, 100, top, 400, h - top, 20, 14, 18, 200);
    frame_rect(cv, 100, top, 400, h - top, 150, 70, 30, 255, 3);
    return cv;
}

void disc(canvas &cv, float cx, float cy, float rad, int r, int g, int b, int a) {
    // The extra pixel on each side makes room for the soft rim, which reaches half a pixel past
    // the radius.
    for (int y = int(cy - rad) - 1; y <= int(cy + rad) + 1; y++)
        for (int x = int(cx - rad) - 1; x <= int(cx + rad) + 1; x++) {
            // Full cover up to rad - 0.5, none from rad + 0.5. With radius 5 and alpha 255, a
            // pixel 5 away gets cover 0.5 and alpha 127.
            const float cover =
                std::clamp(rad + 0.5f - std::hypot(float(x) - cx, float(y) - cy), 0.0f, 1.0f);
            if (cover > 0.0f) cv.put(x, y, r, g, b, int(float(a) * cover));
        }
}

namespace {

// 5 x 7 glyphs, one row per byte, high bit on the left.
const uint8_t *glyph(char c) {
    static const struct {
        char c;
        uint8_t rows[7];
    } font[] = {
        {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
        {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
        {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
        {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}},
        {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
        {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
        {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}},
        {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
        {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
        {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
        {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}},
        {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
        {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
        {'N', {0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11}},
        {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
        {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
        {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}},
        {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
        {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
        {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
        {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
        {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
        {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}},
        {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
        {'Y', {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04}},
        {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
        {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
        {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
        {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
        {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
        {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
        {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
        {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
        {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
        {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
        {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
        {'!', {0x04, 0x04, 0x04, 0x04, 0x04, 0x00, 0x04}},
        {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
        {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
        {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
        {'x', {0x00, 0x00, 0x11, 0x0A, 0x04, 0x0A, 0x11}},
        {' ', {0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto &g : font)
        if (g.c == c) return g.rows;
    // Characters without a glyph, such as lower-case letters other than x, take the last entry.
    // The space must therefore stay at the end of the table.
    return font[sizeof font / sizeof font[0] - 1].rows;
}

} // namespace

// x and y are the top left of the first character. A step of 6 * scale is five columns plus one of
// gap.
void text(canvas &cv, const char *s, int x, int y, int scale, int r, int g, int b, int a) {
    for (; *s; s++, x += 6 * scale) {
        const uint8_t *rows = glyph(*s);
        for (int gy = 0; gy < 7; gy++)
            for (int gx = 0; gx < 5; gx++)
                if (rows[gy] & (0x10 >> gx))
                    fill_rect(cv, x + gx * scale, y + gy * scale, scale, scale, r, g, b, a);
    }
}

// Leaves out the gap after the last character: "DEFUSE" at scale 3 is 6 * 6 * 3 - 3 = 105 pixels.
// An empty string gives -scale, but text_centred() then draws nothing.
int text_width(const char *s, int scale) {
    return int(std::strlen(s)) * 6 * scale - scale;
}

// Only x is centred; y remains the top of the text.
void text_centred(canvas &cv, const char *s, int x, int y, int scale, int r, int g, int b) {
    text(cv, s, x - text_width(s, scale) / 2, y, scale, r, g, b);
}

// Draws a solid triangle pointing along dir; any letter but l, r or u points down. Pixels outside
// the triangle are left as they were.
void arrow(canvas &cv, int x0, int y0, int w, int h, char dir, int r, int g, int b, int a) {
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // Distance along the arrow's axis from its base, and off the axis.
            float along = dir == 'l'   ? float(w - 1 - x) / float(w)
                          : dir == 'r' ? float(x) / float(w)
                          : dir == 'u' ? float(h - 1 - y) / float(h)
                                       : float(y) / float(h);
            // Both measures are fractions of the box, so the triangle stretches with w and h.
            float off = (dir == 'l' || dir == 'r') ? std::fabs(float(y) - (h - 1) * 0.5f) / h
                                                   : std::fabs(float(x) - (w - 1) * 0.5f) / w;
            // Keeps a 15% margin at base and tip and narrows linearly between them. Pointing down
            // in a 32 x 32 box, it runs from 24 pixels wide at row 5 to 2 pixels at row 26.
            if (along > 0.15f && along < 0.85f && off < (0.85f - along) * 0.55f)
                cv.put(x0 + x, y0 + y, r, g, b, a);
        }
}

std::vector<uint8_t> glow_picture(int w, int h) {
    canvas cv(w, h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // Distance to the nearest edge, 0 on the outermost pixels.
            int d = std::min(std::min(x, w - 1 - x), std::min(y, h - 1 - y));
            // The four rim pixels dim inward as 1, 0.85, 0.7 and 0.55, then the inside stays at
            // 0.3.
            float k = d < 4 ? 1.0f - float(d) * 0.15f : 0.3f;
            cv.put(x, y, int(230 * k), int(110 * k), int(25 * k));
        }
    return cv.tga32();
}

std::vector<uint8_t> arrow_picture(int w, int h, char dir, bool on) {
    canvas cv(w, h);
    arrow(cv, 0, 0, w, h, dir, on ? 240 : 170, on ? 130 : 150, on ? 40 : 130);
    return cv.tga32();
}

std::vector<uint8_t> puff_picture(int size, int r, int g, int b, float hard) {
    canvas cv(size, size);
    const float c = (float(size) - 1.0f) * 0.5f;
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            // Adding half a pixel puts d = 1 at the outer edge of the picture: for size 16, c is
            // 7.5 and the divisor 8.
            float d = std::hypot(float(x) - c, float(y) - c) / (c + 0.5f);
            // A larger hard widens the opaque core and steepens the rim: 1 fades evenly from the
            // centre, 4 stays opaque out to three quarters of the radius. Only alpha varies; the
            // colour is the same throughout.
            float a = std::clamp((1.0f - d) * hard, 0.0f, 1.0f);
            cv.put(x, y, r, g, b, int(255 * a));
        }
    return cv.tga32();
}

uint16_t argb4(float a, float r, float g, float b) {
    // Rounds to the nearest of 16 levels, so 0.5 becomes 8. The clamp keeps a value within its
    // four bits, since an overflow would spill into the neighbouring channel.
    auto q = [](float v) { return int(std::clamp(v, 0.0f, 1.0f) * 15.0f + 0.5f); };
    // Alpha takes the top four bits and blue the lowest: alpha 1, red 0.5 and no green or blue
    // give 0xF800.
    return uint16_t(q(a) << 12 | q(r) << 8 | q(g) << 4 | q(b));
}

std::vector<uint16_t> argb4_frame(const canvas &cv) {
    std::vector<uint16_t> out;
    out.reserve(size_t(cv.w) * size_t(cv.h));
    for (size_t i = 0; i < cv.px.size(); i += 4)
        out.push_back(argb4(cv.px[i + 3] / 255.0f, cv.px[i + 2] / 255.0f, cv.px[i + 1] / 255.0f,
                            cv.px[i] / 255.0f));
    return out;
}

} // namespace draw
