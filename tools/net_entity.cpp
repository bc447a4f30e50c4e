/*
 * Turns plain fields into payload bytes, lowest byte first, and reads an entity_create back
 * through game_payload_reader. Floats travel as their raw bits, while headings and directions are
 * scaled to signed 16-bit numbers. Writer and reader of entity_create list the fields in the same
 * order, so a change to one needs the same change in the other.
 */
#include "tools/net_entity.h"

#include "tools/net_game.h"

#include <cstring>

namespace {

void put_f32(net_bytes &b, float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    put_u32le(b, u);
}

} // namespace

net_bytes entity_create_payload(const entity_create_fields &f) {
    // The name must hold no zero byte, since the reader ends it at the first one.
    net_bytes b(f.name.begin(), f.name.end());
    b.push_back(0);
    b.push_back(f.team);
    b.push_back(f.entity_class);
    put_u32le(b, f.handle);
    put_u32le(b, f.parent);
    for (float v : f.pos)
        put_f32(b, v);
    for (float v : f.orient)
        put_f32(b, v);
    b.push_back(f.net_id);
    put_u32le(b, f.character);
    // A weapon of -1 goes out as 0xFFFFFFFF and comes back as -1.
    put_u32le(b, static_cast<uint32_t>(f.weapon));
    put_u32le(b, static_cast<uint32_t>(f.secondary));
    return b;
}

bool read_entity_create(const net_bytes &payload, entity_create_fields &out) {
    game_payload_reader r{payload};
    out.name = r.str();
    out.team = r.u8();
    out.entity_class = r.u8();
    out.handle = r.u32();
    out.parent = r.u32();
    for (float &v : out.pos)
        v = r.f32();
    for (float &v : out.orient)
        v = r.f32();
    out.net_id = r.u8();
    out.character = r.u32();
    out.weapon = static_cast<int32_t>(r.u32());
    out.secondary = static_cast<int32_t>(r.u32());
    // Fields past a cut have by now been overwritten with zeros; bytes left over aren't noticed.
    return !r.bad;
}

net_bytes body_update_msg(uint32_t handle, uint16_t stamp, const float pos[3], float heading) {
    net_bytes b;
    put_u32le(b, handle);
    b.push_back(0x01); // the position block
    put_u16le(b, stamp);
    for (int i = 0; i < 3; ++i)
        put_f32(b, pos[i]);
    put_u16le(b, 0); // pitch
    // 1 radian gives 5173 after truncation; beyond about 6.33 radians either way the product no
    // longer fits 16 bits.
    put_u16le(b, static_cast<uint16_t>(static_cast<int16_t>(heading * 0.1578984f * 32767.0f)));
    b.insert(b.end(), {0, 0, 0, 0}); // state bits, velocity
    put_u32le(b, 0xFFFFFFFFu);
    return game_msg(37, b);
}

net_bytes weapon_fire_msg(uint8_t weapon, const float muzzle[3], const float dir[3],
                          uint32_t counter) {
    net_bytes b{weapon, 0};
    for (int i = 0; i < 3; ++i)
        put_f32(b, muzzle[i]);
    for (int i = 0; i < 3; ++i)
        put_u16le(b, static_cast<uint16_t>(static_cast<int16_t>(dir[i] * 32767.0f)));
    put_u32le(b, counter);
    return game_msg(48, b);
}

net_bytes respawn_request_payload(uint32_t character, uint8_t net_id) {
    net_bytes b;
    put_u32le(b, character);
    b.push_back(net_id);
    return b;
}

net_bytes team_change_payload(uint8_t net_id, uint8_t team) {
    return {net_id, team};
}

net_bytes fall_damage_payload(float damage) {
    net_bytes b;
    put_f32(b, damage);
    return b;
}
