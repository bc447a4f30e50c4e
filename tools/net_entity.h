#pragma once

// Payloads of the players' bodies and teams, byte for byte from their
// layouts, for tests and fuzz seeds: entity_create (44), respawn_request
// (14), team_change (23), suicide (20) and fall_damage (49). Each gives the
// payload alone; game_msg frames it. And a client's body update (37) and
// shot (48), framed, for peers that play.

#include "tools/net_packets.h"

#include <cstdint>
#include <string>

struct entity_create_fields {
    std::string name = "Alice";
    uint8_t team = 0;
    uint8_t entity_class = 0;
    uint32_t handle = 5;
    uint32_t parent = 0xFFFFFFFFu;
    float pos[3] = {0, 0, 0};
    float orient[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}; // rows right, up, forward
    uint8_t net_id = 1;
    uint32_t character = 0;
    int32_t weapon = -1;
    int32_t secondary = -1;
};
net_bytes entity_create_payload(const entity_create_fields &f);
// A server's entity_create read back; false when cut short.
bool read_entity_create(const net_bytes &payload, entity_create_fields &out);

// What a client says of its own body: one obj_update record with the
// position block alone (standing still, level, heading in radians), then
// the end mark; framed.
net_bytes body_update_msg(uint32_t handle, uint16_t stamp, const float pos[3], float heading);
// A client's shot, framed: the weapon, no flags, the muzzle, the direction
// (a unit vector) and the shot counter.
net_bytes weapon_fire_msg(uint8_t weapon, const float muzzle[3], const float dir[3],
                          uint32_t counter);
net_bytes respawn_request_payload(uint32_t character, uint8_t net_id);
net_bytes team_change_payload(uint8_t net_id, uint8_t team);
net_bytes fall_damage_payload(float damage);
