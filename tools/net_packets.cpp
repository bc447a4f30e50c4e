/*
 * Builds packets from the inside out: the payload goes behind its header, then nw_packet and
 * tracker_record hand the result to datagram for the channel byte. nw_ack, nw_data and
 * tracker_list_part go through those two, while the ft_ functions return bare packets. Integers
 * are written by shifts, so the bytes do not depend on the host's byte order.
 */
#include "tools/net_packets.h"

void put_u16le(net_bytes &b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

void put_u32le(net_bytes &b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

namespace {

// High byte first, for tracker addresses: 0x7F000001 goes out as 7F 00 00 01.
void put_u32be(net_bytes &b, uint32_t v) {
    for (int i = 3; i >= 0; --i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void append(net_bytes &b, const net_bytes &more) {
    b.insert(b.end(), more.begin(), more.end());
}

} // namespace

net_bytes datagram(uint8_t channel, const net_bytes &data) {
    // Room for the whole datagram first: GCC 12 takes the insert into a
    // one-byte vector for a write past it.
    net_bytes b;
    b.reserve(1 + data.size());
    b.push_back(channel);
    append(b, data);
    return b;
}

net_bytes nw_packet(uint8_t type, uint16_t seq, const net_bytes &payload, uint32_t stamp,
                    int length_field) {
    net_bytes b{type, 0};
    put_u16le(b, seq);
    // A length_field of 0 or more is cut to 16 bits and leaves the payload alone, so the header
    // can disagree with what follows it.
    put_u16le(b, static_cast<uint16_t>(length_field < 0 ? payload.size() : length_field));
    put_u32le(b, stamp);
    append(b, payload);
    return datagram(1, b);
}

net_bytes nw_ack(uint32_t value, uint32_t stamp) {
    net_bytes v;
    put_u32le(v, value);
    // The value travels twice: its low 16 bits as the header's seq, all 32 bits as the payload.
    return nw_packet(0, static_cast<uint16_t>(value), v, stamp);
}

net_bytes nw_data(uint16_t seq, const net_bytes &payload, uint32_t stamp) {
    return nw_packet(1, seq, payload, stamp);
}

net_bytes tracker_record(uint16_t type, uint32_t seq, const net_bytes &payload, int length_field) {
    net_bytes b{6};
    put_u16le(b, type);
    put_u32le(b, seq);
    // 9 is the record's header including the length field itself (1 + 2 + 4 + 2), so an empty
    // payload writes 10.
    size_t size = 9 + payload.size();
    put_u16le(b, static_cast<uint16_t>(length_field < 0 ? size + 1 : length_field));
    append(b, payload);
    return datagram(2, b);
}

net_bytes tracker_list_part(uint32_t seq, uint32_t value,
                            const std::vector<tracker_entry> &entries) {
    // The count is one byte, so it holds for at most 255 entries; each adds six bytes.
    net_bytes p{static_cast<uint8_t>(entries.size())};
    put_u32le(p, value);
    for (const tracker_entry &e : entries) {
        put_u32be(p, e.addr);
        p.push_back(static_cast<uint8_t>(e.port >> 8));
        p.push_back(static_cast<uint8_t>(e.port));
    }
    return tracker_record(6, seq, p);
}

net_bytes ft_short(uint8_t kind, uint16_t id) {
    net_bytes b{kind};
    put_u16le(b, id);
    return b;
}

net_bytes ft_header(uint16_t id, const std::string &name, uint32_t size, uint32_t checksum) {
    net_bytes b = ft_short(2, id);
    // The name's length goes in front of it and no NUL follows.
    put_u32le(b, static_cast<uint32_t>(name.size()));
    b.insert(b.end(), name.begin(), name.end());
    put_u32le(b, size);
    put_u32le(b, checksum);
    return b;
}

net_bytes ft_data(uint16_t id, const net_bytes &data) {
    net_bytes b = ft_short(3, id);
    put_u16le(b, static_cast<uint16_t>(data.size()));
    append(b, data);
    return b;
}
