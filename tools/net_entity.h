#pragma once

// Payloads of the players' bodies and teams, byte for byte from their
// layouts, for tests and fuzz seeds: entity_create (44), respawn_request
// (14), team_change (23), suicide (20) and fall_damage (49). Each gives the
// payload alone; game_msg frames it.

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
net_bytes respawn_request_payload(uint32_t character, uint8_t net_id);
net_bytes team_change_payload(uint8_t net_id, uint8_t team);
net_bytes fall_damage_payload(float damage);
