/*
 * Fills a fixed table of movement modes from a parsed text file and turns a mode's per-axis
 * references into vectors. The table is read first; lookups by id or name then hand out pointers
 * into it, and fall back to slot 0 when the wanted slot is not valid. The vector functions take
 * the mode and the orientations from the caller and leave the table alone.
 */
#include "gamesrc/object/movemode.h"

#include "ysdk/os/error.h"
#include "ysdk/parse/parse.h"
#include "ysdk/strings/str_util.h"
#include "ysdk/yfile/yfile.h"

namespace {

move_mode modes[MAX_MOVE_MODES];

// The position of a name in this array is the mode's id, so the order has to match the MOVEMODE_
// constants.
const char *const mode_names[MAX_MOVE_MODES] = {
    "none",     "run",     "climb",  "fall",      "swim",  "apc",         "apc fall", "sub",
    "sub fall", "fighter", "turret", "robot fly", "hover", "freelookcam", "deadcam",  "debug fly"};

// Both arrays are indexed by the reference constants, and read_ref searches exactly four entries
// in either one.
const char *const move_ref_names[] = {"none", "eye", "body", "parent"};
const char *const rot_ref_names[] = {"none", "eye-obj", "body-obj", "body-world"};

int name_index(const char *const *names, int count, const char *name) {
    for (int i = 0; i < count; ++i)
        if (str_icmp(names[i], name) == 0) return i;
    return -1;
}

// A word that names no reference gives 0.
int read_ref(parse_ctx &ctx, const char *key, const char *const *names) {
    parse_required(ctx, key);
    char word[256];
    parse_string(ctx, word, sizeof word, '"', '"');
    const int i = name_index(names, 4, word);
    return i < 0 ? 0 : i;
}

const vector &row(const matrix *m, int axis) {
    static const vector zero{0, 0, 0};
    return m ? (*m)[axis] : zero;
}

} // namespace

void movemode_read_table() {
    // Clearing the marks first means that a second read leaves no mode from the earlier table
    // usable.
    for (move_mode &m : modes)
        m.valid = 0;
    parse_ctx ctx;
    if (parse_open(ctx, "movemodes.tbl", YFILE_ANY_PATH_TYPE) != 0)
        ERROR_FATAL("Unable to open movemodes.tbl");
    parse_required(ctx, "#movement modes");
    while (!parse_peek(ctx, "#end")) {
        parse_required(ctx, "$name:");
        char name[256];
        parse_string(ctx, name, sizeof name, '"', '"');
        move_mode m;
        m.id = name_index(mode_names, MAX_MOVE_MODES, name);
        m.valid = 1;
        static const char *const move_keys[] = {"$move x ref:", "$move y ref:", "$move z ref:"};
        static const char *const rot_keys[] = {"$rot x ref:", "$rot y ref:", "$rot z ref:"};
        for (int axis = 0; axis < 3; ++axis)
            m.move_ref[axis] = read_ref(ctx, move_keys[axis], move_ref_names);
        for (int axis = 0; axis < 3; ++axis)
            m.rot_ref[axis] = read_ref(ctx, rot_keys[axis], rot_ref_names);
        // An unknown mode is read and dropped; a mode named twice keeps the last.
        if (m.id >= 0) modes[m.id] = m;
    }
}

move_mode *movemode_get(int id) {
    // Slot 0 is handed out even when it is not valid itself, so the result is never null.
    if (id < 0 || id >= MAX_MOVE_MODES || !modes[id].valid) return &modes[0];
    return &modes[id];
}

move_mode *movemode_find(const char *name) {
    const int id = name ? name_index(mode_names, MAX_MOVE_MODES, name) : -1;
    return id < 0 ? nullptr : movemode_get(id);
}

const char *movemode_name(int id) {
    return id >= 0 && id < MAX_MOVE_MODES ? mode_names[id] : "";
}

void movemode_get_move_vector(vector *out, const move_mode *mode, const movemode_frames &frames,
                              const vector &in) {
    matrix basis;
    for (int axis = 0; axis < 3; ++axis) {
        const matrix *ref = nullptr;
        switch (mode->move_ref[axis]) {
        case MOVE_REF_EYE:
            ref = frames.eye;
            break;
        case MOVE_REF_BODY:
            ref = frames.body;
            break;
        case MOVE_REF_PARENT:
            ref = frames.parent;
            break;
        default:
            break;
        }
        // Row n of the basis is row n of the orientation chosen for axis n, so one mode can mix
        // frames, such as x from the eye and y from the parent. A zero row drops that component of
        // the input.
        basis[axis] = row(ref, axis);
    }
    vector_unrotate(*out, in, basis);
}

void movemode_mask_body_rot(vector *out, const move_mode *mode, const vector &in) {
    // The work is done on a copy, so out may be the same vector as in.
    vector v = in;
    for (int axis = 0; axis < 3; ++axis)
        if (mode->rot_ref[axis] != ROT_REF_BODY_OBJ && mode->rot_ref[axis] != ROT_REF_BODY_WORLD)
            v[axis] = 0.0f;
    *out = v;
}

void movemode_mask_eye_rot(vector *out, const move_mode *mode, const vector &in) {
    vector v = in;
    for (int axis = 0; axis < 3; ++axis)
        if (mode->rot_ref[axis] != ROT_REF_EYE_OBJ) v[axis] = 0.0f;
    *out = v;
}

void movemode_eye_rot_from_body(vector *out, const move_mode *mode, const matrix &body,
                                const vector &in) {
    vector turned;
    vector_rotate(turned, in, body);
    movemode_mask_eye_rot(out, mode, turned);
}
