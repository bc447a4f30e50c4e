#pragma once

// Writes the 152-byte saved record of a weapon object: the object's common
// 60 bytes, then the projectile's own fields, as given (the padding after
// the team byte is zero), for tests and fuzz seeds.

#include "tools/obj_save_writer.h"

#include <cstdint>
#include <vector>

struct weapon_save_fields {
    obj_save_fields common;
    int32_t type = 0;
    float lifetime_left = 0.0f;
    uint32_t proj_flags = 0;
    int32_t stuck_uid = -1;
    float stuck_pos[3] = {0, 0, 0};
    float stuck_orient[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}; // row by row
    uint8_t team = 1;
    int32_t homing_uid = -1;
    float pierce_left = 0.0f;
    float thrust_left = 0.0f;
    float start_pos[3] = {0, 0, 0};
};

std::vector<uint8_t> weapon_save_write(const weapon_save_fields &f);
