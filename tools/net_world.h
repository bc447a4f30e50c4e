#pragma once

// Payloads of the destroyed world's messages, byte for byte from their
// layouts, for tests, benchmarks and fuzz seeds: craters live and stored,
// glass bits, remote charges, clutter and items. Count fields that are
// given write what the caller says, so that forged counts can be sent.

#include "tools/net_packets.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The crater request's 25 words (floats by their bits).
using crater_words = std::array<uint32_t, 25>;
net_bytes boolean_payload(const crater_words &w);
// The flags word does not travel.
net_bytes pregame_boolean_payload(const crater_words &w);

// One byte per eight panes, set bits for intact panes.
net_bytes pregame_glass_payload(const std::vector<bool> &intact);

struct remote_charge_record {
    uint32_t proj_flags = 0;
    int32_t host = -1;
    int32_t owner = -1;
    float life = 10.0f;
    float pos[3] = {0, 0, 0};
    float fvec[3] = {0, 0, 1};
    float stick[3] = {0, 0, 0};
    float stick_fvec[3] = {0, 0, 1};
    uint32_t physics_flags = 0;
    uint8_t velocity[3] = {0, 0, 0};
};
// count_field < 0 writes the number of records.
net_bytes pregame_remote_charge_payload(const std::vector<remote_charge_record> &records,
                                        int count_field = -1);

// The count, then the bytes as given.
net_bytes clutter_update_payload(uint32_t count, const std::vector<uint8_t> &bits);
net_bytes clutter_kill_payload(int32_t uid, int32_t damage_type);

struct item_create_fields {
    std::string name;
    uint8_t parent_byte = 0;
    uint32_t item_class = 0;
    int32_t respawn_ms = -1;
    int32_t count = 1;
    int32_t server_handle = 0;
    uint8_t shown = 'u'; // 'h' hidden
    float pos[3] = {0, 0, 0};
    float orient[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
};
net_bytes item_create_payload(const item_create_fields &f);
net_bytes item_apply_payload(int32_t item, int32_t entity, int32_t weapon, int32_t clip,
                             int32_t reserve);
net_bytes respawn_payload(int32_t item);
