#pragma once

// Movement modes: how an entity moves and turns. Each of the 16 built-in
// modes says, per axis, in which frame movement input is given (the eye, the
// body or a parent orientation) and which rotations follow the eye or the
// body. "movemodes.tbl" fills the modes it names; the rest stay invalid and
// answer as mode 0.

#include "ysdk/math/matrix.h"
#include "ysdk/math/vector.h"

#include <cstdint>

constexpr int MAX_MOVE_MODES = 16;

// Mode ids, fixed; the table names them (MOVEMODE_DEBUG_FLY is ours).
enum : int32_t {
    MOVEMODE_NONE = 0,
    MOVEMODE_RUN = 1,
    MOVEMODE_CLIMB = 2,
    MOVEMODE_FALL = 3,
    MOVEMODE_SWIM = 4,
    MOVEMODE_APC = 5,
    MOVEMODE_APC_FALL = 6,
    MOVEMODE_SUB = 7,
    MOVEMODE_SUB_FALL = 8,
    MOVEMODE_FIGHTER = 9,
    MOVEMODE_TURRET = 10,
    MOVEMODE_ROBOT_FLY = 11,
    MOVEMODE_HOVER = 12,
    MOVEMODE_FREELOOKCAM = 13,
    MOVEMODE_DEADCAM = 14,
    MOVEMODE_DEBUG_FLY = 15,
};

// Frame of one movement axis.
enum : int32_t {
    MOVE_REF_NONE = 0,
    MOVE_REF_EYE = 1,
    MOVE_REF_BODY = 2,
    MOVE_REF_PARENT = 3,
};

// What one rotation axis follows.
enum : int32_t {
    ROT_REF_NONE = 0,
    ROT_REF_EYE_OBJ = 1,
    ROT_REF_BODY_OBJ = 2,
    ROT_REF_BODY_WORLD = 3,
};

struct move_mode {
    uint8_t valid = 0;
    int32_t id = 0;
    int32_t move_ref[3] = {}; // x, y, z
    int32_t rot_ref[3] = {};  // about x, y, z
};

// The orientations a mode's references name: the entity's eye, its body (the
// orientation in its physics data) and the matrix its "parent" references
// use (the world while not climbing). Null ones count as zero rows.
struct movemode_frames {
    const matrix *eye = nullptr;
    const matrix *body = nullptr;
    const matrix *parent = nullptr;
};

// Start-up: reads "movemodes.tbl"; a missing table ends the program.
void movemode_read_table();
// The mode's slot; an id outside 0..15, or a mode the table left out, gives
// slot 0.
move_mode *movemode_get(int id);
// The mode of that built-in name (case ignored) through movemode_get, or
// null for a name that is none of the 16.
move_mode *movemode_find(const char *name);
// The built-in name of a mode id, "" outside 0..15.
const char *movemode_name(int id);

// Movement input given in the mode's reference axes, as a world vector.
void movemode_get_move_vector(vector *out, const move_mode *mode, const movemode_frames &frames,
                              const vector &in);
// Keeps the rotation components that follow the body ("body-obj" or
// "body-world"), zeroes the others.
void movemode_mask_body_rot(vector *out, const move_mode *mode, const vector &in);
// Keeps the rotation components that follow the eye ("eye-obj").
void movemode_mask_eye_rot(vector *out, const move_mode *mode, const vector &in);
// The input turned into the body's axes, then masked to the eye's rotations.
void movemode_eye_rot_from_body(vector *out, const move_mode *mode, const matrix &body,
                                const vector &in);
