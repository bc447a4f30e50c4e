#pragma once

// The part of a player's record the folders below the player read: its place
// on the list of players, its body, its team, what it drives, the protection
// after a respawn, what its first-person view shows and its option switches.
// The player module's record (player.h) builds on it.

#include "gamesrc/gamewide/local_players.h"
#include "ysdk/gr/gr.h"
#include "ysdk/math/vector.h"
#include "ysdk/timer/timestamp.h"

#include <cmath>
#include <cstdint>

struct entity;
struct net_player;
struct ymesh;

constexpr int PLAYER_SHIELD_HITS = 25;

constexpr int PLAYER_ITEM_CLASSES = 96;
constexpr int PLAYER_WEAPON_ORDER = 32;

enum : uint32_t {
    PLAYER_FLAG_CONTROLLING = 0x08, // the controls drive controlled_object
    PLAYER_FLAG_LOCAL = 0x10,
    PLAYER_FLAG_ALT_SHOT = 0x20, // the last shot was an alternate shot
    PLAYER_FLAG_HOLSTERED_FOR_CORPSE = 0x40,
    PLAYER_FLAG_ENTERED_VEHICLE = 0x400,
    PLAYER_FLAG_LEAVE_REFUSED = 0x800,
    PLAYER_FLAG_HIT_DIRECTIONS = 0x1E000, // the damage indicator's four bits
};
constexpr int PLAYER_HIT_DIRECTIONS_SHIFT = 13;

// A local player's camera record. The camera module keeps the slots and
// moves them each frame; the record sits here so that whatever draws or
// sounds for the player reads the mode without asking that module.
struct camera {
    ::entity *entity = nullptr;
    ::player *player = nullptr; // null: the slot is free
    int32_t mode = 0;           // camera_mode (camera.h); 0: first person
};

struct player_head {
    player *next = nullptr; // the list is circular
    player *prev = nullptr;
    uint32_t flags = 0;         // PLAYER_FLAG_*
    int32_t entity_handle = -1; // the body, -1 between spawns
    uint8_t team = 0;           // 0 red, 1 blue
    int32_t controlled_object = -1;
    timestamp respawn_timer{};     // a netgame respawn protects the body until it runs out
    timestamp reselect_timer{};    // brings reselect_weapon back after a throw
    uint8_t fp_scanner_on = 0;     // the rail scanner's view: bodies drawn tinted
    uint8_t fp_charge_in_hand = 0; // a remote charge held, not yet thrown
    ::camera *camera = nullptr;    // the local players' view; none for a remote one
    // Written by the body's frame: a landing bobs the first-person view,
    // and the crouch toggle ends when the body stands up by itself.
    uint8_t fp_jump_pending = 0;
    uint8_t crouch_toggled = 0;  // the crouch control crouched the body
    int32_t headlamp_light = -1; // the body's frame moves it, -1 for none
    // The first-person zoom, which a dying body ends, and the hit marks on
    // the riot shield in the hand, freed when the body loses the shield.
    uint8_t fp_zoomed = 0, fp_zooming_out = 0;
    float fp_zoom = 0.0f;
    void *fp_shield_hits[PLAYER_SHIELD_HITS] = {};
    // The fade to black the end game and the script start; the player's
    // frame steps it and calls done at its end.
    float fade_elapsed = 0.0f, fade_duration = 1.0f;
    void (*fade_done)() = nullptr;
    // The first-person view's mesh in hand, the weapon it shows (set
    // whenever the mesh is) and the weapon the holster leads to (-1 none).
    ymesh *fp_mesh = nullptr;
    int32_t fp_mesh_weapon = -1;
    int32_t fp_pending_weapon = -1;                 // current once the holster has played
    uint8_t items_held[PLAYER_ITEM_CLASSES] = {};   // item classes taken since the spawn
    int32_t weapon_order[PLAYER_WEAPON_ORDER] = {}; // weapon types by preference, -1 empty
    net_player *net = nullptr; // the netgame's record of the player (net_player_head.h)
    // The option switches (PLAYER_OPT_*) players.cfg keeps; pickups and the
    // body's weapons read them too.
    uint8_t options[PLAYER_OPTION_BITS] = {};
};

// The first-person zoom ended at once (none without a player).
void fpgun_reset_zoom(player *p);
// A fade to black over so many seconds, then done (null: the game is left).
void player_start_end_fade(player *p, float seconds, void (*done)());

// Every player, local and remote; null when there is none.
extern player *player_list;

// The record starts with its head (player.h derives from it and nothing
// else), so folders that see only the head reach it through the pointer.
inline player_head *game_player_head_of(player *p) {
    return reinterpret_cast<player_head *>(p);
}
inline const player_head *game_player_head_of(const player *p) {
    return reinterpret_cast<const player_head *>(p);
}

int game_player_count();
// Whether the player is on the list.
bool player_is_valid(const player *p);
// The i-th player of the list; null past its end.
player *game_player_get(int i);
// The player whose body this is; null for none.
player *player_from_entity_handle(int32_t handle);

// Whether the player took an item of the class since its body spawned, and
// marking one taken.
bool game_player_holds_item(const player *p, int item);
void game_player_mark_item(player *p, int item);
// The weapon's place in the player's preference order; -1 when absent.
int player_weapon_order_index(const player *p, int weapon);

// Off without a player or for a bit past the switches.
inline bool game_player_option(const player *p, int option) {
    return p && option >= 0 && option < PLAYER_OPTION_BITS &&
           game_player_head_of(p)->options[option];
}

// -1 without a player.
inline int32_t game_player_entity(const player *p) {
    return p ? game_player_head_of(p)->entity_handle : -1;
}
// The mode of a player's camera; first person when it has none.
inline int game_player_camera_mode(const player *p) {
    const ::camera *c = p ? game_player_head_of(p)->camera : nullptr;
    return c ? c->mode : 0;
}
inline int32_t game_player_controlled_object(const player *p) {
    return p ? game_player_head_of(p)->controlled_object : -1;
}
// 0 without a player.
inline int game_player_team(const player *p) {
    return p ? int(game_player_head_of(p)->team) : 0;
}
bool game_player_spawn_protected(const player *p);

// The damage indicator's bits for a hit from a direction in the body's
// frame: 1, 2, 4 or 8 from behind, the right, the front or the left (15
// straight up or down).
inline int game_player_direction_bits(const vector &local) {
    if (local.x == 0.0f && local.z == 0.0f) return 15;
    if (std::fabs(local.x) >= std::fabs(local.z)) return local.x > 0.0f ? 2 : 8;
    return local.z > 0.0f ? 4 : 1;
}
inline void player_add_damage_direction(player *p, int bits) {
    if (p)
        game_player_head_of(p)->flags |= static_cast<uint32_t>(bits & 15)
                                         << PLAYER_HIT_DIRECTIONS_SHIFT;
}
// The damage indicator's four bits (1 behind, 2 right, 4 front, 8 left).
inline int game_player_damage_directions(const player *p) {
    return p ? int((game_player_head_of(p)->flags & PLAYER_FLAG_HIT_DIRECTIONS) >>
                   PLAYER_HIT_DIRECTIONS_SHIFT)
             : 0;
}

inline void player_set_controlling(player *p) {
    if (p) game_player_head_of(p)->flags |= PLAYER_FLAG_CONTROLLING;
}
inline void player_clear_controlling(player *p) {
    if (p) game_player_head_of(p)->flags &= ~PLAYER_FLAG_CONTROLLING;
}

// What the local player's first-person view shows while the world is drawn:
// the rail scanner's pass (set around its entity draws, with the tint of the
// one being drawn) and the silencer on the weapon in hand. The view writes
// it; the entity drawing reads it.
struct fpgun_shown_state {
    uint8_t scanner_pass = 0;
    gr_color scanner_tint{0, 0, 0, 255};
    uint8_t show_silencer = 0;
    // The view's looping state and the one it blends into (-1: none).
    int32_t state = -1, next_state = -1;
};
extern fpgun_shown_state fpgun_shown;

inline bool fpgun_scanner_pass(const player *p) {
    return p && p == local_player && fpgun_shown.scanner_pass;
}
inline gr_color fpgun_scanner_tint(const player *) {
    return fpgun_shown.scanner_tint;
}
inline bool fpgun_show_silencer(const player *p) {
    return p && p == local_player && fpgun_shown.show_silencer;
}

// The local player's scanner view draws props flat in a colour.
inline bool fill_colour_mode() {
    return local_player && game_player_head_of(local_player)->fp_scanner_on;
}
// The same view's special vision: true, with the colour bodies are drawn in
// (alpha 0: the default).
inline bool special_vision(gr_color *colour) {
    if (!fill_colour_mode()) return false;
    if (colour)
        *colour = fpgun_shown.scanner_pass ? fpgun_shown.scanner_tint : gr_color{0, 0, 0, 0};
    return true;
}
// Only the local player's view has a mesh or a zoom; -1: no switch pending.
inline ymesh *fpgun_mesh(const player *p) {
    return p && p == local_player ? game_player_head_of(p)->fp_mesh : nullptr;
}
inline int fpgun_pending_weapon(const player *p) {
    return p ? game_player_head_of(p)->fp_pending_weapon : -1;
}
inline bool fpgun_is_zoomed(const player *p) {
    return p && p == local_player && game_player_head_of(p)->fp_zoomed;
}

// The local player's disguise, and the level alarm it can raise; the
// disguise module (player/undercover) keeps them.
struct undercover_state {
    uint8_t active = 0;
    uint8_t alarm_on = 0;
};
extern undercover_state undercover_now;

inline bool undercover_is_active() {
    return undercover_now.active != 0;
}
inline bool undercover_alert_is_on() {
    return undercover_now.alarm_on != 0;
}
