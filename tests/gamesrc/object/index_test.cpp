// The object index's answers to a segment: the figures in the cells the
// segment crosses. Callers test each one exactly, so a longer list is never
// wrong, only slower; a shorter one misses a hit.

#include "object_fixture.h"

#include "gamesrc/object/obj_index.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using ObjectIndex = Objects;

constexpr float CELL = 8.0f;

// A figure in the middle of a cell of the floor plan, well inside it.
object *figure(int cx, int cz) {
    obj_create_info info;
    info.pos = {CELL * float(cx) + 4.0f, 2.0f, CELL * float(cz) + 4.0f};
    return obj_create(OBJ_ENTITY, 0, -1, info, 0, nullptr);
}

std::vector<object *> along(const vector &a, const vector &b) {
    static object *found[OBJ_MAX_OBJECTS];
    const int n = obj_index_along(a, b, OBJ_INDEX_ENTITIES, found);
    std::vector<object *> out(found, found + n);
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

TEST_F(ObjectIndex, ASegmentLooksInTheCellsItCrossesAndOneItCannotPlaceAtEveryFigure) {
    // A row of figures along x, one cell each, and two off the row.
    object *row[5];
    for (int i = 0; i < 5; i++)
        row[i] = figure(i, 0);
    object *aside = figure(0, 3), *corner = figure(1, 1);
    obj_index_fill();
    const float nan = std::nanf(""), far = 1e9f;
    const std::vector<object *> everyone = {row[0], row[1], row[2], row[3], row[4], aside, corner};
    struct {
        const char *what;
        vector a, b;
        std::vector<object *> want;
    } cases[] = {
        {"to the middle of the third cell", {4, 2, 4}, {20, 2, 4}, {row[0], row[1], row[2]}},
        {"and back", {20, 2, 4}, {4, 2, 4}, {row[0], row[1], row[2]}},
        {"a point", {12, 2, 4}, {12, 5, 4}, {row[1]}},
        {"along z", {4, 2, 4}, {4, 2, 28}, {row[0], aside}},
        // Up a slope it crosses into the cell above first.
        {"slanting", {4, 2, 4}, {12, 2, 13}, {row[0], corner}},
        {"no number", {nan, 2, 4}, {20, 2, 4}, everyone},
        {"beyond any level", {4, 2, 4}, {4, 2, far}, everyone},
        {"too long to walk", {4, 2, 4}, {4 + 257 * CELL, 2, 4}, everyone},
    };
    for (auto &c : cases) {
        std::sort(c.want.begin(), c.want.end());
        EXPECT_EQ(along(c.a, c.b), c.want) << c.what;
    }
    // One moved by hand while the index is up is looked for where it went
    // and no longer where it was.
    obj_set_pos(row[4], {4, 2, 44});
    EXPECT_EQ(along({36, 2, 4}, {36, 2, 4}), std::vector<object *>{});
    EXPECT_EQ(along({4, 2, 44}, {4, 2, 44}), std::vector<object *>{row[4]});
    obj_index_put_away();
}
