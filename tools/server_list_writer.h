#pragma once

// The server list files ("svrlist.adr", "favlist.adr"): 100-byte records,
// little-endian, no header.

#include <cstdint>
#include <string>
#include <vector>

struct server_list_row {
    uint32_t address = 0; // host order: 10.0.0.5 is 0x0A000005
    uint16_t port = 7755;
    std::string name, level, type_text; // cut to 31, 31 and 15 characters
    int32_t game_type = 0;
    uint8_t players = 0, max_players = 0;
    int16_t ping = -1;
    uint32_t flags = 0; // bit 0 dedicated, bit 1 password
};

std::vector<uint8_t> server_list_bytes(const std::vector<server_list_row> &rows);
// Each row's fields back from the bytes (whole records only).
std::vector<server_list_row> server_list_rows(const std::vector<uint8_t> &bytes);
