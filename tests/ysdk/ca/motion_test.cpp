/*
 * Checks motion files from disk to sampled values: a test builds a motion in memory, writes it
 * under the test's root, takes a cache slot by name, has the slot checked against a bone count and
 * samples rotations, positions, weights or morph vertices at chosen ticks. The check has to
 * succeed before bones are sampled; a bone outside the checked count reads as weight 0 and
 * identity. Other tests cover reference counts, a full cache, buffers lent by the caller and
 * damaged bytes. Times are in ticks, 4800 to the second.
 */
#include "tests/ysdk/ca/ca_fixture.h"
#include "ysdk/net/net_wire.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using MotionTest = CaRoot;

constexpr float PI = 3.14159265f;

quat turn_y(float degrees) {
    const float h = degrees * PI / 360.0f;
    return {0, std::sin(h), 0, std::cos(h)};
}

// Compressed keys come back a little short of unit length.
float angle_between(const quat &a, const quat &b) {
    quat na, nb;
    quat_normalized(na, a);
    quat_normalized(nb, b);
    // The absolute value makes q and -q, which are the same rotation, zero degrees apart. The
    // minimum keeps a dot product rounded just above 1 out of acos, which would return NaN and
    // fail the comparisons.
    return 2.0f * std::acos(std::min(1.0f, std::fabs(quat_dot(na, nb)))) * 180.0f / PI;
}

TEST_F(MotionTest, RoundTripOfHeaderTracksAndKeys) {
    zqa_motion m;
    m.start = 320;
    m.end = 5120;
    m.ramp_in = 480;
    m.ramp_out = 960;
    m.tracks.push_back(zqa_still_track(turn_y(30), {1, 2, 3}, 2.5f));
    zqa_track t;
    t.weight = 1.0f;
    t.rot = {{320, turn_y(0)}, {2720, turn_y(90)}, {5120, turn_y(180)}};
    t.pos = {{320, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {5120, {4, 0, 0}, {4, 0, 0}, {4, 0, 0}}};
    m.tracks.push_back(t);
    put_motion("clip.zqa", m);

    motion_slot *s = motion_cache_ref("clip");
    ASSERT_TRUE(s);
    // Has to succeed before the sampling below, because it settles how many bones may be read:
    // with 2 here, bones 0 and 1 give data and bone 2 does not.
    ASSERT_TRUE(motion_fits_bones(s, 2, "test"));
    EXPECT_EQ(motion_start_tick(s), 320);
    EXPECT_EQ(motion_end_tick(s), 5120);
    EXPECT_EQ(motion_ramp_in(s), 480);
    EXPECT_EQ(motion_ramp_out(s), 960);
    EXPECT_EQ(motion_version(s), 8);
    EXPECT_FALSE(motion_has_morph(s));
    EXPECT_FLOAT_EQ(motion_bone_weight(s, 0, 1000, true), 2.5f);

    quat q;
    vector p;
    // One key holds at every tick; keys are hit exactly at their ticks.
    EXPECT_LT(angle_between(motion_sample_rotation(s, 0, -99999, q), turn_y(30)), 0.05f);
    EXPECT_LT(angle_between(motion_sample_rotation(s, 0, 99999, q), turn_y(30)), 0.05f);
    EXPECT_LT(angle_between(motion_sample_rotation(s, 1, 2720, q), turn_y(90)), 0.05f);
    EXPECT_LT(angle_between(motion_sample_rotation(s, 1, 0, q), turn_y(0)), 0.05f);
    EXPECT_LT(angle_between(motion_sample_rotation(s, 1, 9999, q), turn_y(180)), 0.05f);
    // Halfway between keys without ease.
    EXPECT_NEAR(angle_between(motion_sample_rotation(s, 1, 1520, q), turn_y(0)), 45.0f, 0.05f);
    motion_sample_position(s, 0, 700, p);
    EXPECT_EQ(p.x, 1.0f);
    EXPECT_EQ(p.z, 3.0f);
    motion_sample_position(s, 1, 99999, p);
    EXPECT_EQ(p.x, 4.0f);
    // A bone the motion was not checked for is never read.
    EXPECT_EQ(motion_bone_weight(s, 2, 0, true), 0.0f);
    EXPECT_LT(angle_between(motion_sample_rotation(s, 2, 0, q), identity_quat), 0.001f);
}

TEST(MotionEase, Curve) {
    // t is the share of the time gone, a the opening share spent speeding up, b the closing share
    // spent slowing down. With h = 1 / (2 - a - b) the curve is h t^2 / a, then h (2t - a), then 1
    // - h (1 - t)^2 / b. For a = b = 0.5, h is 1 and t = 0.25 gives 0.0625 / 0.5 = 0.125.
    struct row {
        float t, a, b, want;
    } rows[] = {
        {0.0f, 0.3f, 0.3f, 0.0f},
        {1.0f, 0.3f, 0.3f, 1.0f},
        {0.4f, 0.0f, 0.0f, 0.4f},
        // 100/127 each: their sum is above 1, so both become 0.5.
        {0.25f, 100 / 127.0f, 100 / 127.0f, 0.125f},
        {0.5f, 100 / 127.0f, 100 / 127.0f, 0.5f},
        {0.75f, 100 / 127.0f, 100 / 127.0f, 0.875f},
        // Acceleration over the first 0.2, then constant speed: h = 1 / 1.8.
        {0.1f, 0.2f, 0.0f, 0.1f * 0.1f / 1.8f / 0.2f},
        {0.6f, 0.2f, 0.0f, (1.2f - 0.2f) / 1.8f},
        // Deceleration over the last 0.4.
        {0.8f, 0.0f, 0.4f, 1.0f - 0.2f * 0.2f / 1.6f / 0.4f},
    };
    for (const row &r : rows)
        EXPECT_NEAR(motion_ease(r.t, r.a, r.b), r.want, 1e-5f) << r.t << " " << r.a << " " << r.b;
}

TEST_F(MotionTest, EaseBytesShapeTheRotationAndBezierThePosition) {
    zqa_motion m;
    zqa_track t;
    // Ease-out of the first key and ease-in of the second, 100 each.
    t.rot = {{0, turn_y(0), 0, 100}, {4800, turn_y(80), 100, 0}};
    // The fields are tick, value, incoming and outgoing control point. The first key's outgoing
    // and the second key's incoming point shape the curve between them; the other two play no part
    // here.
    t.pos = {{0, {0, 0, 0}, {0, 0, 0}, {3, 0, 0}}, {4800, {12, 0, 0}, {6, 6, 0}, {12, 0, 0}}};
    m.tracks.push_back(t);
    put_motion("eased.zqa", m);
    motion_slot *s = motion_cache_ref("eased");
    ASSERT_TRUE(motion_fits_bones(s, 1, "test"));
    quat q;
    // A quarter of the way, the bytes 100 / 127 are scaled down to 0.5 each and ease 0.25 into
    // 0.125, so the bone has turned 10 of its 80 degrees. Without ease it would be 20.
    EXPECT_NEAR(angle_between(motion_sample_rotation(s, 0, 1200, q), turn_y(0)), 80 * 0.125f,
                0.05f);
    EXPECT_NEAR(angle_between(motion_sample_rotation(s, 0, 2400, q), turn_y(0)), 40.0f, 0.05f);
    // f = 0.25: h^3 v0 + 3 f h^2 out0 + 3 f^2 h in1 + f^3 v1.
    vector p;
    motion_sample_position(s, 0, 1200, p);
    const float f = 0.25f, h = 0.75f;
    EXPECT_NEAR(p.x, 3 * f * h * h * 3 + 3 * f * f * h * 6 + f * f * f * 12, 1e-5f);
    EXPECT_NEAR(p.y, 3 * f * f * h * 6, 1e-5f);
}

TEST_F(MotionTest, ActionRampsAndWeightFloor) {
    zqa_motion m;
    m.start = 1000;
    m.end = 5800;
    m.ramp_in = 960;
    m.ramp_out = 1440;
    m.tracks = {zqa_still_track(identity_quat, {0, 0, 0}, 2.0f),
                zqa_still_track(identity_quat, {0, 0, 0}, 0.000005f)};
    put_motion("ramp.zqa", m);
    motion_slot *s = motion_cache_ref("ramp");
    ASSERT_TRUE(motion_fits_bones(s, 2, "test"));
    // The ramps scale the track's weight of 2. The rise covers ticks 1000 to 1960, so 1480 is
    // halfway and gives 1; the fall starts at 5800 - 1440 = 4360, so 5080 is halfway down. Outside
    // 1000 to 5800 an action weighs nothing.
    struct row {
        int tick;
        float want;
    } rows[] = {{999, 0.0f},  {1000, 0.0f}, {1480, 1.0f}, {1960, 2.0f}, {3400, 2.0f},
                {4360, 2.0f}, {5080, 1.0f}, {5800, 0.0f}, {5801, 0.0f}, {-90000, 0.0f}};
    for (const row &r : rows)
        EXPECT_FLOAT_EQ(motion_bone_weight(s, 0, r.tick, false), r.want) << r.tick;
    // With true the motion counts as a state, which has no ramps: a tick before the start still
    // gives the full weight.
    EXPECT_FLOAT_EQ(motion_bone_weight(s, 0, 999, true), 2.0f);
    EXPECT_EQ(motion_bone_weight(s, 1, 3000, true), 0.0f);
}

TEST_F(MotionTest, CacheNamesIgnoreExtensionAndCase) {
    put_motion("walk.zqa", turning_motion(1, 0, 90));
    motion_slot *a = motion_cache_ref("walk.zqa");
    motion_slot *b = motion_cache_ref("WALK");
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->references, 2);
    EXPECT_STREQ(a->name, "walk.zqa");
    // Another extension still opens the .zqa file.
    motion_slot *c = motion_cache_ref("Run.anim");
    // The slot was taken before its file existed, which works because the data is read when
    // anim_get_data asks for it.
    put_motion("run.zqa", turning_motion(1, 0, 45));
    EXPECT_TRUE(anim_get_data(c));
    EXPECT_TRUE(anim_get_data(a));
    EXPECT_EQ(motion_cache_used(), 2);
    motion_release(a, false);
    EXPECT_TRUE(a->data) << "still referenced once";
    motion_release(a, false);
    EXPECT_FALSE(a->data);
    EXPECT_EQ(a->name[0], 0);
    // Holds whether a missing file fails at the reference or when its data is asked for; the &&
    // keeps the second step from running without a slot.
    EXPECT_FALSE(motion_cache_ref("missing") && anim_get_data(motion_cache_find("missing")));
}

TEST_F(MotionTest, CacheFullGivesNull) {
    for (int i = 0; i < MOTION_CACHE_SIZE; i++)
        ASSERT_TRUE(motion_cache_ref(("m" + std::to_string(i)).c_str()));
    EXPECT_FALSE(motion_cache_ref("one_more"));
    EXPECT_TRUE(motion_cache_ref("m7")) << "a cached name is still found";
    EXPECT_FALSE(motion_cache_ref(std::string(80, 'x').c_str()));
}

TEST_F(MotionTest, CallerBufferIsUsedAndNotOwned) {
    put_motion("buf.zqa", turning_motion(2, 1, 30));
    std::vector<uint8_t> small(40), big(4096);
    EXPECT_EQ(motion_load("buf", small.data(), (int)small.size()), 0);
    const int n = motion_load("buf", big.data(), (int)big.size());
    EXPECT_GT(n, 0);
    motion_slot *s = motion_cache_find("buf");
    EXPECT_EQ(s->data, big.data());
    EXPECT_EQ(s->owned, 0);
    EXPECT_EQ(motion_load("buf"), 0) << "already loaded";
    anim_free_all();
    EXPECT_EQ(motion_cache_find("buf"), s) << "caller data stays";
    EXPECT_EQ(s->data, big.data());
    // The slot still points into big, which is destroyed when this test returns, so the cache is
    // reset while the buffer is alive.
    motion_cache_init();
}

// Files that do not cover the skeleton, or whose parts lie outside the
// file, are refused when checked, never read past.
TEST_F(MotionTest, DamagedFilesAreRefused) {
    auto good = turning_motion(3, 1, 30);
    // bones is the count the check asks for, loads whether the data can be read in at all. A cut
    // header or bad morph table already stops the load; damage to the tracks is found later by
    // motion_fits_bones, which must be false for each row.
    struct row {
        const char *what;
        std::vector<uint8_t> bytes;
        int bones;
        bool loads;
    };
    std::vector<row> rows;
    {
        auto b = zqa_build(good);
        b.resize(60);
        rows.push_back({"header cut", b, 1, false});
    }
    {
        zqa_motion m = good;
        m.track_count = 2;
        rows.push_back({"fewer offsets than bones", zqa_build(m), 3, true});
    }
    {
        auto b = zqa_build(good);
        b.resize(b.size() - 20);
        rows.push_back({"last track cut", b, 3, true});
    }
    {
        auto b = zqa_build(good);
        // This is 15 below the largest signed 32-bit value, so a bounds test that adds a size to
        // the offset could overflow.
        wire_put_u32(b.data() + 4 * 21, 0x7FFFFFF0u);
        rows.push_back({"offset past the end", b, 3, true});
    }
    {
        auto b = zqa_build(good);
        // Read as a signed 32-bit number this is -16, which a test against the file's end alone
        // would let through.
        wire_put_u32(b.data() + 4 * 20, 0xFFFFFFF0u);
        rows.push_back({"negative offset", b, 3, true});
    }
    {
        auto b = zqa_build(good);
        const uint32_t at = wire_get_u32(b.data() + 4 * 21);
        wire_put_u16(b.data() + at + 4, 0x7FFF);
        rows.push_back({"rotation count past the end", b, 3, true});
    }
    {
        auto b = zqa_build(good);
        const uint32_t at = wire_get_u32(b.data() + 4 * 22);
        wire_put_u16(b.data() + at + 6, 0xFFFF);
        rows.push_back({"negative position count", b, 3, true});
    }
    {
        zqa_motion m = good;
        m.tracks[1].rot[1].q = {0, 0, 0, 0};
        rows.push_back({"zero rotation", zqa_build(m), 3, true});
    }
    {
        zqa_motion m = good;
        m.morph_vertices = {0, 1};
        m.morph_keys = {{{0, 0, 0}, {1, 1, 1}}};
        m.morph_ticks = {0};
        auto b = zqa_build(m);
        b.resize(b.size() - 3);
        rows.push_back({"morph keys cut", b, 1, false});
    }
    {
        zqa_motion m = good;
        m.morph_vertex_count = 5000;
        m.morph_key_count = 1;
        rows.push_back({"morph table past the end", zqa_build(m), 1, false});
    }
    int n = 0;
    for (const row &r : rows) {
        const std::string name = "bad" + std::to_string(n++);
        put_bytes(name + ".zqa", r.bytes);
        motion_slot *s = motion_cache_ref(name.c_str());
        EXPECT_EQ(anim_get_data(s) != nullptr, r.loads) << r.what;
        EXPECT_FALSE(motion_fits_bones(s, r.bones, "test")) << r.what;
        quat q;
        motion_sample_rotation(s, r.bones - 1, 100, q);
        EXPECT_EQ(q.w, 1.0f) << r.what << ": nothing sampled";
    }
    // Fewer bones than the file covers are fine.
    put_motion("good.zqa", good);
    motion_slot *s = motion_cache_ref("good");
    EXPECT_TRUE(motion_fits_bones(s, 3, "test"));
    // Asking for more bones than there are tracks fails but does not spoil the slot: the next
    // check, for 2, succeeds.
    EXPECT_FALSE(motion_fits_bones(s, 4, "test"));
    EXPECT_TRUE(motion_fits_bones(s, 2, "test"));
}

TEST_F(MotionTest, MorphKeysQuantisedAndOld) {
    zqa_motion m = turning_motion(1, 0, 0);
    // Morph vertex 0 drives output vertex 2 and morph vertex 1 drives output vertex 0. Halfway, at
    // tick 2400, vertex 2 is at (5, 2.5, 0) and vertex 0 has z = 2.
    m.morph_vertices = {2, 0};
    m.morph_ticks = {0, 4800};
    m.morph_keys = {{{0, 0, 0}, {-1, 2, 0}}, {{10, 5, 0}, {-1, 0, 4}}};
    put_motion("morph8.zqa", m);
    m.version = 7;
    put_motion("morph7.zqa", m);

    motion_slot *s8 = motion_cache_ref("morph8"), *s7 = motion_cache_ref("morph7");
    ASSERT_TRUE(anim_get_data(s8) && anim_get_data(s7));
    EXPECT_TRUE(motion_has_morph(s8));
    vector out[3] = {{9, 9, 9}, {9, 9, 9}, {9, 9, 9}};
    motion_sample_morph(s8, out, 3, 2400, nullptr, 0);
    // Quantisation to 255 steps of the keys' whole range.
    EXPECT_NEAR(out[2].x, 5.0f, 11 / 255.0f);
    EXPECT_NEAR(out[2].y, 2.5f, 5 / 255.0f);
    EXPECT_NEAR(out[0].z, 2.0f, 4 / 255.0f);
    EXPECT_EQ(out[1].x, 9.0f) << "no morph vertex maps there";
    motion_sample_morph(s8, out, 3, 99999, nullptr, 0);
    // The largest x of the range falls on the last quantisation step, hence a tighter tolerance
    // than the 11 / 255 used between the ends.
    EXPECT_NEAR(out[2].x, 10.0f, 1e-4f);
    // Through a map: LOD vertex 2 is batch vertex 1, LOD vertex 0 skipped.
    const int16_t map[3] = {-1, 0, 1};
    vector batch[2] = {{7, 7, 7}, {7, 7, 7}};
    motion_sample_morph(s8, batch, 2, 0, map, 3);
    EXPECT_NEAR(batch[1].x, 0.0f, 11 / 255.0f);
    // Batch vertex 0 belongs to LOD vertex 1, which no morph vertex drives, so the filler 7
    // survives.
    EXPECT_EQ(batch[0].x, 7.0f);

    // Old keys spread evenly: 2 keys over 4800 ticks, l = t / 4800 * 2.
    motion_sample_morph(s7, out, 3, 1200, nullptr, 0);
    EXPECT_NEAR(out[2].x, 5.0f, 1e-5f);
    motion_sample_morph(s7, out, 3, 4800, nullptr, 0);
    EXPECT_NEAR(out[2].x, 10.0f, 1e-5f) << "the end of the clip is the last key";
    motion_sample_morph(s7, out, 3, -500, nullptr, 0);
    EXPECT_NEAR(out[2].x, 0.0f, 1e-5f);
}

} // namespace
