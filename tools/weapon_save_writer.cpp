/*
 * Lays a weapon's fields over the common object record at fixed offsets, low byte first on any
 * host. The resize must come before the puts, since they overwrite bytes in place and do not grow
 * the vector.
 */
#include "tools/weapon_save_writer.h"

#include <cstring>

namespace {

void put(std::vector<uint8_t> &out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++)
        out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Stores the float's bit pattern, not its value as an integer: 1.0f becomes 00 00 80 3F.
void put_float(std::vector<uint8_t> &out, size_t at, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    put(out, at, v);
}

} // namespace

std::vector<uint8_t> weapon_save_write(const weapon_save_fields &f) {
    std::vector<uint8_t> out = obj_save_write(f.common);
    out.resize(152, 0);
    put(out, 60, static_cast<uint32_t>(f.type));
    put_float(out, 64, f.lifetime_left);
    put(out, 68, f.proj_flags);
    put(out, 72, static_cast<uint32_t>(f.stuck_uid));
    for (int i = 0; i < 3; i++)
        put_float(out, 76 + 4 * i, f.stuck_pos[i]);
    for (int i = 0; i < 9; i++)
        put_float(out, 88 + 4 * i, f.stuck_orient[i]);
    out[124] = f.team;
    put(out, 128, static_cast<uint32_t>(f.homing_uid));
    put_float(out, 132, f.pierce_left);
    put_float(out, 136, f.thrust_left);
    for (int i = 0; i < 3; i++)
        put_float(out, 140 + 4 * i, f.start_pos[i]);
    return out;
}
