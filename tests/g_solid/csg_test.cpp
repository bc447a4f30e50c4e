#include "g_solid/face.h"
#include "g_solid/g_csg.h"
#include "g_solid/room.h"
#include "g_solid/solid.h"
#include "tests/support/g_solid_check.h"

#include <gtest/gtest.h>

namespace {

// A level of one box room [0,8]^3, walls split into 4 x 4 quads.
g_solid *make_level()
{
    g_solid *s = g_solid_new();
    test_add_box_room(s, {0, 0, 0}, {8, 8, 8}, 4);
    return s;
}

// A box cutter of half-size h around the origin: faces look into the box,
// the volume the cut adds as air.
g_solid *make_box_cutter(float h)
{
    g_solid *s = g_solid_new();
    test_add_box_room(s, {-h, -h, -h}, {h, h, h}, 1);
    return s;
}

TEST(CsgSolidCheck, BoxRoomIsValidWithItsVolume)
{
    g_solid *level = make_level();
    EXPECT_TRUE(solid_is_valid(level));
    EXPECT_NEAR(solid_region_volume(level), 512.0, 1e-3);
    EXPECT_NEAR(solid_winding(level, {4, 4, 4}), 1.0, 1e-6);
    EXPECT_NEAR(solid_winding(level, {-4, 4, 4}), 0.0, 1e-6);
    g_solid_delete(level, 1);
}

struct cut_case {
    const char *name;
    int op;
    vector centre;
    double volume_change;
};

class CsgBoxCut : public ::testing::TestWithParam<cut_case> {};

TEST_P(CsgBoxCut, KeepsTheSolidValidAndChangesTheVolume)
{
    const cut_case &c = GetParam();
    g_solid *level = make_level();
    g_solid *cutter = make_box_cutter(1.0f);
    double before = solid_region_volume(level);
    int stages = 0;
    ASSERT_TRUE(g_csg_start(level, cutter, c.op, 0, &c.centre, nullptr, nullptr, 2, 0.0f,
                            nullptr, 0, nullptr, nullptr));
    while (g_csg_do_stage())
        stages++;
    EXPECT_EQ(stages, 7);
    EXPECT_FALSE(g_csg_in_progress());
    EXPECT_TRUE(solid_is_valid(level));
    EXPECT_NEAR(solid_region_volume(level) - before, c.volume_change, 1e-3);
    g_solid_delete(cutter, 1);
    g_solid_delete(level, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CsgBoxCut,
    ::testing::Values(cut_case{"HalfInWall", 3, {0, 4, 4}, 4.0},
                      cut_case{"InCorner", 3, {0, 0, 0}, 7.0},
                      cut_case{"WhollyInAir", 3, {4, 4, 4}, 0.0},
                      cut_case{"WhollyInRock", 3, {-3, 4, 4}, 8.0},
                      cut_case{"MissesTheLevel", 3, {-30, 4, 4}, 8.0},
                      cut_case{"FillInAir", 1, {4, 4, 4}, -8.0},
                      cut_case{"FillHalfInWall", 1, {0, 4, 4}, -4.0}),
    [](const ::testing::TestParamInfo<cut_case> &i) { return std::string(i.param.name); });

} // namespace
