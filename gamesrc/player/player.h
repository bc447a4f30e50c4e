#pragma once

// The player records: the person at this machine, a split-screen second
// player and, in a netgame, every remote player. All players are on one
// circular list; the local players (at most two) are also kept in a small
// array. A record outlives the player's body: the entity it controls comes
// and goes with each spawn (player_create_entity), while the name, team,
// score, settings and first-person state stay.

#include "gamesrc/gamewide/local_players.h"
#include "gamesrc/gamewide/player_head.h"
#include "gamesrc/player/controlconfig.h"
#include "ysdk/math/matrix.h"
#include "ysdk/math/vector.h"
#include "ysdk/timer/timestamp.h"

#include <cstdint>

struct ai_info;
struct camera;
struct entity;
struct net_player;
struct ymesh;

constexpr int PLAYER_NAME_SIZE = 32;      // 31 characters and the terminator
constexpr int PLAYER_NAME_TYPED_MAX = 20; // the "name" command's limit
// The class of a player's body, and the level uids of the local bodies.
constexpr const char *PLAYER_BODY_CLASS = "miner1";
constexpr int32_t PLAYER_1_UID = -999;
constexpr int32_t PLAYER_2_UID = -998;

struct player_score {
    int16_t balance = 0; // compared when teams are balanced
    int16_t score = 0;
    int16_t captures = 0;
    int16_t flag_carrier = 0;
};

// What players.cfg keeps of a player besides the module settings of sound,
// difficulty, blood and gamma, and the option switches (in the head).
struct player_settings_block {
    control_config controls;
    int32_t perf_preset = 0;
    int32_t perf_a = 0, perf_b = 0;
    float unit = 0.5f;
    char name_buffer[PLAYER_NAME_SIZE] = {}; // stored, never read
};

struct player : player_head {
    char name[PLAYER_NAME_SIZE] = "Default";
    int32_t entity_class = -1; // the body's class
    int32_t saved_words[3] = {};
    uint8_t saved_byte = 0;
    player_score score;
    uint8_t world_collide = 1;    // 0 lets the body pass through the level
    int32_t multi_character = -1; // row of the multiplayer characters, -1 none

    // First-person view (its module keeps the rest of its state here too).
    ymesh *fp_props_mesh = nullptr;
    timestamp fp_idle_timer;
    timestamp use_timer;
    int32_t view_x = 0, view_y = 0, view_w = 0, view_h = 0;
    float view_fov = 90.0f;
    int32_t view_layout = 0;
    float damage_indicators[4] = {}; // the HUD's four hit directions, fading 1 to 0
    player_settings_block settings;

    uint8_t fp_locking = 0, fp_locked = 0;
    int32_t fp_lock_target = -1;
    float fp_since_shot = 0.0f;
    int32_t grenade_throw_mode = 0; // 1: the last grenade went as an alternate throw

    int32_t external_view = 0;
    float chaingun_angle = 0.0f, chaingun_speed = 0.0f;
    uint8_t flash_color[4] = {0, 0, 0, 255};
    int32_t flash_alpha = 0;
    int32_t loop_sound = -1;
    int32_t split_results[4] = {};
    uint8_t split_respawn_request = 0, split_byte = 0;
    float split_time_dead = 0.0f;
    int32_t saved_value = 0;
};

// Start-up: empties the list and, unless dedicated, creates the local
// player; the weapon-cycle display's icons and sounds.
void player_module_init(bool dedicated);
// Every level start: each local player's per-level state.
void player_level_init();
// The object system's and the particles' questions about players. Called
// once by the seams registry.
void player_install();

// A new record at the tail of the list with its network part and default
// settings; null when a third local player is asked for.
player *player_create(bool local);
// Unlinks and frees a player and what it owns.
void player_delete(player *p);
// Every player but the local one.
void player_delete_all_remote();
// Every player; the local player becomes null (shutdown, tests).
void player_delete_all();
bool player_is_local(const player *p);
// Whether the activator is a player's body whose player lacks the item (a
// trigger's key).
bool player_lacks_item(int32_t activator, int item);
// True without a player or without a live body.
bool player_is_dead(const player *p);
bool player_is_dying(const player *p);
entity *player_get_entity(const player *p);
ai_info *player_get_ai(const player *p);

// The player's body of a class at a place (the one-shot start switches
// win), with its team skin and the default weapon. Failure ends the program for
// the local player and gives null for a remote one.
entity *player_create_entity(player *p, int entity_class, const vector &pos, const matrix &orient,
                             int mp_character);
// The same, null on failure for any player: a saved game that cannot put
// the body back is refused, not the end of the program.
entity *player_try_create_entity(player *p, int entity_class, const vector &pos,
                                 const matrix &orient, int mp_character);
// Gives a weapon with a reserve of at most its maximum and a full clip.
void player_give_weapon(player *p, int weapon, int ammo);
void player_select_owned_weapon(player *p, int weapon);
void player_kill_self(player *p);

void player_add_score(player *p, int points);
void player_add_capture(player *p, int count);
void player_score_clear(player *p);

// Copies a name the way every name enters a record: at most 31 characters,
// control characters dropped, "Default" when nothing is left.
void player_set_name(player *p, const char *name);
