#pragma once

// Payloads of the game-mode messages, byte for byte from their layouts, for
// tests and fuzz seeds: the flag messages of capture the flag, the rate
// change, trigger activations and the netgame update.

#include "tools/net_packets.h"

#include <array>
#include <cstdint>
#include <vector>

// One flag's block of the flag update: a carrier's net id, or none (0xFF)
// with at home, or without home its place and orientation rows.
struct ctf_flag_block {
    uint8_t carrier = 0xFF;
    bool home = true;
    std::array<float, 3> pos{};
    std::array<float, 9> orient{1, 0, 0, 0, 1, 0, 0, 0, 1};
};
net_bytes ctf_flag_update_payload(const ctf_flag_block &red, const ctf_flag_block &blue);
net_bytes rate_change_payload(uint8_t net_id, uint16_t rate);
net_bytes trigger_activate_payload(uint32_t uid, uint32_t activator);

struct netgame_update_entry {
    uint8_t net_id = 0;
    uint16_t ping = 0;
    uint8_t loss = 0;
    int16_t score = 0, captures = 0;
};
struct netgame_update_fields {
    uint8_t flags = 0x0B;
    std::vector<netgame_update_entry> entries;
    uint8_t red = 0, blue = 0;
    float level_time = 0, limit_end = 0, extra = 0;
};
net_bytes netgame_update_payload(const netgame_update_fields &f);
