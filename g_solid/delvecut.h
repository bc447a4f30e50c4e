#pragma once

// Crater requests and the table of the craters made in the running level.
// The terrain-destruction driver fills the table as it starts craters; the
// level's crater-region lookup reads it to line new craters up with earlier
// ones.

#include <cstdint>

#include "g_solid/types.h"
#include "ysdk/math/matrix.h"

enum : uint32_t {
    DELVECUT_QUIET = 0x01,     // no smoke, loose pieces destroyed
    DELVECUT_ADD = 0x02,       // the cutter is added to the level
    DELVECUT_NO_SCORCH = 0x04, // no scorch decal
    DELVECUT_DRILLER = 0x08,   // driller smoke, no stretch
    DELVECUT_ICE = 0x10,       // ice texture and sounds
};

// One crater to be made.
struct delvecut_request {
    int32_t shape = 0; // cutter shape index
    int32_t room = -1; // index in the level solid's list of all rooms
    vector pos{0, 0, 0};
    matrix orient{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    uint32_t flags = 0;
    float scale = 1.0f; // crater radius = scale x the cutter's bounding radius
    vector normal{0, 0, 0};
    vector stretch_a{0, 0, 0}, stretch_b{0, 0, 0}; // zero: none
};

// A crater already made, as save games store it.
struct delvecut_crater {
    uint16_t shape = 0;
    uint16_t flags = DELVECUT_QUIET;
    int32_t room = -1;
    uint16_t pos[3] = {0, 0, 0};
    int16_t normal[3] = {0, 0, 0};
    int16_t orient[4] = {0, 0, 0, 16383};
    float scale = 1.0f;
};

// What the crater became once placed (not saved; recomputed on replay).
struct delvecut_crater_fit {
    vector pos{0, 0, 0};
    vector stretch_a{0, 0, 0}, stretch_b{0, 0, 0};
};

constexpr int DELVECUT_MAX_CRATERS = 128;

extern delvecut_crater delvecut_craters[DELVECUT_MAX_CRATERS];
extern delvecut_crater_fit delvecut_crater_fits[DELVECUT_MAX_CRATERS];
extern int delvecut_num_craters;

// The cutter solid of a shape index (built on first use, kept for the run),
// or null for an index without a shape.
g_solid *delvecut_get_cutter(int shape);
