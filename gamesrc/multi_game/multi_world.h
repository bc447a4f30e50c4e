#pragma once

// The destroyed world between server and clients: craters as they start
// and, for a joining client, every crater of the level in order; the glass
// still intact; remote charges lying about; which level clutter is gone and
// clutter destroyed in play; and the items, made, taken and back again.
//
// A joining client replays the stored craters inside the handlers, so the
// geometry is whole before the next message. A crater it cannot replay is
// reported, and when the transfer ends the client loads the level afresh
// and asks for the state again, rather than play on a level that differs.

#include "gamesrc/multi_net/multi_msg.h"

#include <cstdint>

struct delvecut_request;
struct g_solid;
struct item;
struct object;
struct player;

constexpr int MULTI_CRATER_WORDS = 25;
constexpr int MULTI_BOOLEAN_SIZE = 100;
constexpr int MULTI_PREGAME_BOOLEAN_SIZE = 96;
constexpr int MULTI_REMOTE_CHARGE_RECORD = 71;
constexpr int MULTI_CLUTTER_KILL_SIZE = 8;
// Attempts of a joining client at a state whose craters replay whole.
constexpr int MULTI_STATE_ATTEMPTS = 3;

// ---- craters
// The request's 25 words (floats by their bits) and back; false when a
// float is not finite.
void multi_crater_words(const delvecut_request &req, uint32_t words[MULTI_CRATER_WORDS]);
bool multi_crater_from_words(const uint32_t words[MULTI_CRATER_WORDS], delvecut_request *req);
// A request the driver may be handed: a cutter that exists, a room of the
// level solid and a scale above zero.
bool multi_crater_valid(const delvecut_request &req);
void multi_send_boolean(const delvecut_request &req);
void multi_send_pregame_boolean(player *p);
void multi_handle_boolean(multi_reader &r, const multi_msg_in &m);
void multi_handle_pregame_boolean(multi_reader &r, const multi_msg_in &m);
// Craters of this transfer that a joining client could not replay.
int multi_crater_replay_failures();
// A joining client's transfer ended: false when it must be asked again
// (the level then loads afresh), or, after the last attempt, left.
bool multi_world_state_done();
// A joining client asks for the state: its failures start over.
void multi_world_transfer_start();
// Everything back to the state before the first netgame (tests).
void multi_world_forget();
// A hash of the level solid's geometry: its faces' vertices in order.
uint32_t multi_solid_hash(const g_solid *s);

// ---- glass and remote charges
void multi_send_pregame_glass(player *p);
void multi_send_pregame_remote_charge(player *p);
void multi_handle_pregame_glass(multi_reader &r, const multi_msg_in &m);
void multi_handle_pregame_remote_charge(multi_reader &r, const multi_msg_in &m);

// ---- clutter
void multi_send_clutter_update(player *p);
void multi_send_clutter_kill(object *prop);
void multi_handle_clutter_update(multi_reader &r, const multi_msg_in &m);
void multi_handle_clutter_kill(multi_reader &r, const multi_msg_in &m);

// ---- items
// To one player, or (null) to every client.
void multi_send_item_create(item *it, player *to);
void multi_send_item_apply(int32_t item_handle, int32_t entity_handle, int weapon, int clip,
                           int reserve);
void multi_send_respawn(int32_t item_handle);
void multi_handle_item_create(multi_reader &r, const multi_msg_in &m);
void multi_handle_item_apply(multi_reader &r, const multi_msg_in &m);
void multi_handle_respawn(multi_reader &r, const multi_msg_in &m);

// ---- the state transfer to a joining player
// The craters (before the entities).
void multi_send_world_craters(player *p);
// Items, clutter, remote charges and glass (after the entities).
void multi_send_world_state(player *p);

// The crater driver's, the props' and the items' hooks into the netgame.
void multi_world_install();
