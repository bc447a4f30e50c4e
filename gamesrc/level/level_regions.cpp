/*
 * Keeps the level's push and climbing regions in two lists, filled by the chunk readers and
 * emptied at level close. Lookups scan a list in file order and hand out pointers into it, so
 * those pointers hold only once loading is done and until the close. Saves refer to a push region
 * by uid and to a climbing region by its place in the list.
 */
#include "gamesrc/level/level_regions.h"

#include <vector>

#include "gamesrc/level/level_records.h"
#include "gamesrc/save_restore/save_bytes.h"
#include "ysdk/math/bbox.h"
#include "ysdk/math/collide.h"
#include "ysdk/os/hook.h"
#include "ysdk/yfile/yfile_record.h"

namespace {

// The fewest bytes a record takes (empty strings, nothing gated).
constexpr int MIN_REGION_RECORD = 69;
constexpr int MIN_CLIMB_RECORD = 65;

std::vector<level_region> regions;
std::vector<climb_region> climbs;

bool contains(const level_region &r, const vector &p) {
    switch (r.shape) {
    case LEVEL_REGION_SPHERE:
        return vector_distance_squared(p, r.pos) < r.reach_sq;
    case LEVEL_REGION_BOX:
        return point_in_aabb(p, r.min, r.max);
    case LEVEL_REGION_ORIENTED_BOX:
        return point_in_obb(p, r.pos, r.orient, r.size);
    default:
        return false;
    }
}

// Adds the region only after the whole record has been read without failure. An unknown shape has
// no size fields, is still listed, and holds no point.
bool read_region(yfile_stream &s) {
    level_region r;
    const level_object_head h = level_read_object_head(s, false);
    r.uid = h.uid;
    r.pos = h.pos;
    r.orient = h.orient;
    r.shape = yrec_int(s);
    float radius = 0.0f;
    if (r.shape == LEVEL_REGION_SPHERE)
        radius = yrec_float(s, 103, 1.0f);
    else if (r.shape == LEVEL_REGION_BOX || r.shape == LEVEL_REGION_ORIENTED_BOX)
        r.size = yrec_vec(s);
    r.strength = yrec_float(s);
    r.flags = yrec_uint(s);
    if (yrec_failed(s, "region")) return false;
    // The file gives full edge lengths. A box of size (4, 2, 6) at (10, 0, 0) spans (8, -1, -3) to
    // (12, 1, 3), with reach_sq 4 + 1 + 9 = 14.
    const vector half = r.size * 0.5f;
    if (r.shape == LEVEL_REGION_SPHERE) {
        r.min = r.pos - vector{radius, radius, radius};
        r.max = r.pos + vector{radius, radius, radius};
        r.reach_sq = radius * radius;
    } else if (r.shape == LEVEL_REGION_BOX) {
        r.min = r.pos - half;
        r.max = r.pos + half;
        r.reach_sq = vector_length_squared(half);
    } else if (r.shape == LEVEL_REGION_ORIENTED_BOX) {
        // Here min and max only enclose the turned box; the point test uses its orientation and
        // size instead.
        bbox_transform(r.orient, r.pos, half * -1.0f, half, r.min, r.max);
        r.reach_sq = vector_length_squared(half);
    }
    regions.push_back(r);
    return true;
}

// Files before version 96 have no kind, so it becomes 1.
bool read_climb(yfile_stream &s) {
    climb_region c;
    const level_object_head h = level_read_object_head(s, true);
    c.pos = h.pos;
    c.orient = h.orient;
    c.kind = yrec_int(s, 96, 1);
    c.extent = yrec_vec(s);
    if (yrec_failed(s, "climbing region")) return false;
    climbs.push_back(c);
    return true;
}

} // namespace

vector level_region_push_direction(const level_region &r) {
    return r.orient.fvec;
}

// Compares addresses, not contents, so a copy of a listed region gives -1.
int level_climb_region_index(const climb_region *region) {
    for (size_t i = 0; i < climbs.size(); i++)
        if (&climbs[i] == region) return (int)i;
    return -1;
}

const climb_region *level_climb_region_at(int index) {
    return index >= 0 && index < (int)climbs.size() ? &climbs[(size_t)index] : nullptr;
}

bool level_read_regions(yfile_stream &s) {
    return level_read_records(s, MIN_REGION_RECORD, "regions", read_region);
}

bool level_read_climb_regions(yfile_stream &s) {
    return level_read_records(s, MIN_CLIMB_RECORD, "climbing regions", read_climb);
}

level_region *level_find_region_at_point(const vector &p) {
    for (level_region &r : regions)
        if (r.active && contains(r, p)) return &r;
    return nullptr;
}

// Tests every active region rather than just the first one holding the point, so an unflagged
// region that overlaps a flagged one cannot hide it.
bool level_point_in_flagged_region(const vector &p) {
    for (const level_region &r : regions)
        if (r.active && (r.flags & LEVEL_REGION_FLAGGED) && contains(r, p)) return true;
    return false;
}

float level_region_scale(const level_region &r) {
    const uint32_t n = (r.flags >> 16) & 0xF;
    if (n == 0) return 1.0f;
    // For n = 8 this is 0.125, giving a scale of 0.984375; the largest n, 15, gives about 0.945.
    const float f = (float)n * 0.015625f;
    return 1.0f - f * f;
}

level_region *level_find_region(int32_t uid) {
    for (level_region &r : regions)
        if (r.uid == uid) return &r;
    return nullptr;
}

int level_region_count() {
    return (int)regions.size();
}

climb_region *level_find_climb_region(const vector &p) {
    for (climb_region &c : climbs)
        if (point_in_obb(p, c.pos, c.orient, c.extent)) return &c;
    return nullptr;
}

// Each record is the uid at byte 0 and the active value at byte 4, so the block needs room for
// capacity * 8 bytes.
int level_save_regions(uint8_t *block, int capacity) {
    int n = 0;
    for (const level_region &r : regions) {
        if (n >= capacity) break;
        save_put32(block + n * LEVEL_REGION_SAVE_SIZE, (uint32_t)r.uid);
        save_put32(block + n * LEVEL_REGION_SAVE_SIZE + 4, (uint32_t)r.active);
        n++;
    }
    return n;
}

// Matching by uid makes the order of the records irrelevant. A region without a record keeps its
// active value, a record without a region is ignored, and the first of two records with the same
// uid wins.
void level_restore_regions(const uint8_t *block, int count) {
    for (level_region &r : regions)
        for (int i = 0; i < count; i++)
            if (save_get_int(block + i * LEVEL_REGION_SAVE_SIZE) == r.uid) {
                r.active = save_get_int(block + i * LEVEL_REGION_SAVE_SIZE + 4);
                break;
            }
}

void level_regions_level_close() {
    regions.clear();
    climbs.clear();
}
