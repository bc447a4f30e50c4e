/*
 * Draws the netgame's overlay each frame and the scoreboard on request. multi_hud_render draws the
 * message box and then, depending on game state, time limit and game type, the countdown, time
 * left, banner, target name and team panel; scoreboard_render draws the board and is reached
 * through a hook. The two meet in bs.shown: while the board is up, only the box and the
 * countdown's sounds go on. What is timed lives in hs, which multi_hud_level_init starts over, and
 * a fade advances by frametime only in frames that reach its code.
 */
#include "gamesrc/multi_game/multi_hud.h"

#include "gamesrc/entity/entity.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/hud/hud_hooks.h"
#include "gamesrc/level/level.h"
#include "gamesrc/multi_net/multi.h"
#include "gamesrc/multi_net/multi_hud_box.h"
#include "gamesrc/multi_rules/multi_ctf.h"
#include "gamesrc/multi_rules/multi_team.h"
#include "gamesrc/object/obj_collide.h"
#include "gamesrc/player/player.h"
#include "gamesrc/player/player_fpgun.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/gr/gr.h"
#include "ysdk/gr/gr_font.h"
#include "ysdk/net/bxnet.h"
#include "ysdk/os/hook.h"
#include "ysdk/sound/snd.h"
#include "ysdk/strings/str_util.h"
#include "ysdk/timer/frametime.h"
#include "ysdk/timer/timestamp.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int BANNER_MS = 3000;
constexpr float FADE_RATE = 500.0f; // alpha a second
constexpr int TARGET_SETTLE_MS = 100;
constexpr int TARGET_LOST_MS = 300;
constexpr float TARGET_RANGE_SQUARED = 400.0f;
constexpr int SOUND_ONE_MINUTE = 81;
constexpr int SOUND_THIRTY_SECONDS = 82;
constexpr int SOUND_SECONDS = 67; // + the second, 1..10

// Timing and fades of the level in play. Alphas lie between 0 and 255 and change by FADE_RATE a
// second, so a fade from 192 to nothing takes about 0.38 seconds.
struct hud_state {
    bool banner_done = false;
    float banner_alpha = 192.0f;
    timestamp banner_timer;
    float time_alpha = 0.0f;
    bool played_minute = false, played_thirty = false;
    // Indexed by the second itself, 1 to 10; entry 0 stays unused.
    bool played_second[11] = {};
    // Starts at 10 with second_alpha full, so the 10 is drawn at full strength although it does
    // not count as a change.
    int last_second = 10;
    float second_alpha = 255.0f;
    // A copy of the name, so that no pointer to a player who may leave is held between frames.
    std::string target;
    timestamp settle, lost;
    bool target_shown = false, fading = false;
    // 1 raises target_alpha during a fade and 0 lowers it; it is read only while fading is set.
    int fade_in = 1;
    float target_alpha = 0.0f;
    int target_team = 0;
    float pulse = 50.0f;
    int pulse_dir = 1;
};
hud_state hs;

// Whether the board is up, and its picture handles. A handle of -1 means not loaded yet, and
// bitmap() loads it at the first drawing.
struct board_state {
    bool shown = false;
    int logo = -1, flag_red = -1, flag_blue = -1, micro_red = -1, micro_blue = -1;
};
board_state bs;

int panel_bitmaps[5] = {-1, -1, -1, -1, -1}; // miniflags red, blue, highlight; flags red, blue
// Same order as panel_bitmaps: one index picks both the handle and its file.
constexpr const char *panel_names[5] = {"hud_miniflag_red.tga", "hud_miniflag_blue.tga",
                                        "hud_miniflag_hilight.tga", "hud_flag_red.tga",
                                        "hud_flag_blue.tga"};

int font(const char *name) {
    return gr_font_find_or_load(name);
}
int font_medium() {
    return font("zqpc-medium.yf");
}
// The height of an X stands for the font's line height, by which callers stack their lines.
int height_of(int f) {
    int w = 0, h = 0;
    gr_get_string_size(&w, &h, "X", -1, f);
    return h;
}
int width_of(const std::string &s, int f = -1) {
    int w = 0, h = 0;
    gr_get_string_size(&w, &h, s.c_str(), -1, f);
    return w;
}
// Loads on first use and keeps the handle in the caller's variable. If the picture cannot be
// loaded the handle stays negative, nothing is drawn, and the next call tries again.
void bitmap(int &handle, const char *name, int x, int y) {
    if (handle < 0 && bm_can_load(name, -1)) handle = bm_load(name, -1, false);
    if (handle >= 0) gr_bitmap(handle, x, y, gr_mode_bitmap_point);
}
// The board's texts as last drawn, kept for a look without the picture.
std::vector<std::string> board_texts;
bool drawing_board = false;

// The strings drawn here all pass through this function, so the board's can be recorded while
// drawing_board is set.
void text(int align, int x, int y, const std::string &s, int f) {
    if (drawing_board) board_texts.push_back(s);
    gr_string_aligned(align, x, y, s.c_str(), f, gr_mode_bitmap_point);
}
bool running(const timestamp &t) {
    return t.value >= 0;
}
bool team_game() {
    return multi_get_game_type() != MULTI_DEATHMATCH;
}

// ---- time left and the last seconds

void countdown(int h, int m, int s) {
    // Works only when hours and minutes are both zero. The played flags stay set until
    // multi_hud_level_init, so each sound comes at most once a level although this runs every
    // frame.
    if (h != 0 || m != 0) return;
    // A window rather than one exact second (59 to 55 here, 30 to 26 below): a slow frame does not
    // lose the sound, and a player who arrives with 20 seconds left hears neither.
    if (s >= 55 && !hs.played_minute) {
        hs.played_minute = true;
        snd_play(SOUND_ONE_MINUTE, 0, 0.0f, 1.0f);
    }
    if (s > 25 && s <= 30 && !hs.played_thirty) {
        hs.played_thirty = true;
        snd_play(SOUND_THIRTY_SECONDS, 0, 0.0f, 1.0f);
    }
    if (s < 1 || s > 10) return;
    if (!hs.played_second[s]) {
        hs.played_second[s] = true;
        snd_play(SOUND_SECONDS + s, 0, 0.0f, 1.0f);
    }
    // Each new number starts opaque and fades within its second: 255 at 500 a second is gone after
    // about 0.51 seconds.
    if (s != hs.last_second) {
        hs.last_second = s;
        hs.second_alpha = 255.0f;
    }
    // Only the number gives way to the scoreboard; the sounds above have played by now.
    if (bs.shown) return;
    gr_set_color(255, 255, 255, static_cast<int>(hs.second_alpha));
    text(1, gr_screen_width() / 2, gr_screen_height() / 2 + 73, std::to_string(s),
         font("bigfont.yf"));
    hs.second_alpha = std::max(0.0f, hs.second_alpha - FADE_RATE * frametime);
}

void time_left_text(int h, int m, int s) {
    // Waits until the banner is gone. Past the limit the parts turn negative, and then nothing is
    // drawn.
    if (!hs.banner_done || h < 0 || m < 0 || s < 0) return;
    hs.time_alpha = std::min(192.0f, hs.time_alpha + FADE_RATE * frametime);
    gr_set_color(0, 255, 0, static_cast<int>(hs.time_alpha));
    text(1, gr_screen_width() - 161, gr_screen_height() - 16,
         "Time Left: " + multi_hud_time_text(h, m, s), -1);
}

void banner() {
    if (hs.banner_done) return;
    int alpha = 255;
    // The banner stands at 255 until its timer ends, then goes on from the 192 in banner_alpha
    // down to nothing. Only then is banner_done set, which lets time_left_text begin.
    if (!running(hs.banner_timer) || timestamp_elapsed(hs.banner_timer)) {
        hs.banner_alpha -= FADE_RATE * frametime;
        if (hs.banner_alpha <= 0.0f) {
            hs.banner_done = true;
            return;
        }
        alpha = static_cast<int>(hs.banner_alpha);
    }
    // Three lines stacked up from five pixels above the bottom edge: on a screen 480 high with a
    // line height of 12 they go to 439, 451 and 463.
    const int h = height_of(-1), H = gr_screen_height(), cx = gr_screen_width() / 2;
    gr_set_color(0, 255, 0, alpha);
    text(1, cx, H - 3 * h - 5, level.title, -1);
    text(1, cx, H - 2 * h - 5, level.caption1, -1);
    text(1, cx, H - h - 5, level.caption2, -1);
}

// ---- the player under the crosshair

player *find_target() {
    // Walks the circular player list once and returns the player best in line with the view, or
    // null. A candidate has a body within 20 units (400 squared), lies close enough to the view
    // direction and is not hidden by the level.
    entity *me = local_player ? player_get_entity(local_player) : nullptr;
    if (!me || !player_list) return nullptr;
    vector eye = me->pos;
    obj_get_eye_pos(me, eye);
    const vector fwd = me->orient.fvec;
    player *best = nullptr;
    // Below any cosine, so the first candidate that passes the other tests is taken.
    float best_cos = -2.0f;
    player *p = player_list;
    do {
        entity *e = p != local_player ? player_get_entity(p) : nullptr;
        if (e) {
            vector to_centre = e->pos - eye;
            vector their_eye = e->pos;
            obj_get_eye_pos(e, their_eye);
            vector to_eye = their_eye - eye;
            const float d2 = vector_dot(to_centre, to_centre);
            const float lc = std::sqrt(d2), le = std::sqrt(vector_dot(to_eye, to_eye));
            if (d2 <= TARGET_RANGE_SQUARED && lc > 0.0f && le > 0.0f) {
                // Both values are cosines, so larger means a smaller angle. c compares the view
                // with the direction to the body's centre, cone the directions to its centre and
                // to its eye. The view must be nearer to the centre than the eye is, so the
                // allowed angle widens as the player comes closer.
                const float c = vector_dot(fwd, to_centre) / lc;
                const float cone = vector_dot(to_centre, to_eye) / (lc * le);
                collide_info info;
                // The line through the level is tested last, so it is traced only for a player who
                // beats the best so far.
                if (c > cone && c > best_cos && !collide_line_level(e->pos, eye, 0, &info)) {
                    best = p;
                    best_cos = c;
                }
            }
        }
        p = p->next;
    } while (p != player_list);
    return best;
}

// Decides from find_target whether to keep, replace or fade the remembered name, then advances the
// fade and draws. A new name only starts the settle timer; it is shown once the same name is still
// found after 100 ms, so sweeping the view across a player shows nothing.
void target_name() {
    player *t = find_target();
    if (t) {
        if (hs.target.empty()) {
            hs.target = t->name;
            timestamp_set(hs.settle, TARGET_SETTLE_MS);
            hs.target_shown = false;
            hs.target_team = t->team;
        } else if (!str_icmp(hs.target.c_str(), t->name)) {
            if (timestamp_elapsed(hs.settle)) {
                if (!hs.target_shown) hs.fading = true, hs.fade_in = 1;
                hs.target_shown = true;
                hs.target_team = t->team;
            } else {
                hs.target_shown = false;
            }
        } else if (!hs.fading) {
            // Reached only between fades. A name at full strength fades out first; the end of that
            // fade clears hs.target, and the new player is then taken by the empty case above.
            if (hs.target_shown && hs.target_alpha >= 192.0f) {
                hs.fading = true;
                hs.fade_in = 0;
            } else {
                hs.target = t->name;
                timestamp_set(hs.settle, TARGET_SETTLE_MS);
                hs.target_shown = false;
                hs.target_team = t->team;
            }
        }
    } else if (!hs.fading) {
        if (!running(hs.lost)) timestamp_set(hs.lost, TARGET_LOST_MS);
        if (!hs.target_shown) {
            hs.target.clear();
            timestamp_reset(hs.settle);
        } else if (timestamp_elapsed(hs.lost)) {
            hs.fading = true;
            hs.fade_in = 0;
        } else {
            hs.target_shown = false;
        }
    }
    if (!hs.target_shown || hs.target.empty()) return;
    if (hs.fading) {
        if (hs.fade_in) {
            hs.target_alpha += FADE_RATE * frametime;
            if (hs.target_alpha > 128.0f) {
                hs.target_alpha = std::min(hs.target_alpha, 192.0f);
                hs.fading = false;
                timestamp_reset(hs.lost);
            }
        } else {
            hs.target_alpha -= FADE_RATE * frametime;
            if (hs.target_alpha <= 0.0f) {
                hs.target_alpha = 0.0f;
                hs.fading = false;
                hs.target_shown = false;
                hs.target.clear();
                timestamp_reset(hs.lost);
            }
        }
    }
    const int a = static_cast<int>(hs.target_alpha);
    if (team_game() && hs.target_team == 0)
        gr_set_color(255, 0, 0, a);
    else if (team_game() && hs.target_team == 1)
        gr_set_color(0, 0, 255, a);
    else
        gr_set_color(0, 255, 0, a);
    const int f = font_medium();
    text(1, gr_screen_width() / 2, gr_screen_height() / 2 - 3 * height_of(f), hs.target, f);
}

// ---- team and flag panel

std::string holder_text(player *holder, uint8_t flag) {
    // A name of more than 15 characters is cut to 7 and dots, so one of 16 takes 10 and stays
    // clear of the count at the right of the panel.
    if (holder) {
        std::string n = holder->name;
        return n.size() > 15 ? n.substr(0, 7) + "..." : n;
    }
    return multi_ctf_flag_at_home(flag) ? "at base" : "missing";
}

void team_panel(bool ctf) {
    const int H = gr_screen_height(), f = font_medium();
    gr_set_color(0, 0, 0, 150);
    gr_rect(10, H - 65, 185, 55, gr_mode_flat_alpha);
    if (ctf) {
        // Swings between 50 and 255, about 0.41 seconds each way. Each end is pinned before the
        // direction turns, so a long frame cannot carry the alpha out of range.
        hs.pulse += hs.pulse_dir * FADE_RATE * frametime;
        if (hs.pulse >= 255.0f) hs.pulse = 255.0f, hs.pulse_dir = -1;
        if (hs.pulse <= 50.0f) hs.pulse = 50.0f, hs.pulse_dir = 1;
        player *red = multi_ctf_get_red_flag_holder(), *blue = multi_ctf_get_blue_flag_holder();
        gr_set_color(53, 207, 22, 255);
        text(0, 43, H - 57, holder_text(red, CTF_RED_FLAG), f);
        text(0, 43, H - 31, holder_text(blue, CTF_BLUE_FLAG), f);
        if (local_player && (red == local_player || blue == local_player)) {
            gr_set_color(255, 255, 255, static_cast<int>(hs.pulse));
            const int slot = red == local_player ? 3 : 4;
            bitmap(panel_bitmaps[slot], panel_names[slot], 205, H - 65);
        }
    }
    gr_set_color(255, 255, 255, 255);
    // The highlight marks the local player's team and has to lie behind its flag, so it is drawn
    // before the two miniflags.
    if (local_player)
        bitmap(panel_bitmaps[2], panel_names[2], 17, local_player->team ? H - 35 : H - 61);
    bitmap(panel_bitmaps[0], panel_names[0], 17, H - 61);
    bitmap(panel_bitmaps[1], panel_names[1], 17, H - 35);
    const int red_n = ctf ? multi_ctf_red_captures() : game_team_score(0);
    const int blue_n = ctf ? multi_ctf_blue_captures() : game_team_score(1);
    if (ctf)
        gr_set_color(255, 255, 255, 255);
    else
        gr_set_color(53, 207, 22, 255);
    text(2, 190, H - 57, std::to_string(red_n), f);
    text(2, 190, H - 31, std::to_string(blue_n), f);
}

// ---- scoreboard

struct layout {
    // Horizontal offsets in pixels. Headings and names go by their left edge, numbers by the right
    // edge in right[]. The captures entries are 0 in tables without that column; headers() and
    // row() read them only when ctf is passed.
    int head[4]; // name, score, [captures], ping
    int name_x, name_w;
    int right[3]; // score, [captures], ping
};
// Offsets from the centre.
constexpr layout DM_ONE{{-99, 28, 0, 82}, -110, 128, {57, 0, 112}};
constexpr layout LEFT{{-248, -121, 0, -67}, -259, 128, {-94, 0, -37}};
constexpr layout RIGHT{{43, 170, 0, 224}, 32, 128, {199, 0, 254}};
constexpr layout CTF_LEFT{{-258, -151, -104, -52}, -269, 110, {-123, -78, -23}};
constexpr layout CTF_RIGHT{{34, 141, 188, 240}, 23, 110, {169, 214, 269}};

void headers(const layout &l, int cx, int cy, bool ctf) {
    gr_set_color(255, 255, 255, 255);
    const int f = font_medium();
    text(0, cx + l.head[0], cy - 35, multi_text(675), f);
    text(0, cx + l.head[1], cy - 35, multi_text(676), f);
    if (ctf) text(0, cx + l.head[2], cy - 35, multi_text(681), f);
    text(0, cx + l.head[3], cy - 35, multi_text(677), f);
}

void row(const layout &l, const player *p, int cx, int y, bool ctf) {
    if (p == local_player)
        gr_set_color(224, 217, 44, 255);
    else
        gr_set_color(255, 255, 255, 255);
    const int f = font_medium();
    text(0, cx + l.name_x, y, scoreboard_cut_name(p->name, l.name_w), f);
    text(2, cx + l.right[0], y, std::to_string(p->score.score), f);
    if (ctf) text(2, cx + l.right[1], y, std::to_string(p->score.captures), f);
    // A player without a net record shows a ping of 0.
    text(2, cx + l.right[2], y, std::to_string(p->net ? p->net->ping : 0), f);
}

void board(int cx, int cy) {
    const int f = font_medium(), rh = height_of(f);
    const int type = multi_get_game_type();
    const bool ctf = type == MULTI_CAPTURE_THE_FLAG;
    gr_set_color(0, 0, 0, 150);
    gr_rect(cx - 286, cy - 185, 572, 370, gr_mode_flat_alpha);
    gr_set_color(255, 255, 255, 255);
    bitmap(bs.logo, "score_zqlogo.tga", cx - 170, cy - 171);
    gr_set_color(215, 215, 215, 255);
    text(1, cx, cy - 123, level.title, f);
    char addr[64];
    bxnet_addr_to_string(addr, sizeof addr, netgame.server_addr);
    text(1, cx, cy - 112, std::string(netgame.server_name) + " (" + addr + ")", f);

    const player *list[SCOREBOARD_MAX_PLAYERS];
    // list has room for 32, so the count is held to that before the players are copied into it.
    const int n = std::min(game_player_count(), SCOREBOARD_MAX_PLAYERS);
    scoreboard_snapshot(list, player_list, n);
    // Indexed by the game type; the clamp keeps an unexpected type inside the three entries.
    static const char *titles[3] = {"DEATHMATCH", "CAPTURE THE FLAG", "TEAM DEATHMATCH"};
    gr_set_color(255, 255, 255, 255);
    text(1, cx, cy - 143, titles[std::clamp(type, 0, 2)], font("zqpc-large.yf"));
    if (type == MULTI_DEATHMATCH) {
        // Up to 16 players share one column in the middle; from 17 on the board has two, and the
        // second gets headings of its own.
        headers(n > 16 ? LEFT : DM_ONE, cx, cy, false);
        if (n > 16) headers(RIGHT, cx, cy, false);
        for (int i = 0; i < n; ++i) {
            int column, r;
            scoreboard_dm_place(i, n, &column, &r);
            row(n > 16 ? (column ? RIGHT : LEFT) : DM_ONE, list[i], cx, cy - 17 + r * rh, false);
        }
        return;
    }
    const layout &l = ctf ? CTF_LEFT : LEFT, &r = ctf ? CTF_RIGHT : RIGHT;
    headers(l, cx, cy, ctf);
    headers(r, cx, cy, ctf);
    // The next free row of each team. list is sorted by score, so each team's column comes out
    // sorted too: with a line height of 12 the third red player lands at cy + 7 (-17 + 24).
    int rows[2] = {};
    player *red_holder = multi_ctf_get_red_flag_holder();
    player *blue_holder = multi_ctf_get_blue_flag_holder();
    for (int i = 0; i < n; ++i) {
        const int t = list[i]->team ? 1 : 0;
        const int y = cy - 17 + rows[t]++ * rh;
        row(t ? r : l, list[i], cx, y, ctf);
        gr_set_color(255, 255, 255, 255);
        // The blue flag's holder is looked for among the red players and the red flag's among the
        // blue, so the small flag shows the one carried. White was set again because row() leaves
        // its text colour behind.
        if (ctf && t == 0 && list[i] == blue_holder)
            bitmap(bs.micro_blue, "hud_microflag_blue.tga", cx - 279, y + 1);
        if (ctf && t == 1 && list[i] == red_holder)
            bitmap(bs.micro_red, "hud_microflag_red.tga", cx + 12, y + 1);
    }
    if (ctf) {
        gr_set_color(255, 255, 255, 255);
        bitmap(bs.flag_red, "hud_flag_red.tga", cx - 115, cy - 94);
        bitmap(bs.flag_blue, "hud_flag_blue.tga", cx + 74, cy - 94);
    }
    const int big = font("bigfont.yf");
    gr_set_color(176, 26, 32, 255);
    text(1, cx - 174, cy - 88, std::to_string(ctf ? multi_ctf_red_captures() : game_team_score(0)),
         big);
    gr_set_color(25, 22, 209, 255);
    text(1, cx + 174, cy - 88, std::to_string(ctf ? multi_ctf_blue_captures() : game_team_score(1)),
         big);
}

} // namespace

// Loads the panel's pictures and two fonts ahead of play. A picture that fails here is tried again
// by bitmap() when it is drawn.
void multi_hud_init() {
    for (int i = 0; i < 5; ++i)
        if (bm_can_load(panel_names[i], -1)) panel_bitmaps[i] = bm_load(panel_names[i], -1, false);
    font_medium();
    font("bigfont.yf");
}

void multi_hud_level_init() {
    // The box's lines stay; the rest starts over.
    multi_hud_box_hide();
    // The reset clears the banner timer as well, so the timer can only be started after it.
    hs = hud_state{};
    timestamp_set(hs.banner_timer, BANNER_MS);
    if (local_player && team_game()) {
        std::string line =
            std::string(multi_text(863)) + multi_text(local_player->team ? 865 : 864);
        multi_print_message(line.c_str(), 3, "");
    }
}

// Takes the board down and forgets its picture handles, so they are loaded anew at the next
// drawing. It does not touch board_texts.
void scoreboard_level_init() {
    bs = board_state{};
    font_medium();
    font("zqpc-large.yf");
    font("bigfont.yf");
}

void multi_hud_time_left(int *hours, int *minutes, int *seconds) {
    // The clocks come from the server: held to what an int counts.
    const float left = netgame.time_limit_end - level.level_time;
    // A value that is not finite counts as 0, since converting it to int is undefined. Fractions
    // drop toward zero: 3725.9 seconds left give 1, 2 and 5, while 5 seconds past the limit give
    // 0, 0 and -5, the sign time_left_text looks for.
    const int remaining =
        std::isfinite(left)
            ? static_cast<int>(std::clamp(left, -LEVEL_CLOCK_LIMIT, LEVEL_CLOCK_LIMIT))
            : 0;
    *hours = remaining / 3600;
    *minutes = (remaining % 3600) / 60;
    *seconds = remaining % 60;
}

std::string multi_hud_time_text(int hours, int minutes, int seconds) {
    // Room for the worst case: three ints of 11 characters, three zeros, two colons and the end
    // take 39. Parts 0, 9 and 5 give "00:09:05".
    char out[48];
    std::snprintf(out, sizeof out, "%s%d:%s%d:%s%d", hours < 10 ? "0" : "", hours,
                  minutes < 10 ? "0" : "", minutes, seconds < 10 ? "0" : "", seconds);
    return out;
}

// The box is drawn even at the level's end, where the rest stops. The countdown runs before the
// scoreboard test so that its sounds play behind the board; the banner and the target name stand
// still until the board is gone.
void multi_hud_render() {
    multi_hud_box_render(bs.shown);
    if (gameseq_get_state() == GS_MULTI_LEVEL_END) return;
    int h, m, s;
    multi_hud_time_left(&h, &m, &s);
    const bool limit = netgame.max_time > 0.0f;
    if (limit) countdown(h, m, s);
    if (bs.shown) return;
    if (limit) time_left_text(h, m, s);
    banner();
    target_name();
    const int type = multi_get_game_type();
    if (type != MULTI_DEATHMATCH) team_panel(type == MULTI_CAPTURE_THE_FLAG);
}

// out needs room for count entries, or 32 if count is larger. The list is circular, so count alone
// ends the walk and must not exceed its length. With A 5, B 7 and C 5 in list order, reversing
// gives C, B, A and the sort B, C, A.
const player *scoreboard_snapshot(const player **out, const player *first, int count) {
    const player *local = nullptr;
    int n = 0;
    const player *p = first;
    for (int i = 0; p && i < count && n < SCOREBOARD_MAX_PLAYERS; ++i, p = p->next)
        out[n++] = p;
    // Later players first among equals: reversed, then a stable sort.
    std::reverse(out, out + n);
    std::stable_sort(out, out + n, [](const player *a, const player *b) {
        return a->score.score > b->score.score;
    });
    for (int i = 0; i < n; ++i)
        if (out[i] == local_player) local = out[i];
    return local;
}

// Of 20 players, row 15 is the last of the left column and row 16 the first of the right. With 16
// or fewer everything stays in column 0.
void scoreboard_dm_place(int i, int n, int *column, int *row) {
    *column = n > 16 && i >= 16 ? 1 : 0;
    *row = *column ? i - 16 : i;
}

// Drops characters from the end until the rest fits. The dots are added afterwards and are not
// counted, so a cut name can come out wider than width. A null name gives an empty text.
std::string scoreboard_cut_name(const char *name, int width) {
    std::string s = name ? name : "";
    bool cut = false;
    while (!s.empty() && width_of(s) > width) {
        s.pop_back();
        cut = true;
    }
    return cut ? s + "..." : s;
}

// Takes the board down, without drawing, when it is not wanted, when there is no local player or
// while the view is zoomed. The recorded texts are cleared only before a new drawing, so those of
// the last board stay readable after it is gone.
bool scoreboard_render(bool show) {
    const bool zoomed = local_player && fpgun_get_zoom_level(local_player) > 0.0f;
    if (!show || !local_player || zoomed) {
        bs.shown = false;
        return false;
    }
    bs.shown = true;
    board_texts.clear();
    drawing_board = true;
    board(gr_screen_width() / 2, gr_screen_height() / 2);
    drawing_board = false;
    return true;
}

void scoreboard_show(bool show) {
    if (!game_is_dedicated()) scoreboard_render(show);
}

bool scoreboard_shown() {
    return bs.shown;
}

const std::vector<std::string> &scoreboard_texts() {
    return board_texts;
}

// Fits the hook's signature. The player passed is ignored, since the board is drawn for
// local_player.
static bool multi_hud_scoreboard_render(player *, bool shown) {
    return scoreboard_render(shown);
}

void multi_hud_install() {
    HOOK(hud_hook, scoreboard_render, multi_hud_scoreboard_render);
}
