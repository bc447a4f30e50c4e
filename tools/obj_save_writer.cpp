/*
 * Fills a zeroed 60-byte buffer at fixed offsets, so bytes that no line writes stay zero and the
 * order of the writes does not matter. Multi-byte values, floats included, are stored low byte
 * first on any host.
 */
#include "tools/obj_save_writer.h"

#include <cstring>

namespace {

// Nothing here grows out, so at + bytes must stay within its size.
void put(std::vector<uint8_t> &out, size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; i++)
        out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

void put_float(std::vector<uint8_t> &out, size_t at, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    put(out, at, v, 4);
}

} // namespace

std::vector<uint8_t> obj_save_write(const obj_save_fields &f) {
    std::vector<uint8_t> out(60, 0);
    put(out, 0, static_cast<uint32_t>(f.uid), 4);
    put(out, 4, static_cast<uint32_t>(f.parent_uid), 4);
    // The cast keeps the two's complement bits: -8 is stored as F8 FF.
    put(out, 8, static_cast<uint16_t>(f.life_x8), 2);
    put(out, 10, static_cast<uint16_t>(f.armor_x8), 2);
    // Positions fill bytes 12 to 17 and velocities 18 to 23; the two are not interleaved.
    for (int i = 0; i < 3; i++) {
        put(out, 12 + 2 * i, f.pos[i], 2);
        put(out, 18 + 2 * i, static_cast<uint16_t>(f.velocity_x32[i]), 2);
    }
    out[24] = f.team;
    out[25] = f.host_tag;
    for (int i = 0; i < 4; i++)
        put(out, 26 + 2 * i, static_cast<uint16_t>(f.orient[i]), 2);
    // Bytes 34 and 35 are padding.
    put(out, 36, f.flags, 4);
    put(out, 40, static_cast<uint32_t>(f.host_uid), 4);
    for (int i = 0; i < 3; i++)
        put_float(out, 44 + 4 * i, f.ang_momentum[i]);
    put(out, 56, f.physics_flags, 4);
    return out;
}
