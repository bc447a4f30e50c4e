#include "tools/images/sample_pictures.h"

#include "tools/images/image_writers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// A canvas of b, g, r, a pixels, top row first.
struct canvas {
    int w, h;
    std::vector<uint8_t> px;
    canvas(int w_, int h_) : w(w_), h(h_), px(size_t(w_) * size_t(h_) * 4, 0) {}
    uint8_t *at(int x, int y) { return &px[(size_t(y) * size_t(w) + size_t(x)) * 4]; }
    void put(int x, int y, int r, int g, int b, int a = 255) {
        if (x < 0 || y < 0 || x >= w || y >= h) return;
        uint8_t *p = at(x, y);
        p[0] = uint8_t(std::clamp(b, 0, 255));
        p[1] = uint8_t(std::clamp(g, 0, 255));
        p[2] = uint8_t(std::clamp(r, 0, 255));
        p[3] = uint8_t(std::clamp(a, 0, 255));
    }
    std::vector<uint8_t> bgr() const {
        std::vector<uint8_t> out;
        out.reserve(size_t(w) * size_t(h) * 3);
        for (size_t i = 0; i < px.size(); i += 4)
            out.insert(out.end(), &px[i], &px[i] + 3);
        return out;
    }
    // The canvas as a TGA of 32 (b, g, r, a) or 24 (b, g, r) bits.
    tga_fixture tga(int bpp) const {
        tga_fixture f;
        f.width = w;
        f.height = h;
        f.bpp = bpp;
        f.pixels = bpp == 32 ? px : bgr();
        return f;
    }
};

// 5 x 7 capitals for the titles, one row per byte, high bit on the left.
const uint8_t *glyph(char c) {
    static const struct {
        char c;
        uint8_t rows[7];
    } font[] = {
        {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
        {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
        {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}},
        {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}},
        {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
        {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
        {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
        {'N', {0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11}},
        {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
        {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
        {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
        {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
        {' ', {0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto &g : font)
        if (g.c == c) return g.rows;
    return font[sizeof font / sizeof font[0] - 1].rows;
}

void text(canvas &cv, const char *s, int x, int y, int scale, int r, int g, int b) {
    for (; *s; s++, x += 6 * scale) {
        const uint8_t *rows = glyph(*s);
        for (int gy = 0; gy < 7; gy++)
            for (int gx = 0; gx < 5; gx++)
                if (rows[gy] & (0x10 >> gx))
                    for (int dy = 0; dy < scale; dy++)
                        for (int dx = 0; dx < scale; dx++)
                            cv.put(x + gx * scale + dx, y + gy * scale + dy, r, g, b);
    }
}

int text_width(const char *s, int scale) {
    return int(std::strlen(s)) * 6 * scale - scale;
}

// Dusk over a field of embers, the title and a loading bar.
std::vector<uint8_t> loading_picture() {
    const int w = 640, h = 480;
    canvas cv(w, h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            float t = float(y) / float(h);
            float dx = (float(x) - w * 0.5f) / w, dy = (float(y) - h * 0.78f) / h;
            float glow = std::exp(-(dx * dx * 6 + dy * dy * 14));
            cv.put(x, y, int(20 + 40 * t + 200 * glow), int(12 + 18 * t + 90 * glow),
                   int(30 - 20 * t + 20 * glow));
        }
    // Embers: a fixed scatter so every build draws the same picture.
    uint32_t seed = 12345;
    for (int i = 0; i < 260; i++) {
        seed = seed * 214013u + 2531011u;
        int x = int((seed >> 16) % unsigned(w));
        seed = seed * 214013u + 2531011u;
        int y = h / 2 + int((seed >> 16) % unsigned(h / 2));
        int heat = 150 + int((seed >> 8) % 100);
        cv.put(x, y, 255, heat, heat / 4);
        cv.put(x + 1, y, 200, heat / 2, 0);
    }
    const char *title = "CINDRATH";
    text(cv, title, (w - text_width(title, 8)) / 2 + 4, 124, 8, 0, 0, 0);
    text(cv, title, (w - text_width(title, 8)) / 2, 120, 8, 255, 190, 90);
    const char *sub = "LOADING...";
    text(cv, sub, (w - text_width(sub, 3)) / 2, 230, 3, 230, 220, 200);
    for (int y = 400; y < 412; y++)
        for (int x = 120; x < 520; x++) {
            bool edge = y == 400 || y == 411 || x == 120 || x == 519;
            cv.put(x, y, edge ? 230 : 120, edge ? 220 : 50, edge ? 200 : 10);
        }
    tga_fixture f = cv.tga(24);
    f.image_type = 10;
    f.top_first = false;
    return tga_fixture_bytes(f);
}

// An arrow with a dark outline on a clear background.
std::vector<uint8_t> cursor_picture() {
    canvas cv(32, 32);
    for (int y = 0; y < 20; y++)
        for (int x = 0; x <= y * 2 / 3 && x < 14; x++) {
            bool edge = x == 0 || x == y * 2 / 3 || x == 13 || y == 19;
            cv.put(x, y, edge ? 20 : 250, edge ? 20 : 240, edge ? 20 : 220);
        }
    return tga_fixture_bytes(cv.tga(32));
}

// A round fall-off from white at the centre, used to light surfaces.
std::vector<uint8_t> gradient_picture() {
    canvas cv(64, 64);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            float d = std::hypot(x - 31.5f, y - 31.5f) / 32.0f;
            int v = int(255 * std::max(0.0f, 1.0f - d));
            cv.put(x, y, v, v, v, v);
        }
    return tga_fixture_bytes(cv.tga(32));
}

std::vector<uint8_t> flat_picture(int size, int r, int g, int b) {
    canvas cv(size, size);
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            int n = ((x * 7 + y * 13) % 9) - 4; // a little grain
            cv.put(x, y, r + n, g + n, b + n);
        }
    return tga_fixture_bytes(cv.tga(24));
}

// A scorch: black in the middle, fading to clear.
std::vector<uint8_t> scorch_picture() {
    canvas cv(64, 64);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            float d = std::hypot(x - 31.5f, y - 31.5f) / 32.0f;
            cv.put(x, y, 20, 16, 12, int(255 * std::clamp(1.2f - d * 1.3f, 0.0f, 1.0f)));
        }
    return tga_fixture_bytes(cv.tga(32));
}

} // namespace

std::vector<sample_picture> sample_pictures() {
    return {
        {"demo-loading.tga", loading_picture()},
        {"cursor.tga", cursor_picture()},
        {"glograd.tga", gradient_picture()},
        {"gray16x16.tga", flat_picture(16, 128, 128, 128)},
        {"metal_detailmap01.tga", flat_picture(64, 128, 128, 132)},
        {"ground_detailmap01.tga", flat_picture(64, 120, 110, 96)},
        {"ice_ice01.tga", flat_picture(64, 170, 200, 230)},
        {"blastmark02.tga", scorch_picture()},
        // What a rippling liquid shows when its own texture cannot ripple.
        {"Rck_Default.tga", flat_picture(64, 112, 104, 96)},
    };
}
