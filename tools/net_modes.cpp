/*
 * Builds message payloads by appending to a net_bytes vector, with 16- and 32-bit values going low
 * byte first through put_u16le and put_u32le. Flag bits and field values decide which parts are
 * written, so lengths vary and a part that is left out leaves no gap. No channel byte or packet
 * header is added.
 */
#include "tools/net_modes.h"

#include <cstring>

namespace {

void put_f32(net_bytes &b, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    put_u32le(b, bits);
}

// Writes 1, 2 or 50 bytes: the carrier alone, 0xFF and 1 at home, or 0xFF, 0 and twelve floats (2
// + 48).
void put_block(net_bytes &b, const ctf_flag_block &f) {
    b.push_back(f.carrier);
    if (f.carrier != 0xFF) return;
    b.push_back(f.home ? 1 : 0);
    if (f.home) return;
    for (float v : f.pos)
        put_f32(b, v);
    for (float v : f.orient)
        put_f32(b, v);
}

} // namespace

net_bytes ctf_flag_update_payload(const ctf_flag_block &red, const ctf_flag_block &blue) {
    net_bytes b;
    put_block(b, red);
    put_block(b, blue);
    return b;
}

net_bytes rate_change_payload(uint8_t net_id, uint16_t rate) {
    net_bytes b{net_id};
    put_u16le(b, rate);
    return b;
}

net_bytes trigger_activate_payload(uint32_t uid, uint32_t activator) {
    net_bytes b;
    put_u32le(b, uid);
    put_u32le(b, activator);
    return b;
}

net_bytes netgame_update_payload(const netgame_update_fields &f) {
    net_bytes b{f.flags};
    // Bits 0 and 1 each add their own fields to an entry; with both set it takes 8 bytes (1 + 3 +
    // 4). The count is one byte, so it matches the entries only up to 255.
    if (f.flags & 0x3) {
        b.push_back(static_cast<uint8_t>(f.entries.size()));
        for (const netgame_update_entry &e : f.entries) {
            b.push_back(e.net_id);
            if (f.flags & 0x1) {
                put_u16le(b, e.ping);
                b.push_back(e.loss);
            }
            if (f.flags & 0x2) {
                put_u16le(b, static_cast<uint16_t>(e.score));
                put_u16le(b, static_cast<uint16_t>(e.captures));
            }
        }
    }
    if (f.flags & 0x4) {
        b.push_back(f.red);
        b.push_back(f.blue);
    }
    if (f.flags & 0x8)
        for (float v : {f.level_time, f.limit_end, f.extra})
            put_f32(b, v);
    return b;
}
