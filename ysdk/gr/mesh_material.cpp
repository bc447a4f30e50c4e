/*
 * Manages the value tracks of mesh materials and turns an effect time into what a draw needs: a
 * bitmap frame, mix, glow and opacity. Tracks are heap arrays that a material frees only while
 * MESH_MATERIAL_OWNS_TRACKS is set, and mesh_material_copy gives the copy arrays of its own. Times
 * count 15 to the second, hence the divisions by 15.
 */
#include "ysdk/gr/mesh_material.h"

#include "ysdk/bmpman/bmpman.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

void free_track(mesh_material_track &t) {
    delete[] t.values;
    t = mesh_material_track{};
}

// Interpolates linearly between neighbouring values. At a track_rate of 15 and time 2.5, values
// 0.2 and 0.6 at indices 2 and 3 give 0.4. The empty default is returned without clamping.
float sample(const mesh_material &m, const mesh_material_track &t, float time, float empty) {
    if (t.count <= 0 || !t.values) return empty;
    const float x = (float)m.track_rate * time / 15.0f;
    const float i = std::floor(x);
    float v;
    // Guarantees that values[k + 1] exists: with 4 values the last interpolated interval starts at
    // index 2, and from 3 on the last value holds.
    if (i >= 0.0f && i + 1.0f < (float)t.count) {
        const int k = (int)i;
        const float f = x - i;
        v = t.values[k] * (1.0f - f) + t.values[k + 1] * f;
    } else if (i < 0.0f) {
        // Before the track starts: its first value.
        v = t.values[0];
    } else {
        v = t.values[t.count - 1];
    }
    return std::clamp(v, 0.0f, 1.0f);
}

// With 5 frames, 7 wraps to 2 in the loop modes and holds at 4 in others. A negative c comes back
// unchanged, so callers must handle it.
int wrap_or_hold(int c, int n, int play_mode) {
    if (c < n) return c;
    return play_mode == MESH_PLAY_LOOP || play_mode == MESH_PLAY_LOOP_B ? c % n : n - 1;
}

} // namespace

void mesh_material_destroy(mesh_material &m) {
    // Without the flag the arrays belong to someone else and are left alone.
    if (m.flags & MESH_MATERIAL_OWNS_TRACKS) {
        free_track(m.mix);
        free_track(m.glow);
        free_track(m.opacity);
    }
}

void mesh_material_reset(mesh_material &m) {
    mesh_material_destroy(m);
    m = mesh_material{};
}

void mesh_material_set_track(mesh_material &m, mesh_material_track &t, int n, const float *values) {
    // The flag covers all three tracks, so t must belong to m, and values must not point into the
    // array freed here.
    if (m.flags & MESH_MATERIAL_OWNS_TRACKS) delete[] t.values;
    t = mesh_material_track{};
    m.flags |= MESH_MATERIAL_OWNS_TRACKS;
    if (n <= 0) return;
    // The parentheses zero the array, so null values leave n zeros.
    t.values = new float[(size_t)n]();
    t.count = n;
    if (values) std::memcpy(t.values, values, sizeof(float) * (size_t)n);
}

void mesh_material_copy(mesh_material &dst, const mesh_material &src, bool first_values_only) {
    // Frees the old arrays before the assignment overwrites their pointers; src must be a
    // different material, or it would be wiped here.
    mesh_material_reset(dst);
    dst = src;
    // Drops the pointers just taken from src; otherwise mesh_material_set_track, seeing the
    // ownership flag, would delete the source's arrays.
    dst.mix = dst.glow = dst.opacity = mesh_material_track{};
    dst.flags |= MESH_MATERIAL_OWNS_TRACKS;
    auto copy = [&](mesh_material_track &d, const mesh_material_track &s) {
        const int n = first_values_only ? std::min(s.count, 1) : s.count;
        mesh_material_set_track(dst, d, s.values ? n : 0, s.values);
    };
    copy(dst.mix, src.mix);
    copy(dst.glow, src.glow);
    copy(dst.opacity, src.opacity);
}

bool mesh_material_is_placeholder(const char *name, bool *rgb) {
    const bool is_rgb = std::strcmp(name, "$original_map_rgb") == 0;
    if (rgb) *rgb = is_rgb;
    return is_rgb || std::strcmp(name, "$original_map") == 0;
}

int mesh_material_frame_at_time(int n, float length, float speed, int start_frame, int play_mode,
                                float t) {
    if (n <= 1) return 0;
    // A play length of 0 would divide by zero: such an animation stays on
    // its first frame.
    if (!(length > 0.0f)) return 0;
    // Ten frames over a length of 2 at speed 1 reach frame 5 at t = 15. Times before start_frame
    // give frame 0.
    const float x = std::floor((float)n / length * speed * (t - (float)start_frame) / 15.0f);
    // Far out of range (or not a number) is the same as the last frame.
    int c = x > 0.0f ? (x < 2e9f ? (int)x : 2000000000) : 0;
    return wrap_or_hold(c, n, play_mode);
}

int mesh_material_frame_at_fraction(int n, int start_frame, int play_mode, float f) {
    if (n <= 1) return 0;
    const float x = std::floor((float)n * f);
    // Here start_frame counts frames, not time: with n = 10, f = 0.25 and a start of 4, 2 - 4 = -2
    // becomes frame 8 below. The wide type keeps the subtraction from overflowing.
    long long c = (x > -2e9f && x < 2e9f ? (long long)x : 0) - start_frame;
    if (c >= n) c = wrap_or_hold((int)std::min<long long>(c, 2000000000), n, play_mode);
    if (c < 0) c += n;
    if (c < 0) return 0;
    return (int)std::min<long long>(c, n - 1);
}

int mesh_material_get_bitmap(const mesh_material_texture &tex, float t) {
    if (tex.bitmap < 0) return -1;
    float length = 1.0f;
    const int n = bm_get_frames(tex.bitmap, &length);
    if (n <= 1) return tex.bitmap;
    // Frame handles follow the base handle, so frame 3 is bitmap + 4.
    return tex.bitmap + 1 +
           mesh_material_frame_at_time(n, length, tex.speed, tex.start_frame, tex.play_mode, t);
}

int mesh_material_get_bitmap_by_fraction(const mesh_material_texture &tex, float f) {
    if (tex.bitmap < 0) return -1;
    const int n = bm_get_frames(tex.bitmap, nullptr);
    if (n <= 1) return tex.bitmap;
    return tex.bitmap + 1 + mesh_material_frame_at_fraction(n, tex.start_frame, tex.play_mode, f);
}

float mesh_material_get_mix(const mesh_material &m, float t) {
    if (m.type != MESH_MATERIAL_TWO_TEXTURES) return 0.0f;
    return sample(m, m.mix, t, 0.0f);
}

float mesh_material_get_glow(const mesh_material &m, float t) {
    return sample(m, m.glow, t, 0.0f);
}

float mesh_material_get_opacity(const mesh_material &m, float t) {
    // A missing opacity track means fully opaque, whereas missing mix and glow tracks count as 0.
    return sample(m, m.opacity, t, 1.0f);
}
