#pragma once

// The .yfx header: thirty counts after the magic and the version, each in
// the file only from the version its gate names; an absent one reads as its
// default. The reader and the fixture writer share these.

enum yfx_header_count {
    YFX_H_RESERVED,
    YFX_H_FRAMES,
    YFX_H_MESHES,
    YFX_H_LIGHTS,
    YFX_H_DUMMIES,
    YFX_H_EMITTERS,
    YFX_H_WARPS,
    YFX_H_CAMERAS,
    YFX_H_SELSETS,
    YFX_H_MATERIALS,
    YFX_H_MIX,
    YFX_H_GLOW,
    YFX_H_OPACITY,
    YFX_H_FACES,
    YFX_H_ENTRIES,
    YFX_H_GROUPS,
    YFX_H_GROUP_FACES,
    YFX_H_MESH_FRAMES,
    YFX_H_UV_SLOTS,
    YFX_H_TRANSFORMS,
    YFX_H_TRACKS,
    YFX_H_POS_KEYS,
    YFX_H_ROT_KEYS,
    YFX_H_SCALE_KEYS,
    YFX_H_LIGHT_KEYS,
    YFX_H_DUMMY_KEYS,
    YFX_H_EMITTER_FRAMES,
    YFX_H_WARP_KEYS,
    YFX_H_CAMERA_KEYS,
    YFX_H_MEMBERS,
    YFX_H_COUNT
};

struct yfx_header_gate {
    int from; // first version that carries the count (0: always)
    int def;  // what an older file's absent count means
};

inline constexpr yfx_header_gate YFX_HEADER_GATES[YFX_H_COUNT] = {
    {0x30008, 0},  {0, 0},        {0, 0},       {0, 0},        {0, 0},         {0, 0},
    {0, 0},        {0, 0},        {0x3000f, 0}, {0x40000, -1}, {0x40002, 128}, {0x40003, -1},
    {0x40005, -1}, {0, 0},        {0, 0},       {0, 0},        {0, 0},         {0, 0},
    {0x3000d, -1}, {0x30009, -1}, {0x30009, 0}, {0x30009, 0},  {0x30009, 0},   {0x30009, 0},
    {0, 0},        {0, 0},        {0, 0},       {0, 0},        {0, 0},         {0x3000f, 0},
};

// Files before this version have four more bytes before the face count.
inline constexpr int YFX_FACES_PADDED_BEFORE = 0x3000a;
