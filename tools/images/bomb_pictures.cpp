#include "tools/images/canvas.h"
#include "tools/images/picture_sets.h"

#include <algorithm>
#include <cmath>
#include <string>

using namespace draw;

namespace {

// The puzzle is laid out in 640 x 448 units: the clock's digits stand at
// y 61, the first code's arrows at y 120, the second's at y 230 behind a
// door at x 244 that slides down from y 193, the glow at (78, 130) and the
// keypad's keys about (400, 358).
constexpr int DIGIT_W = 22, DIGIT_H = 34, ARROW = 32;

struct key_place {
    const char *name;
    int x, y, w, h;
    char dir;
};
// Where each key's pressed picture is drawn, and its size.
constexpr key_place KEYS[] = {{"bomb_up.tga", 386, 322, 28, 16, 'u'},
                              {"bomb_down.tga", 387, 366, 28, 26, 'd'},
                              {"bomb_left.tga", 344, 344, 28, 30, 'l'},
                              {"bomb_right.tga", 426, 344, 28, 30, 'r'}};

// A rounded key with its arrow, pressed (lit) or at rest.
void key(canvas &cv, int x, int y, int w, int h, char dir, bool pressed) {
    const int v = pressed ? 70 : 110;
    fill_rect(cv, x, y, w, h, v, v, v + 6, 255);
    frame_rect(cv, x, y, w, h, pressed ? 30 : 160, pressed ? 30 : 160, pressed ? 34 : 166, 255, 1);
    const int s = std::min(w, h) - 6;
    arrow(cv, x + (w - s) / 2, y + (h - s) / 2, s, s, dir, pressed ? 255 : 30, pressed ? 210 : 30,
          pressed ? 60 : 30);
}

// A dark window set into the case, framed in steel.
void window(canvas &cv, int x, int y, int w, int h) {
    fill_rect(cv, x, y, w, h, 10, 12, 10, 255);
    frame_rect(cv, x - 2, y - 2, w + 4, h + 4, 170, 175, 180, 255, 2);
}

std::vector<uint8_t> background() {
    canvas cv(640, 448);
    for (int y = 0; y < cv.h; y++)
        for (int x = 0; x < cv.w; x++) {
            const int grain = int(hash2(x, y) % 13) - 6;
            const int v = 62 + y / 24 + grain;
            cv.put(x, y, v, v + 2, v - 4);
        }
    frame_rect(cv, 6, 6, 628, 436, 120, 110, 40, 255, 4);
    // Warning stripes along the bottom.
    for (int y = 420; y < 436; y++)
        for (int x = 10; x < 630; x++)
            if ((x + y) / 12 % 2) cv.put(x, y, 200, 160, 20);
    for (int x : {20, 610})
        for (int y : {20, 400})
            disc(cv, float(x), float(y), 5, 150, 150, 155, 255);
    text(cv, "DEFUSE", 60, 40, 3, 220, 200, 120);
    window(cv, 286, 57, 228, 42);                      // the clock
    window(cv, 265, 114, 264, 44);                     // the first code
    window(cv, 270, 224, 254, 44);                     // the second code, behind the door
    disc(cv, 110, 162, 38, 20, 20, 22, 255);           // the glow's socket
    fill_rect(cv, 340, 316, 120, 82, 40, 40, 44, 255); // the keypad
    for (const key_place &k : KEYS)
        key(cv, k.x, k.y, k.w, k.h, k.dir, false);
    return cv.tga24();
}

// A seven-segment digit in red, dim segments showing through.
std::vector<uint8_t> digit(int n) {
    static const uint8_t segs[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
    canvas cv(DIGIT_W, DIGIT_H);
    const int t = 4, l = DIGIT_W - 6, m = DIGIT_H / 2;
    const struct {
        int x, y, w, h;
    } seg[7] = {{3 + t / 2, 2, l - t, t},
                {DIGIT_W - 3 - t, 2 + t / 2, t, m - t},
                {DIGIT_W - 3 - t, m + t / 2, t, m - t - 2},
                {3 + t / 2, DIGIT_H - 2 - t, l - t, t},
                {3, m + t / 2, t, m - t - 2},
                {3, 2 + t / 2, t, m - t},
                {3 + t / 2, m - t / 2, l - t, t}};
    for (int s = 0; s < 7; s++) {
        const bool on = segs[n] >> s & 1;
        fill_rect(cv, seg[s].x, seg[s].y, seg[s].w, seg[s].h, on ? 255 : 70, on ? 40 : 10,
                  on ? 30 : 10, 255);
    }
    return cv.tga32();
}

// The colon and the period between the clock's digits.
std::vector<uint8_t> clock_mark(bool colon) {
    canvas cv(colon ? 7 : 8, DIGIT_H);
    if (colon) {
        fill_rect(cv, 1, 9, 4, 4, 255, 40, 30, 255);
        fill_rect(cv, 1, 21, 4, 4, 255, 40, 30, 255);
    } else {
        fill_rect(cv, 2, DIGIT_H - 6, 4, 4, 255, 40, 30, 255);
    }
    return cv.tga32();
}

std::vector<uint8_t> code_arrow(char dir, bool bright) {
    canvas cv(ARROW, ARROW);
    arrow(cv, 0, 0, ARROW, ARROW, dir, bright ? 80 : 40, bright ? 255 : 90, bright ? 60 : 40);
    return cv.tga32();
}

std::vector<uint8_t> pressed_key(const key_place &k) {
    canvas cv(k.w, k.h);
    key(cv, 0, 0, k.w, k.h, k.dir, true);
    return cv.tga32();
}

// A lamp in its socket: red while the code is wrong, green once it is not.
std::vector<uint8_t> glow(bool green) {
    canvas cv(64, 64);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            const float d = std::hypot(float(x) - 31.5f, float(y) - 31.5f) / 32.0f;
            const float k = std::clamp(1.0f - d, 0.0f, 1.0f);
            const int hot = int(255 * std::min(1.0f, k * 2.0f));
            cv.put(x, y, green ? hot / 4 : hot, green ? hot : hot / 5, hot / 6,
                   int(255 * std::min(1.0f, k * 1.6f)));
        }
    return cv.tga32();
}

// A hatch of ribbed steel with hazard stripes at its foot.
std::vector<uint8_t> door() {
    canvas cv(300, 100);
    for (int y = 0; y < cv.h; y++)
        for (int x = 0; x < cv.w; x++) {
            const int v = 95 + (y % 10 < 2 ? 30 : 0) + int(hash2(x, y) % 9);
            cv.put(x, y, v, v + 2, v + 6);
        }
    for (int y = 86; y < 100; y++)
        for (int x = 0; x < cv.w; x++)
            if ((x + y) / 10 % 2) cv.put(x, y, 210, 170, 20);
    frame_rect(cv, 0, 0, cv.w, cv.h, 40, 40, 44, 255, 2);
    return cv.tga24();
}

} // namespace

std::vector<sample_picture> bomb_defuse_pictures() {
    std::vector<sample_picture> out = {
        {"BOMBBACKGROUND.tga", background()},
        {"bomb_defuse_red_glow.tga", glow(false)},
        {"bomb_defuse_green_glow.tga", glow(true)},
        {"bomb_defuse_door.tga", door()},
        {"bomb_defuse_digit_colon.tga", clock_mark(true)},
        {"bomb_defuse_digit_period.tga", clock_mark(false)},
    };
    for (int n = 0; n < 10; n++)
        out.push_back({"bomb_defuse_digit_small_" + std::to_string(n) + ".tga", digit(n)});
    const struct {
        const char *name;
        char dir;
    } arrows[] = {{"up", 'u'}, {"down", 'd'}, {"left", 'l'}, {"right", 'r'}};
    for (const auto &a : arrows) {
        out.push_back({std::string(a.name) + "dull.tga", code_arrow(a.dir, false)});
        out.push_back({std::string(a.name) + "bright.tga", code_arrow(a.dir, true)});
    }
    for (const key_place &k : KEYS)
        out.push_back({k.name, pressed_key(k)});
    return out;
}
