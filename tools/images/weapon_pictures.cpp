#include "tools/images/canvas.h"
#include "tools/images/picture_sets.h"

#include <algorithm>
#include <cmath>
#include <string>

using namespace draw;

namespace {

// A scope's top-left quarter, drawn four times mirrored about the screen's
// middle: black outside the lens, clear inside, a rim between, and in the
// lens the ends of the cross hairs. The rim is white, so that the rifle's
// green tint shows on it, or red for the sniper's corner.
std::vector<uint8_t> scope_quarter(int size, int rim_r, int rim_g, int rim_b, bool ticks) {
    canvas cv(size, size);
    const float lens = float(size) * 0.94f, rim = float(size) * 0.025f;
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            // The lens is centred on the quarter's bottom-right corner.
            const float d = std::hypot(float(size - x) - 0.5f, float(size - y) - 0.5f);
            if (d > lens + rim)
                cv.put(x, y, 0, 0, 0, 255);
            else if (d > lens)
                cv.put(x, y, rim_r, rim_g, rim_b, 255);
            else if (d > lens - rim * 3)
                cv.put(x, y, 0, 0, 0, int(200 * (d - (lens - rim * 3)) / (rim * 3)));
        }
    if (ticks)
        for (int k = 1; k < 6; k++) {
            const int at = size - k * size / 6;
            fill_rect(cv, at, size - 6, 1, 6, rim_r, rim_g, rim_b, 255);
            fill_rect(cv, size - 6, at, 6, 1, rim_r, rim_g, rim_b, 255);
        }
    return cv.tga32();
}

// The rifle scope's zoom scale: marks and the levels 1 to 12 down a strip
// that scrolls behind a 40-pixel window as the zoom grows.
std::vector<uint8_t> rifle_scale() {
    canvas cv(40, 260);
    for (int level = 1; level <= 12; level++) {
        const int y = 10 + (level - 1) * 20;
        fill_rect(cv, 0, y + 3, 8, 1, 255, 255, 255, 255);
        text(cv, std::to_string(level).c_str(), 12, y, 1, 255, 255, 255);
        fill_rect(cv, 0, y + 13, 4, 1, 255, 255, 255, 160);
    }
    return cv.tga32();
}

// The infrared screen's scan lines, laid over its 64 x 64 view.
std::vector<uint8_t> interlace() {
    canvas cv(64, 64);
    for (int y = 0; y < 64; y += 2)
        fill_rect(cv, 0, y, 64, 1, 0, 0, 0, 110);
    return cv.tga32();
}

// A shot's mark on the riot shield: a white star of cracks.
std::vector<uint8_t> shield_hit() {
    canvas cv(32, 32);
    for (int i = 0; i < 7; i++) {
        const float a = float(i) * 0.9f + 0.3f;
        const int reach = 9 + int(hash2(i, 7) % 6);
        for (int r = 0; r < reach; r++)
            cv.put(16 + int(std::cos(a) * float(r)), 16 + int(std::sin(a) * float(r)), 240, 240,
                   245, 255 - r * 12);
    }
    disc(cv, 15.5f, 15.5f, 2.5f, 255, 255, 255, 255);
    return cv.tga32();
}

// The cannon's screen: a launch readout, red when armed and green when safe.
std::vector<uint8_t> cannon_screen(bool armed) {
    canvas cv = panel(64, 64, {10, 14, 12, 255}, {60, 70, 64, 255}, 2);
    const int r = armed ? 255 : 60, g = armed ? 50 : 230, b = armed ? 40 : 80;
    text_centred(cv, armed ? "ARMED" : "SAFE", 32, 28, 1, r, g, b);
    frame_rect(cv, 8, 20, 48, 24, r, g, b, 255, 1);
    return cv.tga32();
}

// A band of light along a rail shot, bright in its middle line.
std::vector<uint8_t> beam() {
    canvas cv(64, 16);
    for (int y = 0; y < 16; y++) {
        const float k = 1.0f - std::fabs(float(y) - 7.5f) / 8.0f;
        for (int x = 0; x < 64; x++)
            cv.put(x, y, int(160 + 95 * k), int(200 + 55 * k), 255, int(255 * k * k));
    }
    return cv.tga32();
}

// A soft dark round shadow cast beneath entities. The projector that lays
// it on the floor spans only the middle sixth of the picture (the tangent of
// half its cone's angle either way of the centre), so the blob fills that
// and the rest stays clear.
std::vector<uint8_t> blob_shadow() {
    const int size = 256;
    const float c = float(size) * 0.5f - 0.5f, reach = float(size) * 0.085f;
    canvas cv(size, size);
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            const float d = std::hypot(float(x) - c, float(y) - c) / reach;
            cv.put(x, y, 0, 0, 0, int(200 * std::clamp(1.0f - d * d, 0.0f, 1.0f)));
        }
    return cv.tga32();
}

// A bubble: a pale ring with a glint.
std::vector<uint8_t> bubble() {
    canvas cv(16, 16);
    disc(cv, 7.5f, 7.5f, 7, 210, 235, 255, 220);
    disc(cv, 7.5f, 7.5f, 5.5f, 180, 210, 240, 60);
    disc(cv, 5, 5, 1.5f, 255, 255, 255, 255);
    return cv.tga32();
}

// Animations in 4-bit format 1.
std::vector<uint8_t> animation(int w, int h, int fps, const std::vector<canvas> &frames) {
    ybm_fixture f;
    f.width = w;
    f.height = h;
    f.format_code = 1;
    f.fps = fps;
    for (const canvas &cv : frames)
        f.frames.push_back(argb4_frame(cv));
    return ybm_fixture_bytes(f);
}

// The gun's ammo counter: frame k shows the digit k, white on dark, for
// the view tints it.
std::vector<uint8_t> counter_digits() {
    std::vector<canvas> frames;
    for (int k = 0; k < 10; k++) {
        canvas cv(16, 16);
        fill_rect(cv, 0, 0, 16, 16, 24, 24, 24, 255);
        text(cv, std::to_string(k).c_str(), 3, 1, 2, 255, 255, 255);
        frames.push_back(cv);
    }
    return animation(16, 16, 10, frames);
}

// The sniper scope's range readout beside the lens.
std::vector<uint8_t> scope_readout() {
    canvas cv(64, 16);
    text(cv, "RNG 120", 2, 4, 1, 255, 80, 60);
    return animation(64, 16, 0, {cv});
}

// The sniper scope's small light, blinking twice a second.
std::vector<uint8_t> scope_light() {
    canvas on(16, 16), off(16, 16);
    disc(on, 7.5f, 7.5f, 5, 255, 40, 30, 255);
    disc(off, 7.5f, 7.5f, 5, 90, 10, 10, 255);
    return animation(16, 16, 2, {on, off});
}

// A burst that swells and fades: the cannon's blast at its muzzle.
std::vector<uint8_t> blast() {
    std::vector<canvas> frames;
    for (int k = 0; k < 6; k++) {
        canvas cv(32, 32);
        const float t = float(k) / 5.0f;
        disc(cv, 15.5f, 15.5f, 6 + 9 * t, 255, int(220 - 120 * t), 60, int(255 * (1 - 0.8f * t)));
        disc(cv, 15.5f, 15.5f, 3 + 4 * t, 255, 255, 200, int(255 * (1 - t)));
        frames.push_back(cv);
    }
    return animation(32, 32, 15, frames);
}

// A shimmer laid over the meshes of a powered-up player: bands of colour
// that drift from frame to frame.
std::vector<uint8_t> power_shimmer(int r, int g, int b) {
    std::vector<canvas> frames;
    for (int k = 0; k < 4; k++) {
        canvas cv(32, 32);
        for (int y = 0; y < 32; y++)
            for (int x = 0; x < 32; x++) {
                const float wave = 0.5f + 0.5f * std::sin(float(x + y + k * 8) * 0.3927f);
                cv.put(x, y, r, g, b, int(60 + 120 * wave));
            }
        frames.push_back(cv);
    }
    return animation(32, 32, 8, frames);
}

} // namespace

std::vector<sample_picture> weapon_view_pictures() {
    return {
        {"ass2_scope_circle.tga", scope_quarter(256, 255, 255, 255, true)},
        {"scope_zoom_corner256_red.tga", scope_quarter(256, 200, 30, 20, true)},
        {"128BlackCircle.tga", scope_quarter(128, 0, 0, 0, false)},
        {"ass2_scope_numbers.tga", rifle_scale()},
        {"interlace64x64.tga", interlace()},
        {"RiotShieldHit.tga", shield_hit()},
        {"fusion_rocket_armed.tga", cannon_screen(true)},
        {"fusion_rocket_safe.tga", cannon_screen(false)},
        {"railrifle1TrailAlpha.tga", beam()},
        {"railrifleGlowAlpha.tga", puff_picture(32, 170, 220, 255, 1.4f)},
        {"smokedark.tga", puff_picture(32, 60, 58, 55, 1.0f)},
        {"shadow01.tga", blob_shadow()},
        {"bubble01_A.tga", bubble()},
        {"glow01.tga", puff_picture(32, 255, 240, 200, 1.2f)},
        {"Light_lilredflare01.tga", puff_picture(16, 255, 60, 40, 1.8f)},
        {"Light_lilgreenflare01.tga", puff_picture(16, 60, 255, 80, 1.8f)},
    };
}

std::vector<sample_picture> weapon_view_animations() {
    return {
        {"scope_numbers.ybm", scope_readout()},
        {"scope_light.ybm", scope_light()},
        {"assault_digits.ybm", counter_digits()},
        {"boom01.ybm", blast()},
        {"powerup-invuln.ybm", power_shimmer(255, 210, 60)},
        {"powerup-damage.ybm", power_shimmer(255, 50, 40)},
    };
}
