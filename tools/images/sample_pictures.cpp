#include "tools/images/sample_pictures.h"

#include "tools/images/canvas.h"
#include "tools/images/image_writers.h"
#include "tools/images/picture_sets.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

using namespace draw;

namespace {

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
// A dark round mark fading out to its edge: scorches, and blood in red.
std::vector<uint8_t> mark_picture(int r, int g, int b) {
    canvas cv(64, 64);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            float d = std::hypot(x - 31.5f, y - 31.5f) / 32.0f;
            cv.put(x, y, r, g, b, int(255 * std::clamp(1.2f - d * 1.3f, 0.0f, 1.0f)));
        }
    return tga_fixture_bytes(cv.tga(32));
}

// ---- the front end's pictures ----

constexpr float TWO_PI = 6.2831853f;

float wave(int x, int period, const float (*terms)[3], int n) {
    float v = 0;
    for (int i = 0; i < n; i++)
        v += terms[i][0] * std::sin(TWO_PI * terms[i][1] * float(x) / float(period) + terms[i][2]);
    return v;
}

// Dusk over red hills, repeating every period columns so that a picture
// scrolled by the period looks the same. dark scales every colour.
void landscape(canvas &cv, int period, float dark) {
    static const float far_terms[][3] = {{22, 2, 0.5f}, {11, 5, 1.3f}, {5, 11, 0.2f}};
    static const float near_terms[][3] = {{28, 3, 2.0f}, {9, 7, 0.7f}, {4, 13, 2.9f}};
    int horizon = cv.h / 2;
    for (int x = 0; x < cv.w; x++) {
        int px = x % period;
        int far_top = horizon + int(wave(px, period, far_terms, 3));
        int near_top = horizon + cv.h / 6 + int(wave(px, period, near_terms, 3));
        for (int y = 0; y < cv.h; y++) {
            float t = float(y) / float(horizon);
            int grain = int(hash2(px, y) % 17) - 8;
            int r, g, b;
            if (y >= near_top) {
                float d = float(y - near_top) / float(cv.h - near_top + 1);
                r = 150 - int(50 * d) + grain;
                g = 72 - int(30 * d) + grain / 2;
                b = 40 - int(15 * d) + grain / 3;
            } else if (y >= far_top) {
                r = 105 + grain / 2;
                g = 48 + grain / 3;
                b = 42;
            } else {
                r = int(35 + 165 * t * t);
                g = int(18 + 80 * t * t);
                b = int(45 + 30 * t);
                if (y < horizon / 2 && hash2(px, y) % 900 == 0) r = g = b = 230; // a star
            }
            cv.put(x, y, int(float(r) * dark), int(float(g) * dark), int(float(b) * dark));
        }
    }
}

std::vector<uint8_t> menu_background_picture() {
    canvas cv(1024, 480);
    landscape(cv, 1024 - 640, 1.0f);
    return tga_fixture_bytes(cv.tga(24));
}

// A strip of brushed metal with rivets, mirrored for the right side.
std::vector<uint8_t> bar_picture(bool right) {
    canvas cv(8, 64);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 8; x++) {
            int edge = right ? x : 7 - x;
            int v = 70 + edge * 12 + int(hash2(x, y) % 9);
            bool rivet = (y % 32 == 15 || y % 32 == 16) && (x == 3 || x == 4);
            cv.put(x, y, rivet ? 200 : v, rivet ? 150 : v - 8, rivet ? 90 : v - 14);
        }
    return tga_fixture_bytes(cv.tga(24));
}

// A mid-grey plate with a bevel: the light caption of a button that works
// and the dark one of a dimmed button both read on it.
std::vector<uint8_t> button_picture() {
    canvas cv = panel(104, 40, {124, 117, 112, 245}, {15, 14, 18, 255}, 2);
    fill_rect(cv, 2, 2, 100, 1, 165, 155, 145, 255);
    fill_rect(cv, 2, 2, 1, 36, 165, 155, 145, 255);
    fill_rect(cv, 2, 37, 100, 1, 60, 56, 54, 255);
    fill_rect(cv, 101, 2, 1, 36, 60, 56, 54, 255);
    frame_rect(cv, 5, 5, 94, 30, 150, 70, 30, 255, 1);
    return tga_fixture_bytes(cv.tga(32));
}

// The title panel: the name over a planet, and a light plate where the
// version is written in black.
std::vector<uint8_t> title_picture() {
    const int w = 500, h = 370;
    canvas cv = panel(w, h, {20, 14, 18, 170}, {150, 70, 30, 255}, 3);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            float dx = float(x - 250), dy = float(y - 215);
            float d = std::sqrt(dx * dx + dy * dy);
            if (d < 80) {
                float light = std::clamp(1.0f - (dx + dy) / 160.0f, 0.2f, 1.0f);
                cv.put(x, y, int(200 * light), int(85 * light), int(40 * light), 255);
            } else if (d < 84) {
                cv.put(x, y, 240, 160, 90, 200);
            }
        }
    const char *name = "CINDRATH";
    text(cv, name, (w - text_width(name, 6)) / 2 + 3, 33, 6, 0, 0, 0);
    text(cv, name, (w - text_width(name, 6)) / 2, 30, 6, 255, 190, 90);
    const char *sub = "MULTIPLAYER TEST";
    text(cv, sub, (w - text_width(sub, 2)) / 2, 88, 2, 230, 220, 200);
    fill_rect(cv, 326, 336, 128, 23, 210, 200, 180, 235);
    return tga_fixture_bytes(cv.tga(32));
}

// The popup's top: a light panel for black text, with a rule under the title.
std::vector<uint8_t> popup_top_picture() {
    canvas cv = panel(400, 120, {215, 200, 172, 245}, {70, 45, 30, 255}, 3);
    fill_rect(cv, 16, 30, 368, 1, 120, 80, 50, 255);
    return tga_fixture_bytes(cv.tga(32));
}

std::vector<uint8_t> popup_buttons_picture() {
    return tga_fixture_bytes(panel(400, 172, {30, 26, 30, 230}, {150, 70, 30, 255}, 2).tga(32));
}

std::vector<uint8_t> input_box_picture() {
    return tga_fixture_bytes(panel(240, 26, {10, 10, 12, 255}, {150, 140, 120, 255}, 1).tga(32));
}

// A small arrow pointing at the input box.
std::vector<uint8_t> indicator_picture(bool selected) {
    canvas cv(16, 16);
    for (int y = 2; y < 14; y++)
        for (int x = 3; x < 3 + (y < 8 ? y - 1 : 14 - y); x++)
            cv.put(x, y, selected ? 240 : 150, selected ? 120 : 150, selected ? 30 : 150);
    return tga_fixture_bytes(cv.tga(32));
}

// ---- the create-game screen's pictures ----

// A title bar across the top of the screen.
std::vector<uint8_t> titlebar_picture() {
    return tga_fixture_bytes(panel(500, 48, {20, 14, 18, 200}, {150, 70, 30, 255}, 3).tga(32));
}

// The button plate with an arrow: it opens a panel.
std::vector<uint8_t> button_more_picture() {
    canvas cv = panel(104, 40, {124, 117, 112, 245}, {15, 14, 18, 255}, 2);
    frame_rect(cv, 5, 5, 94, 30, 150, 70, 30, 255, 1);
    for (int y = 14; y < 26; y++)
        for (int x = 90; x < 90 + (y < 20 ? y - 13 : 26 - y); x++)
            cv.put(x, y, 150, 70, 30);
    return tga_fixture_bytes(cv.tga(32));
}

std::vector<uint8_t> server_options_panel_picture() {
    canvas cv = option_panel(360);
    well(cv, 134, 21, 185, 18);   // server name
    well(cv, 146, 52, 115, 18);   // game type
    well(cv, 146, 85, 115, 18);   // players
    well(cv, 113, 112, 16, 16);   // password check box
    well(cv, 130, 116, 219, 18);  // password
    well(cv, 130, 170, 314, 152); // levels, with the scroll bar
    for (int x : {132, 298})
        fill_rect(cv, x, 326, 150, 22, 90, 84, 80, 230);
    return tga_fixture_bytes(cv.tga(32));
}

std::vector<uint8_t> advanced_server_panel_picture() {
    canvas cv = option_panel(250);
    for (int y : {17, 51, 215})
        well(cv, 146, y, 115, 18);
    for (int y : {78, 103, 130, 156, 182})
        well(cv, 113, y, 16, 16);
    return tga_fixture_bytes(cv.tga(32));
}

// The server list's plate: the status line and its progress bar, the two
// cycle boxes, the rows with their scroll bar, and two rows of buttons.
std::vector<uint8_t> server_list_panel_picture() {
    canvas cv(560, 370);
    fill_rect(cv, 10, 0, 550, 370, 20, 14, 18, 200);
    frame_rect(cv, 10, 0, 550, 370, 150, 70, 30, 255, 3);
    well(cv, 30, 18, 260, 16);
    well(cv, 293, 19, 109, 15);
    for (int x : {65, 311})
        well(cv, x, 49, 111, 30);
    well(cv, 30, 86, 512, 203);
    for (int y : {296, 330})
        for (int x : {28, 192, 356})
            fill_rect(cv, x, y, 150, 22, 90, 84, 80, 230);
    return tga_fixture_bytes(cv.tga(32));
}

// The player's plate: the name, the character arrows and the portrait.
std::vector<uint8_t> player_config_panel_picture() {
    canvas cv = option_panel(350);
    well(cv, 134, 21, 140, 18);
    well(cv, 132, 91, 277, 243);
    return tga_fixture_bytes(cv.tga(32));
}

std::vector<uint8_t> slider_knob_picture(bool on) {
    canvas cv =
        panel(16, 16, {on ? 230 : 150, on ? 120 : 140, on ? 40 : 120, 255}, {20, 16, 14, 255}, 1);
    return tga_fixture_bytes(cv.tga(32));
}

// A check mark filling a 16 x 16 box.
std::vector<uint8_t> check_mark_picture() {
    canvas cv(16, 16);
    for (int i = 0; i < 5; i++)
        for (int t = 0; t < 2; t++)
            cv.put(3 + i, 8 + i + t, 240, 200, 90);
    for (int i = 0; i < 7; i++)
        for (int t = 0; t < 2; t++)
            cv.put(7 + i, 12 - i * 10 / 7 + t - 1, 240, 200, 90);
    return tga_fixture_bytes(cv.tga(32));
}

std::vector<uint8_t> gameover_picture() {
    canvas cv(640, 480);
    landscape(cv, 640, 0.7f);
    return tga_fixture_bytes(cv.tga(24));
}

std::vector<uint8_t> upsell_picture(int n) {
    static const char *const lines[3][2] = {{"CINDRATH", "THE FULL GAME"},
                                            {"MORE LEVELS", "MORE CRATERS"},
                                            {"THANK YOU", "FOR PLAYING"}};
    canvas cv(640, 480);
    landscape(cv, 640, 0.6f + 0.15f * float(n));
    for (int i = 0; i < 2; i++) {
        int scale = i == 0 ? 7 : 4;
        const char *s = lines[n][i];
        int x = (640 - text_width(s, scale)) / 2, y = 110 + i * 90;
        text(cv, s, x + 3, y + 3, scale, 0, 0, 0);
        text(cv, s, x, y, scale, 255, 200 - 40 * i, 100);
    }
    return tga_fixture_bytes(cv.tga(24));
}

// A fireball as an animation of 8 frames at 15 a second: a yellow core
// that swells, reddens and thins out.
std::vector<uint8_t> fireball_animation() {
    const int size = 32, frames = 8;
    ybm_fixture f;
    f.width = f.height = size;
    f.format_code = 1; // 4 bits each of alpha, red, green, blue
    f.fps = 15;
    const float c = (size - 1) * 0.5f;
    for (int k = 0; k < frames; k++) {
        const float t = float(k) / float(frames - 1);
        const float reach = 0.45f + 0.55f * t;
        std::vector<uint16_t> px;
        for (int y = 0; y < size; y++)
            for (int x = 0; x < size; x++) {
                float d = std::hypot(float(x) - c, float(y) - c) / (c + 0.5f) / reach;
                float a = std::clamp((1.0f - d) * 2.0f, 0.0f, 1.0f) * (1.0f - 0.6f * t);
                float heat = std::clamp(1.0f - d - 0.5f * t, 0.0f, 1.0f);
                int r = 15, g = int(15 * (0.3f + 0.7f * heat)), b = int(12 * heat * heat);
                px.push_back(uint16_t(int(a * 15.0f) << 12 | r << 8 | g << 4 | b));
            }
        f.frames.push_back(px);
    }
    return ybm_fixture_bytes(f);
}

// The lag icon: a red network jack, a plug body with its latch below and
// eight gold contacts across the top, on clear.
std::vector<uint8_t> lag_icon_picture() {
    const int size = 32;
    ybm_fixture f;
    f.width = f.height = size;
    f.format_code = 1;
    std::vector<uint16_t> px(size * size, 0);
    auto fill = [&](int x0, int y0, int w, int h, uint16_t c) {
        for (int y = y0; y < y0 + h; y++)
            for (int x = x0; x < x0 + w; x++)
                px[y * size + x] = c;
    };
    fill(4, 4, 24, 20, argb4(1, 0.1f, 0, 0)); // outline
    fill(6, 6, 20, 16, argb4(1, 0.85f, 0.1f, 0.1f));
    fill(11, 22, 10, 6, argb4(1, 0.1f, 0, 0)); // the latch
    fill(13, 22, 6, 4, argb4(1, 0.6f, 0.05f, 0.05f));
    for (int i = 0; i < 8; i++)
        fill(7 + 2 * i + (i > 3), 7, 1, 5, argb4(1, 1, 0.8f, 0.3f));
    f.frames.push_back(px);
    return ybm_fixture_bytes(f);
}

// The spray of a hit on flesh: 6 frames at 20 a second of dark red drops
// flung out from the middle, spreading and fading.
std::vector<uint8_t> blood_splat_animation() {
    const int size = 32, frames = 6, drops = 9;
    ybm_fixture f;
    f.width = f.height = size;
    f.format_code = 1;
    f.fps = 20;
    const float c = (size - 1) * 0.5f;
    for (int k = 0; k < frames; k++) {
        const float t = float(k) / float(frames - 1);
        std::vector<uint16_t> px(size * size, 0);
        for (int y = 0; y < size; y++)
            for (int x = 0; x < size; x++) {
                // A core that shrinks, and drops on fixed headings that fly out.
                const float core =
                    std::hypot(float(x) - c, float(y) - c) / (6.0f * (1.0f - t) + 1.0f);
                float a = 1.0f - core;
                for (int d = 0; d < drops; d++) {
                    const float heading = float(d) * 2.4f,
                                reach = (4.0f + float(d % 3) * 2.0f) * (0.3f + t);
                    const float dx = float(x) - (c + std::cos(heading) * reach * 1.4f);
                    const float dy = float(y) - (c + std::sin(heading) * reach * 1.4f);
                    a = std::max(a, 1.0f - std::hypot(dx, dy) / 2.5f);
                }
                a = std::clamp(a * 2.0f, 0.0f, 1.0f) * (1.0f - 0.7f * t);
                px[y * size + x] = argb4(a, 0.55f, 0.02f, 0.02f);
            }
        f.frames.push_back(px);
    }
    return ybm_fixture_bytes(f);
}

} // namespace

std::vector<uint8_t> sample_glass_picture(int alpha) {
    canvas cv(64, 64);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            // Diagonal streaks of light that run on across its edges.
            const float streak = 0.5f + 0.5f * std::sin(float(x + y) * float(M_PI) / 16.0f);
            const int k = int(30.0f * streak);
            cv.put(x, y, 170 + k, 205 + k, 215 + k, alpha + k);
        }
    return tga_fixture_bytes(cv.tga(32));
}

// ---- the HUD

// A gauge: a dark frame filled from the bottom by tenths.
std::vector<uint8_t> gauge_picture(int tenths, int r, int g, int b) {
    canvas cv = panel(48, 48, {0, 0, 0, 90}, {220, 220, 220, 255}, 2);
    const int fill = 44 * tenths / 10;
    fill_rect(cv, 2, 46 - fill, 44, fill, r, g, b, 255);
    return tga_fixture_bytes(cv.tga(32));
}

std::vector<uint8_t> hud_panel_picture(int w, int h) {
    return tga_fixture_bytes(panel(w, h, {30, 30, 40, 200}, {255, 255, 255, 255}, 2).tga(32));
}

std::vector<uint8_t> lamp_picture(int r, int g, int b) {
    canvas cv(12, 12);
    fill_rect(cv, 2, 2, 8, 8, r, g, b, 255);
    return tga_fixture_bytes(cv.tga(32));
}

// A wedge pointing up: where a hit came from.
std::vector<uint8_t> damage_indicator_picture(int r, int g, int b) {
    canvas cv(32, 32);
    for (int y = 0; y < 16; y++)
        fill_rect(cv, 16 - y, y, 2 * y + 1, 1, r, g, b, 255);
    return tga_fixture_bytes(cv.tga(32));
}

// A cross with a gap in the middle, white on clear.
std::vector<uint8_t> reticle_picture() {
    canvas cv(32, 32);
    fill_rect(cv, 15, 2, 2, 10, 255, 255, 255, 255);
    fill_rect(cv, 15, 20, 2, 10, 255, 255, 255, 255);
    fill_rect(cv, 2, 15, 10, 2, 255, 255, 255, 255);
    fill_rect(cv, 20, 15, 10, 2, 255, 255, 255, 255);
    return tga_fixture_bytes(cv.tga(32));
}

std::vector<uint8_t> portrait_picture(int r, int g, int b) {
    canvas cv = panel(64, 64, {r, g, b, 255}, {240, 240, 240, 255}, 2);
    fill_rect(cv, 22, 12, 20, 20, 230, 200, 170, 255); // a head
    fill_rect(cv, 14, 36, 36, 26, r / 2, g / 2, b / 2, 255);
    return tga_fixture_bytes(cv.tga(32));
}

std::vector<sample_picture> hud_pictures() {
    std::vector<sample_picture> out;
    for (int i = 0; i <= 10; i++) {
        out.push_back(
            {"health" + std::to_string(i * 10) + "_0.tga", gauge_picture(i, 200, 40, 40)});
        out.push_back(
            {"enviro" + std::to_string(i * 10) + "_0.tga", gauge_picture(i, 30, 60, 230)});
    }
    out.push_back({"ammo_bar_0.tga", hud_panel_picture(128, 48)});
    out.push_back({"ammo_bar_power_0.tga", hud_panel_picture(128, 48)});
    out.push_back({"noclip_ammo_bar_0.tga", hud_panel_picture(128, 48)});
    out.push_back({"ammo_signal_green_0.tga", lamp_picture(40, 230, 40)});
    out.push_back({"ammo_signal_red_0.tga", lamp_picture(230, 40, 40)});
    out.push_back({"damage_indicator.tga", damage_indicator_picture(255, 40, 40)});
    out.push_back({"damage_indicator_v.tga", damage_indicator_picture(255, 40, 40)});
    out.push_back({"vdamage_indicator.tga", damage_indicator_picture(255, 160, 40)});
    out.push_back({"vdamage_indicator_v.tga", damage_indicator_picture(255, 160, 40)});
    out.push_back({"body_indicator.tga", lamp_picture(200, 200, 255)});
    out.push_back({"health_jeep.tga", gauge_picture(10, 200, 160, 40)});
    out.push_back({"health_driller.tga", gauge_picture(10, 160, 120, 60)});
    out.push_back({"health_vehicleframe.tga", hud_panel_picture(48, 48)});
    out.push_back({"reticle_0.tga", reticle_picture()});
    out.push_back({"persona_tallis.tga", portrait_picture(60, 80, 140)});
    out.push_back({"persona_orin.tga", portrait_picture(120, 70, 50)});
    return out;
}

std::vector<sample_picture> sample_pictures() {
    std::vector<sample_picture> out = {
        {"demo-loading.tga", loading_picture()},
        {"cursor.tga", cursor_picture()},
        {"glograd.tga", gradient_picture()},
        {"gray16x16.tga", flat_picture(16, 128, 128, 128)},
        {"metal_detailmap01.tga", flat_picture(64, 128, 128, 132)},
        {"ground_detailmap01.tga", flat_picture(64, 120, 110, 96)},
        {"ice_ice01.tga", flat_picture(64, 170, 200, 230)},
        {"blastmark02.tga", mark_picture(20, 16, 12)},
        {"mars_background.tga", menu_background_picture()},
        {"bar_left.tga", bar_picture(false)},
        {"bar_right.tga", bar_picture(true)},
        {"button.tga", button_picture()},
        {"button_selected.tga", glow_picture(104, 40)},
        {"main_title.tga", title_picture()},
        {"popup_top.tga", popup_top_picture()},
        {"popup_buttons.tga", popup_buttons_picture()},
        {"popup_button_select.tga", glow_picture(160, 30)},
        {"password_box.tga", input_box_picture()},
        {"indicator.tga", indicator_picture(false)},
        {"indicator_selected.tga", indicator_picture(true)},
        {"demo-gameover.tga", gameover_picture()},
        {"demo-upsell1.tga", upsell_picture(0)},
        {"demo-upsell2.tga", upsell_picture(1)},
        {"demo-upsell3.tga", upsell_picture(2)},
        {"titlebar.tga", titlebar_picture()},
        {"button_more.tga", button_more_picture()},
        {"server_options_panel.tga", server_options_panel_picture()},
        {"advanced_server_panel.tga", advanced_server_panel_picture()},
        {"cyclebutton_l.tga", arrow_picture(16, 24, 'l', false)},
        {"cyclebutton_r.tga", arrow_picture(16, 24, 'r', false)},
        {"cyclebutton_u.tga", arrow_picture(16, 18, 'u', false)},
        {"cyclebutton_u_on.tga", arrow_picture(16, 18, 'u', true)},
        {"cyclebutton_d.tga", arrow_picture(16, 18, 'd', false)},
        {"cyclebutton_d_on.tga", arrow_picture(16, 18, 'd', true)},
        {"slider_bar_vert.tga", slider_knob_picture(false)},
        {"slider_bar_vert_on.tga", slider_knob_picture(true)},
        {"checkbox_selected.tga", glow_picture(16, 16)},
        {"checkbox_checked.tga", check_mark_picture()},
        {"lit_button_selected.tga", glow_picture(150, 22)},
        {"lit_button_small_selected.tga", glow_picture(80, 22)},
        {"server_list_panel.tga", server_list_panel_picture()},
        {"player_config_panel.tga", player_config_panel_picture()},
        {"sort_arrow.tga", arrow_picture(12, 8, 'd', true)}, // under the sorted column
        // What a rippling liquid shows when its own texture cannot ripple.
        {"Rck_Default.tga", flat_picture(64, 112, 104, 96)},
        // Particles.
        {"smoke01.tga", puff_picture(32, 200, 200, 200, 1.0f)},
        {"spark01.tga", puff_picture(16, 255, 230, 150, 2.5f)},
        {"fire01.tga", puff_picture(32, 255, 150, 40, 1.5f)},
        {"drop01.tga", puff_picture(16, 150, 180, 230, 2.0f)},
        // Motes drifting under water, and the shards of broken windows.
        {"glowball.tga", puff_picture(16, 220, 255, 230, 1.5f)},
        {"big_glassblast_A.tga", sample_glass_picture(170)},
        // Light: coronas and beams, lightning, a broken lamp's glass.
        {"corona01.tga", puff_picture(32, 255, 245, 220, 1.2f)},
        {"beam01.tga", puff_picture(32, 255, 250, 235, 0.8f)},
        {"bolt01.tga", puff_picture(16, 220, 235, 255, 2.0f)},
        {"glasshard_A.tga", sample_glass_picture(200)},
        // Clock hands.
        {"clock_seconds.tga", flat_picture(16, 190, 30, 30)},
        {"clock_minutes.tga", flat_picture(16, 25, 25, 30)},
        {"clock_hours.tga", flat_picture(16, 25, 25, 30)},
        // Blood: the pool under a body and the smears behind a hit.
        {"somenewblood_A.tga", mark_picture(110, 6, 6)},
        {"bloodsmear05_A.tga", mark_picture(120, 8, 6)},
        {"bloodsmear03_A.tga", mark_picture(100, 4, 4)},
        {"bloodsmear07_A.tga", mark_picture(130, 10, 8)},
    };
    for (auto set : {hud_pictures, options_pictures, bomb_defuse_pictures, netgame_hud_pictures,
                     weapon_icon_pictures, weapon_view_pictures})
        for (sample_picture &p : set())
            out.push_back(std::move(p));
    return out;
}

std::vector<sample_picture> sample_animations() {
    std::vector<sample_picture> out = {
        {"fireball.ybm", fireball_animation()},
        {"RedJack.ybm", lag_icon_picture()},
        {"bloodsplat.ybm", blood_splat_animation()},
    };
    for (sample_picture &p : weapon_view_animations())
        out.push_back(std::move(p));
    return out;
}
