// The level's mover chunks: 0x2000 holds the brushes, each with its solid,
// and 0x3000 the movers with their keyframes; each field from the file
// version that holds it.
#include "g_solid/solid.h"
#include "g_solid/solid_file.h"
#include "gamesrc/object/mover.h"
#include "ysdk/math/constants.h"
#include "ysdk/os/os.h"
#include "ysdk/yfile/yfile_record.h"
#include "ysdk/yfile/yfile_stream.h"

#include <vector>

namespace {

// uid, position, orientation and three words: no brush is shorter.
constexpr int MIN_BRUSH_BYTES = 4 + 12 + 36 + 12;
// An empty name, two bytes, two counts and the option byte.
constexpr int MIN_MOVER_BYTES = 2 + 2 + 4 + 4 + 1;
// uid, position, the byte and five floats.
constexpr int MIN_KEYFRAME_BYTES = 4 + 12 + 1 + 20;
constexpr int PATH_SKIPPED_BYTES = 4 + 12 + 36;

// The fields come in a fixed order, so a value that is not wanted still has to be read past. A
// read that is given a version returns its default for older files: before version 93, for
// instance, back_time becomes forward_time.
bool read_keyframe(yfile_stream &s, mover_keyframe &k) {
    k.uid = yrec_int(s);
    k.pos = yrec_vec(s);
    if (yrec_version(s) >= 107)
        k.orient = yrec_matrix(s);
    else
        k.orient = matrix{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    if (yrec_version(s) >= 158) yrec_skip_string(s);
    yrec_u8(s, 0, 1);
    k.pause_time = yrec_float(s);
    k.forward_time = yrec_float(s);
    k.back_time = yrec_float(s, 93, k.forward_time);
    k.accel_time = yrec_float(s);
    k.decel_time = yrec_float(s);
    k.arrival_event = yrec_int(s, 92, -1);
    k.items[0] = yrec_int(s, 149, -1);
    k.items[1] = yrec_int(s, 149, -1);
    // Versions 105 to 141 hold two more vectors here; they are read only to bring the stream to
    // the next field.
    if (yrec_version(s) >= 105 && yrec_version(s) <= 141) {
        yrec_vec(s);
        yrec_vec(s);
    }
    // Degrees become radians with the sign turned: 90 in the file is kept as about -1.571.
    k.angle = -yrec_float(s, 142, 0.0f) * DEG_TO_RAD;
    k.axis = k.orient.uvec;
    return !yrec_failed(s, "mover keyframe");
}

// The count is checked against four bytes per uid before the loop, so a damaged count returns
// false before anything is pushed.
bool read_uid_list(yfile_stream &s, varray<int32_t> &out, const char *what) {
    int32_t n = yrec_int(s);
    if (!yrec_count_fits(s, n, 4, what)) return false;
    for (int32_t i = 0; i < n; i++)
        varray_push(out, yrec_int(s));
    return !yrec_failed(s, what);
}

bool read_mover(yfile_stream &s) {
    mover_create_info info;
    yrec_skip_string(s);
    yrec_u8(s);
    yrec_u8(s);
    int32_t k = yrec_int(s);
    if (!yrec_count_fits(s, k, MIN_KEYFRAME_BYTES, "mover keyframes")) return false;
    for (int32_t i = 0; i < k; i++) {
        mover_keyframe key;
        if (!read_keyframe(s, key)) return false;
        varray_push(info.keyframes, key);
    }
    int32_t skipped = yrec_int(s);
    if (!yrec_count_fits(s, skipped, PATH_SKIPPED_BYTES, "mover path points")) return false;
    // Path points are passed over unread, 52 bytes each, so three of them move the stream 156
    // bytes. The cast makes the product 64 bits wide.
    yrec_skip(s, (long long)skipped * PATH_SKIPPED_BYTES);
    info.waits_trigger = yrec_u8(s, 0, 1);
    if (yrec_version(s) < 104) yrec_u8(s);
    info.rotating = yrec_u8(s, 105, 0);
    info.starts_backwards = yrec_u8(s, 92, 0);
    info.speeds = yrec_u8(s, 155, 0);
    info.face_travel = yrec_u8(s, 156, 0);
    info.weapons_only = yrec_u8(s, 174, 0);
    info.path_mode = yrec_int(s, 90, 1);
    if (info.path_mode > 5) info.path_mode = 1;
    info.start_keyframe = yrec_int(s, 92, 0);
    for (int i = 0; i < MOVER_SOUNDS; i++) {
        // The first three sounds come with version 92 and the closing one with 103; an older file
        // leaves the name empty and the volume at 1.0.
        int since = i == 3 ? 103 : 92;
        char name[260];
        yrec_string(s, name, sizeof name, since, "");
        info.sounds[i] = name;
        info.volumes[i] = yrec_float(s, since, 1.0f);
    }
    if (!read_uid_list(s, info.brush_uids, "mover brush uids")) return false;
    if (!read_uid_list(s, info.carried_uids, "mover carried uids")) return false;
    // The result is not looked at: a mover without keyframes yields null and the reader goes on
    // with the next record.
    mover_create(info);
    busy_poll(0, 0);
    return true;
}

} // namespace

// The solid belongs to this function from g_solid_read until mover_brush_create succeeds. A failed
// read of the trailing words and a brush that could not be made therefore both delete it here.
// Brushes made before a damaged record stay.
bool level_read_mover_solids(yfile_stream &s) {
    int32_t n = yrec_int(s);
    if (!yrec_count_fits(s, n, MIN_BRUSH_BYTES, "mover brushes")) return false;
    for (int32_t i = 0; i < n; i++) {
        int32_t uid = yrec_int(s);
        vector pos = yrec_vec(s);
        matrix orient = yrec_matrix(s);
        if (yrec_failed(s, "mover brush")) return false;
        g_solid *solid = g_solid_read(s, nullptr, 1);
        if (!solid) return yrec_fail("mover brush %d (uid %d): the solid cannot be read", i, uid);
        yrec_int(s);
        yrec_int(s, 122, 0);
        yrec_int(s);
        if (yrec_failed(s, "mover brush")) {
            g_solid_delete(solid, 1);
            return false;
        }
        if (!mover_brush_create(uid, solid, pos, orient)) g_solid_delete(solid, 1);
    }
    return true;
}

// Stops at the first damaged record; movers created before it are not taken back.
bool level_read_movers(yfile_stream &s) {
    int32_t n = yrec_int(s);
    if (!yrec_count_fits(s, n, MIN_MOVER_BYTES, "movers")) return false;
    for (int32_t i = 0; i < n; i++)
        if (!read_mover(s)) return false;
    return true;
}
