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

// The middle of a cell.
vector mid(int cx, int cz) {
    return {CELL * float(cx) + 4.0f, 2.0f, CELL * float(cz) + 4.0f};
}

std::vector<object *> along(const vector &a, const vector &b, uint32_t mask = OBJ_INDEX_ENTITIES) {
    static object *found[OBJ_MAX_OBJECTS];
    const int n = obj_index_along(a, b, mask, found);
    std::vector<object *> out(found, found + n);
    std::sort(out.begin(), out.end());
    return out;
}

// In the order the index gives them.
std::vector<object *> near(const vector &centre, float r, uint32_t mask = OBJ_INDEX_ENTITIES) {
    static object *found[OBJ_MAX_OBJECTS];
    const int n = obj_index_near(centre, r, mask, found);
    return {found, found + n};
}

std::vector<object *> sorted(std::vector<object *> v) {
    std::sort(v.begin(), v.end());
    return v;
}

} // namespace

TEST_F(ObjectIndex, ASegmentLooksInTheCellsItCrossesAndOneItCannotPlaceAtEveryFigure) {
    // A row of figures along x, one cell each, and two off the row.
    object *row[5];
    for (int i = 0; i < 5; i++)
        row[i] = figure(i, 0);
    object *aside = figure(0, 3), *corner = figure(1, 1);
    obj_index_fill();
    const float nan = std::nanf(""), far = 1e9f, edge = 1.0e6f * CELL;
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
        // Through a corner likewise.
        {"through a corner", {4, 2, 4}, {12, 2, 12}, {row[0], corner}},
        {"as far as it walks",
         {4, 2, 4},
         {4 + 256 * CELL, 2, 4},
         {row[0], row[1], row[2], row[3], row[4]}},
        {"no number", {nan, 2, 4}, {20, 2, 4}, everyone},
        {"beyond any level", {4, 2, 4}, {4, 2, far}, everyone},
        {"a point beyond any level", {4, 2, far}, {4, 2, far}, everyone},
        {"a point on the far edge of any level", {edge, 2, 4}, {edge, 2, 4}, everyone},
        {"a point on the near edge of any level", {-edge, 2, 4}, {-edge, 2, 4}, everyone},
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

TEST_F(ObjectIndex, ARangeLooksInTheCellsOfItsSquareInListOrderAndAWideOneAtEveryFigure) {
    object *here = figure(0, 0), *east = figure(1, 0), *far = figure(-39, 0);
    obj_index_fill();
    const std::vector<object *> everyone = {here, east, far};
    const float edge = 1.0e6f * CELL;
    struct {
        const char *what;
        vector centre;
        float r;
        std::vector<object *> want;
    } cases[] = {
        {"a point", mid(0, 0), 0.0f, {here}},
        {"two cells", {8, 2, 4}, 4.0f, {here, east}},
        // A square 65 cells across along either side is looked over whole.
        {"64 cells a side", {0, 2, 0}, 252.0f, {here, east}},
        {"65 cells along x", {4, 2, 0}, 254.0f, everyone},
        {"65 cells along z", {0, 2, 4}, 254.0f, everyone},
        {"no range", mid(0, 0), -1.0f, everyone},
        {"past the edge of any level along x", {edge - 4, 2, 4}, 8.0f, everyone},
        {"past the edge of any level along z", {4, 2, edge - 4}, 8.0f, everyone},
        {"past the near edge along z", {4, 2, 4 - edge}, 8.0f, everyone},
    };
    for (const auto &c : cases)
        EXPECT_EQ(near(c.centre, c.r), c.want) << c.what;
    obj_index_put_away();
}

TEST_F(ObjectIndex, ARangeAnswersInTheOrderOfTheTypeListsWhereverTheRecordsLie) {
    // The first record holds clutter, a later one an entity.
    object *crate = make(OBJ_CLUTTER, mid(0, 0));
    object *body = make(OBJ_CORPSE, mid(0, 0));
    object *first = make(OBJ_ENTITY, mid(0, 0)), *second = make(OBJ_ENTITY, mid(1, 0));
    ASSERT_EQ(crate->handle & 0xFFFF, 0);
    obj_index_fill();
    const uint32_t all = OBJ_INDEX_ENTITIES | OBJ_INDEX_CLUTTER | OBJ_INDEX_CORPSES;
    EXPECT_EQ(near({8, 2, 4}, 6.0f, all), (std::vector<object *>{first, second, crate, body}));
    obj_index_put_away();
}

TEST_F(ObjectIndex, AnEntityMadeInAFreedRecordComesAtTheTailOfItsList) {
    object *gone = make(OBJ_ENTITY, mid(5, 5));
    object *stays = make(OBJ_ENTITY, mid(0, 0));
    obj_index_fill();
    obj_delete(gone);
    // A freed record is used again only when every other one is taken.
    for (int i = 2; i < OBJ_MAX_OBJECTS; i++)
        ASSERT_TRUE(make(OBJ_EVENT, mid(0, 0)));
    object *fresh = make(OBJ_ENTITY, mid(0, 0));
    ASSERT_TRUE(fresh);
    ASSERT_EQ(fresh->handle & 0xFFFF, 0);
    EXPECT_EQ(near(mid(0, 0), 0.0f), (std::vector<object *>{stays, fresh}));
    EXPECT_EQ(near(mid(5, 5), 0.0f), std::vector<object *>{});
    obj_index_put_away();
}

TEST_F(ObjectIndex, OnlyEntitiesClutterAndCorpsesAreHeldWhateverTheMask) {
    obj_index_fill();
    object *entity = make(OBJ_ENTITY, mid(0, 0));
    object *item = make(OBJ_ITEM, mid(0, 0));
    object *trigger = make(OBJ_TRIGGER, mid(0, 0));
    ASSERT_TRUE(entity && item && trigger);
    obj_set_pos(item, mid(0, 0));
    EXPECT_EQ(near(mid(0, 0), 0.0f, ~0u), std::vector<object *>{entity});
    EXPECT_EQ(along(mid(0, 0), mid(0, 0), ~0u), std::vector<object *>{entity});
    obj_index_put_away();
}

TEST_F(ObjectIndex, ABodyTheGridCannotHoldIsHandedToEveryQuery) {
    const float edge = 1.0e6f * CELL;
    object *near_x_edge = make(OBJ_ENTITY, {edge - 0.5f, 2, 4});
    object *near_z_edge = make(OBJ_ENTITY, {4, 2, edge - 0.5f});
    // Boxes swept along x or z by a fast body, 64 and 65 cells long.
    struct {
        vector pos, lo, hi;
        bool everywhere;
    } swept[] = {
        {{256, 2, 4}, {1, 2, 2}, {503.5f, 2, 6}, false},
        {{256, 2, 4}, {1, 2, 2}, {511.5f, 2, 6}, true},
        {{4, 2, 256}, {2, 2, 1}, {6, 2, 503.5f}, false},
        {{4, 2, 256}, {2, 2, 1}, {6, 2, 511.5f}, true},
    };
    std::vector<object *> bodies;
    for (const auto &s : swept) {
        object *o = make(OBJ_ENTITY, s.pos);
        o->physics_info.box_min = s.lo;
        o->physics_info.box_max = s.hi;
        bodies.push_back(o);
    }
    obj_index_fill();
    std::vector<object *> want = {near_x_edge, near_z_edge};
    for (size_t i = 0; i < bodies.size(); i++)
        if (swept[i].everywhere) want.push_back(bodies[i]);
    const vector elsewhere = mid(-39, 0);
    EXPECT_EQ(sorted(near(elsewhere, 0.0f)), sorted(want));
    EXPECT_EQ(along(elsewhere, elsewhere), sorted(want));
    obj_index_put_away();
}
