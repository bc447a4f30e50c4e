/*
 * Runs a local match for two players on one machine: it makes their bodies and views at the level
 * start, prepares each frame for the world step and ends the match at a limit.
 * splitscreen_start_enter arms the start and asks for the level load, and splitscreen_level_start
 * then fills in the players, the limits and the zeroed scores. During play
 * splitscreen_prepare_world settles bodies and controls before the world moves, while
 * splitscreen_check_limits tests time and kills. The calls share st, the settings and
 * netgame_mode.split_screen_over, which stays set until the limits are started again.
 */
#include "gamesrc/multi_rules/multi_splitscreen.h"

#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_class.h"
#include "gamesrc/entity/entity_weapon.h"
#include "gamesrc/gamewide/game.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/player/control_input.h"
#include "gamesrc/level/level_sound.h"
#include "gamesrc/multi_rules/multi_respawn.h"
#include "gamesrc/player/player.h"
#include "gamesrc/player/player_controls.h"
#include "gamesrc/player/player_fpgun.h"
#include "gamesrc/entity/weapon_class.h"
#include "ysdk/gr/gr.h"
#include "ysdk/input/key.h"
#include "ysdk/input/mouse.h"
#include "ysdk/os/error.h"
#include "ysdk/sound/snd.h"

splitscreen_slot splitscreen_table[SPLITSCREEN_TABLE_SIZE];

namespace {

struct announcer {
    int sound = -1; // no entry has a sound of its own yet
    // -1 while nothing is held; otherwise the handle snd_play returned, which is kept until the
    // sound is found finished or is stopped.
    int handle = -1;
    bool playing = false;
};

struct split_state {
    bool start_pending = false;
    int players_wanted = 2;
    player *input = nullptr;
    // In seconds. It keeps falling below zero in a game without a time limit, so no_time_limit has
    // to be tested with it.
    float time_left = 0.0f;
    bool no_time_limit = true;
    bool no_kill_limit = true;
};
split_state st;
splitscreen_settings settings;
announcer announcers[SPLITSCREEN_ANNOUNCERS];

enum : int {
    VIEW_FULL = 0,
    VIEW_TOP = 2,
    VIEW_BOTTOM = 3,
};

// The views leave the band between them free (214..233 of 480 lines).
void set_view_layout(player *p, int layout) {
    const int w = gr_screen_width(), h = gr_screen_height();
    // Multiplying before dividing keeps the integer result close: at 1080 lines the top view ends
    // at 214 * 1080 / 480 = 481 and the bottom one starts at 234 * 1080 / 480 = 526, leaving it
    // 554 lines.
    const int band_top = SPLITSCREEN_SEPARATOR_Y * h / 480;
    const int band_end = (SPLITSCREEN_SEPARATOR_Y + SPLITSCREEN_SEPARATOR_H) * h / 480;
    p->view_layout = layout;
    p->view_x = 0;
    p->view_w = w;
    p->view_y = layout == VIEW_BOTTOM ? band_end : 0;
    p->view_h = layout == VIEW_FULL ? h : layout == VIEW_TOP ? band_top : h - band_end;
}

// Null when no body class is found or the creation fails. The respawn request is cleared after a
// success, so a failed respawn leaves it set and respawn_dead tries again on the next frame.
entity *create_player_entity(player *p) {
    vector pos;
    matrix orient;
    multi_pick_respawn_point_for(p, &pos, &orient);
    // A negative class means the player has none of its own, and the standard body stands in.
    const int cls = p->entity_class >= 0 ? p->entity_class : entity_find_class(PLAYER_BODY_CLASS);
    if (cls < 0) return nullptr;
    entity *e = player_create_entity(p, cls, pos, orient, p->multi_character);
    if (!e) return nullptr;
    obj_update_room(e);
    for (float &d : p->damage_indicators)
        d = 0.0f;
    p->split_respawn_request = p->split_byte = 0;
    return e;
}

// The first two local players each feed their own sound listener, placed at the body's eye. A
// player without a body is passed over, so its listener gets no update that frame.
void listeners() {
    for (int i = 0; i < local_player_count && i < 2; ++i) {
        const entity *e = player_get_entity(local_players[i]);
        if (!e) continue;
        vector eye = e->pos;
        obj_get_eye_pos(const_cast<entity *>(e), eye);
        const vector still{0, 0, 0};
        if (i == 0)
            snd_do_frame(eye, still, e->eye_orient);
        else
            snd_do_frame_two(eye, still, e->eye_orient);
    }
}

// A body gone counts as time dead; a respawn request gives a new body at
// a respawn point on the next frame.
void respawn_dead(float dt, bool paused) {
    for (int i = 0; i < local_player_count; ++i) {
        player *p = local_players[i];
        // A living body comes first and zeroes the time, so a body made below has its time reset
        // one frame later. The request is answered even while paused; the pause holds back just
        // the count of time dead.
        if (player_get_entity(p)) {
            p->split_time_dead = 0.0f;
        } else if (p->split_respawn_request) {
            create_player_entity(p);
        } else if (!paused) {
            p->split_time_dead += dt;
        }
    }
}

void end_game() {
    for (int i = 0; i < local_player_count; ++i) {
        player *p = local_players[i];
        entity *e = player_get_entity(p);
        if (!e) continue;
        const int w = e->ai.weapon;
        // The weapon is switched off only if its toggle is on, and the zoom below is tested first
        // too, since fpgun_toggle_zoom on an unzoomed player would zoom in.
        if (w >= 0 && entity_weapon_toggle_is_on(e, w)) entity_weapon_off(e->handle, w);
        if (p->fp_zoomed) fpgun_toggle_zoom(p);
    }
    splitscreen_announce(SPLITSCREEN_GAME_OVER_ANNOUNCER, true, false);
}

} // namespace

void splitscreen_draw_separator() {
    const int w = gr_screen_width(), h = gr_screen_height();
    auto y = [h](int at) { return at * h / 480; };
    gr_set_color(0, 0, 0, 192);
    // The translucent middle is drawn first and the two opaque edges over it. They overlap it by
    // one line each in 480-line terms: 216 at the top and 231 at the bottom.
    gr_rect(0, y(216), w, y(16), gr_mode_flat_alpha);
    gr_set_color(0, 0, 0, 255);
    gr_rect(0, y(214), w, y(3), gr_mode_flat_alpha);
    gr_rect(0, y(231), w, y(3), gr_mode_flat_alpha);
}

void splitscreen_start_enter(int) {
    st.start_pending = true;
    gameseq_set_state(GS_LOAD_LEVEL, false);
}

bool splitscreen_start_pending() {
    return st.start_pending;
}

// Players must exist before their bodies, and bodies before play begins. A missing body is fatal
// here, unlike in respawn_dead, where it is simply tried again.
void splitscreen_level_start() {
    netgame_mode.split_screen = true;
    st.start_pending = false;
    if (st.players_wanted == 2 && local_player_count < 2) {
        player *p2 = player_create(true);
        if (!p2) error_fatal("gamesrc\\multi\\multi_splitscreen", 582, "Cannot create Player 2!");
        player_set_name(p2, "Player 2");
        p2->team = 1;
    }
    for (int i = 0; i < local_player_count; ++i)
        if (!create_player_entity(local_players[i]))
            error_fatal("gamesrc\\multi\\multi_splitscreen", 602, "Failed creating player entity!");
    if (local_player_count >= 2) {
        set_view_layout(local_players[0], VIEW_TOP);
        set_view_layout(local_players[1], VIEW_BOTTOM);
    } else if (local_player_count == 1) {
        set_view_layout(local_players[0], VIEW_FULL);
    }
    // The first local player is the one whose controls reach the world; splitscreen_prepare_world
    // clears those of the others.
    st.input = local_player_count > 0 ? local_players[0] : nullptr;
    splitscreen_start_limits();
    player_level_init();
    // Last level's points have to go, because splitscreen_check_limits compares them with the kill
    // limit and would end the new game at once.
    for (int i = 0; i < local_player_count; ++i) {
        player_score &s = local_players[i]->score;
        s.score = s.captures = s.flag_carrier = 0;
    }
    // Kills and counters restart, but in_use, the entity handle and the rest of a slot carry over.
    for (splitscreen_slot &slot : splitscreen_table) {
        slot.kills = 0;
        for (int32_t &c : slot.counters)
            c = 0;
    }
}

void splitscreen_level_closed() {
    netgame_mode.split_screen = false;
}

void splitscreen_game_enter(int) {
    mouse_show_cursor(true);
    mouse_capture_on();
    key_flush();
    mouse_flush();
    mouse_flush();
    game_unpause(true);
    weapon_apply_multi_values();
    game_set_difficulty(splitscreen_get_difficulty());
}

// Undoes what the enter did to the mouse and lifts a pause, so that the next state does not start
// paused.
void splitscreen_game_leave(int, bool) {
    splitscreen_announce_stop_all();
    mouse_capture_off();
    mouse_show_cursor(false);
    game_unpause(true);
}

void splitscreen_prepare_world(float dt, bool paused) {
    if (!paused) {
        listeners();
        level_sound_update_all();
    }
    // Respawns come before the controls, so a body made in this frame already has its input set or
    // cleared below.
    respawn_dead(dt, paused);
    if (st.input) player_update_controls(st.input);
    // Only the input player's controls reach the world.
    for (int i = 0; i < local_player_count; ++i) {
        if (local_players[i] == st.input) continue;
        if (entity *e = player_get_entity(local_players[i])) {
            // The input is a local copy; without the store at the end the clearing would not reach
            // the entity.
            control_input in = control_input_of(e);
            control_input_clear(in);
            control_input_store(e, in);
        }
    }
}

void splitscreen_start_limits() {
    // Minutes become seconds: a limit of 5 gives 300. Zero in either setting means no limit, not
    // one that is reached at once.
    st.time_left = static_cast<float>(settings.time_limit) * 60.0f;
    st.no_time_limit = st.time_left == 0.0f;
    st.no_kill_limit = settings.kill_limit == 0;
    netgame_mode.split_screen_over = false;
}

void splitscreen_check_limits(float dt, bool paused) {
    bool &over = netgame_mode.split_screen_over;
    // This early return makes end_game run once per match, until splitscreen_start_limits clears
    // the flag.
    if (over) return;
    if (!paused) {
        st.time_left -= dt;
        if (st.time_left < 0.0f && !st.no_time_limit) over = true;
    }
    // Kills are tested during a pause as well. Either a local player's score or the kills of a
    // slot in use can reach the limit, and equality is enough.
    if (!st.no_kill_limit) {
        for (int i = 0; i < local_player_count; ++i)
            if (local_players[i]->score.score >= settings.kill_limit) over = true;
        for (const splitscreen_slot &slot : splitscreen_table)
            if (slot.in_use && slot.kills >= settings.kill_limit) over = true;
    }
    if (over) end_game();
}

splitscreen_settings &splitscreen_get_settings() {
    return settings;
}
int splitscreen_get_difficulty() {
    return 0;
}
player *splitscreen_input_player() {
    return st.input;
}

// True when a sound was started. stop_all wins over only_if_quiet when both are given.
bool splitscreen_announce(int entry, bool stop_all, bool only_if_quiet) {
    if (entry < 0 || entry >= SPLITSCREEN_ANNOUNCERS) return false;
    if (stop_all) {
        splitscreen_announce_stop_all();
    } else if (only_if_quiet) {
        // Handles of finished sounds are forgotten on the way; the first one still playing refuses
        // the new announcement.
        for (announcer &a : announcers) {
            if (a.handle == -1) continue;
            if (snd_is_playing(a.handle)) return false;
            a.handle = -1;
            a.playing = false;
        }
    }
    announcer &a = announcers[entry];
    // With stop_all the other sounds have already been stopped by now, even though this entry then
    // plays nothing.
    if (a.sound < 0) return false;
    a.handle = snd_play(a.sound, 0, 0.0f, 1.0f);
    a.playing = true;
    return true;
}

void splitscreen_announce_stop_all() {
    for (announcer &a : announcers) {
        if (a.handle != -1) snd_stop(a.handle);
        a.handle = -1;
        a.playing = false;
    }
}
