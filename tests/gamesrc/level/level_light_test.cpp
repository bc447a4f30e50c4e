// Level lights: every record form, the light-table light each makes, and
// flicker and fade over time.
#include <cmath>

#include "gamesrc/level/level_light.h"
#include "gamesrc/object/obj_floor_light.h"
#include "gamesrc/object/object.h"
#include "gamesrc/gameplay/level_file.h"
#include "ysdk/gr/gr.h"
#include "tests/gamesrc/level/level_fixture.h"
#include "ysdk/math/crt_rand.h"
#include "ysdk/yfile/yfile_stream.h"

namespace {

// Writes light records in the layout of a version, reads them into level.lights and checks both
// the level light and the entry in g_lights that its handle names. The tests of time then move the
// phases on by hand, with level_light_do_frame taking the seconds passed. The last one loads a
// whole level from disk and samples the light below an object. Lights read here stay in the level
// until level_close, which the fixture also calls at the end.
class LevelLight : public LevelRoot {
  protected:
    // The version goes to the writer and to the stream, since the record layout follows from it.
    // Success also needs the position to reach the end, so a record read too short fails even when
    // the reader itself is content.
    bool read(const std::vector<zql_light> &lights, int version, bool drop = false) {
        zql_bytes body = zql_lights_body(lights, version);
        yfile_stream s;
        yfile_stream_init_memory(s, body.data(), (int)body.size(), "test");
        yfile_stream_set_version(s, version);
        return level_read_lights(s, drop) && s.position == s.size;
    }
};

// The values are distinct enough to show a mix-up: the radii 10 and 3 give 13 when summed, and the
// inner angle of 30 with a margin of 10 gives an outer one of 40.
zql_light spot() {
    zql_light l;
    l.uid = 44;
    l.kind = 2;
    l.on = false;
    l.fade = l.squared = l.dynamic = true;
    l.color[1] = 128, l.color[2] = 0;
    l.radius = 10, l.radius2 = 3;
    l.inner = 30, l.margin = 10, l.spot_value = 0.5f;
    l.option = 2;
    l.tube_length = 4;
    l.on_intensity = 0.75f;
    return l;
}

// What the one light from spot() must look like after passing through the layout of that version.
// A field the layout lacks comes back as its default, such as option 0 at version 120.
struct record_case {
    int version;
    int kind, state;
    bool on, fade;
    float radius, spot_value, tube_length;
    int option;
};

TEST_F(LevelLight, RecordsOfEveryVersionKeepTheirFields) {
    const record_case cases[] = {
        {180, 2, 2, false, true, 10, 0.5f, 4, 2},
        {121, 2, 2, false, true, 10, 0.5f, 4, 2},
        {120, 2, 2, false, true, 10, 0.5f, 4, 0},
        {119, 2, 2, false, true, 13, 0, 4, 0}, // the two radius floats add up
        {105, 2, 2, true, true, 13, 0, 4, 0},  // every light on before 106
        {97, 2, 2, true, false, 13, 0, 4, 0},  // no flags word
        {73, 2, 2, true, false, 13, 0, 0, 0},
        {66, 1, 2, true, false, 10, 0, 0, 0}, // the old point-light record
    };
    for (const record_case &c : cases) {
        SCOPED_TRACE(c.version);
        // Reading appends to level.lights, so the light of the row before has to go for the count
        // of 1 and index 0 to hold.
        level_close();
        ASSERT_TRUE(read({spot()}, c.version));
        ASSERT_EQ(level.lights.count, 1);
        const level_light *l = level.lights[0];
        EXPECT_EQ(l->uid, 44);
        EXPECT_EQ(l->kind, c.kind);
        EXPECT_EQ(l->state, c.state);
        EXPECT_EQ(l->on != 0, c.on);
        EXPECT_EQ(l->fade != 0, c.fade);
        EXPECT_FLOAT_EQ(l->radius, c.radius);
        EXPECT_FLOAT_EQ(l->spot_value, c.spot_value);
        EXPECT_FLOAT_EQ(l->tube_length, c.tube_length);
        EXPECT_EQ(l->option, c.option);
        EXPECT_FLOAT_EQ(l->g, 128.0f / 255.0f);
        EXPECT_FLOAT_EQ(l->on_intensity, 0.75f);
        EXPECT_EQ(l->squared_falloff, 1);
        // True in every row although spot() asks for a dynamic light.
        EXPECT_TRUE(l->kept);
        EXPECT_GE(l->handle, 0);
        EXPECT_EQ(level_find_light(44), l);
    }
}

// Dropping still reads the records to their end, as read() demands, but leaves the level's list
// and the light table as they were.
TEST_F(LevelLight, TheDroppedChunkMakesNothing) {
    int lights = g_light_get_count();
    ASSERT_TRUE(read({spot(), spot()}, 120, true));
    EXPECT_EQ(level.lights.count, 0);
    EXPECT_EQ(g_light_get_count(), lights);
}

TEST_F(LevelLight, EachKindDrivesItsOwnTableLight) {
    zql_light point, tube, sp = spot();
    point.uid = 1;
    point.cosine = point.squared = true;
    tube.uid = 2;
    tube.kind = 3;
    tube.pos = {10, 0, 0};
    // The tube lies along the first vector, (0, 0, 1). Half its length of 6 to each side of (10,
    // 0, 0) puts the ends at z = 3 and z = -3.
    tube.orient = matrix{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}};
    tube.tube_length = 6;
    tube.radius = 5;
    ASSERT_TRUE(read({point, tube, sp}, 180));
    const g_light &p = g_lights[level.lights[0]->handle];
    EXPECT_EQ(p.kind, G_LIGHT_POINT);
    EXPECT_EQ(p.falloff, G_LIGHT_FALLOFF_COSINE);
    EXPECT_EQ(p.dynamic, 0); // kept lights are never dynamic
    EXPECT_TRUE(p.enabled);
    const g_light &t = g_lights[level.lights[1]->handle];
    EXPECT_EQ(t.kind, G_LIGHT_TUBE);
    EXPECT_TRUE(vec3_equal(t.pos, vector{10, 0, 3}));
    EXPECT_TRUE(vec3_equal(t.pos2, vector{10, 0, -3}));
    // A reference into the table, so the change made through level_light_set_on shows in it
    // without another lookup.
    const g_light &s = g_lights[level.lights[2]->handle];
    EXPECT_EQ(s.kind, G_LIGHT_SPOT);
    EXPECT_EQ(s.falloff, G_LIGHT_FALLOFF_SQUARED);
    // Records hold degrees and the table radians. The outer angle is the inner one plus the
    // margin, 30 + 10.
    EXPECT_NEAR(s.inner_angle, 30 * 0.017453292f, 1e-6f);
    EXPECT_NEAR(s.outer_angle, 40 * 0.017453292f, 1e-6f);
    EXPECT_FLOAT_EQ(s.distance_bias, 0.5f);
    EXPECT_FALSE(s.enabled); // its on flag is clear
    level_light_set_on(level.lights[2], true);
    EXPECT_TRUE(s.enabled);
    level_close();
    EXPECT_EQ(level_footprint_now(), before);
}

TEST_F(LevelLight, FlickerPhasesLastTheirTimeGiveOrTakeTheSpread) {
    level_light l;
    l.state = LEVEL_LIGHT_FLICKER_ON;
    l.on_time = l.on_spread = 1;
    // Both start outside the possible range of 0.1 to 2, so the first draw replaces them.
    float shortest = 10, longest = 0;
    // A fixed seed makes the 400 draws the same on each run, so that the bound of 1.8 for the
    // longest does not fail by chance.
    crt_srand(7);
    for (int i = 0; i < 400; i++) {
        level_light_create(&l);
        shortest = std::min(shortest, l.phase_timer);
        longest = std::max(longest, l.phase_timer);
    }
    EXPECT_FLOAT_EQ(shortest, 0.1f); // a draw below 0.1 is raised to it
    EXPECT_LE(longest, 2.0f);
    EXPECT_GT(longest, 1.8f);
    g_light_free(l.handle);
}

// The intensity moves in a straight line from its own phase's value to the other's. After 0.5 of 2
// seconds it is 1 - 0.25 = 0.75, after 1.5 it is 0.25. In the off phase of 1 second it climbs
// back, reaching 0.5 halfway.
TEST_F(LevelLight, AFadingLightGlidesAcrossItsPhaseAndThenFlips) {
    zql_light f;
    f.state = 4;
    f.fade = true;
    f.on_intensity = 1.0f, f.on_time = 2, f.on_spread = 0;
    f.off_intensity = 0.0f, f.off_time = 1, f.off_spread = 0;
    ASSERT_TRUE(read({f}, 180));
    level_light *l = level.lights[0];
    const g_light &t = g_lights[l->handle];
    ASSERT_FLOAT_EQ(l->phase_timer, 2.0f);
    level_light_do_frame(l, 0.5f);
    EXPECT_FLOAT_EQ(t.r, 0.75f);
    level_light_do_frame(l, 1.0f);
    EXPECT_FLOAT_EQ(t.r, 0.25f);
    level_light_do_frame(l, 0.5f); // the on phase ends: off, for its own length
    EXPECT_EQ(l->phase, 0);
    EXPECT_FLOAT_EQ(t.r, 0.0f);
    EXPECT_FLOAT_EQ(l->phase_timer, 1.0f);
    level_light_do_frame(l, 0.5f);
    EXPECT_FLOAT_EQ(t.r, 0.5f);
    // A light switched off stays as it is.
    level_light_set_on(l, false);
    level_light_do_frame(l, 5.0f);
    // The 5 seconds would have ended the phase several times over; the elapsed time is still that
    // of the last step before the light was switched off.
    EXPECT_FLOAT_EQ(l->phase_elapsed, 0.5f);
}

TEST_F(LevelLight, TheFloorLightIsTheLightmapUnderAnObject) {
    write_level("box.zql", one_room_level());
    ASSERT_EQ(level_load("box.zql", ""), 0) << gameplay_level_load_error();
    // A plain local object will do, as the sampler is handed it directly and the test sets nothing
    // but its position.
    object o;
    o.pos = {4, 1, 4};
    gr_color c;
    // A floor without a lightmap surface reads as white.
    obj_sample_floor_light(&c, &o);
    EXPECT_EQ(c.r, 255);
    // Nothing within 25 units below: the grey of an unlit place.
    o.pos = {4, 30, 4};
    // From y = 30 a reach of 25 ends at y = 5, still above the ceiling at 4 and the floor at 0, so
    // no surface is found.
    obj_sample_floor_light(&c, &o);
    EXPECT_EQ(c.r, 64);
    EXPECT_EQ(c.b, 64);
}

} // namespace
