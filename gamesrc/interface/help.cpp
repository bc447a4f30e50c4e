/*
 * Draws one of two key lists in two columns and lets the arrow and paging keys switch between
 * them. help_do_frame polls keys before it draws, so a page turned in a frame is already visible
 * in that frame. The page index lives in a file variable that is not reset here, so the screen
 * reopens on the page last shown.
 */
#include "gamesrc/interface/help.h"

#include "gamesrc/gamewide/game.h"
#include "gamesrc/interface/menu.h"
#include "gamesrc/interface/menu_gadget.h"
#include "ysdk/gr/gr_font.h"
#include "ysdk/input/key.h"

namespace {

// One row of a list; a pair of empty strings leaves a blank row between groups.
struct help_line {
    const char *left, *right;
};

// The count travels with the pointer because the pointer alone does not carry the table's length.
struct help_page {
    const char *title;
    const help_line *lines;
    int count;
};

// Display text only: draw_page prints these strings, and editing a row changes no key binding.
const help_line game_keys[] = {
    {"Run Forward", "A"},
    {"Run Backward", "Z"},
    {"Sneak", "Shift (hold down)"},
    {"Jump", "Spacebar"},
    {"Crouch", "C"},
    {"", ""},
    {"Turn Left/Right", "KEYPAD 4/6"},
    {"Look Up/Down", "KEYPAD 8/2"},
    {"Slide Left/Right", "KEYPAD 1/3"},
    {"Slide Up/Down (flying only)", "KEYPAD +/Enter"},
    {"Bank Left/Right (flying only)", "KEYPAD 7/9"},
    {"", ""},
    {"Toggle Walk/Fly", "Backspace"},
    {"", ""},
    {"Fire", "Ctrl, Mouse 1"},
    {"Alternate Fire", "Mouse 2"},
    {"Reload", "R"},
    {"Holster", "H"},
    {"Cycle To Next Weapon", ","},
    {"", ""},
    {"12mm", "1"},
    {"Sniper Rifle", "2"},
    {"Rocket Launcher", "3"},
    {"", ""},
    {"Use", "Enter"},
    {"Console", "Tilde"},
};

const help_line debug_keys[] = {
    {"Debug + 1", "First person camera"},
    {"Debug + 2", "Floating camera"},
    {"Debug + 3", "Third person camera"},
    {"", ""},
    {"Debug + W", "All weapons"},
    {"Debug + I", "Make self invlunerable"},
    {"", ""},
    {"Debug + K", "Kill self"},
    {"Debug + Shift + K", "Kill all robots in the level"},
    {"Debug + Shift + Alt + K", "Kill all objects in the level"},
    {"", ""},
    {"Debug + S", "Force switch to next animation state (for current target)"},
    {"Debug + A", "Force switch to next animation action (for current target)"},
    {"Debug + Spacebar", "Play current animation action (for current target)"},
    {"", ""},
    {"Debug + X", "Force switch to next first-person gun animation state"},
    {"Debug + Z", "Force switch to next first-person gun action"},
    {"Debug + Spacebar", "Play current first-person gun animation action"},
    {"", ""},
    {"ai_pause", "(from console) pauses AI"},
    {"", ""},
    {"O", "Target closest object (press again quickly to target next closest)"},
    {"T", "Target object in reticule"},
};

// Counts come from the arrays, so rows can be added freely, but a third page would also need the
// "% 2" in help_key_handler changed.
const help_page pages[2] = {
    {"Game Keys", game_keys, static_cast<int>(sizeof game_keys / sizeof game_keys[0])},
    {"Debug Keys", debug_keys, static_cast<int>(sizeof debug_keys / sizeof debug_keys[0])},
};

// Design units, scaled when drawn. Row i sits at 50 + 15 * i, so the 26 game keys end at 425; row
// 28 would land on the footer at 470.
constexpr int LINE_X = 10, LINE_Y = 50, LINE_STEP = 15, COLUMN_STEP = 250;

int page = 0;

void draw_page(const help_page &p) {
    // Another screen may have left a clip window set, as endgame_do_frame does.
    gr_reset_clip();
    // The footer in help_do_frame sets no colour of its own and relies on this one, so draw_page
    // has to come first.
    gr_set_color(0, 255, 0, 128);
    gr_string(GR_FONT_CENTER, menu_scale_to_y(10), p.title, menu_font_label, gr_mode_bitmap_point);
    for (int i = 0; i < p.count; ++i) {
        int y = menu_scale_to_y(LINE_Y + LINE_STEP * i);
        gr_string(menu_scale_to_x(LINE_X), y, p.lines[i].left, menu_font_label,
                  gr_mode_bitmap_point);
        gr_string(menu_scale_to_x(LINE_X + COLUMN_STEP), y, p.lines[i].right, menu_font_label,
                  gr_mode_bitmap_point);
    }
}

} // namespace

int help_key_handler(int key) {
    switch (key) {
    case KEY_ESC:
        menu_back();
        break;
    case KEY_UP:
    case KEY_PAGEUP:
    case KEY_LEFT:
        page = (page + 1) % 2; // two pages: the previous is the next
        break;
    case KEY_RIGHT:
    case KEY_DOWN:
    case KEY_PAGEDOWN:
        page = (page + 1) % 2;
        break;
    default:
        break;
    }
    return 0;
}

void help_do_frame(int arg) {
    if (arg == 0) game_poll_keys(help_key_handler);
    draw_page(pages[page]);
    gr_string(GR_FONT_CENTER, menu_scale_to_y(470), "Use Arrow Keys To Cycle Through Help Screens",
              menu_font_label, gr_mode_bitmap_point);
}

int help_get_page() {
    return page;
}
