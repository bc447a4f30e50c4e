#pragma once

// Writes the 60-byte saved record of an object's common state, field by
// field as given (no clamping), for tests and fuzz seeds.

#include <cstdint>
#include <vector>

struct obj_save_fields {
    int32_t uid = 0;
    int32_t parent_uid = -1;
    int16_t life_x8 = 800; // life in steps of 1/8
    int16_t armor_x8 = 0;
    uint16_t pos[3] = {0, 0, 0}; // steps of 1/65536 of the level box
    int16_t velocity_x32[3] = {0, 0, 0};
    uint8_t team = 1;
    uint8_t host_tag = 255;
    int16_t orient[4] = {0, 0, 0, 16383}; // quaternion x, y, z, w times 16383
    uint32_t flags = 0;
    int32_t host_uid = -1;
    float ang_momentum[3] = {0, 0, 0};
    uint32_t physics_flags = 0;
};

std::vector<uint8_t> obj_save_write(const obj_save_fields &f);
