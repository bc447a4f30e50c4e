#pragma once

// Writers of the network formats, byte for byte from their layouts, for tests
// and fuzz seeds: reliable-layer packets, game tracker records and file
// transfer packets. Every datagram writer puts the channel byte in front.

#include <cstdint>
#include <string>
#include <vector>

using net_bytes = std::vector<uint8_t>;

void put_u16le(net_bytes &b, uint16_t v);
void put_u32le(net_bytes &b, uint32_t v);

// Channel byte, then the data.
net_bytes datagram(uint8_t channel, const net_bytes &data);

// Reliable layer (channel 1): header {type, 0, seq, length, stamp}, payload.
// length_field < 0 writes the payload's true length.
net_bytes nw_packet(uint8_t type, uint16_t seq, const net_bytes &payload, uint32_t stamp,
                    int length_field = -1);
net_bytes nw_ack(uint32_t value, uint32_t stamp);
net_bytes nw_data(uint16_t seq, const net_bytes &payload, uint32_t stamp);

// Tracker records (channel 2): {protocol 6, type, sequence, length}, payload.
// A tracker's record carries one more than its size after the channel byte;
// length_field < 0 writes that.
net_bytes tracker_record(uint16_t type, uint32_t seq, const net_bytes &payload,
                         int length_field = -1);
struct tracker_entry {
    uint32_t addr; // host order; written in network order
    uint16_t port;
};
net_bytes tracker_list_part(uint32_t seq, uint32_t value,
                            const std::vector<tracker_entry> &entries);

// File transfer packets (no channel byte: their transport frames them).
net_bytes ft_short(uint8_t kind, uint16_t id);
net_bytes ft_header(uint16_t id, const std::string &name, uint32_t size, uint32_t checksum);
net_bytes ft_data(uint16_t id, const net_bytes &data);
