/*
 * Checks the table of lights and the shading computed from it. Lights are created into numbered
 * slots of g_lights, then collected for a room and a box, sphere or solid into one global list,
 * and the shading calls read that list. Creating or freeing a light empties the list, so a test
 * has to collect again before it shades. The fixture starts a level with a single room and black
 * ambient, while the falloff curves, the watch list and the global switches are tested without it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "g_solid/g_light.h"
#include "g_solid/room.h"
#include "g_solid/solid.h"
#include "ysdk/gr/gr_3d.h"
#include "ysdk/math/matrix.h"

namespace {

constexpr float k_pi = 3.14159265f;
const vector up{0, 1, 0};

// A fresh level with one room spanning [0,10]^3 and no ambient light.
struct LightFixture : ::testing::Test {
    // Members are initialised in the order they are declared, so the solid has to stand before the
    // room made from it.
    g_solid *s = g_solid_new();
    g_room *room = g_room_new(s, {0, 0, 0}, {10, 10, 10});

    // Runs once the room exists. The light table, the ambient colour and the dynamic switch are
    // global, so the values left by an earlier test are replaced here.
    LightFixture() {
        g_light_level_init();
        g_light_set_ambient(0, 0, 0);
        g_light_set_dynamic_enabled(true);
    }
    // The collected list outlives the fixture, so it is emptied before the solid it was gathered
    // for is deleted.
    ~LightFixture() override {
        g_light_reset_collected();
        g_solid_delete(s, 1);
    }

    // Collects the room's lights for a tiny box around p.
    int collect_at(const vector &p) {
        // The box reaches 0.01 to each side of p, which makes the result practically that of a
        // single point. The return value is the number of lights collected.
        const vector e{0.01f, 0.01f, 0.01f};
        return g_light_collect_for_box(room, p - e, p + e, true, true);
    }

    // The sum starts from black, so the result is the light added by the collected list alone. It
    // needs a collect call first. The point may differ from the one collected for, since the list
    // is not narrowed down again. n may be null.
    vector accumulate(const vector &p, const vector *n) {
        vector c{0, 0, 0};
        g_light_accumulate(&c.x, &c.y, &c.z, p, n, nullptr, 0, nullptr);
        return c;
    }
};

using LightTable = LightFixture;

TEST_F(LightTable, FullTableRefusesAndAFreedSlotIsReused) {
    // Slots are given out in rising order from 0, so the returned number equals the loop counter
    // until the table is full.
    for (int i = 0; i < G_LIGHT_MAX; i++)
        ASSERT_EQ(g_light_create_point({1, 1, 1}, 1, 1, 1, 1, 1, true, 1, 0), i);
    EXPECT_EQ(g_light_create_point({1, 1, 1}, 1, 1, 1, 1, 1, true, 1, 0), -1);
    EXPECT_EQ(g_light_create_directional(up, 1, 1, 1, 1, false, 1, 0), -1);
    EXPECT_EQ(g_light_get_count(), G_LIGHT_MAX);

    // A slot from the middle of the table. It is the one free place, so the next light has to land
    // there.
    g_light_free(417);
    EXPECT_EQ(g_light_get_count(), G_LIGHT_MAX - 1);
    // This tube ends up with a reach of 0.9, and (1, 1, 1) is about 1.41 from its nearest end. It
    // is therefore missing from the collection at the end of the test, as is the freed slot 3,
    // which explains G_LIGHT_MAX - 2.
    EXPECT_EQ(g_light_create_tube({0, 0, 0}, {1, 0, 0}, 1, 1, 1, 1, 1, true, 1, 0), 417);

    // A slot freed twice, or never used, is left alone.
    g_light_free(3);
    // Read after the first release of slot 3, so that the calls which should do nothing are
    // measured by themselves.
    int changes = g_light_get_change_count();
    g_light_free(3);
    g_light_free(-1);
    g_light_free(G_LIGHT_MAX);
    EXPECT_EQ(g_light_get_change_count(), changes);
    EXPECT_EQ(g_light_get_count(), G_LIGHT_MAX - 1);
    // The rings survived: every remaining light is still collected.
    EXPECT_EQ(collect_at({1, 1, 1}), G_LIGHT_MAX - 2);
}

TEST_F(LightTable, LevelStartClearsEverything) {
    int i = g_light_create_point({1, 1, 1}, 5, 1, 1, 1, 1, true, 1, 0);
    // Fills the collected list, so that finding it empty after the level start means something.
    ASSERT_EQ(collect_at({1, 1, 1}), 1);
    int changes = g_light_get_change_count();
    g_light_level_init();
    // The count has to differ, so that whatever remembered the old number can tell that its lights
    // are out of date.
    EXPECT_NE(g_light_get_change_count(), changes);
    EXPECT_EQ(g_light_get_count(), 0);
    EXPECT_EQ(g_lights[i].kind, G_LIGHT_FREE);
    EXPECT_EQ(g_light_get_num_collected(), 0);
    EXPECT_EQ(collect_at({1, 1, 1}), 0);
}

TEST_F(LightTable, CreatorsStoreColourTimesIntensityAndTheirShape) {
    int t1 = g_light_create_tube({0, 0, 0}, {1, 0, 0}, 0.05f, 1, 1, 1, 1, true, 1, 0);
    int t2 = g_light_create_tube({0, 0, 0}, {1, 0, 0}, 2.0f, 1, 1, 1, 1, true, 1, 0);
    // A tube's reach is the given radius less 0.1, but not below 0.1: 0.05 is raised to 0.1, and
    // 2.0 becomes 1.9.
    EXPECT_FLOAT_EQ(g_lights[t1].radius, 0.1f);
    EXPECT_FLOAT_EQ(g_lights[t2].radius, 1.9f);
    EXPECT_FLOAT_EQ(g_lights[t2].radius_sq, 1.9f * 1.9f);

    // The intensity 0.5 is multiplied into the colour when the light is created: (1, 0.5, 0.25) is
    // stored as (0.5, 0.25, 0.125).
    int p = g_light_create_point({1, 2, 3}, 4, 0.5f, 1.0f, 0.5f, 0.25f, false, 2, 3);
    const g_light &l = g_lights[p];
    EXPECT_EQ(l.kind, G_LIGHT_POINT);
    EXPECT_FLOAT_EQ(l.r, 0.5f);
    EXPECT_FLOAT_EQ(l.g, 0.25f);
    EXPECT_FLOAT_EQ(l.b, 0.125f);
    EXPECT_EQ(l.enabled, 1);
    EXPECT_EQ(l.dynamic, 0);
    EXPECT_EQ(l.mode, 2);
    EXPECT_EQ(l.falloff, 3);
    EXPECT_EQ(l.use_count, 0);

    int s = g_light_create_spot({0, 0, 0}, {0, 0, 1}, k_pi / 2, k_pi, 10, 1, 1, 1, 1, true, 1, 0.5f,
                                0, true);
    // The cone angles are given across the full cone and stored as the negated cosine of half the
    // angle. 90 degrees becomes -cos 45, and 180 degrees becomes -cos 90 = 0.
    EXPECT_NEAR(g_lights[s].inner_cos, -std::cos(k_pi / 4), 1e-6);
    EXPECT_NEAR(g_lights[s].outer_cos, 0.0f, 1e-6);
    g_light_set_spot_angles(s, k_pi / 3, k_pi / 2);
    EXPECT_NEAR(g_lights[s].outer_cos, -std::cos(k_pi / 4), 1e-6);
    // The new outer angle of 90 degrees has a half angle of 45, and the radius 10 times tan 45 is
    // 10.
    EXPECT_NEAR(g_lights[s].cone_tangent, 10.0f, 1e-4);
    // Spot angles only change spot lights.
    g_light_set_spot_angles(p, 1, 2);
    EXPECT_EQ(g_lights[p].inner_cos, 0.0f);
}

TEST_F(LightTable, ChangesMoveTheCountButDynamicColoursDoNot) {
    int d = g_light_create_point({1, 1, 1}, 5, 1, 1, 1, 1, true, 1, 0);
    int st = g_light_create_point({1, 1, 1}, 5, 1, 1, 1, 1, false, 1, 0);
    int c = g_light_get_change_count();
    // The colour of a dynamic light changes without moving the count, while the same call on the
    // static light below moves it by one.
    g_light_set_color(d, 2, 1, 0, 0);
    EXPECT_EQ(g_light_get_change_count(), c);
    EXPECT_FLOAT_EQ(g_lights[d].r, 2.0f);
    g_light_set_color(st, 1, 1, 0, 0);
    // The increment raises the expected value for the check further down as well.
    EXPECT_EQ(g_light_get_change_count(), ++c);
    g_light_set_pos(d, {2, 2, 2});
    g_light_set_enabled(d, false);
    g_light_set_radius(d, 3);
    g_light_set_ambient(0, 0, 0);
    // Four setters moved the count by exactly four. The ambient call counts too, although it sets
    // the value that was already there.
    EXPECT_EQ(g_light_get_change_count(), c + 4);
    // The squared radius is kept in step with the radius: 3 gives 9.
    EXPECT_FLOAT_EQ(g_lights[d].radius_sq, 9.0f);
}

// The curves work on the part of the radius that is left. At d = 5 and r = 10 that is 0.5: linear
// gives 0.5, squared 0.25, the square root 0.7071, and the cosine cos(0.5 * pi / 2), also 0.7071.
// At or beyond the radius, and for a radius of zero or less, the result is 0.
TEST(LightFalloff, TableOfCurves) {
    struct row {
        int kind;
        float d, r, want;
    } rows[] = {
        {G_LIGHT_FALLOFF_LINEAR, 5, 10, 0.5f},
        {G_LIGHT_FALLOFF_SQUARED, 5, 10, 0.25f},
        {G_LIGHT_FALLOFF_COSINE, 5, 10, 0.7071068f},
        {G_LIGHT_FALLOFF_SQRT, 5, 10, 0.7071068f},
        {G_LIGHT_FALLOFF_LINEAR, 0, 10, 1.0f},
        {G_LIGHT_FALLOFF_COSINE, 0, 10, 1.0f},
        {G_LIGHT_FALLOFF_LINEAR, 10, 10, 0.0f},
        {G_LIGHT_FALLOFF_SQRT, 12, 10, 0.0f},
        {G_LIGHT_FALLOFF_LINEAR, 0, 0, 0.0f},
        {G_LIGHT_FALLOFF_LINEAR, 1, -3, 0.0f},
        {7, 2.5f, 10, 0.75f}, // an unknown index falls off linearly
    };
    for (const row &r : rows)
        EXPECT_NEAR(g_light_falloff(r.kind, r.d, r.r), r.want, 1e-6)
            << "kind " << r.kind << " d " << r.d << " r " << r.r;
    // Comparisons with NaN are false, so a plain test for being past the radius would let it
    // through. The expected answer is exactly 0.
    EXPECT_EQ(g_light_falloff(0, std::numeric_limits<float>::quiet_NaN(), 10), 0.0f);
}

using LightShading = LightFixture;

TEST_F(LightShading, PointLightAtItsRadiusAtHalfAndWithoutANormal) {
    g_light_create_point({0, 10, 0}, 10, 1, 1, 0.5f, 0.25f, true, 1, G_LIGHT_FALLOFF_LINEAR);
    // The light is 10 away with a radius of 10, but the small box comes as near as 9.99, so it is
    // collected. The later points are shaded from this same list.
    ASSERT_EQ(collect_at({0, 0, 0}), 1);
    // Exactly at the radius: nothing.
    vector c = accumulate({0, 0, 0}, &up);
    EXPECT_EQ(c.x, 0.0f);
    // Half the radius, facing at 60 degrees: half the colour times 0.5.
    const vector p{0, 5, 0};
    // The light is straight above p, so a normal tilted by 60 degrees gives a facing of cos 60 =
    // 0.5. With the falloff of 0.5, a quarter of the colour remains.
    const vector n{std::sin(k_pi / 3), std::cos(k_pi / 3), 0};
    c = accumulate(p, &n);
    EXPECT_NEAR(c.x, 0.25f, 1e-5);
    EXPECT_NEAR(c.y, 0.125f, 1e-5);
    EXPECT_NEAR(c.z, 0.0625f, 1e-5);
    // Without a normal the facing is 0.1 times the distance.
    c = accumulate(p, nullptr);
    // The distance is 5, so the facing is 0.1 * 5 = 0.5, the same as with the tilted normal, and
    // the result matches.
    EXPECT_NEAR(c.x, 0.25f, 1e-5);
    // Facing away: nothing.
    const vector down{0, -1, 0};
    EXPECT_EQ(accumulate(p, &down).x, 0.0f);
}

TEST_F(LightShading, BentNormalsAndMaskWeights) {
    g_light_create_point({0, 5, 0}, 10, 1, 1, 1, 1, true, 1, 0);
    ASSERT_EQ(collect_at({0, 0, 0}), 1);
    const vector side{1, 0, 0};
    vector c{0, 0, 0};
    // A flag for each collected light. A non-zero value leaves the normal as it is, and 0 bends it
    // towards the light.
    uint8_t bend = 1;
    g_light_accumulate(&c.x, &c.y, &c.z, {0, 0, 0}, &side, nullptr, 0, &bend);
    EXPECT_EQ(c.x, 0.0f); // at right angles, not bent
    // The bent normal is not brought back to length 1. Its product with the light direction (0, 1,
    // 0) is 2/3, and 2/3 * 0.5 gives 1/3.
    bend = 0;
    g_light_accumulate(&c.x, &c.y, &c.z, {0, 0, 0}, &side, nullptr, 0, &bend);
    // (2u + n) / 3 = (1/3, 2/3, 0): facing 2/3, falloff 0.5.
    EXPECT_NEAR(c.x, 1.0f / 3.0f, 1e-5);

    // A mask holds one byte per texel, and 255 means full weight. The light alone gives 0.5, so
    // the bytes 255, 51 and 0 yield 0.5, 0.1 and 0.
    const uint8_t mask[3] = {255, 51, 0};
    // Masks are looked up by the light's place in the collected list, so one light needs one
    // pointer.
    const uint8_t *masks[1] = {mask};
    for (int texel = 0; texel < 3; texel++) {
        // The call adds to what is already there, so the colour is cleared before the next texel.
        c = {0, 0, 0};
        g_light_accumulate(&c.x, &c.y, &c.z, {0, 0, 0}, &up, masks, texel, nullptr);
        EXPECT_NEAR(c.x, 0.5f * mask[texel] / 255.0f, 1e-6) << texel;
    }
}

TEST_F(LightShading, SpotConeInnerEdgeAndOuter) {
    // Pointing down from (0, 10, 0): inner cone 60 degrees, outer 120.
    g_light_create_spot({0, 10, 0}, {0, -1, 0}, k_pi / 3, 2 * k_pi / 3, 40, 1, 1, 1, 1, true, 1,
                        0.0f, G_LIGHT_FALLOFF_LINEAR, false);
    ASSERT_EQ(collect_at({0, 0, 0}), 1);
    // Straight below: cone 1, falloff 0.75, facing 1.
    EXPECT_NEAR(accumulate({0, 0, 0}, &up).x, 0.75f, 1e-5);
    // 45 degrees off the axis: between the cones. c = -cos 45.
    const vector p45{10, 0, 0};
    vector u = vector{0, 10, 0} - p45;
    float d = vector_length(u);
    u *= 1 / d;
    // Negated cosines grow with the angle: -0.866 at the inner half angle of 30 degrees, -0.707 at
    // 45 and -0.5 at the outer 60. The cone factor falls from 1 to 0 between them and is 1 - 0.159
    // / 0.366 = 0.566 here.
    float c = -std::cos(k_pi / 4), ic = -std::cos(k_pi / 6), oc = -std::cos(k_pi / 3);
    float cone = 1 - (c - ic) / (oc - ic);
    // Falloff, cone and facing multiply: with d = 14.14 that is 0.646 * 0.566 * 0.707, about
    // 0.259.
    EXPECT_NEAR(accumulate(p45, &up).x, (40 - d) / 40 * cone * u.y, 1e-5);
    // 70 degrees off the axis, well within reach: beyond the outer cone.
    EXPECT_EQ(accumulate({10 * std::tan(70 * k_pi / 180), 0, 0}, &up).x, 0.0f);

    // The distance bias shortens distances; cone squared squares the edge.
    int s2 = g_light_create_spot({0, 10, 0}, {0, -1, 0}, k_pi / 3, 2 * k_pi / 3, 40, 1, 1, 1, 1,
                                 true, 1, 0.5f, G_LIGHT_FALLOFF_LINEAR, true);
    // Freed after the second spot was created, so the two had different slots and the pointer
    // check below can tell them apart. Freeing emptied the list, hence the new collection.
    g_light_free(0);
    ASSERT_EQ(collect_at({0, 0, 0}), 1);
    ASSERT_EQ(g_light_get_collected_light(0), &g_lights[s2]);
    // The bias of 0.5 makes a distance of 10 count as 5, and (40 - 5) / 40 is 0.875.
    EXPECT_NEAR(accumulate({0, 0, 0}, &up).x, 0.875f, 1e-5);
    EXPECT_NEAR(accumulate(p45, &up).x, (40 - 0.5f * d) / 40 * cone * cone * u.y, 1e-5);
}

TEST_F(LightShading, DirectionalAndTube) {
    g_light_create_directional({0, 1, 0}, 1, 1, 1, 1, true, 1, 0);
    ASSERT_EQ(collect_at({5, 5, 5}), 1);
    // A directional light adds a quarter of its colour when faced fully, and the same without a
    // normal. The vector stored for it points towards the light, so an upward normal is lit and a
    // downward one is not.
    EXPECT_NEAR(accumulate({5, 5, 5}, &up).x, 0.25f, 1e-6);
    EXPECT_NEAR(accumulate({5, 5, 5}, nullptr).x, 0.25f, 1e-6);
    const vector down{0, -1, 0};
    EXPECT_EQ(accumulate({5, 5, 5}, &down).x, 0.0f);

    // Removes the directional light, which would otherwise add to the sums for the tube.
    g_light_level_init();
    // A tube has no facing: its closest point decides.
    g_light_create_tube({2, 5, 5}, {8, 5, 5}, 4.1f, 1, 1, 1, 1, true, 1, 0);
    // The reach is 4.1 - 0.1 = 4. A point 2 below the tube gets (4 - 2) / 4 = 0.5, even with a
    // normal that faces away.
    ASSERT_EQ(collect_at({5, 3, 5}), 1);
    EXPECT_NEAR(accumulate({5, 3, 5}, &down).x, 0.5f, 1e-5);
    // The closest point is the end at (2, 5, 5), again 2 away. The next point is 4 above the tube,
    // exactly at its reach, and gets nothing.
    EXPECT_NEAR(accumulate({0, 5, 5}, nullptr).x, 0.5f, 1e-5); // past an end
    EXPECT_EQ(accumulate({5, 9, 5}, nullptr).x, 0.0f);
}

TEST_F(LightShading, CalcColorScalesClampsAndRaisesToAmbient) {
    g_light_create_point({0, 5, 0}, 10, 1, 3.0f, 1.5f, 0.0f, true, 1, 0);
    ASSERT_EQ(collect_at({0, 0, 0}), 1);
    uint8_t r, g, b;
    // 1.5, 0.75, 0 scaled so that the largest is 1: ratio kept.
    g_light_calc_color(&r, &g, &b, false, {0, 0, 0}, &up, -1.0f);
    // A scale of -1 leaves the colour unscaled. The conversion to bytes cuts off the fraction, so
    // 0.5 * 255 = 127.5 becomes 127.
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 127);
    EXPECT_EQ(b, 0);
    // Scale 0.5 with an ambient floor of 0.2.
    g_light_set_ambient(0.2f, 0.2f, 0.2f);
    ASSERT_EQ(collect_at({0, 0, 0}), 1);
    g_light_calc_color(&r, &g, &b, false, {0, 0, 0}, &up, 0.5f);
    // The colour is first brought to (1, 0.5, 0) and then halved to (0.5, 0.25, 0). Blue lies
    // below the ambient 0.2 and is raised to it: 0.2 * 255 = 51.
    EXPECT_EQ(r, 127);
    EXPECT_EQ(g, 63);
    EXPECT_EQ(b, 51);
    // With the ambient start: (1.7, 0.95, 0.2) / 1.7; scale 2 clamps to 1.
    g_light_calc_color(&r, &g, &b, true, {0, 0, 0}, &up, 2.0f);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 255);
    // 0.2 / 1.7 * 2 is about 0.235, which gives 60. Green would be 1.12 and is clamped.
    EXPECT_NEAR(b, 0.2f / 1.7f * 2.0f * 255.0f, 1.0f);
    // Only the ambient where no light reaches.
    g_light_calc_color(&r, &g, &b, true, {0, -20, 0}, &up, -1.0f);
    EXPECT_EQ(r, 51);
}

TEST_F(LightShading, SpecularHighlightAndSphereMap) {
    // The highlight and the sphere map depend on where the viewer stands, which is read from the
    // global view and not passed as an argument.
    gr_view.eye_local = {0, 10, 0};
    g_light_create_point({0, 5, 0}, 10, 1, 1, 1, 1, true, 1, 0);
    ASSERT_EQ(collect_at({0, 0, 0}), 1);
    uint8_t r, g, b;
    // Light, eye and normal in line: s = 1, x = 0.5, strength 2 gives 0.5.
    EXPECT_TRUE(g_light_calc_point({0, 0, 0}, up, &r, &g, &b, 2.0f, 0.5f, true));
    EXPECT_EQ(r, 127);
    // Dynamic lights can be left out; a normal facing away adds nothing.
    EXPECT_FALSE(g_light_calc_point({0, 0, 0}, up, &r, &g, &b, 2.0f, 0.5f, false));
    EXPECT_FALSE(g_light_calc_point({0, 0, 0}, {0, -1, 0}, &r, &g, &b, 2.0f, 0.5f, true));
    // The colour is written even when the call returns false: r held 127 before and has to be 0
    // now.
    EXPECT_EQ(r, 0);
    // A threshold of 1 leaves nothing to scale by.
    EXPECT_FALSE(g_light_calc_point({0, 0, 0}, up, &r, &g, &b, 2.0f, 1.0f, true));

    float u, v;
    // In the three cases with exact numbers, the eye lies along the normal, so the view direction
    // and the normal agree. Looking down y gives (0.5, 0), down x the centre (0.5, 0.5), and down
    // z moves u to 0.75.
    g_light_sphere_map_uv(&u, &v, {0, 0, 0}, up);
    EXPECT_NEAR(u, 0.5f, 1e-6);
    EXPECT_NEAR(v, 0.0f, 1e-6);
    gr_view.eye_local = {10, 0, 0};
    g_light_sphere_map_uv(&u, &v, {0, 0, 0}, {1, 0, 0});
    EXPECT_NEAR(u, 0.5f, 1e-6);
    EXPECT_NEAR(v, 0.5f, 1e-6);
    gr_view.eye_local = {0, 0, 10};
    g_light_sphere_map_uv(&u, &v, {0, 0, 0}, {0, 0, 1});
    EXPECT_NEAR(u, 0.75f, 1e-6);
    // The eye on the point: a defined answer.
    gr_view.eye_local = {0, 0, 0};
    // The direction from the point to the eye has no length here, so dividing by it would give
    // NaN. The exact coordinates are left open.
    g_light_sphere_map_uv(&u, &v, {0, 0, 0}, up);
    EXPECT_FALSE(std::isnan(u) || std::isnan(v));
    // The view is shared with other tests, so the eye goes back to the origin.
    gr_view.eye_local = {0, 0, 0};
}

TEST_F(LightShading, InstanceFrameMovesTheCollectedLights) {
    int p = g_light_create_point({5, 1, 0}, 10, 1, 1, 1, 1, true, 1, 0);
    int s = g_light_create_spot({5, 3, 0}, {1, 0, 0}, 1, 2, 10, 1, 1, 1, 1, true, 1, 0, 0, false);
    int t = g_light_create_tube({5, 0, 0}, {6, 0, 0}, 10, 1, 1, 1, 1, true, 1, 0);
    int d = g_light_create_directional({1, 0, 0}, 1, 1, 1, 1, true, 1, 0);
    // The transform works on the collected list, so the four lights must be in it first. They keep
    // the order of creation, which makes the point light entry 0.
    ASSERT_EQ(collect_at({5, 5, 5}), 4);
    // An instance at (5, 0, 0), turned a quarter round the y axis.
    matrix m;
    matrix_from_axis_angle(m, up, k_pi / 2);
    gr_view.instance_orient = m;
    gr_view.instance_pos = {5, 0, 0};
    // A depth above zero marks that an instance is being drawn, and the reader below then chooses
    // the local copies.
    gr_instance_depth = 1;
    EXPECT_EQ(g_light_xform_collected(), 4);
    vector want;
    // Positions are first taken relative to the instance and then turned: (5, 1, 0) less (5, 0, 0)
    // is (0, 1, 0).
    vector_rotate(want, vector{0, 1, 0}, m);
    EXPECT_LT(vector_distance(g_lights[p].local_pos, want), 1e-5);
    vector_rotate(want, vector{1, 0, 0}, m);
    // Directions are turned but not shifted. A directional light keeps its direction in the
    // position field, so it is compared with the same vector.
    EXPECT_LT(vector_distance(g_lights[s].local_dir, want), 1e-5);
    EXPECT_LT(vector_distance(g_lights[d].local_pos, want), 1e-5);
    // The tube's far end is one unit along x from the instance and turns with it. The near end
    // lies on the instance's origin and becomes zero.
    EXPECT_LT(vector_distance(g_lights[t].local_pos2, want), 1e-5);
    EXPECT_LT(vector_length(g_lights[t].local_pos), 1e-5);
    // Shading and the entry reader use the local copies inside the instance.
    vector pos;
    ASSERT_TRUE(g_light_get_collected(0, &pos, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_LT(vector_distance(pos, g_lights[p].local_pos), 1e-6);
    // Leaving the instance brings back the world position. It also resets the global depth for
    // later tests.
    gr_instance_depth = 0;
    ASSERT_TRUE(g_light_get_collected(0, &pos, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_LT(vector_distance(pos, g_lights[p].pos), 1e-6);
    // Four lights are collected, so 3 is the last valid index and 4 is refused.
    EXPECT_FALSE(g_light_get_collected(4, &pos, nullptr, nullptr, nullptr, nullptr, nullptr));
}

TEST_F(LightShading, DegenerateInputGivesNoLight) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    g_light_create_point({1, 1, 1}, 0, 1, 1, 1, 1, true, 1, 0);           // no reach
    g_light_create_point({2, 2, 2}, -4, 1, 1, 1, 1, true, 1, 0);          // negative reach
    g_light_create_point({nan, 0, 0}, 5, 1, 1, 1, 1, true, 1, 0);         // NaN position
    g_light_create_tube({3, 3, 3}, {3, 3, 3}, 0, 1, 1, 1, 1, true, 1, 0); // a dot
    g_light_create_spot({4, 4, 4}, {0, 0, 0}, 1, 1, 5, 1, 1, 1, 1, true, 1, 0, 0, false);
    // The box covers the whole room, so one list serves all the points shaded below.
    ASSERT_EQ(g_light_collect_for_box(room, {0, 0, 0}, {10, 10, 10}, true, true), 3);
    for (const vector &p : {vector{1, 1, 1}, vector{2, 2, 2}, vector{4, 4, 4}}) {
        vector c = accumulate(p, &up);
        EXPECT_FALSE(std::isnan(c.x) || std::isnan(c.y) || std::isnan(c.z));
        // At these points, a light sits exactly on the place being shaded, so the distance is 0 as
        // well. Besides the result not being NaN, the red part has to be exactly 0.
        EXPECT_EQ(c.x, 0.0f);
    }
    // A NaN query point: nothing added, nothing NaN.
    vector c = accumulate({nan, 0, 0}, &up);
    EXPECT_EQ(c.x, 0.0f);
    // The tube dot lights its own small sphere only.
    EXPECT_GT(accumulate({3, 3.05f, 3}, nullptr).x, 0.0f);
    uint8_t r, g, b;
    EXPECT_FALSE(g_light_calc_point({nan, 0, 0}, up, &r, &g, &b, 1, 0, true));
}

using LightCollect = LightFixture;

TEST_F(LightCollect, BoxesGetTheLightsThatReachThem) {
    // The nearest corner of the first box is (4, 4, 4), at a distance of 1.73, which is within the
    // radius of 2.
    int near_pt = g_light_create_point({3, 3, 3}, 2, 1, 1, 1, 1, true, 1, 0);
    g_light_create_point({8, 8, 8}, 1, 1, 1, 1, 1, true, 1, 0);
    int spot =
        g_light_create_spot({3, 7, 3}, {0, -1, 0}, 1, 2, 3, 1, 1, 1, 1, true, 1, 0, 0, false);
    // The reach is 3. The first box is 5 away from the tube, and the second 2.24, so the tube
    // turns up only in the second.
    int tube = g_light_create_tube({0, 1, 9}, {9, 1, 9}, 3.1f, 1, 1, 1, 1, true, 1, 0);
    int dir = g_light_create_directional({0, 1, 0}, 1, 1, 1, 1, true, 1, 0);
    g_light_create_point({3, 3, 3}, 5, 1, 0, 0, 0, true, 1, 0);             // black
    int stat = g_light_create_point({3, 3, 3}, 5, 1, 1, 1, 1, false, 1, 0); // static list
    int off = g_light_create_point({3, 3, 3}, 5, 1, 1, 1, 1, true, 1, 0);
    // A disabled light keeps its slot but is left out of every collection below.
    g_light_set_enabled(off, false);
    g_light_create_point({30, 30, 30}, 5, 1, 1, 1, 1, true, 1, 0); // outside the room

    // The last two arguments allow dynamic and static lights. The spot is 2.45 from this box with
    // a radius of 3, and the directional light has no position that could put it out of reach.
    EXPECT_EQ(g_light_collect_for_box(room, {4, 4, 4}, {5, 5, 5}, true, false), 3);
    EXPECT_TRUE(g_light_collected_valid());
    EXPECT_EQ(g_light_get_collected_light(0), &g_lights[near_pt]);
    EXPECT_EQ(g_light_get_collected_light(1), &g_lights[spot]);
    EXPECT_EQ(g_light_get_collected_light(2), &g_lights[dir]);
    EXPECT_EQ(g_light_collect_for_box(room, {4, 3, 7}, {5, 4, 8}, true, false), 2);
    EXPECT_EQ(g_light_get_collected_light(0), &g_lights[tube]);
    // The static-list light comes only when static lights are allowed: a
    // static lightmap is made from it, a dynamic pass never sees it.
    EXPECT_EQ(g_light_collect_for_box(room, {2, 2, 2}, {4, 4, 4}, false, true), 1);
    EXPECT_EQ(g_light_get_collected_light(0), &g_lights[stat]);
    // The spot is exactly 3 above this box, equal to its radius, and is still collected, along
    // with the near point light and the directional one.
    EXPECT_EQ(g_light_collect_for_box(room, {2, 2, 2}, {4, 4, 4}, true, false), 3);
    for (int i = 0; i < 3; i++)
        EXPECT_NE(g_light_get_collected_light(i), &g_lights[stat]);
    // Dynamic lights switched off globally: only the static one is left.
    g_light_set_dynamic_enabled(false);
    // Both kinds are allowed by the arguments, but the global switch takes out all dynamic lights,
    // the directional one included.
    EXPECT_EQ(g_light_collect_for_box(room, {2, 2, 2}, {4, 4, 4}, true, true), 1);
    g_light_set_dynamic_enabled(true);
    // Without a room, the result is an empty list that still counts as valid. Valid means that a
    // collection was made, not that it found something. The reset is what clears it.
    EXPECT_EQ(g_light_collect_for_box(nullptr, {2, 2, 2}, {4, 4, 4}, true, true), 0);
    EXPECT_TRUE(g_light_collected_valid());
    g_light_reset_collected();
    EXPECT_FALSE(g_light_collected_valid());
}

TEST_F(LightCollect, SpheresAndSolidsAndCacheRebuilds) {
    int p = g_light_create_point({3, 3, 3}, 2, 1, 1, 1, 1, true, 1, 0);
    int t = g_light_create_tube({0, 9, 0}, {9, 9, 0}, 2.1f, 1, 1, 1, 1, true, 1, 0);
    // Sphere radius 1 at distance 2.9 from the point light: 2.9 < 3.
    EXPECT_EQ(g_light_collect_for_sphere(room, {3, 3, 5.9f}, 1, true, true), 1);
    // A sphere is reached when the distance is less than the two radii together, 2 + 1 = 3. At 3.1
    // the light is out.
    EXPECT_EQ(g_light_collect_for_sphere(room, {3, 3, 6.1f}, 1, true, true), 0);
    // The tube's reach is 2, so with the sphere's 1 the limit is 3 again, and the distance is 2.9.
    EXPECT_EQ(g_light_collect_for_sphere(room, {5, 9, 2.9f}, 1, true, true), 1);
    EXPECT_EQ(g_light_get_collected_light(0), &g_lights[t]);

    // The solid has no faces to take bounds from, so they are set by hand. The tube is 5 above
    // this box and stays out.
    s->bbox_min = {0, 0, 0};
    s->bbox_max = {4, 4, 4};
    EXPECT_EQ(g_light_collect_for_solid(s, true, true), 1);
    EXPECT_EQ(g_light_collect_for_solid(nullptr, true, true), 0);

    // Moving the light rebuilds the caches; a new room starts with none.
    g_light_set_pos(p, {30, 30, 30});
    EXPECT_EQ(g_light_collect_for_solid(s, true, true), 0);
    EXPECT_EQ(g_light_collect_for_sphere(room, {3, 3, 3}, 1, true, true), 0);
    // Moving the light back has to be noticed too, so the caches may not go on using the result
    // from when it was away.
    g_light_set_pos(p, {3, 3, 3});
    EXPECT_EQ(g_light_collect_for_sphere(room, {3, 3, 3}, 1, true, true), 1);
    g_room *other = g_room_new(s, {20, 20, 20}, {40, 40, 40});
    // The sphere sits right on the light, yet nothing is found. The room's own extent is the first
    // filter, and the light does not reach into the range from 20 to 40.
    EXPECT_EQ(g_light_collect_for_sphere(other, {3, 3, 3}, 1, true, true), 0);

    // Creation and release empty the collected list.
    g_light_create_point({3, 3, 3}, 2, 1, 1, 1, 1, true, 1, 0);
    // A collected list does not survive a change to the table, so it must be made again before the
    // next use.
    EXPECT_EQ(g_light_get_num_collected(), 0);
    EXPECT_EQ(g_light_collect_for_sphere(room, {3, 3, 3}, 1, true, true), 2);
    g_light_free(p);
    EXPECT_EQ(g_light_get_num_collected(), 0);
}

TEST_F(LightCollect, ColourNumbersForACollectedBox) {
    // Two lights over a floor at y = 0, the first bright enough to outshine 1.
    const vector l1{2, 4, 5}, l2{8, 4, 5};
    g_light_create_point(l1, 8, 3, 1.0f, 0.2f, 0.0f, true, 1, G_LIGHT_FALLOFF_LINEAR);
    g_light_create_point(l2, 8, 2, 0.0f, 0.4f, 0.5f, true, 1, G_LIGHT_FALLOFF_SQUARED);
    g_light_set_ambient(0.1f, 0.1f, 0.1f);
    ASSERT_EQ(g_light_collect_for_box(room, {0, 0, 0}, {10, 0.1f, 10}, true, true), 2);
    // Falloff times facing of a light over the floor.
    auto t = [](const vector &l, const vector &p, bool squared) {
        vector u = l - p;
        float d = vector_length(u);
        float x = (8 - d) / 8;
        if (x <= 0) return 0.0f;
        return (squared ? x * x : x) * u.y / d;
    };
    struct row {
        vector p;
        bool ambient;
    } rows[] = {{{5, 0, 5}, true}, {{6, 0, 3}, true}, {{2, 0, 5}, false}, {{9, 0, 9}, true}};
    for (const row &r : rows) {
        float t1 = t(l1, r.p, false), t2 = t(l2, r.p, true);
        float a = r.ambient ? 0.1f : 0.0f;
        // At (2, 0, 5) the first light is 4 above: t1 is 0.5 and red is 1.5. The second adds
        // little, with t2 about 0.005. Divided by 1.5, the colour is about (1, 0.2, 0.004), and
        // blue is then raised to 0.1.
        float c[3] = {a + t1 * 3.0f, a + t1 * 0.6f + t2 * 0.8f, a + t2 * 1.0f};
        float largest = std::fmax(c[0], std::fmax(c[1], c[2]));
        uint8_t got[3];
        g_light_calc_color(&got[0], &got[1], &got[2], r.ambient, r.p, &up, 1.0f);
        for (int k = 0; k < 3; k++) {
            // Dividing all three parts by the largest keeps their ratio. Colours that stay at or
            // below 1 are not changed.
            float want = (largest > 1 ? c[k] / largest : c[k]);
            if (want < 0.1f) want = 0.1f; // scale 1 raises to the ambient
            EXPECT_NEAR(got[k], want * 255.0f, 1.0f) << r.p.x << "," << r.p.z << " " << k;
        }
    }
}

TEST(LightWatches, ListKeptThroughThePointerGiven) {
    // The test owns the head pointer, and the watch functions change the list through its address.
    g_light_watch *head = nullptr;
    g_solid *a = g_solid_new(), *b = g_solid_new();
    int x = 0, y = 0;
    g_light_add_watch(a, &x, nullptr); // no list set: nothing
    EXPECT_EQ(head, nullptr);
    g_light_set_change_list(a, &head);
    g_light_add_watch(a, &x, nullptr);
    g_light_add_watch(b, &y, nullptr);
    g_light_add_watch(a, &y, nullptr);
    // New entries go to the end, so the list was a, b, a. Removing takes out the first entry for
    // the solid and leaves the later one, so b comes first, followed by a's second entry with y as
    // its data.
    g_light_remove_watch(a);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->solid, b);
    ASSERT_NE(head->next, nullptr);
    EXPECT_EQ(head->next->data, &y);
    g_light_free_watches();
    EXPECT_EQ(head, nullptr);
    // The head is a local variable, so its address is taken back before it goes out of scope.
    g_light_set_change_list(nullptr, nullptr);
    g_solid_delete(a, 1);
    g_solid_delete(b, 1);
}

// These run in a fresh copy of the program: lights start inactive, and
// switching lighting off cannot be undone.
int inactive_state_check(g_room *room) {
    g_light_create_point({1, 1, 1}, 5, 1, 1, 1, 1, true, 1, 0);
    if (g_light_collect_for_sphere(room, {1, 1, 1}, 1, true, true) != 0) return 1;
    vector c{0, 0, 0};
    g_light_accumulate(&c.x, &c.y, &c.z, {1, 1, 1}, &up, nullptr, 0, nullptr);
    // With lighting inactive, the call gives full white instead of leaving the colour black, so
    // surfaces do not turn dark.
    if (c.x != 1.0f || c.y != 1.0f || c.z != 1.0f) return 2;
    // Starting a level switches lighting on and clears the table, which is why the light is
    // created again.
    g_light_level_init();
    g_light_create_point({1, 1, 1}, 5, 1, 1, 1, 1, true, 1, 0);
    if (g_light_collect_for_sphere(room, {1, 1, 1}, 1, true, true) != 1) return 3;
    g_light_disable_all();
    if (g_light_is_enabled()) return 4;
    if (g_light_collect_for_sphere(room, {1, 1, 1}, 1, true, true) != 0) return 5;
    g_light_level_init(); // stays off
    g_light_create_point({1, 1, 1}, 5, 1, 1, 1, 1, true, 1, 0);
    if (g_light_collect_for_sphere(room, {1, 1, 1}, 1, true, true) != 0) return 6;
    uint8_t r, g, b;
    g_light_calc_color(&r, &g, &b, false, {1, 1, 1}, &up, -1.0f);
    // The colour call follows the same rule after lighting has been switched off: white, although
    // nothing was collected.
    if (r != 255 || g != 255 || b != 255) return 7;
    return 0;
}

TEST(LightSwitches, InactiveBeforeTheFirstLevelAndOffForGood) {
    // In this style, GoogleTest starts the program afresh for the child instead of carrying on
    // from a fork, so the child does not inherit the lighting state set by earlier tests.
    // Switching lighting off there does not touch the tests in the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            g_solid *s = g_solid_new();
            const int failed = inactive_state_check(g_room_new(s, {0, 0, 0}, {10, 10, 10}));
            g_solid_delete(s, 1);
            std::exit(failed);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
