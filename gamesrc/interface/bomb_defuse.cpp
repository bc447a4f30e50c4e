/*
 * Runs a timed code-entry puzzle as a game state, keeping the current attempt in st. Entering
 * afresh resets st and rolls two random codes; resuming from the menu keeps them. A frame first
 * advances a running success or failure sequence, otherwise takes at most one direction and steps
 * the clock, warnings and door, and then draws. Success waits for its sound before ending the
 * campaign; failure flashes white, kills the player and pops the state. Pictures and warning
 * sounds live outside st, so a new attempt reuses them.
 */
#include "gamesrc/interface/bomb_defuse.h"

#include "gamesrc/gamewide/game.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/interface/endgame.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/interface/menu.h"
#include "gamesrc/interface/menu_gadget.h"
#include "gamesrc/player/player.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/gr/gr_font.h"
#include "ysdk/input/key.h"
#include "ysdk/input/mouse.h"
#include "ysdk/math/fastmath.h"
#include "ysdk/sound/snd.h"
#include "ysdk/timer/frametime.h"
#include "ysdk/timer/timestamp.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr int SND_TICKING = 55, SND_RIGHT = 52, SND_WRONG = 53, SND_CODE1_A = 54, SND_CODE1_B = 56,
              SND_SUCCESS = 57;
// In 448-high units: the door's top slides from 193 to 293 at 100 a second, so opening takes one
// second. Drawing is cut off at 295, which hides what has slid below.
constexpr float DOOR_TOP = 193.0f, DOOR_OPEN = 293.0f, DOOR_CLIP = 295.0f, DOOR_SPEED = 100.0f;
// Alpha per second: the white takes about 0.6 s to reach 255 and 3 s to fade again.
constexpr float FLASH_IN = 424.99997f, FLASH_OUT = 85.0f;
constexpr int HINT_MS = 10000;
// Seconds on the clock, indexed by difficulty 0 to 3.
constexpr float LIMITS[4] = {60.0f, 40.0f, 35.0f, 30.0f};

struct warning {
    const char *file;
    // Seconds left below which the warning plays. The test is strict, so with a 30 s limit the
    // first warning comes as soon as the clock has moved.
    float threshold;
    // Loaded at the first entry and kept; handle and played are reset for each new attempt.
    int sound = -1;
    snd_handle handle = -1;
    bool played = false;
};
warning warnings[3] = {
    {"L20S3_PAA_02.wav", 30.0f}, {"L20S3_PAA_03.wav", 10.0f}, {"atomic.wav", 0.001f}};

// Keypad rectangles in 640 x 448 units, bounds exclusive: up, left, down, right.
struct rect {
    int x0, x1, y0, y1;
    int dir;
    int px, py; // the pressed picture
};
// Neighbouring rectangles share edges, and since bounds are exclusive a click exactly on x = 373
// hits neither up nor left. The middle between the four belongs to no direction.
constexpr rect PAD[4] = {{373, 427, 320, 340, BOMB_UP, 386, 322},
                         {345, 373, 340, 377, BOMB_LEFT, 344, 344},
                         {373, 427, 377, 396, BOMB_DOWN, 387, 366},
                         {427, 456, 340, 377, BOMB_RIGHT, 426, 344}};

struct state {
    float time_left = 0.0f;
    int code1[BOMB_CODE1] = {};
    int code2[BOMB_CODE2] = {};
    int stage = 1;
    int entered = 0;
    float door_y = DOOR_TOP;
    bool door_opening = false, success = false, failing = false, fading_back = false;
    bool paused = false;
    float alpha = 0.0f;
    timestamp hint;
    snd_handle ticking = -1;
    bool ticking_on = false; // started, even where the sound is missing
    snd_handle success_sound = -1;
    // Screen pixels per 640 x 448 unit, set on entry; drawing multiplies by them and mouse tests
    // divide.
    float sx = 1.0f, sy = 1.0f;
};
state st;

struct pictures {
    int background = -1, red = -1, green = -1, door = -1, colon = -1, period = -1;
    int digits[10] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    int dull[4] = {-1, -1, -1, -1}, bright[4] = {-1, -1, -1, -1}, pressed[4] = {-1, -1, -1, -1};
    bool loaded = false;
};
pictures pic;

// Gives -1 for a picture that can't be found, which the drawing code skips.
int load(const char *name) {
    return bm_can_load(name, -1) ? bm_load(name, -1, false) : -1;
}

void load_pictures() {
    if (pic.loaded) return;
    pic.background = load("BOMBBACKGROUND.tga");
    pic.red = load("bomb_defuse_red_glow.tga");
    pic.green = load("bomb_defuse_green_glow.tga");
    pic.door = load("bomb_defuse_door.tga");
    pic.colon = load("bomb_defuse_digit_colon.tga");
    pic.period = load("bomb_defuse_digit_period.tga");
    for (int d = 0; d < 10; ++d) {
        char name[48];
        std::snprintf(name, sizeof name, "bomb_defuse_digit_small_%d.tga", d);
        pic.digits[d] = load(name);
    }
    // Indexed by direction: up, right, left, down.
    const char *names[3][4] = {
        {"updull.tga", "rightdull.tga", "leftdull.tga", "downdull.tga"},
        {"upbright.tga", "rightbright.tga", "leftbright.tga", "downbright.tga"},
        {"bomb_up.tga", "bomb_right.tga", "bomb_left.tga", "bomb_down.tga"}};
    for (int d = 0; d < 4; ++d) {
        pic.dull[d] = load(names[0][d]);
        pic.bright[d] = load(names[1][d]);
        pic.pressed[d] = load(names[2][d]);
    }
    // Set even when some pictures gave -1, so they are not looked for again at the next entry.
    pic.loaded = true;
}

void start_ticking() {
    // The old handle is overwritten without being stopped, so a ticking sound still running must
    // be stopped first, as the pause and menu paths do.
    st.ticking = snd_play(SND_TICKING, 0, 0.0f, 1.0f);
    st.ticking_on = true;
}

void stop_ticking() {
    if (st.ticking >= 0) snd_stop(st.ticking);
    st.ticking = -1;
    st.ticking_on = false;
}

// Leaves played as it is, so a stopped warning does not start again in the same attempt.
void stop_warnings() {
    for (warning &w : warnings)
        if (w.handle >= 0) {
            snd_stop(w.handle);
            w.handle = -1;
        }
}

void end_campaign() {
    snd_stop_all();
    // The credits screen reads this flag: it then plays the main menu music and leaves to the main
    // menu.
    game_campaign_ended = true;
    endgame_start("call_credits");
}

bool inside(const rect &r, int mx, int my) {
    // Pixels back to puzzle units: at 1280 x 896 both scales are 2, so a click at (800, 660)
    // becomes (400, 330), inside the up key.
    int x = static_cast<int>(static_cast<float>(mx) / st.sx);
    int y = static_cast<int>(static_cast<float>(my) / st.sy);
    return x > r.x0 && x < r.x1 && y > r.y0 && y < r.y1;
}

const int *current_code() {
    return st.stage == 1 ? st.code1 : st.code2;
}

// The direction of this frame: an arrow key going down, overridden by a
// left click on the keypad; -1 for none.
int read_direction() {
    // One direction a frame at most: of several keys pressed together the first in the list wins.
    int dir = -1;
    const std::pair<int, int> keys[] = {
        {KEY_UP, BOMB_UP}, {KEY_LEFT, BOMB_LEFT}, {KEY_DOWN, BOMB_DOWN}, {KEY_RIGHT, BOMB_RIGHT}};
    for (auto [key, d] : keys)
        if (key_down_count(key) > 0) {
            dir = d;
            break;
        }
    if (mouse_button_went_down(0)) {
        int mx = 0, my = 0;
        mouse_get_pos(&mx, &my, nullptr);
        for (const rect &r : PAD)
            if (inside(r, mx, my)) {
                dir = r.dir;
                break;
            }
    }
    return dir;
}

void bitmap_at(int bm, float x, float y) {
    if (bm < 0) return;
    int w = 0, h = 0;
    bm_get_size(bm, &w, &h);
    gr_bitmap_ex(bm, static_cast<int>(x * st.sx), static_cast<int>(y * st.sy),
                 static_cast<int>(w * st.sx), static_cast<int>(h * st.sy), 0, 0, w, h, false, false,
                 menu_mode_bitmap);
}

void draw_puzzle() {
    gr_set_color(255, 255, 255, 255);
    if (pic.background >= 0) {
        int w = 0, h = 0;
        bm_get_size(pic.background, &w, &h);
        gr_bitmap_ex(pic.background, 0, 0, static_cast<int>(640 * st.sx),
                     static_cast<int>(448 * st.sy), 0, 0, w, h, false, false, menu_mode_bitmap);
    }
    constexpr int code1_x[BOMB_CODE1] = {271, 346, 419, 492};
    // The code is never shown ahead: only directions already entered are drawn. In stage 2 the
    // solved first code stays above in dull pictures.
    if (st.stage == 1) {
        for (int i = 0; i < st.entered; ++i)
            bitmap_at(pic.bright[st.code1[i]], code1_x[i], 120);
    } else {
        for (int i = 0; i < BOMB_CODE1; ++i)
            bitmap_at(pic.dull[st.code1[i]], code1_x[i], 120);
        for (int i = 0; i < st.entered; ++i)
            bitmap_at(pic.bright[st.code2[i]], 276 + 35 * i, 230);
    }
    // Red at a count of 0, so a wrong direction also turns the light back to red.
    bitmap_at(st.entered == 0 ? pic.red : pic.green, 78, 130);

    char clock[16];
    bomb_defuse_clock_text(st.time_left, clock);
    constexpr int digit_x[8] = {292, 317, 348, 373, 405, 430, 463, 488};
    // Places of the digits in "00:MM:SS.HH", stepping over the separators at 2, 5 and 8, which are
    // drawn as pictures of their own.
    const int digit_at[8] = {0, 1, 3, 4, 6, 7, 9, 10};
    for (int i = 0; i < 8; ++i)
        bitmap_at(pic.digits[clock[digit_at[i]] - '0'], digit_x[i], 61);
    bitmap_at(pic.colon, 341, 61);
    bitmap_at(pic.colon, 398, 61);
    bitmap_at(pic.period, 455, 61);

    // Only for the pressed picture, so it looks at held keys rather than new presses. The mouse
    // counts only when no arrow key is held.
    int held = -1;
    const std::pair<int, int> held_keys[] = {
        {KEY_DOWN, BOMB_DOWN}, {KEY_UP, BOMB_UP}, {KEY_LEFT, BOMB_LEFT}, {KEY_RIGHT, BOMB_RIGHT}};
    for (auto [key, d] : held_keys)
        if (key_is_down(key)) {
            held = d;
            break;
        }
    if (held < 0 && mouse_button_down(0)) {
        int mx = 0, my = 0;
        mouse_get_pos(&mx, &my, nullptr);
        for (int d : {BOMB_DOWN, BOMB_UP, BOMB_LEFT, BOMB_RIGHT})
            for (const rect &r : PAD)
                if (held < 0 && r.dir == d && inside(r, mx, my)) held = d;
    }
    for (const rect &r : PAD)
        if (r.dir == held) bitmap_at(pic.pressed[held], r.px, r.py);

    // The clip must be reset before the hint and the white flash, which are not meant to be cut at
    // the door's edge.
    gr_set_clip(0, 0, gr_screen_width(), static_cast<int>(DOOR_CLIP * st.sy));
    bitmap_at(pic.door, 244, st.door_y);
    gr_reset_clip();

    if (st.hint.value >= 0) {
        if (timestamp_elapsed(st.hint)) {
            // Invalidated once it has run out, so the value test above skips the hint from then
            // on.
            timestamp_invalidate(st.hint);
        } else {
            gr_set_color(255, 255, 255, 255);
            gr_string_aligned(1, gr_screen_width() / 2, static_cast<int>(13 * st.sy),
                              "Use the mouse or keyboard arrow keys to enter the defuse code.",
                              menu_font_label, gr_mode_bitmap_point);
        }
    }
}

void draw() {
    // After the flash has peaked the puzzle is no longer drawn; only the thinning white rectangle
    // is.
    if (!st.fading_back) draw_puzzle();
    if (st.failing) {
        gr_set_color(255, 255, 255, static_cast<int>(st.alpha));
        gr_rect(0, 0, gr_screen_width(), gr_screen_height(), menu_mode_fill);
    }
    if (st.paused) game_draw_paused();
}

void toggle_pause() {
    st.paused = !st.paused;
    if (st.paused)
        stop_ticking();
    else
        start_ticking();
}

} // namespace

void bomb_defuse_clock_text(float seconds, char out[16]) {
    if (seconds < 0.0f) seconds = 0.0f;
    // The clock shows 99:59.99 at most.
    seconds = std::min(seconds, 5999.99f);
    // Each part is truncated, not rounded: 75.5 s gives 1 minute, 15 seconds and 50 hundredths,
    // "00:01:15.50".
    const unsigned minutes = static_cast<unsigned>(seconds / 60.0f) % 100u;
    const unsigned secs = static_cast<unsigned>(seconds) % 60u;
    const unsigned hundredths = static_cast<unsigned>(seconds * 100.0f) % 100u;
    std::snprintf(out, 16, "00:%02u:%02u.%02u", minutes, secs, hundredths);
}

// Needs entered below the current code's length. The frame keeps this by changing stage or setting
// success as soon as a code is full.
void bomb_defuse_enter_direction(int dir) {
    const int *code = current_code();
    if (dir == code[st.entered]) {
        ++st.entered;
        fe_play_sound(SND_RIGHT);
    } else {
        // The wrong direction itself is dropped, even if it equals the code's first one, which
        // must then be entered again.
        st.entered = 0;
        fe_play_sound(SND_WRONG);
    }
}

void bomb_defuse_enter(int arg) {
    // Any arg but 2 starts a new attempt. A resume keeps codes, count and clock, and stays silent
    // if the puzzle was paused, since unpausing starts the ticking.
    if (arg != 2) {
        int d = std::clamp(game_get_difficulty(), 0, 3);
        st = state{};
        st.time_left = LIMITS[d];
        load_pictures();
        for (int &c : st.code1)
            c = static_cast<int>(frand() * 100.0f) % 4;
        for (int &c : st.code2)
            c = static_cast<int>(frand() * 100.0f) % 4;
        for (warning &w : warnings) {
            if (w.sound < 0) w.sound = snd_load(w.file, 5.0f, 1.0f, 1.0f);
            w.played = false;
            w.handle = -1;
        }
        start_ticking();
    } else if (!st.paused) {
        start_ticking();
    }
    // Done on a resume too, so the scale follows the current clip size and the hint shows for
    // another ten seconds.
    st.sx = static_cast<float>(gr_clip_width()) / 640.0f;
    st.sy = static_cast<float>(gr_clip_height()) / 448.0f;
    timestamp_set(st.hint, HINT_MS);
}

void bomb_defuse_do_frame(int frozen) {
    // Skips input, clock and door but not drawing. The two ending sequences below run on even when
    // frozen is set.
    bool skip = frozen != 0;
    if (st.success) {
        // A success sound that did not start counts as finished, so the campaign still ends.
        if (st.success_sound < 0 || !snd_is_playing(st.success_sound)) {
            st.success_sound = -1;
            stop_warnings();
            end_campaign();
            return;
        }
        skip = true;
    } else if (st.failing) {
        if (!st.fading_back) {
            st.alpha += FLASH_IN * frametime;
            if (st.alpha > 255.0f) {
                st.alpha = 255.0f;
                st.fading_back = true;
                // The player dies at the peak, when white covers the whole screen.
                if (local_player) player_kill_self(local_player);
            }
        } else {
            st.alpha -= FLASH_OUT * frametime;
            if (st.alpha < 0.0f) {
                st.alpha = 0.0f;
                st.failing = st.fading_back = false;
                stop_warnings();
                gameseq_pop_state();
                return;
            }
        }
        skip = true;
    }
    if (!skip) {
        if (!st.paused) {
            // While the door opens no direction is read, but the clock keeps running.
            if (!st.door_opening) {
                int dir = read_direction();
                if (dir >= 0) bomb_defuse_enter_direction(dir);
                if (st.stage == 1 && st.entered == BOMB_CODE1) {
                    st.stage = 2;
                    // The count restarts for the second code; left at 4 it would index into the
                    // middle of it.
                    st.entered = 0;
                    st.door_opening = true;
                    fe_play_sound(SND_CODE1_B);
                    fe_play_sound(SND_CODE1_A);
                } else if (st.stage == 2 && st.entered == BOMB_CODE2) {
                    st.success = true;
                    st.success_sound = snd_play(SND_SUCCESS, 0, 0.0f, 1.0f);
                    stop_ticking();
                }
            }
            st.time_left -= frametime;
            // A code completed in this same frame wins even if the clock passes zero; the clock
            // text then shows zero.
            if (st.time_left < 0.0f && !st.success) {
                st.time_left = 0.0f;
                stop_ticking();
                st.failing = true;
            }
            // Runs after the clamp to 0, so the 0.001 warning fires as time runs out. Marked
            // played even without a sound, so each is tried once an attempt.
            for (warning &w : warnings)
                if (!w.played && w.threshold > st.time_left) {
                    w.played = true;
                    if (w.sound >= 0) w.handle = snd_play(w.sound, 0, 0.0f, 1.0f);
                }
        }
        // The pause key goes before Escape. Going to the menu leaves paused untouched, which the
        // resume relies on.
        if (key_down_count(KEY_PAUSE) > 0) {
            toggle_pause();
        } else if (key_is_down(KEY_ESC)) {
            stop_ticking();
            gameseq_push_state(GS_MAIN_MENU, true, 1);
        }
        // Tested after the pause key, so pausing holds the door in the same frame.
        if (st.door_opening && !st.paused) {
            st.door_y += DOOR_SPEED * frametime;
            if (st.door_y >= DOOR_OPEN) {
                st.door_y = DOOR_OPEN;
                st.door_opening = false;
            }
        }
    }
    draw();
}

bomb_defuse_view bomb_defuse_get_view() {
    bomb_defuse_view v{};
    v.time_left = st.time_left;
    std::copy(std::begin(st.code1), std::end(st.code1), v.code1);
    std::copy(std::begin(st.code2), std::end(st.code2), v.code2);
    v.stage = st.stage;
    v.entered = st.entered;
    v.door_y = st.door_y;
    v.door_opening = st.door_opening;
    v.success = st.success;
    v.failing = st.failing;
    v.fading_back = st.fading_back;
    v.paused = st.paused;
    // The flag, not the handle, so ticking is reported even where the sound could not play.
    v.ticking = st.ticking_on;
    v.overlay_alpha = st.alpha;
    for (int i = 0; i < 3; ++i)
        if (warnings[i].played) v.warnings_played |= 1 << i;
    bomb_defuse_clock_text(st.time_left, v.clock);
    return v;
}
