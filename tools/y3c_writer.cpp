#include "tools/y3c_writer.h"

#include <bit>

namespace {

void put_u32(std::vector<uint8_t> &b, uint32_t v) {
    for (int i = 0; i < 4; i++)
        b.push_back((uint8_t)(v >> (8 * i)));
}

void put_float(std::vector<uint8_t> &b, float v) {
    put_u32(b, std::bit_cast<uint32_t>(v));
}

} // namespace

std::vector<uint8_t> y3c_bone_body(const std::vector<y3c_bone> &bones, int count) {
    std::vector<uint8_t> b;
    put_u32(b, (uint32_t)(count >= 0 ? count : (int)bones.size()));
    for (const y3c_bone &bone : bones) {
        for (size_t i = 0; i < 24; i++)
            b.push_back(i < bone.name.size() ? (uint8_t)bone.name[i] : 0);
        for (float v : {bone.q.x, bone.q.y, bone.q.z, bone.q.w, bone.pos.x, bone.pos.y, bone.pos.z})
            put_float(b, v);
        put_u32(b, (uint32_t)bone.parent);
    }
    return b;
}
