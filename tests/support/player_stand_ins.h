#pragma once

#include "gamesrc/player/player_controls.h"
#include "gamesrc/player/player_fpgun.h"
#include "tests/support/stand_ins.h"

// What the player's controls and record ask of the body, the camera and
// the player's frame: a jump, a crouch, a stand-up (false: no room), the
// speed mode, the view's camera brought to the body and the use key's
// action. A null member does nothing; a null stand_up stands.
struct player_action_calls {
    void (*jump)(entity *e);
    void (*crouch)(entity *e);
    bool (*stand_up)(entity *e);
    void (*set_speed_mode)(entity *e, int speed);
    void (*camera_sync)(player *p);
    void (*use)(player *p);
};
inline const player_action_calls *player_action_table = nullptr;

// The table stands in for them; null puts the real ones back.
inline void player_actions_stand_in(const player_action_calls *table) {
    if (!table)
        return stand_ins_clear({"player_action_jump", "player_action_crouch",
                                "player_action_stand_up", "player_action_set_speed_mode",
                                "player_camera_sync", "player_action_use"});
    player_action_table = table;
    using t = player_action_calls;
    stand_in_member<player_action_table, &t::jump>::set("player_action_jump");
    stand_in_member<player_action_table, &t::crouch>::set("player_action_crouch");
    stand_in_set<bool(entity *)>("player_action_stand_up", [](entity *e) {
        return !player_action_table->stand_up || player_action_table->stand_up(e);
    });
    stand_in_member<player_action_table, &t::set_speed_mode>::set("player_action_set_speed_mode");
    stand_in_member<player_action_table, &t::camera_sync>::set("player_camera_sync");
    stand_in_member<player_action_table, &t::use>::set("player_action_use");
}

// The first-person view's frame, steps, actions and weapon switch; a null
// member does nothing (a switch then makes the weapon current at once).
struct fpgun_view_calls {
    void (*do_frame)(player *p);
    void (*view_steps)(player *p);
    void (*play_action)(player *p, int action);
    void (*switch_to)(player *p, int weapon, bool animate);
};
inline const fpgun_view_calls *fpgun_view_table = nullptr;

// The table stands in for the view; null puts the view back.
inline void fpgun_view_stand_in(const fpgun_view_calls *table) {
    if (!table)
        return stand_ins_clear({"fpgun_view_do_frame", "fpgun_view_steps", "fpgun_view_play_action",
                                "fpgun_view_switch_to"});
    fpgun_view_table = table;
    stand_in_member<fpgun_view_table, &fpgun_view_calls::do_frame>::set("fpgun_view_do_frame");
    stand_in_member<fpgun_view_table, &fpgun_view_calls::view_steps>::set("fpgun_view_steps");
    stand_in_member<fpgun_view_table, &fpgun_view_calls::play_action>::set(
        "fpgun_view_play_action");
    STAND_IN_SET(fpgun_view_switch_to, [](player *p, int weapon, bool animate) {
        if (fpgun_view_table->switch_to)
            fpgun_view_table->switch_to(p, weapon, animate);
        else
            player_set_current_weapon(p, weapon);
    });
}

// The view's part of a silencer or special mode put on or taken off.
struct fpgun_custom_calls {
    void (*start)(player *p, int weapon);
    void (*leave)(player *p, int weapon);
};
inline const fpgun_custom_calls *fpgun_custom_table = nullptr;

// The table stands in for it; null puts the real one back.
inline void fpgun_custom_stand_in(const fpgun_custom_calls *table) {
    if (!table) return stand_ins_clear({"fpgun_custom_start", "fpgun_custom_leave"});
    fpgun_custom_table = table;
    stand_in_member<fpgun_custom_table, &fpgun_custom_calls::start>::set("fpgun_custom_start");
    stand_in_member<fpgun_custom_table, &fpgun_custom_calls::leave>::set("fpgun_custom_leave");
}
