/*
 * Turns the emitter section of a level file into running emitters. The reader first checks the
 * record count against the data left, then reads each record field by field, loads its bitmap and
 * hands the filled type to emitter_create. The stream has no field markers here, so the order of
 * the reads is the file layout and must not change. The first bad record ends the load, and the
 * emitters made before it stay in the level list.
 */
#include "gamesrc/particle/level_emitters.h"

#include <cmath>
#include <cstring>

#include "gamesrc/level/level.h"
#include "gamesrc/level/level_records.h"
#include "gamesrc/particle/particle_emitter.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/math/constants.h"
#include "ysdk/strings/str_util.h"
#include "ysdk/yfile/yfile.h"
#include "ysdk/yfile/yfile_record.h"

namespace {

// The fewest bytes a record takes (the oldest layout, empty strings).
constexpr int k_min_record = 144;

// A value and its variance as a range.
void range(yfile_stream &s, float &lo, float &hi) {
    // Two statements keep the value read before its variance. 2 with variance 0.5 gives 1.5 to
    // 2.5.
    float value = yrec_float(s);
    float variance = yrec_float(s);
    lo = value - variance;
    hi = value + variance;
}

bool read_record(yfile_stream &s, emitter_info &t, bool &on) {
    const int v = yrec_version(s);
    const level_object_head h = level_read_object_head(s, true);
    t.uid = h.uid;
    t.pos = h.pos;
    t.dir = h.orient.uvec;
    // Results that are dropped, here and below, still move the stream on to the next field.
    yrec_int(s);
    t.spawn_radius = yrec_float(s);
    yrec_float(s);
    yrec_float(s);
    char bitmap[YFILE_PATH_SIZE];
    yrec_string(s, bitmap, sizeof bitmap);
    range(s, t.min_spawn_delay, t.max_spawn_delay);
    // A variance larger than the delay would give a negative minimum.
    if (t.min_spawn_delay < 0.0f) t.min_spawn_delay = 0.0f;
    range(s, t.min_speed, t.max_speed);
    t.acceleration = yrec_float(s);
    range(s, t.min_life, t.max_life);
    range(s, t.min_radius, t.max_radius);
    t.growth = yrec_float(s);
    t.gravity_scale = yrec_float(s);
    // The angle is stored as its cosine: 60 degrees becomes 0.5.
    t.dir_rand = std::cos(yrec_float(s) * DEG_TO_RAD);
    uint8_t c[4];
    yrec_color(s, c);
    t.start_color = {c[0], c[1], c[2], c[3]};
    const uint8_t none[4] = {0, 0, 0, 0};
    yrec_color(s, c, 158, none);
    t.end_color = {c[0], c[1], c[2], c[3]};
    t.flags = uint16_t(yrec_int(s));
    t.pflags = uint32_t(yrec_int(s));
    on = yrec_u8(s) != 0;
    t.on_time = yrec_float(s, 119, 0.0f);
    t.on_variance = yrec_float(s, 119, 0.0f);
    t.off_time = yrec_float(s, 119, 0.0f);
    t.off_variance = yrec_float(s, 119, 0.0f);
    t.level_value = yrec_float(s, 136, 0.0f);
    // One check after the last read covers the whole record, and no bitmap is loaded for a failed
    // one.
    if (yrec_failed(s, "particle emitter")) return false;
    if (t.on_time != 0.0f || t.on_variance != 0.0f || t.off_time != 0.0f || t.off_variance != 0.0f)
        t.flags |= EF_ALTERNATE;
    // Records below version 101 get their starting state copied into the flags.
    if (v < 101 && on) t.flags |= EF_INITIALLY_ON;
    t.pflags2 = 0;
    t.anim_end = 0.0f;
    return particle_level_load_bitmap(bitmap, &t.bitmap, &t.frames);
}

} // namespace

bool particle_level_load_bitmap(const char *name, int *bitmap, int32_t *frames) {
    *bitmap = -1;
    *frames = 1;
    // No picture is a valid choice; particle_draw skips negative bitmaps.
    if (!name[0]) return true;
    if (!bm_can_load(name, -1)) return yrec_fail("\"%s\" is not a bitmap that can be loaded", name);
    size_t n = std::strlen(name);
    if (n >= 4 && str_icmp(name + n - 4, ".ybm") == 0) {
        int count = 1, fps = 0;
        *bitmap = bm_load_anim_next(name, &count, &fps);
        *frames = count < 1 ? 1 : count;
    } else {
        *bitmap = bm_load(name, -1, true);
    }
    return true;
}

bool level_read_emitters(yfile_stream &s) {
    uint32_t n = yrec_uint(s);
    // Ten records need at least 1440 bytes, so an absurd count is refused before the loop.
    if (!yrec_count_fits(s, n, k_min_record, "particle emitters")) return false;
    for (uint32_t i = 0; i < n; i++) {
        emitter_info t;
        bool on = true;
        if (!read_record(s, t, on)) return false;
        // Level emitters carry the parent 0, which never names a live object.
        particle_emitter *e = emitter_create(0, &t, nullptr, nullptr, on);
        if (e) varray_push(level.particle_emitters, e);
    }
    return true;
}

particle_emitter *level_find_particle_emitter(int uid) {
    // Linear search; with duplicate uids the earliest loaded emitter wins.
    for (particle_emitter *e : level.particle_emitters)
        if (e->uid == uid) return e;
    return nullptr;
}
