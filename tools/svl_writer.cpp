/*
 * Fills a zeroed image of fixed size by writing each value at its offset, so whatever is not set
 * stays zero. The small put helpers encode a value with byte_builder and copy it over the image.
 * The two record functions make the bytes that a caller appends to a block's records before
 * calling svl_build.
 */
#include "tools/svl_writer.h"

#include "tools/byte_builder.h"

#include <algorithm>
#include <cstring>

namespace {

// Overwrites and never grows the image, so the whole value must fit between at and its end.
void put(std::vector<uint8_t> &out, size_t at, const byte_builder &b) {
    std::copy(b.b.begin(), b.b.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
}

void put_text(std::vector<uint8_t> &out, size_t at, const std::string &s, size_t size) {
    byte_builder b;
    b.field(s, size);
    put(out, at, b);
}

void put_u32(std::vector<uint8_t> &out, size_t at, uint32_t v) {
    byte_builder b;
    b.u32(v);
    put(out, at, b);
}

void put_f32(std::vector<uint8_t> &out, size_t at, float v) {
    byte_builder b;
    b.f32(v);
    put(out, at, b);
}

} // namespace

std::vector<uint8_t> svl_build(const svl_file &f) {
    std::vector<uint8_t> out(SAVE_IMAGE_SIZE, 0);
    put_u32(out, SAVE_H_SIZE, f.header_size);
    put_u32(out, SAVE_H_VERSION, f.version);
    // A derived count is the number of slots given, even where it exceeds SAVE_MAX_SLOTS and the
    // surplus slots are not written.
    put_u32(out, SAVE_H_IN_USE, uint32_t(f.in_use >= 0 ? f.in_use : int32_t(f.slots.size())));
    for (size_t i = 0; i < SAVE_MAX_SLOTS; i++) {
        // The fallback works index by index: with one name and three slots, the second and third
        // take their slots' level names.
        std::string name = i < f.names.size()   ? f.names[i]
                           : i < f.slots.size() ? f.slots[i].level
                                                : "";
        put_text(out, SAVE_H_NAMES + i * SAVE_NAME_SIZE, name, SAVE_NAME_SIZE);
    }
    put_text(out, SAVE_H_TITLE, f.title, SAVE_TITLE_SIZE);
    put_u32(out, SAVE_H_CURRENT, uint32_t(f.current));
    put_f32(out, SAVE_H_GAME_TIME, f.game_time);
    put_f32(out, SAVE_H_COUNTDOWN, f.countdown);
    // Longer data is cut so it can't run into the fields after it.
    std::copy_n(f.player_part.begin(),
                std::min<size_t>(f.player_part.size(), SAVE_PLAYER_PART_SIZE),
                out.begin() + SAVE_H_PLAYER);
    for (size_t i = 0; i < f.log_texts.size() && i < SAVE_LOG_ENTRIES; i++)
        put_text(out, SAVE_H_LOG + i * SAVE_LOG_ENTRY_SIZE, f.log_texts[i], SAVE_LOG_TEXT_SIZE);
    put_u32(out, SAVE_H_LOG_COUNT,
            uint32_t(f.log_count >= 0 ? f.log_count : int32_t(f.log_texts.size())));
    put_u32(out, SAVE_H_LOG_NEWEST, uint32_t(f.log_newest));
    put_u32(out, SAVE_H_LOG_HEIGHT, uint32_t(f.log_height));

    for (size_t i = 0; i < f.slots.size() && i < SAVE_MAX_SLOTS; i++) {
        const svl_slot &s = f.slots[i];
        size_t at = SAVE_HEADER_SIZE + i * SAVE_SLOT_SIZE;
        put_text(out, at + SAVE_S_NAME, s.level, SAVE_NAME_SIZE);
        put_u32(out, at + SAVE_S_SIZE, s.slot_size);
        put_f32(out, at + SAVE_S_LEVEL_TIME, s.level_time);
        byte_builder box;
        box.vec(s.box_min);
        box.vec(s.box_max);
        // Both corners go out in one piece, which relies on the box maximum following the minimum
        // directly.
        put(out, at + SAVE_S_BOX_MIN, box);
        for (int k = 0; k < SAVE_NUM_BLOCKS; k++) {
            const save_block_layout &l = save_blocks[k];
            const svl_block &b = s.blocks[k];
            size_t room = size_t(l.record_size) * l.capacity;
            // Records beyond the block's capacity are dropped, yet the derived count below still
            // includes them.
            std::copy_n(b.records.begin(), std::min(b.records.size(), room),
                        out.begin() + static_cast<std::ptrdiff_t>(at + l.offset));
            // Whole records only: 50 bytes of 20-byte records count as 2.
            int count = b.count >= 0 ? b.count : int(b.records.size() / l.record_size);
            // Low byte first. A one-byte count keeps just the low 8 bits, so 300 is stored as 44.
            out[at + l.count_at] = uint8_t(count);
            if (l.count_bytes == 2) out[at + l.count_at + 1] = uint8_t(count >> 8);
        }
    }
    return out;
}

// The order of the appends is the record's layout, 32 bytes in all.
std::vector<uint8_t> svl_crater_record(const svl_crater &c) {
    byte_builder b;
    b.u16(c.shape);
    b.u16(c.flags);
    b.i32(c.room);
    for (uint16_t v : c.pos)
        b.u16(v);
    for (int16_t v : c.normal)
        b.i16(v);
    for (int16_t v : c.orient)
        b.i16(v);
    b.f32(c.scale);
    return b.b;
}

std::vector<uint8_t> svl_decal_record(const svl_decal &d) {
    byte_builder b;
    b.vec(d.pos);
    b.vec(d.rvec);
    b.vec(d.uvec);
    b.vec(d.fvec);
    b.vec(d.extent);
    b.field(d.bitmap, SAVE_NAME_SIZE);
    // Alpha takes the low byte and the flags the 24 bits above it: alpha 255 with flags 1 gives
    // 0x1FF. The top 8 bits of flags are lost.
    b.u32(uint32_t(d.alpha) | d.flags << 8);
    b.f32(d.texture_scale);
    return b.b;
}
