#include "tools/images/canvas.h"
#include "tools/images/picture_sets.h"

#include <cmath>

using namespace draw;

namespace {

struct rgb {
    int r, g, b;
};
constexpr rgb RED{215, 40, 35}, BLUE{45, 70, 225};

// A flag on its pole filling a w x h box: the cloth waves a little and
// carries a pale stripe.
canvas flag(int w, int h, rgb c) {
    canvas cv(w, h);
    const int pole = std::max(1, w / 12);
    fill_rect(cv, 0, 0, pole, h, 200, 200, 190, 255);
    const int cloth_w = w - pole - 1, cloth_h = h * 3 / 5;
    for (int x = 0; x < cloth_w; x++) {
        const int sag = int(std::lround(std::sin(float(x) / float(cloth_w) * 3.1416f) * h / 16.0f));
        for (int y = 0; y < cloth_h; y++) {
            const bool stripe = y >= cloth_h * 2 / 5 && y < cloth_h * 3 / 5;
            const int shade = 20 * x / cloth_w;
            cv.put(pole + 1 + x, y + sag, stripe ? 235 : c.r - shade, stripe ? 230 : c.g - shade,
                   stripe ? 220 : c.b - shade);
        }
    }
    return cv;
}

std::vector<uint8_t> flag_picture(int w, int h, rgb c) {
    return flag(w, h, c).tga32();
}

// The ring lit behind the local player's team flag in the team panel.
std::vector<uint8_t> miniflag_hilight() {
    canvas cv(20, 20);
    frame_rect(cv, 0, 0, 20, 20, 255, 220, 60, 255, 2);
    return cv.tga32();
}

// The scoreboard's banner above the game type: the name between two rules.
std::vector<uint8_t> score_logo() {
    canvas cv(340, 26);
    fill_rect(cv, 0, 12, 340, 2, 150, 70, 30, 255);
    fill_rect(cv, 96, 0, 148, 26, 0, 0, 0, 0);
    text_centred(cv, "CINDRATH", 172, 3, 3, 0, 0, 0);
    text_centred(cv, "CINDRATH", 170, 1, 3, 255, 190, 90);
    return cv.tga32();
}

// A power-up's icon in the bottom row: a coloured badge and its mark.
std::vector<uint8_t> powerup_icon(rgb c, char mark) {
    canvas cv(36, 36);
    disc(cv, 17.5f, 17.5f, 17, 20, 20, 24, 200);
    disc(cv, 17.5f, 17.5f, 14, c.r, c.g, c.b, 255);
    if (mark == '+') { // damage: a burst
        for (int i = 0; i < 8; i++) {
            const float a = float(i) * 0.7854f;
            for (int r = 3; r < 11; r++)
                cv.put(18 + int(std::cos(a) * r), 18 + int(std::sin(a) * r), 255, 240, 200);
        }
    } else if (mark == 'o') { // invulnerability: a shield
        for (int y = 8; y < 28; y++) {
            const int half = y < 20 ? 8 : 8 - (y - 20);
            fill_rect(cv, 18 - half, y, 2 * half, 1, 255, 240, 200, 255);
        }
    } else { // nano shield: a ring
        disc(cv, 17.5f, 17.5f, 9, 255, 240, 200, 255);
        disc(cv, 17.5f, 17.5f, 6, c.r, c.g, c.b, 255);
    }
    return cv.tga32();
}

// The weapon-cycle display's icons: 128 x 32 silhouettes in pale green on
// clear, drawn as blocks (x, y, w, h) of the weapon's shape.
struct block {
    int x, y, w, h;
};
std::vector<uint8_t> weapon_icon(std::initializer_list<block> blocks) {
    canvas cv(128, 32);
    for (const block &b : blocks) {
        fill_rect(cv, b.x + 1, b.y + 1, b.w, b.h, 0, 0, 0, 160);
        fill_rect(cv, b.x, b.y, b.w, b.h, 170, 235, 150, 255);
    }
    return cv.tga32();
}

} // namespace

std::vector<sample_picture> netgame_hud_pictures() {
    return {
        {"hud_flag_red.tga", flag_picture(40, 48, RED)},
        {"hud_flag_blue.tga", flag_picture(40, 48, BLUE)},
        {"hud_miniflag_red.tga", flag_picture(20, 20, RED)},
        {"hud_miniflag_blue.tga", flag_picture(20, 20, BLUE)},
        {"hud_miniflag_hilight.tga", miniflag_hilight()},
        {"hud_microflag_red.tga", flag_picture(10, 10, RED)},
        {"hud_microflag_blue.tga", flag_picture(10, 10, BLUE)},
        {"score_zqlogo.tga", score_logo()},
        {"hud_pow_damage.tga", powerup_icon({200, 50, 30}, '+')},
        {"hud_pow_invuln.tga", powerup_icon({210, 170, 40}, 'o')},
        {"hud_pow_nano.tga", powerup_icon({40, 150, 210}, 'n')},
    };
}

std::vector<sample_picture> weapon_icon_pictures() {
    return {
        {"icon_handgun.tga", weapon_icon({{40, 8, 44, 8}, {72, 14, 10, 14}})},
        {"icon_shotgun.tga", weapon_icon({{8, 10, 84, 5}, {8, 16, 70, 4}, {86, 12, 34, 10}})},
        {"icon_drill.tga", weapon_icon({{10, 13, 52, 6}, {62, 8, 34, 16}, {96, 12, 22, 8}})},
        {"icon_rifle.tga",
         weapon_icon({{6, 11, 80, 5}, {40, 16, 10, 12}, {86, 9, 34, 10}, {58, 16, 6, 8}})},
        {"icon_launcher.tga", weapon_icon({{10, 8, 90, 12}, {50, 20, 10, 10}, {100, 10, 20, 8}})},
        {"icon_sniper.tga", weapon_icon({{4, 12, 96, 4}, {40, 6, 36, 6}, {100, 10, 24, 10}})},
        {"icon_shield.tga", weapon_icon({{48, 2, 32, 28}})},
    };
}
