#pragma once

// The level's push regions (chunk 0x1100) and climbing regions (0xD00),
// looked up by point. Each reader consumes its chunk exactly and is false on
// a damaged record. The regions live from the load to
// level_regions_level_close.

#include <cstdint>

#include "ysdk/math/matrix.h"
#include "ysdk/math/vector.h"

struct yfile_stream;

enum : int32_t {
    LEVEL_REGION_SPHERE = 1,
    LEVEL_REGION_BOX = 2,
    LEVEL_REGION_ORIENTED_BOX = 3,
};
constexpr uint32_t LEVEL_REGION_FLAGGED = 0x40;
// The save block holds this many records; regions beyond keep their state
// of the level file when a save is loaded.
constexpr int LEVEL_REGION_SAVE_MAX = 32;
constexpr int LEVEL_REGION_SAVE_SIZE = 8;

struct level_region {
    int32_t shape = LEVEL_REGION_SPHERE;
    int32_t uid = 0;
    uint32_t flags = 0;
    vector pos{0, 0, 0};
    matrix orient{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    float reach_sq = 0.0f;
    vector min{0, 0, 0}, max{0, 0, 0};
    vector size{0, 0, 0};
    float strength = 0.0f;
    int32_t active = 1;
};

struct climb_region {
    int32_t kind = 1;
    vector pos{0, 0, 0};
    matrix orient{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    vector extent{0, 0, 0};
};

bool level_read_regions(yfile_stream &s);
bool level_read_climb_regions(yfile_stream &s);

// The first active region holding the point (a sphere strictly inside, a
// box with its faces), or null.
level_region *level_find_region_at_point(const vector &p);
bool level_point_in_flagged_region(const vector &p);
// Particles' and glows' scale in the region: 1 - (n / 64)^2 for n in flag
// bits 16..19, 1 for none.
float level_region_scale(const level_region &r);
// The way the region pushes objects and particles.
vector level_region_push_direction(const level_region &r);
// By uid, active or not.
level_region *level_find_region(int32_t uid);
climb_region *level_find_climb_region(const vector &p);
// A climbing region's place in the level's list (-1: none), as a save
// keeps it, and the region at that place (null: none).
int level_climb_region_index(const climb_region *region);
const climb_region *level_climb_region_at(int index);

// The save records (uid, active), at most capacity; the count written.
int level_save_regions(uint8_t *block, int capacity);
// Each region takes the active value of the record with its uid.
void level_restore_regions(const uint8_t *block, int count);

// Level close: every region freed.
void level_regions_level_close();
