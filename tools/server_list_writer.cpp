/*
 * Packs server rows into fixed 100-byte records and unpacks them again. The writer's order of
 * appends has to match the byte offsets the reader uses, so a layout change must be made in both.
 */
#include "tools/server_list_writer.h"

#include "tools/byte_builder.h"

#include <cstring>

namespace {

// Stops at the first zero byte or after n bytes, so a field filled to the end needs no terminator.
std::string text_at(const uint8_t *p, size_t n) {
    size_t len = 0;
    while (len < n && p[len])
        ++len;
    return std::string(reinterpret_cast<const char *>(p), len);
}

uint32_t u32_at(const uint8_t *p) {
    // The top byte is widened before its shift, since 0x80 or more shifted by 24 would overflow an
    // int.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

} // namespace

std::vector<uint8_t> server_list_bytes(const std::vector<server_list_row> &rows) {
    byte_builder b;
    for (const server_list_row &r : rows) {
        b.u32(r.address);
        b.u16(r.port);
        // Two zero bytes put the name at offset 8.
        b.u16(0);
        b.field(r.name.substr(0, 31), 32);
        b.field(r.level.substr(0, 31), 32);
        b.field(r.type_text.substr(0, 15), 16);
        b.i32(r.game_type);
        b.u8(r.players);
        b.u8(r.max_players);
        b.i16(r.ping);
        b.u32(r.flags);
    }
    return b.b;
}

std::vector<server_list_row> server_list_rows(const std::vector<uint8_t> &bytes) {
    std::vector<server_list_row> out;
    // A partial record at the end is dropped: 250 bytes give two rows.
    for (size_t at = 0; at + 100 <= bytes.size(); at += 100) {
        const uint8_t *p = bytes.data() + at;
        server_list_row r;
        r.address = u32_at(p);
        r.port = static_cast<uint16_t>(p[4] | p[5] << 8);
        r.name = text_at(p + 8, 32);
        r.level = text_at(p + 40, 32);
        r.type_text = text_at(p + 72, 16);
        r.game_type = static_cast<int32_t>(u32_at(p + 88));
        r.players = p[92];
        r.max_players = p[93];
        r.ping = static_cast<int16_t>(p[94] | p[95] << 8);
        r.flags = u32_at(p + 96);
        out.push_back(r);
    }
    return out;
}
