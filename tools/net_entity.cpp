#include "tools/net_entity.h"

#include <cstring>

namespace {

void put_f32(net_bytes &b, float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    put_u32le(b, u);
}

} // namespace

net_bytes entity_create_payload(const entity_create_fields &f) {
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
    put_u32le(b, static_cast<uint32_t>(f.weapon));
    put_u32le(b, static_cast<uint32_t>(f.secondary));
    return b;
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
