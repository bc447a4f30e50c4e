#pragma once

// Shots, reloads and weapon changes in a netgame. A client fires at once
// and tells the server, which fires the same weapon of that client's body
// (and deals the damage) and passes the shot on; reloads are the server's
// to decide; a weapon change is a request the server grants when the body
// holds the weapon.

#include "gamesrc/multi_net/multi_msg.h"
#include "ysdk/math/matrix.h"
#include "ysdk/math/vector.h"

#include <cstdint>

struct entity;
struct player;

// Nearer than this a receiver gets the shot's exact muzzle and direction.
constexpr float MULTI_FIRE_NEAR = 12.0f;
// How far from the shooter's body its muzzle may be (the longest arm and
// weapon of a body, with room for a running start).
constexpr float MULTI_MUZZLE_REACH = 6.0f;
constexpr int MULTI_RELOAD_REQUEST_MS = 200;
// A client's shots are passed on no faster than the weapon fires: each one
// the fire wait after the last, none while a reload runs, by the server's
// clock. This much early is let through, for shots bunched on the way.
constexpr int MULTI_SHOT_SLACK_MS = 250;
// A semi-automatic weapon fires at each new press, inside its fire wait
// too, but no hand presses faster than this: its shots come at least this
// far apart, with two presses' worth early let through.
constexpr int MULTI_SEMI_AUTO_SHOT_MS = 60;
constexpr int MULTI_SEMI_AUTO_SLACK_MS = 2 * MULTI_SEMI_AUTO_SHOT_MS;
// Shots a late read takes in together may have come apart, as early as
// the socket was last seen empty: the fire wait counts from there, back to
// this much at most (a stall, a level's load).
constexpr int MULTI_SHOT_STALL_MS = 2000;

enum : uint8_t {
    FIRE_ALTERNATE = 0x01,
    FIRE_VIEW_TIMES = 0x02,
    FIRE_SHORT = 0x04,
};

void multi_weapon_fire(entity *e, const vector &pos, const matrix &orient, int weapon,
                       bool alternate);
void multi_send_weapon_fire(entity *e, const vector &pos, const matrix &orient, int weapon,
                            bool alternate);
// False when the receiver's body is nearer than 12 units to the shooter.
bool multi_weapon_fire_near(entity *shooter, player *receiver);
void multi_fire_from_message(entity *e, int weapon, const vector &pos, const matrix &orient,
                             bool alternate);
void multi_send_select_weapon_request(int weapon);
void multi_send_reload_request(int weapon);
void multi_send_reload(entity *e, int weapon, int reserve, int clip);
void multi_send_remote_charge_kill(int32_t owner, int detonate);

void multi_handle_weapon_fire(multi_reader &r, const multi_msg_in &m);
void multi_handle_select_weapon_request(multi_reader &r, const multi_msg_in &m);
void multi_handle_reload_request(multi_reader &r, const multi_msg_in &m);
void multi_handle_reload(multi_reader &r, const multi_msg_in &m);
void multi_handle_remote_charge_kill(multi_reader &r, const multi_msg_in &m);
// A client's use key that its own checks did not settle goes to the
// server, which uses it for the sender's own player alone.
void multi_send_use_key_pressed(player *p);

// Whether a body may fire a weapon: it holds it (the detonator goes with
// the remote charge).
bool multi_entity_holds_weapon(const entity *e, int weapon);
// The server's pace of a player's shots: whether one may come now (and
// then the next is due a fire wait after it came, which was no earlier
// than came_after); a reload puts the next one off by the reload's length.
struct net_player;
bool multi_shot_pace_take(net_player &n, int weapon, bool alternate, int32_t now,
                          int32_t came_after);
void multi_shot_pace_reload(net_player &n, int weapon, int32_t now);

// Forgets the reload request timer (tests, a new netgame).
void multi_weapon_reset();
void multi_weapon_install();
