/*
 * Writes the fields one after another into a byte_builder without giving offsets, so the order and
 * width of the calls decide where each lands. The constants among them take up room too; dropping
 * one would shift everything behind it.
 */
#include "tools/players_cfg_writer.h"

#include "tools/byte_builder.h"

players_cfg_fields::players_cfg_fields() {
    for (int16_t &w : weapon_order)
        w = -1;
    for (auto &b : bindings)
        b[0] = b[1] = b[2] = -1;
}

std::vector<uint8_t> players_cfg_build(const players_cfg_fields &f) {
    byte_builder b;
    b.u8(f.version);
    b.field(f.header_name, 32);
    b.field(f.name, 32);
    for (float v : f.volumes)
        b.f32(v);
    b.i32(f.difficulty);
    b.i32(f.blood);
    // With loaded_name empty, both name fields carry the same name, in widths of 32 and 48.
    b.field(f.loaded_name.empty() ? f.name : f.loaded_name, 48);
    b.i32(f.character);
    b.i32(0);
    b.i32(f.perf_preset);
    b.i32(f.perf_a);
    b.i32(f.perf_b);
    b.u32(f.options);
    b.f32(f.unit);
    b.f32(f.gamma);
    b.field("", 68);
    for (int16_t w : f.weapon_order)
        b.i16(w);
    b.f32(f.sensitivity);
    b.u8(f.option_byte);
    b.u8(f.num_controls);
    b.u16(0);
    for (const auto &binding : f.bindings)
        for (int16_t v : binding)
            b.i16(v);
    for (uint32_t a : f.axes)
        b.u32(a);
    return b.b;
}
