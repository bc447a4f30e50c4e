#pragma once

// The join sequence and the player roster: finding a server, asking to
// join, being admitted or refused, the reliable connection and the game
// state, entering the game; leaving, kicks and name changes; the end of a
// round and the next level (limbo). Game states 32 (waiting for the game
// state) and 33 (level end) are this module's.

#include "gamesrc/multi_net/multi.h"
#include "gamesrc/player/player.h"

#include <cstdint>

enum multi_deny_reason : uint8_t {
    MULTI_DENY_FULL = 1,
    MULTI_DENY_PASSWORD = 3,
    MULTI_DENY_IN_GAME = 4,
    MULTI_DENY_NOT_ACCEPTING = 5,
    MULTI_DENY_TABLES = 7,
    MULTI_DENY_VERSION = 8,
    // Not a refusal: the answer to a request without a value good for its
    // sender's address, with such a value (u32) after the reason. The
    // request is taken when it comes again with the value after its
    // fields, which only a requester receiving at that address can do:
    // nothing is kept for a request from a forged address.
    MULTI_DENY_ASK_AGAIN = 9,
};

enum multi_leave_reason : uint8_t {
    MULTI_LEAVE_LEFT = 1,
    MULTI_LEAVE_KICKED = 2,
    MULTI_LEAVE_NO_CONNECTION = 3,
    MULTI_LEAVE_LEVEL_DIFFERS = 4,
    MULTI_LEAVE_WRONG_LEVEL = 5,
    MULTI_LEAVE_STATE_TIMEOUT = 6,
};

constexpr int MULTI_WAIT_STATE_MS = 15000;
constexpr int MULTI_LIMBO_MS = 10000;
constexpr int MULTI_JOIN_RETRY_MS = 2000;
constexpr int MULTI_JOIN_TRIES = 5;
// The longest wait for a server's name to be looked up.
constexpr int MULTI_LOOKUP_MS = 4000;
// Requests that bring a reply (server information, joins), per address.
constexpr int MULTI_REQUESTS_BURST = 16;
constexpr int MULTI_REQUESTS_PER_S = 8;
// The most entity classes a join request may name.
constexpr uint32_t MULTI_MAX_ENTITY_CLASSES = 75;
constexpr int MULTI_LEVEL_NAME_MAX = 31;
// Accepted requesters waiting to connect. A new one replaces the oldest of
// the address holding the most, so that one machine's requests make room
// only among its own.
constexpr int MULTI_PENDING_JOINS = 64;
// The kind of the address values of the join's handshake.
constexpr uint32_t MULTI_JOIN_VALUE_KIND = 0x4A4F494E;

struct multi_join_request {
    uint8_t version = MULTI_PROTOCOL_VERSION;
    char name[PLAYER_NAME_SIZE] = {};
    uint32_t entity_class = 0;
    char password[MULTI_PASSWORD_SIZE] = {};
    bool password_fits = true;
    uint32_t tables_size = 0;
    uint32_t tables_checksum = 0;
    uint32_t rate = MULTI_DEFAULT_RATE;
    // The server's value for the requester's address, when it gave one.
    bool has_value = false;
    uint32_t value = 0;
};

// What a server says of itself, for the server list.
struct multi_game_info {
    net_addr from;
    uint8_t version = 0;
    char server_name[MULTI_SERVER_NAME_SIZE] = {};
    uint8_t game_type = 0;
    uint8_t players = 0;
    uint8_t max_players = 0;
    char level_title[64] = {};
    uint8_t flags = 0; // 0x1 dedicated, 0x2 internet, 0x4 password
};

// ---- handlers of the message table
void multi_handle_game_info_request(multi_reader &r, const multi_msg_in &m);
void multi_handle_game_info(multi_reader &r, const multi_msg_in &m);
void multi_handle_join_request(multi_reader &r, const multi_msg_in &m);
void multi_handle_join_accept(multi_reader &r, const multi_msg_in &m);
void multi_handle_join_deny(multi_reader &r, const multi_msg_in &m);
void multi_handle_new_player(multi_reader &r, const multi_msg_in &m);
void multi_handle_players(multi_reader &r, const multi_msg_in &m);
void multi_handle_left_game(multi_reader &r, const multi_msg_in &m);
void multi_handle_end_game(multi_reader &r, const multi_msg_in &m);
void multi_handle_state_info_req(multi_reader &r, const multi_msg_in &m);
void multi_handle_state_info_done(multi_reader &r, const multi_msg_in &m);
void multi_handle_client_in_game(multi_reader &r, const multi_msg_in &m);
void multi_handle_name_change(multi_reader &r, const multi_msg_in &m);
void multi_handle_enter_limbo(multi_reader &r, const multi_msg_in &m);
void multi_handle_leave_limbo(multi_reader &r, const multi_msg_in &m);

// ---- finding and joining a server
// To one server, or with null to the LAN (255.255.255.255 at the default
// game port).
void multi_send_game_info_request(const net_addr *server);
void multi_send_join_request(const net_addr &server, const char *name, const char *password,
                             int rate);
// The server whose answer to a join is taken; null forgets it.
void multi_join_choose_server(const net_addr *server);
bool multi_join_chosen_server(net_addr *out);
// A join asked for and not answered yet (the multiplayer frame stays on).
bool multi_join_pending();
// Asks the server at host[:port] to let the local player in, as the
// "connect" command does; false (with a console line) for a bad address.
bool multi_connect(const char *address, const char *password);
// The connect command's retries; from the multiplayer frame.
void multi_join_frame();

// ---- the server's side
int multi_check_join(const net_addr &from, const multi_join_request &req);
// Accepts a join (its request carried the value of its address): the
// requester is told its net id and team, which are kept for it, but it
// takes no place among the players until its reliable connection comes.
void multi_accept_join(const net_addr &from, const multi_join_request &req);
// The reliable layer takes connections only from requesters accepted.
bool multi_connect_filter(const net_addr &from);
// A connection handed out: the accepted requester at its peer becomes a
// player (told of the others; the others told of it). Null when nobody
// was accepted there, or no place is left.
player *multi_join_admit(int socket, const net_addr &peer);
// Forgets acceptances not answered in MULTI_JOIN_CONNECT_MS.
void multi_join_server_frame();
// A net id kept for an accepted requester.
bool multi_join_net_id_reserved(uint8_t id);
// Sends the roster to a player that has just connected.
void multi_send_players(player *to);
void multi_kick_player(player *p);
void multi_level_end(const char *level_name);
// At every level start on a server.
void multi_level_start();
// The cached checksum of a level file (0 when it cannot be read).
uint32_t multi_level_checksum(const char *name);

// ---- the client's side
void multi_client_leave(uint8_t net_id, int reason);
void multi_send_name_change();
// Game states 32 and 33; their frames are gameplay's
// (gameplay/multi_states.h), which run these steps first.
void multi_wait_state_enter(int previous);
// The wait for the game's state: asks for it once, enters the game when
// it came and the craters are done, leaves when it takes too long. True
// while a client's wait goes on, and the view is to be drawn.
bool multi_wait_state_step();
void multi_level_end_enter(int previous);
// The round's end: on a server whose limbo ran out the next level loads
// (false then); true while the round's end goes on.
bool multi_level_end_step();
// Entering gameplay: the client says it is in the game.
void multi_gameplay_entered();
// The client's level init: the server's level is taken when the local copy
// matches it, else the client leaves with reason 4 (and false: the load
// stops).
bool multi_client_level_init();
// A level name from a server that may be opened: a plain ".zql" name.
bool multi_level_name_acceptable(const char *name);

// Forgets the join state (tests).
void multi_join_forget();
