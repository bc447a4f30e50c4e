#pragma once

// Object state between server and clients: the periodic object update in
// both directions, death and damage notices, the map from server handles
// to a client's own, and each player's send interval.

#include "gamesrc/multi_net/multi_msg.h"
#include "ysdk/math/vector.h"

#include <cstdint>

struct entity;
struct net_motion;
struct net_player;
struct object;
struct player;

constexpr int MULTI_HANDLE_MAP_SIZE = 1024;
constexpr int MULTI_CLIENT_UPDATE_MS = 50;
constexpr int MULTI_MIN_UPDATE_INTERVAL_MS = 85;
constexpr uint32_t MULTI_OBJ_END = 0xFFFFFFFFu;
constexpr int MULTI_POS_BLOCK = 22;
// Bytes one record may take at most (view-time list included).
constexpr int MULTI_OBJ_RECORD_MAX = 5 + MULTI_POS_BLOCK + 1 + 49 + 2 + 1 + 3;

// Record field flags.
enum : uint8_t {
    OBJF_POSITION = 0x01,
    OBJF_LOSS = 0x02,
    OBJF_WEAPON = 0x04,
    OBJF_VIEW_TIMES = 0x08,
    OBJF_ALT_FIRE = 0x10,
    OBJF_LIFE = 0x20,
    OBJF_FIRING = 0x40,
    OBJF_POWERUPS = 0x80,
};

// Entity state bits of the position block.
enum : uint8_t {
    OBJS_HOLSTERED = 0x01,
    OBJS_TOGGLE = 0x02,
    OBJS_CROUCHING = 0x04,
    OBJS_ZOOMED = 0x08,
};

// Power-up bits.
enum : uint8_t {
    OBJP_DAMAGE_AMP = 0x01,
    OBJP_INVULNERABLE = 0x02,
    OBJP_NANO_SHIELD = 0x04,
};

// The position block's state as it travels.
struct multi_pos_block {
    uint16_t stamp = 0;
    vector pos{0, 0, 0};
    float pitch = 0.0f;   // view pitch
    float heading = 0.0f; // body heading
    uint8_t state = 0;
    vector velocity{0, 0, 0};
};
void multi_pos_block_write(multi_writer &w, const multi_pos_block &b);
// False (the reader made bad) on a short or non-finite block.
bool multi_pos_block_read(multi_reader &r, multi_pos_block *b);
// A velocity in three bytes: the direction's x and y, then the speed (0 to
// 127) with the sign of z in bit 7; z is rebuilt from x and y.
void multi_velocity_write(multi_writer &w, const vector &v);
vector multi_velocity_read(multi_reader &r);

// ---- the handle map (clients)
void multi_server_handle_map_set(int32_t server_handle, int32_t local_handle);
int32_t multi_local_handle_from_server(int32_t server_handle);
object *multi_obj_from_server_handle(int32_t server_handle);
void multi_obj_level_init();

// ---- sending
void multi_send_obj_update();
void multi_server_send_obj_updates();
uint8_t multi_obj_update_choose_fields(player *to, entity *e);
// Appends one record for the destination; its length, 0 when no field.
int multi_obj_update_pack(player *to, entity *e, multi_writer &w);
int multi_obj_update_estimate(player *p);
void multi_set_update_interval(player *p);

void multi_send_obj_kill(object *o);

// ---- state bits
void multi_entity_state_bits(entity *e, uint8_t *bits, bool compute);
uint8_t multi_powerup_bits_get(entity *e);
void multi_powerup_bits_apply(entity *e, uint8_t bits);
// The firing client's view of the others: {player id, playback time}.
int multi_view_times_capture(uint8_t *ids, uint16_t *times);
// The list as it travels: a count, then {id, time} each. Unpacking reads
// the list whole and keeps at most 16 entries in the record, when there is
// one, stamped with the local time.
void multi_view_times_pack(multi_writer &w, const net_motion *m);
void multi_view_times_unpack(multi_reader &r, net_motion *m);

// ---- handlers
void multi_handle_obj_update(multi_reader &r, const multi_msg_in &m);
void multi_handle_obj_kill(multi_reader &r, const multi_msg_in &m);
void multi_handle_obj_damage(multi_reader &r, const multi_msg_in &m);

// The netgame's hooks into the entity, object and weapon code.
void multi_obj_install();
