#pragma once

// Writes a player settings file ("players.cfg": a version byte, a 32-byte
// name and the 1056-byte settings record) field by field as given, for
// tests and fuzz seeds. Every field is written as it stands: no clamping.

#include <cstdint>
#include <string>
#include <vector>

constexpr int PLAYERS_CFG_FIXTURE_BINDINGS = 128;

struct players_cfg_fields {
    uint8_t version = 26;
    std::string header_name;      // who saved last; cut at 32 bytes
    std::string name = "Default"; // the record's first name field (32 bytes)
    std::string loaded_name;      // the second (48 bytes), the one read; empty: name
    float volumes[3] = {1.0f, 1.0f, 1.0f};
    int32_t difficulty = 1;
    int32_t blood = 1;
    int32_t character = 0;
    int32_t perf_preset = 0, perf_a = 0, perf_b = 0;
    uint32_t options = 0x2397C2; // the built-in switches
    float unit = 0.5f;
    float gamma = 1.0f;
    int16_t weapon_order[32];
    float sensitivity = 0.2f;
    uint8_t option_byte = 0;
    uint8_t num_controls = 0;
    int16_t bindings[PLAYERS_CFG_FIXTURE_BINDINGS][3]; // key 1, key 2, mouse button
    uint32_t axes[4] = {0x1, 0x5, 0xFFFFFFFC, 0xFFFFFFFC};

    players_cfg_fields();
};

// The whole file, 1089 bytes.
std::vector<uint8_t> players_cfg_build(const players_cfg_fields &f);
