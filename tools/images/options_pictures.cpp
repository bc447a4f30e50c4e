#include "tools/images/canvas.h"
#include "tools/images/picture_sets.h"

using namespace draw;

namespace {

// The well of a cycle box (x, y) of width w, with room for its arrows.
void cycle_well(canvas &cv, int x, int y, int w) {
    well(cv, x - 4, y - 3, w + 8, 18);
}

void check_well(canvas &cv, int x, int y) {
    well(cv, x, y, 16, 16);
}

// The groove a horizontal slider (x, y, w, h) runs along.
void slider_groove(canvas &cv, int x, int y, int w, int h) {
    well(cv, x - 2, y + h / 2 - 3, w + 4, 6);
}

// The plate under a lit button with its caption.
void button_plate(canvas &cv, int x, int y) {
    fill_rect(cv, x, y, 150, 22, 90, 84, 80, 230);
}

std::vector<uint8_t> game_settings_panel() {
    canvas cv = option_panel(360);
    cycle_well(cv, 150, 18, 108);
    for (int y : {67, 93, 119})
        check_well(cv, 113, y);
    well(cv, 130, 189, 234, 134); // the weapon order with its scroll bar
    return cv.tga32();
}

std::vector<uint8_t> performance_panel() {
    canvas cv = option_panel(290);
    for (int y : {18, 145, 179, 213})
        cycle_well(cv, 153, y, 107);
    for (int y : {52, 78, 104})
        check_well(cv, 113, y);
    slider_groove(cv, 145, 250, 118, 20); // gamma
    return cv.tga32();
}

// Its plate starts below the title bar, where the backing does.
std::vector<uint8_t> audio_panel() {
    canvas cv = option_panel(240, 60);
    for (int y : {74, 108, 142})
        slider_groove(cv, 141, y, 118, 20);
    return cv.tga32();
}

std::vector<uint8_t> controls_panel() {
    canvas cv = option_panel(365);
    slider_groove(cv, 138, 21, 118, 20); // sensitivity
    check_well(cv, 113, 49);
    well(cv, 132, 108, 304, 174); // the bindings with their scroll bar
    button_plate(cv, 112, 294);
    button_plate(cv, 112, 328);
    return cv.tga32();
}

// A slider's knob: a ridged plate, lit when on.
std::vector<uint8_t> slider_knob(bool on) {
    canvas cv =
        panel(10, 20, {on ? 230 : 150, on ? 120 : 140, on ? 40 : 120, 255}, {20, 16, 14, 255}, 1);
    for (int y : {7, 10, 13})
        fill_rect(cv, 2, y, 6, 1, 60, 50, 45, 255);
    return cv.tga32();
}

// A long button with an arrow at its left; the caption is drawn on it.
std::vector<uint8_t> long_arrow_button(char dir, bool on) {
    canvas cv =
        panel(96, 22, {90, 84, 80, 230}, {on ? 240 : 150, on ? 130 : 70, on ? 40 : 30, 255}, 1);
    arrow(cv, 4, 3, 16, 16, dir, on ? 240 : 190, on ? 130 : 170, on ? 40 : 150);
    return cv.tga32();
}

} // namespace

std::vector<sample_picture> options_pictures() {
    return {
        {"gamesettings_panel.tga", game_settings_panel()},
        {"performance_panel.tga", performance_panel()},
        {"audio_panel.tga", audio_panel()},
        {"controls_panel.tga", controls_panel()},
        {"slider_bar.tga", slider_knob(false)},
        {"slider_bar_on.tga", slider_knob(true)},
        {"arrow_up_long.tga", long_arrow_button('u', false)},
        {"arrow_up_long_on.tga", long_arrow_button('u', true)},
        {"arrow_down_long.tga", long_arrow_button('d', false)},
        {"arrow_down_long_on.tga", long_arrow_button('d', true)},
    };
}
