#pragma once

// Game state 23, the bomb-defuse puzzle: two direction codes (4, then 7) to
// enter on a keypad before the clock runs out. A wrong direction restarts
// the code; success ends the campaign; running out flashes the screen
// white, kills the player and returns to the game.

void bomb_defuse_enter(int arg); // 2: resumed after the menu lay over it
void bomb_defuse_do_frame(int frozen);

// Directions of the codes.
enum { BOMB_UP, BOMB_RIGHT, BOMB_LEFT, BOMB_DOWN };
constexpr int BOMB_CODE1 = 4, BOMB_CODE2 = 7;

// One direction for the current code: the next one counts, any other sends
// the count back to 0.
void bomb_defuse_enter_direction(int dir);

// What the puzzle shows (tests).
struct bomb_defuse_view {
    float time_left;
    int code1[BOMB_CODE1];
    int code2[BOMB_CODE2];
    int stage; // 1 or 2
    int entered;
    float door_y;
    bool door_opening, success, failing, fading_back, paused, ticking;
    float overlay_alpha;
    int warnings_played; // bits of the three warnings
    char clock[16];      // "00:MM:SS.HH"
};
// The clock's text for a time left, as drawn.
void bomb_defuse_clock_text(float seconds, char out[16]);
