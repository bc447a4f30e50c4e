#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes pack files (.ypp): a header block, directory blocks of 64-byte
// entries, then each file on a 2048-byte block boundary.
struct pack_item {
    std::string name;
    std::vector<uint8_t> data;
};

// Defaults build a valid pack; the rest build the damaged ones tests need.
struct pack_options {
    uint32_t magic = 0x51890ACE;
    uint32_t version = 1;
    int64_t count = -1;           // file count in the header; -1: the real count
    int64_t pack_size = -1;       // pack size in the header; -1: the real size
    int64_t truncate_to = -1;     // cut the finished pack to this many bytes
    int unterminated_name = -1;   // entry whose name field gets no NUL
    uint32_t extra_size_last = 0; // added to the last entry's size field
};

// The pack's bytes; false (with a reason) when an item cannot be stored.
bool pack_build(const std::vector<pack_item> &items, std::vector<uint8_t> &out,
                std::string *error = nullptr, const pack_options &opt = pack_options());
bool pack_write(const std::string &path, const std::vector<pack_item> &items,
                std::string *error = nullptr, const pack_options &opt = pack_options());

// First block of each item in a valid pack built from these sizes.
std::vector<int> pack_layout(const std::vector<pack_item> &items);
