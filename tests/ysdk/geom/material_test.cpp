/*
 * Checks how a mesh material picks an animation frame, reads its value tracks and copies itself.
 * Times are in effect frames of a fifteenth of a second, which is why the expected values are
 * worked out from t / 15. The frame pickers are tested first as plain arithmetic and then through
 * real bitmap handles, which needs files on disk. Materials given tracks are destroyed at the end
 * of their test.
 */
#include "mesh_fixture.h"

#include "ysdk/gr/mesh_material.h"

namespace {

// One call and its expected result. The play length is in seconds, while the start is in effect
// frames like the time.
struct frame_case {
    int n;
    float length;
    float speed;
    int start, mode;
    float t;
    int frame;
};

// The pick is the elapsed seconds times speed, divided by the play length and multiplied by the
// frame count. At time 165 that is 11 s of 10, or 1.1 plays: looping keeps 0.1 and shows frame 1,
// and playing once stops at 9. A start of 15 at time 45 leaves 2 s, so frame 2. A zero play length
// gives frame 0 instead of a division.
TEST(MeshMaterial, FramePickByTime) {
    const frame_case cases[] = {
        // Ten frames over a play length of 10: two seconds in, frame 2.
        {10, 10.0f, 1.0f, 0, MESH_PLAY_LOOP, 30.0f, 2},
        // Past the end: once holds the last frame, the loops wrap.
        {10, 10.0f, 1.0f, 0, MESH_PLAY_ONCE, 165.0f, 9},
        {10, 10.0f, 1.0f, 0, MESH_PLAY_LOOP, 165.0f, 1},
        {10, 10.0f, 1.0f, 0, MESH_PLAY_LOOP_B, 165.0f, 1},
        {10, 10.0f, 2.0f, 0, MESH_PLAY_LOOP, 30.0f, 4},
        // Before its start frame an animation shows its first frame.
        {10, 10.0f, 1.0f, 20, MESH_PLAY_LOOP, 5.0f, 0},
        {10, 10.0f, 1.0f, 15, MESH_PLAY_LOOP, 45.0f, 2},
        {1, 1.0f, 1.0f, 0, MESH_PLAY_LOOP, 100.0f, 0},
        {10, 0.0f, 1.0f, 0, MESH_PLAY_LOOP, 30.0f, 0},
    };
    for (const frame_case &c : cases)
        EXPECT_EQ(mesh_material_frame_at_time(c.n, c.length, c.speed, c.start, c.mode, c.t),
                  c.frame)
            << c.n << " " << c.mode << " " << c.t;
}

// The fraction is multiplied by the frame count and rounded down: 0.35 of 10 is frame 3. With a
// start of 5 that is -2, which wraps to 8. With a start of 25 one wrap leaves -15, so the result
// is 0.
TEST(MeshMaterial, FramePickByFraction) {
    EXPECT_EQ(mesh_material_frame_at_fraction(10, 0, MESH_PLAY_LOOP, 0.35f), 3);
    // A start frame moves the pick back, wrapping to the end.
    EXPECT_EQ(mesh_material_frame_at_fraction(10, 5, MESH_PLAY_LOOP, 0.35f), 8);
    EXPECT_EQ(mesh_material_frame_at_fraction(10, 0, MESH_PLAY_ONCE, 1.5f), 9);
    EXPECT_EQ(mesh_material_frame_at_fraction(10, 0, MESH_PLAY_LOOP, 1.5f), 5);
    // Still negative after one wrap: the first frame.
    EXPECT_EQ(mesh_material_frame_at_fraction(10, 25, MESH_PLAY_LOOP, 0.0f), 0);
}

// Supplies the file root that bitmap loading needs. It has its own name because GoogleTest does
// not allow TEST and TEST_F in one suite.
class MaterialBitmaps : public MeshRoot {};

TEST_F(MaterialBitmaps, TheFramesOfAnAnimationFollowItsHandle) {
    yaf_fixture a;
    a.width = a.height = 2;
    a.fps = 10;
    for (int i = 0; i < 4; i++)
        a.frames.push_back(std::vector<uint8_t>(12, (uint8_t)(40 * i)));
    put("flames.yaf", yaf_fixture_bytes(a));
    mesh_material_texture tex;
    tex.bitmap = bm_load("flames.yaf", -1, true);
    ASSERT_GE(tex.bitmap, 0);
    ASSERT_EQ(bm_get_frames(tex.bitmap, nullptr), 4);
    // 10 frames a second: 0.2 s (3 effect frames) in is frame 2.
    EXPECT_EQ(mesh_material_get_bitmap(tex, 3.0f), tex.bitmap + 3);
    // The frames follow the animation's own handle, so frame 2 is the handle + 1 + 2. Nine effect
    // frames are 0.6 s of a 0.4 s animation: looping lands halfway, on frame 2, and playing once
    // holds frame 3.
    EXPECT_EQ(mesh_material_get_bitmap(tex, 9.0f), tex.bitmap + 1 + 2);
    tex.play_mode = MESH_PLAY_ONCE;
    EXPECT_EQ(mesh_material_get_bitmap(tex, 9.0f), tex.bitmap + 1 + 3);
    EXPECT_EQ(mesh_material_get_bitmap_by_fraction(tex, 0.5f), tex.bitmap + 1 + 2);

    put_texture("still.tga", 1, 2, 3);
    tex.bitmap = bm_load("still.tga", -1, true);
    // A still image has no frame handles after it, so its own handle must come back without the +
    // 1.
    EXPECT_EQ(mesh_material_get_bitmap(tex, 40.0f), tex.bitmap);
    EXPECT_EQ(mesh_material_get_bitmap_by_fraction(tex, 0.7f), tex.bitmap);
    tex.bitmap = -1;
    EXPECT_EQ(mesh_material_get_bitmap(tex, 1.0f), -1);
    EXPECT_EQ(mesh_material_get_bitmap_by_fraction(tex, 0.0f), -1);
}

TEST(MeshMaterial, TracksAreLinearBetweenFramesAndClamped) {
    mesh_material m;
    const float opacity[] = {0.0f, 1.0f};
    mesh_material_set_track(m, m.opacity, 2, opacity);
    EXPECT_FLOAT_EQ(mesh_material_get_opacity(m, 0.5f), 0.5f);
    EXPECT_FLOAT_EQ(mesh_material_get_opacity(m, 1.0f), 1.0f);
    EXPECT_FLOAT_EQ(mesh_material_get_opacity(m, 7.0f), 1.0f);
    EXPECT_FLOAT_EQ(mesh_material_get_opacity(m, -3.0f), 0.0f);

    // A faster track moves on sooner; values past 1 are held at 1.
    const float glow[] = {0.2f, 3.0f};
    m.track_rate = 30;
    mesh_material_set_track(m, m.glow, 2, glow);
    // At rate 30 the time 0.25 lies halfway between the two values, at 1.6, which is held to 1.
    // Limiting the values before blending would give 0.6, so the order matters.
    EXPECT_FLOAT_EQ(mesh_material_get_glow(m, 0.25f), 1.0f);
    EXPECT_FLOAT_EQ(mesh_material_get_glow(m, 0.0f), 0.2f);

    // The mix counts for two textures only.
    const float mix[] = {0.2f, 0.8f};
    mesh_material_set_track(m, m.mix, 2, mix);
    // The same track gives 0 while the material has one texture and 0.5 with two: the type is
    // checked at each read, not when the track is set.
    m.type = MESH_MATERIAL_ONE_TEXTURE;
    EXPECT_EQ(mesh_material_get_mix(m, 0.25f), 0.0f);
    m.type = MESH_MATERIAL_TWO_TEXTURES;
    EXPECT_FLOAT_EQ(mesh_material_get_mix(m, 0.25f), 0.5f);
    mesh_material_destroy(m);

    // Empty tracks: no glow, no mix, fully opaque.
    mesh_material empty;
    empty.type = MESH_MATERIAL_TWO_TEXTURES;
    EXPECT_EQ(mesh_material_get_glow(empty, 2.0f), 0.0f);
    EXPECT_EQ(mesh_material_get_mix(empty, 2.0f), 0.0f);
    EXPECT_EQ(mesh_material_get_opacity(empty, 2.0f), 1.0f);
}

TEST(MeshMaterial, PlaceholderNamesAndCopies) {
    // Starts out true so that the first call has to clear it; the second call then has to set it
    // again.
    bool rgb = true;
    EXPECT_TRUE(mesh_material_is_placeholder("$original_map", &rgb));
    EXPECT_FALSE(rgb);
    EXPECT_TRUE(mesh_material_is_placeholder("$original_map_rgb", &rgb));
    EXPECT_TRUE(rgb);
    EXPECT_FALSE(mesh_material_is_placeholder("$Original_map", nullptr));

    mesh_material src;
    src.type = MESH_MATERIAL_ONE_TEXTURE;
    src.first.bitmap = 17;
    const float glow[] = {0.5f, 0.75f, 1.0f};
    mesh_material_set_track(src, src.glow, 3, glow);
    mesh_material copy, whole;
    // With true the copy keeps just one value of the track, and with false all three.
    mesh_material_copy(copy, src, true);
    mesh_material_copy(whole, src, false);
    EXPECT_EQ(copy.first.bitmap, 17);
    EXPECT_EQ(copy.glow.count, 1);
    EXPECT_EQ(whole.glow.count, 3);
    // The copy must have its own storage, because all three materials are destroyed below and each
    // frees its own tracks.
    EXPECT_NE(whole.glow.values, src.glow.values);
    EXPECT_TRUE(copy.flags & MESH_MATERIAL_OWNS_TRACKS);
    mesh_material_destroy(copy);
    mesh_material_destroy(whole);
    mesh_material_destroy(src);
}

} // namespace
