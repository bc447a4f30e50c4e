#pragma once

// Writes save files (.svl) field by field: the header with its player part
// and message log, and level slots with their heads and the records of any
// block, for tests, benchmarks and fuzz seeds. Every field can be set to a
// value the game would never write, to build damaged files.

#include "gamesrc/save_restore/save_image.h"
#include "ysdk/math/vector.h"

#include <cstdint>
#include <string>
#include <vector>

struct svl_block {
    std::vector<uint8_t> records; // whole records, back to back
    int count = -1;               // -1: the number of records given
};

struct svl_slot {
    std::string level = "quarry01.zql";
    uint32_t slot_size = SAVE_SLOT_SIZE;
    float level_time = 0.0f;
    vector box_min{0, 0, 0}, box_max{64, 16, 64};
    svl_block blocks[SAVE_NUM_BLOCKS];
};

struct svl_file {
    uint32_t header_size = SAVE_HEADER_SIZE;
    uint32_t version = SAVE_VERSION;
    int32_t in_use = -1;            // -1: the number of slots given
    std::vector<std::string> names; // empty: the slots' own level names
    std::string title = "Quarry";
    int32_t current = 0;
    float game_time = 0.0f;
    float countdown = 0.0f;
    std::vector<uint8_t> player_part; // at most SAVE_PLAYER_PART_SIZE bytes
    std::vector<std::string> log_texts;
    int32_t log_newest = 0;
    int32_t log_height = 0;
    int32_t log_count = -1; // -1: the number of texts given
    std::vector<svl_slot> slots;
};

std::vector<uint8_t> svl_build(const svl_file &f);

// One crater record: the crater table's entry as the driver keeps it.
struct svl_crater {
    uint16_t shape = 0;
    uint16_t flags = 1;
    int32_t room = 0;
    uint16_t pos[3] = {32768, 0, 32768};
    int16_t normal[3] = {0, 32767, 0};
    int16_t orient[4] = {0, 0, 0, 16383};
    float scale = 1.0f;
};
std::vector<uint8_t> svl_crater_record(const svl_crater &c);

// One decal record.
struct svl_decal {
    vector pos{0, 0, 0};
    vector rvec{1, 0, 0}, uvec{0, 1, 0}, fvec{0, 0, 1};
    vector extent{1, 1, 1};
    std::string bitmap = "blastmark02.tga";
    uint8_t alpha = 255;
    uint32_t flags = 0;
    float texture_scale = 1.0f;
};
std::vector<uint8_t> svl_decal_record(const svl_decal &d);
