/*
 * Flattens structs and argument lists into message payloads, field by field in the order sent.
 * Four-byte integers and floats end in put_u32le, floats by their bit pattern and signed values by
 * a cast that keeps the bits, so -1 becomes FF FF FF FF. Single bytes are appended directly, and
 * no channel byte or header is added.
 */
#include "tools/net_world.h"

#include <bit>

namespace {

void put_f32(net_bytes &b, float v) {
    put_u32le(b, std::bit_cast<uint32_t>(v));
}

void put_f32s(net_bytes &b, const float *v, int n) {
    for (int i = 0; i < n; i++)
        put_f32(b, v[i]);
}

} // namespace

// Word 1 goes out between words 18 and 19 and the others in index order, 100 bytes in all.
net_bytes boolean_payload(const crater_words &w) {
    net_bytes b;
    for (int i :
         {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 1, 19, 20, 21, 22, 23, 24})
        put_u32le(b, w[i]);
    return b;
}

// Word 14 is left out and word 0 takes its place between 13 and 15; word 1 again follows word 18.
// That makes 24 words, 96 bytes.
net_bytes pregame_boolean_payload(const crater_words &w) {
    net_bytes b;
    for (int i :
         {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 0, 15, 16, 17, 18, 1, 19, 20, 21, 22, 23, 24})
        put_u32le(b, w[i]);
    return b;
}

net_bytes pregame_glass_payload(const std::vector<bool> &intact) {
    // Rounds up to whole bytes: 9 panes take 2, pane 8 being bit 0 of the second. Unused high bits
    // of the last byte stay 0.
    net_bytes b((intact.size() + 7) / 8, 0);
    for (size_t i = 0; i < intact.size(); i++)
        if (intact[i]) b[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
    return b;
}

net_bytes pregame_remote_charge_payload(const std::vector<remote_charge_record> &records,
                                        int count_field) {
    // Only this byte follows count_field; the loop still writes every record, 71 bytes each.
    net_bytes b{static_cast<uint8_t>(count_field < 0 ? records.size() : count_field)};
    for (const remote_charge_record &r : records) {
        put_u32le(b, r.proj_flags);
        put_u32le(b, static_cast<uint32_t>(r.host));
        put_u32le(b, static_cast<uint32_t>(r.owner));
        put_f32(b, r.life);
        put_f32s(b, r.pos, 3);
        put_f32s(b, r.fvec, 3);
        put_f32s(b, r.stick, 3);
        put_f32s(b, r.stick_fvec, 3);
        put_u32le(b, r.physics_flags);
        b.insert(b.end(), r.velocity, r.velocity + 3);
    }
    return b;
}

net_bytes clutter_update_payload(uint32_t count, const std::vector<uint8_t> &bits) {
    net_bytes b;
    put_u32le(b, count);
    b.insert(b.end(), bits.begin(), bits.end());
    return b;
}

net_bytes clutter_kill_payload(int32_t uid, int32_t damage_type) {
    net_bytes b;
    put_u32le(b, static_cast<uint32_t>(uid));
    put_u32le(b, static_cast<uint32_t>(damage_type));
    return b;
}

net_bytes item_create_payload(const item_create_fields &f) {
    // No length precedes the name, the zero byte behind it marks its end, so the name itself must
    // not contain one. From that zero byte on, the payload is 67 bytes.
    net_bytes b(f.name.begin(), f.name.end());
    b.push_back(0);
    b.push_back(f.parent_byte);
    put_u32le(b, f.item_class);
    put_u32le(b, static_cast<uint32_t>(f.respawn_ms));
    put_u32le(b, static_cast<uint32_t>(f.count));
    put_u32le(b, static_cast<uint32_t>(f.server_handle));
    b.push_back(f.shown);
    put_f32s(b, f.pos, 3);
    put_f32s(b, f.orient, 9);
    return b;
}

net_bytes item_apply_payload(int32_t item, int32_t entity, int32_t weapon, int32_t clip,
                             int32_t reserve) {
    net_bytes b;
    for (int32_t v : {item, entity, weapon, clip, reserve})
        put_u32le(b, static_cast<uint32_t>(v));
    return b;
}

net_bytes respawn_payload(int32_t item) {
    net_bytes b;
    put_u32le(b, static_cast<uint32_t>(item));
    return b;
}
