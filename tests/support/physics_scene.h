#pragma once

// What the physics tests and benchmarks share: the run and fall modes of a
// walking entity (strafe and forward along the body, turns about the world's
// up, the eye pitching on its own), and how far a body lies from upright.

#include "gamesrc/object/movemode.h"
#include "ysdk/math/matrix.h"

#include <algorithm>
#include <cmath>

inline const move_mode walk_run_mode{1,
                                     MOVEMODE_RUN,
                                     {MOVE_REF_BODY, MOVE_REF_NONE, MOVE_REF_BODY},
                                     {ROT_REF_EYE_OBJ, ROT_REF_BODY_WORLD, ROT_REF_NONE}};
inline const move_mode walk_fall_mode{1,
                                      MOVEMODE_FALL,
                                      {MOVE_REF_BODY, MOVE_REF_NONE, MOVE_REF_BODY},
                                      {ROT_REF_EYE_OBJ, ROT_REF_BODY_WORLD, ROT_REF_NONE}};

// Degrees between the most upright axis of the orientation and the
// vertical: 0 for a box lying on a face, 45 on an edge, about 55 on a corner.
inline float tilt_degrees(const matrix &m) {
    float up = std::max({std::fabs(m.rvec.y), std::fabs(m.uvec.y), std::fabs(m.fvec.y)});
    return std::acos(std::min(up, 1.0f)) * 57.29578f;
}
