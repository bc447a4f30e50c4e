// A motion file as the pose code uses it: the header and morph keys checked
// on load, the tracks checked for skeletons of every size, then everything
// sampled that the check let through.
#include "fuzz/fuzz_common.h"

#include "tools/zqa_writer.h"
#include "ysdk/ca/motion.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

std::vector<std::vector<uint8_t>> fuzz_seeds() {
    zqa_motion walk;
    walk.ramp_in = 480;
    walk.ramp_out = 480;
    for (int b = 0; b < 3; b++) {
        zqa_track t;
        t.weight = 1.0f + (float)b;
        // Keys at the start, middle and end of a motion of 4800 ticks. The middle rotation has
        // unit length: 0.36 + 0.64 = 1.
        t.rot = {{0, {0, 0, 0, 1}, 0, 60}, {2400, {0, 0.6f, 0, 0.8f}, 60, 0}, {4800, {0, 0, 0, 1}}};
        t.pos = {{0, {0, 0, 0}}, {4800, {0, 1, 0}}};
        // Needs the position keys set just above, and must run before the track is copied into the
        // motion.
        zqa_smooth_positions(t);
        walk.tracks.push_back(t);
    }
    zqa_motion morph = walk;
    // Three vertices and two ticks, so there are two keys below, each with three positions.
    morph.morph_vertices = {0, 3, 1};
    morph.morph_ticks = {0, 2400};
    morph.morph_keys = {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, 1}, {1, 1, 0}, {0, 2, 0}}};
    zqa_motion old = morph;
    old.version = 7;
    return {zqa_build(walk), zqa_build(morph), zqa_build(old)};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Larger inputs are skipped, which also keeps the size within int for the cast below.
    if (size > (1 << 20)) return 0;
    motion_cache_init();
    motion_slot *s = motion_cache_find("fuzz");
    // A heap block of the input's exact size lets a memory checker notice a read past the end; an
    // empty input still gets one byte.
    auto *copy = new uint8_t[size ? size : 1];
    if (size) std::memcpy(copy, data, size);
    if (motion_attach(s, copy, (int)size, true)) {
        int bones = 0;
        // Stops at the first count refused or at 50, so every count from 1 to bones was accepted.
        while (bones < 50 && motion_fits_bones(s, bones + 1, "fuzz"))
            bones++;
        const int start = motion_start_tick(s), end = motion_end_tick(s);
        // The middle is halved before adding, since start + end could overflow. The extremes of
        // int test times far outside the motion.
        const int ticks[] = {start, start / 2 + end / 2, end, -2147483647 - 1, 2147483647, 0};
        vector out[64];
        // Holds -1 and 64, the indexes just outside the 64 entries of out, among valid ones.
        const int16_t map[8] = {0, 7, -1, 63, 64, 3, 2, 1};
        for (int t : ticks) {
            // Goes one bone below and one above the accepted range; with bones at 0 it tries -1
            // and 0.
            for (int b = -1; b <= bones; b++) {
                quat q;
                vector p;
                motion_bone_weight(s, b, t, false);
                motion_bone_weight(s, b, t, true);
                motion_sample_rotation(s, b, t, q);
                motion_sample_position(s, b, t, p);
            }
            motion_sample_morph(s, out, 64, t, nullptr, 0);
            motion_sample_morph(s, out, 64, t, map, 8);
        }
    }
    motion_cache_init();
    return 0;
}
