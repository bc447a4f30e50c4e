#pragma once

// The material record of every mesh: up to three textures (an animated first
// texture, a second one cross-faded with it, a reflection map), a flat colour
// for untextured materials, lighting values and three tracks sampled per
// effect frame (15 a second): texture mix, self-illumination and opacity.

#include <cstdint>

constexpr int MESH_MATERIAL_NAME_LEN = 32;

enum : int {
    MESH_MATERIAL_NONE = -1,
    MESH_MATERIAL_ONE_TEXTURE = 0,
    MESH_MATERIAL_TWO_TEXTURES = 1,
    MESH_MATERIAL_FLAT = 2,
};

// Flags. The first three are the record's own; static meshes add the last two.
enum : int {
    MESH_MATERIAL_OWNS_TRACKS = 0x1,
    MESH_MATERIAL_FIRST_RGB = 0x2,  // first texture is "$original_map_rgb"
    MESH_MATERIAL_SECOND_RGB = 0x4, // second texture is "$original_map_rgb"
    MESH_MATERIAL_ALPHA = 0x8,      // texture has alpha, or the file asks for blending
    MESH_MATERIAL_FILE_BIT0 = 0x10,
};

// Play modes of an animated texture.
enum : int { MESH_PLAY_LOOP = 0, MESH_PLAY_ONCE = 1, MESH_PLAY_LOOP_B = 2 };

struct mesh_material_texture {
    int bitmap = -1;
    char name[MESH_MATERIAL_NAME_LEN + 1] = {};
    int start_frame = 0;
    float speed = 1.0f;
    int play_mode = MESH_PLAY_LOOP;
};

struct mesh_material_track {
    int count = 0;
    float *values = nullptr;
};

struct mesh_material {
    int type = MESH_MATERIAL_NONE;
    int flags = 0;
    uint8_t additive = 0;
    uint8_t double_sided = 0;
    uint8_t r = 255, g = 255, b = 255, a = 255;
    mesh_material_texture first, second;
    int track_rate = 15;
    mesh_material_track mix, glow, opacity;
    float specular_level = 0.0f, glossiness = 0.0f, reflection_amount = 0.0f;
    char reflection_name[MESH_MATERIAL_NAME_LEN + 1] = {};
    int reflection_bitmap = -1;
};

// Back to a new record; owned tracks are freed first.
void mesh_material_reset(mesh_material &m);
// Frees the tracks when the record owns them.
void mesh_material_destroy(mesh_material &m);
// An owned track of n values (copied from values when given, else zero).
void mesh_material_set_track(mesh_material &m, mesh_material_track &t, int n, const float *values);
// A copy that owns its tracks. With first_values_only each track keeps
// only its first value (what per-handle copies of static meshes hold).
void mesh_material_copy(mesh_material &dst, const mesh_material &src, bool first_values_only);

// True for the names that stand for the user's own texture and load nothing;
// *rgb tells the "$original_map_rgb" form.
bool mesh_material_is_placeholder(const char *name, bool *rgb);

// Frame of an animation of n frames (play length value L from bm_get_frames)
// at effect frame t; the frame pick without the bitmap manager.
int mesh_material_frame_at_time(int n, float length, float speed, int start_frame, int play_mode,
                                float t);
int mesh_material_frame_at_fraction(int n, int start_frame, int play_mode, float f);

// The bitmap to draw at effect frame t, or after fraction f of a lifetime;
// -1 when the texture has none.
int mesh_material_get_bitmap(const mesh_material_texture &tex, float t);
int mesh_material_get_bitmap_by_fraction(const mesh_material_texture &tex, float f);

// Track values at effect frame t, linear between entries and clamped to
// 0..1. An empty track gives 0 for the mix and the glow and 1 for the
// opacity; the mix is 0 for any type but two textures.
float mesh_material_get_mix(const mesh_material &m, float t);
float mesh_material_get_glow(const mesh_material &m, float t);
float mesh_material_get_opacity(const mesh_material &m, float t);
