#pragma once

// What the player's record, controls and weapon selection ask of modules
// built after them: the entity's movement states, the first-person view
// (beside what entity_weapon_hook asks of it), cameras and the player's
// frame, the HUD, chat and the netgame. Each module fills its
// members in its install call (gamesrc/zq/zq_seams.cpp lists those still
// awaited); a null member is a no-op with the answer its comment gives.

#include "ysdk/math/matrix.h"
#include "ysdk/math/vector.h"

#include <cstdint>

struct entity;
struct player;

struct player_hooks {
    // ---- movement states
    void (*jump)(entity *e);
    void (*crouch)(entity *e);
    // Stands up when there is room; null: it stands (true).
    bool (*stand_up)(entity *e);
    // Starts or ends climbing by the level's climbing regions; true while it
    // climbs. Null: false.
    bool (*climb_controls)(entity *e);
    // Null: false.
    bool (*is_jeep_gunner)(entity *e);

    // ---- the first-person view
    void (*fp_player_init)(player *p);
    // The local player's meshes and view state released (deletion).
    void (*fp_player_free)(player *p);
    // The riot shield's break effect still plays; null: false.
    bool (*fp_shield_break_playing)(player *p);
    void (*fp_play_action)(player *p, int action);
    // Seconds; null: 0.
    float (*fp_action_length)(player *p, int action);
    void (*fp_on_fire_fail)(player *p);
    // A weapon switch: the view makes the weapon pending, holsters the one
    // in hand (unless not animated) and makes it current once that is done.
    // Null: the weapon becomes current at once.
    void (*fp_switch_to)(player *p, int weapon, bool animate);
    // The weapon made current: its mesh follows and its animations are
    // prepared.
    void (*fp_weapon_changed)(player *p, int weapon);
    // Makes sure the weapon's mesh is loaded.
    void (*fp_load_mesh)(player *p, int weapon);
    // The meshes prepared again when the character or team changed.
    void (*fp_meshes_for_body)(player *p);
    void (*fp_reset_zoom)(player *p);
    void (*fp_toggle_zoom)(player *p);
    void (*fp_start_lock)(player *p);
    void (*fp_toggle_scanner)(player *p);
    // The player's frame: the view's own step (idle actions, switches,
    // drain), then its zoom, lock-on and scanner steps.
    void (*fp_do_frame)(player *p);
    void (*fp_view_steps)(player *p);

    // ---- cameras and the player's frame
    void (*camera_sync)(player *p);
    void (*camera_delete)(player *p);
    void (*use)(player *p);
    void (*release_controlled_object)(player *p);
    void (*switch_external_view)(player *p);
    void (*free_shield_hits)(player *p);
    // Every player shot keeps the level's alarm going.
    void (*undercover_extend_alert)();

    // ---- HUD, chat
    // Null: the text goes to the console.
    void (*hud_message)(const char *text);
    void (*chat_open)(int team_only);
    // Null: false.
    bool (*chat_is_open)();

    // ---- the netgame
    // A multiplayer character's skin name; null (or a null answer): the
    // character is not valid.
    const char *(*mp_character_skin)(int character);
    // A character by name; null: -1.
    int (*mp_character_find)(const char *name);
    // How many characters there are; null: 0.
    int (*mp_character_count)();
    // The character's own first-person weapon (an fpgun entry) for a weapon
    // type; null, or -1: the weapon's own.
    int (*mp_character_fpgun)(int character, int weapon);
    void (*send_select_weapon_request)(int weapon);
    void (*respawn_player)(player *p);
    void (*send_respawn_request)(int character, uint8_t net_id);
    void (*split_screen_respawn)(player *p);
    void (*kill_self)();
    void (*ctf_drop_flag)(player *p);
    void (*team_score_add)(int team, int points);
    // A netgame client's use key goes to the server. Null: it is lost.
    void (*send_use_key)(player *p);
};
extern player_hooks player_hook;
