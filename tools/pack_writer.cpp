/*
 * Lays out and fills a pack in memory, and pack_write then passes the bytes to file_write.
 * pack_layout gives each item its first block, and pack_build uses those numbers both for the
 * total size and for placing the data. The buffer starts zeroed, so padding and the NUL behind a
 * name need no writes of their own.
 */
#include "tools/pack_writer.h"

#include "tools/file_writer.h"

#include <cstring>

namespace {

constexpr size_t block = 2048;

void put_u32(std::vector<uint8_t> &v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i)
        v[at + i] = static_cast<uint8_t>(x >> (8 * i));
}

// Rounds up: 0 bytes take no block, 2048 take one and 2049 take two.
size_t blocks_for(size_t bytes) {
    return (bytes + block - 1) / block;
}

} // namespace

std::vector<int> pack_layout(const std::vector<pack_item> &items) {
    std::vector<int> starts;
    // Block 0 is the header and the directory follows: 33 items need 2112 bytes, two blocks, so
    // data starts at block 3. An empty item takes no block and shares its start with the next one.
    size_t next = 1 + blocks_for(items.size() * 64);
    for (const pack_item &it : items) {
        starts.push_back(static_cast<int>(next));
        next += blocks_for(it.data.size());
    }
    return starts;
}

bool pack_build(const std::vector<pack_item> &items, std::vector<uint8_t> &out, std::string *error,
                const pack_options &opt) {
    for (const pack_item &it : items) {
        // The name field has 60 bytes, and the limit of 59 keeps one for the NUL. A refusal comes
        // before out is touched.
        if (it.name.empty() || it.name.size() > 59) {
            if (error) *error = "name must have 1 to 59 characters: " + it.name;
            return false;
        }
    }
    std::vector<int> starts = pack_layout(items);
    size_t total = (1 + blocks_for(items.size() * 64)) * block;
    if (!items.empty()) total = (starts.back() + blocks_for(items.back().data.size())) * block;
    out.assign(total, 0);

    put_u32(out, 0, opt.magic);
    put_u32(out, 4, opt.version);
    put_u32(out, 8, static_cast<uint32_t>(opt.count >= 0 ? opt.count : items.size()));
    // This is the size before truncate_to cuts the buffer, so a truncated pack still states its
    // full length.
    put_u32(out, 12, static_cast<uint32_t>(opt.pack_size >= 0 ? opt.pack_size : total));
    for (size_t i = 0; i < items.size(); ++i) {
        size_t at = block + i * 64;
        const std::string &name = items[i].name;
        std::memcpy(&out[at], name.data(), name.size());
        // Fills the field up to the size at offset 60, leaving no NUL in it.
        if (static_cast<int>(i) == opt.unterminated_name)
            std::memset(&out[at + name.size()], 'x', 60 - name.size());
        uint32_t size = static_cast<uint32_t>(items[i].data.size());
        if (i + 1 == items.size()) size += opt.extra_size_last;
        put_u32(out, at + 60, size);
        // An empty last item starts right at the end of out, where indexing would be out of range.
        if (!items[i].data.empty())
            std::memcpy(&out[starts[i] * block], items[i].data.data(), items[i].data.size());
    }
    if (opt.truncate_to >= 0 && static_cast<size_t>(opt.truncate_to) < out.size())
        out.resize(static_cast<size_t>(opt.truncate_to));
    return true;
}

bool pack_write(const std::string &path, const std::vector<pack_item> &items, std::string *error,
                const pack_options &opt) {
    std::vector<uint8_t> bytes;
    if (!pack_build(items, bytes, error, opt)) return false;
    return file_write(path, bytes.data(), bytes.size(), error);
}
