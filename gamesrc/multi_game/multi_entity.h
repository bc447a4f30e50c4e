#pragma once

// Players' bodies in a netgame and the characters they wear. The server
// makes every player's body and tells the clients (entity_create, 44), all
// of them when it is made and a joiner in its game state; a client asks
// for a body of its own (respawn_request, 14). Deaths a player asks for
// (suicide, 20) and the fall damage a client's physics finds (fall_damage,
// 49) go to the server; the "team" command kills the body before the team
// changes. The characters come from "pc_multi.tbl".

#include "gamesrc/entity/mp_character.h"
#include "gamesrc/multi_net/multi_msg.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/math/matrix.h"
#include "ysdk/math/vector.h"
#include "ysdk/strings/string.h"

#include <cstdint>

struct entity;
struct parse_ctx;
struct player;

// A body cannot fire this long after it is made.
constexpr int MULTI_SPAWN_FIRE_WAIT_MS = 250;
constexpr int MULTI_BODY_REQUEST_MS = 1000;
// The server gives a new body no damage this long, or until it shoots.
constexpr int MULTI_SPAWN_PROTECT_MS = 1500;
constexpr int MULTI_SPAWN_SOUND = 58;
// How far above a body's sent position a client tries again to make it.
constexpr float MULTI_CREATE_LIFT = 0.25f;
constexpr float MULTI_SUICIDE_LIFE = -1000.0f;
constexpr int MULTI_FALL_DAMAGE_TYPE = 9;
// The character a client takes for an index it does not have.
constexpr const char *MULTI_DEFAULT_CHARACTER = "corwin";

// ---- the characters
// Opens "pc_multi.tbl" (its absence ends the program) and reads it.
void multi_characters_init();
void multi_character_read_table(parse_ctx &ctx);
// A netgame's start: every character's body with its motions loaded and
// kept across level loads, so no body waits for them.
void multi_characters_load();
// Its stop: what the start loaded goes and what it kept is kept no more; a
// character a body of the level still wears goes with the level's.
void multi_characters_unload();

// ---- entity_create as it travels
struct multi_entity_create {
    char name[32] = {};
    uint8_t team = 0;
    uint8_t entity_class = 0;
    int32_t handle = -1;
    int32_t parent = -1;
    vector pos{0, 0, 0};
    matrix orient{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    uint8_t net_id = 0;
    uint32_t character = 0;
    int32_t weapon = -1;
    int32_t secondary = -1;
};
void multi_entity_create_write(multi_writer &w, const multi_entity_create &c);
// False on a short payload, a name without its end or a transform that is
// not finite.
bool multi_entity_create_read(multi_reader &r, multi_entity_create *c);

// ---- bodies
void multi_send_entity_create_all(entity *e);
void multi_send_entity_create_to(player *to, entity *e);
// The bodies of every player to a joiner, part of its game state.
void multi_send_entity_creates_to(player *to);
// A server's new body for the player at a respawn point, told to all.
bool multi_respawn_player(player *p);
// Asks the server for a body; the request goes again every
// MULTI_BODY_REQUEST_MS until the body comes (it travels unreliably).
void multi_send_respawn_request(int character, uint8_t net_id);
// The client's frame: the body request again when it is due.
void multi_body_request_frame();
// Nothing asked any more (the netgame stops).
void multi_body_request_forget();
// A body that may still act: not dying, and with life left (a death read
// earlier in the same receive pass marks the body dying only at its next
// frame).
bool multi_body_lives(const entity *e);
void multi_send_suicide();
void multi_kill_self();
void multi_send_fall_damage(float damage);

void multi_handle_entity_create(multi_reader &r, const multi_msg_in &m);
void multi_handle_respawn_request(multi_reader &r, const multi_msg_in &m);
void multi_handle_suicide(multi_reader &r, const multi_msg_in &m);
void multi_handle_fall_damage(multi_reader &r, const multi_msg_in &m);

// Fills the entity, player, physics and front-end questions about the
// characters and bodies. Called once from the start-up.
void multi_entity_install();
