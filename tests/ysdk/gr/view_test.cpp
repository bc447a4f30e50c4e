#include "gr_fixture.h"

#include "ysdk/gr/gr_3d.h"
#include "ysdk/gr/gr_3d_draw.h"

#include <cfloat>
#include <cmath>

namespace {

// A 640 x 480 view on the null device with square pixels, eye at the
// origin looking down +z unless a test moves it.
class View : public NullScreen {
  protected:
    void SetUp() override {
        NullScreen::SetUp();
        gr_screen.aspect = 4.0f / 3.0f;
        gr_set_wfar(0.0f);
    }
    void frame(float fov = 90.0f, bool perspective = true, const vector &eye = {0, 0, 0},
               const matrix &orient = identity_matrix) {
        gr_start_frame_3d(&orient, &eye, fov, false, perspective);
    }
    gr_vertex rotated(const vector &p) {
        gr_vertex v{};
        gr_rotate_vertex(&v, &p);
        return v;
    }
};

TEST_F(View, FieldOfViewIsDegreesOnlyFromTwoUp) {
    struct Case {
        float fov;
        bool perspective;
        float s;
    } cases[] = {{90.0f, true, 1.0f},
                 {1.0f, true, 1.0f},
                 {0.5f, true, 0.5f},
                 {60.0f, true, std::tan(0.5235988f)},
                 {2.0f, false, 1.0f}};
    for (const Case &c : cases) {
        frame(c.fov, c.perspective);
        EXPECT_NEAR(gr_view.fov_scale, c.s, 1e-5f) << c.fov;
    }
}

TEST_F(View, FarDistanceSetsDepthFactorAndFarCode) {
    frame();
    EXPECT_FLOAT_EQ(gr_view.depth_factor, 0.03136f);
    EXPECT_EQ(gr_view.plane_count, 5);

    gr_set_wfar(5000.0f);
    frame();
    EXPECT_FLOAT_EQ(gr_view.depth_factor, 0.00098f);
    EXPECT_NEAR(gr_view.far_z, 4.9f, 1e-5f);
    EXPECT_EQ(gr_view.plane_count, 6);
    EXPECT_EQ(rotated({0, 0, 5001}).codes, GR_CODE_FAR);
    EXPECT_EQ(rotated({0, 0, 4999}).codes, 0);

    // 1.0 is not greater than 1.0: far clipping goes off.
    gr_set_wfar(1.0f);
    EXPECT_EQ(gr_view.far_clip_on, 0);
    EXPECT_EQ(gr_view.plane_count, 5);
}

TEST_F(View, ClipCodesUseStrictComparisons) {
    frame();
    // On the edges: no code.
    EXPECT_EQ(rotated({-10, 0, 10}).codes, 0);
    EXPECT_EQ(rotated({10, 10, 10}).codes, 0);
    EXPECT_EQ(rotated({-10.01f, 0, 10}).codes, GR_CODE_LEFT);
    EXPECT_EQ(rotated({10.01f, 0, 10}).codes, GR_CODE_RIGHT);
    EXPECT_EQ(rotated({0, -10.01f, 10}).codes, GR_CODE_BOTTOM);
    EXPECT_EQ(rotated({0, 10.01f, 10}).codes, GR_CODE_TOP);
    // Straight behind: every side and behind at once.
    EXPECT_EQ(rotated({0, 0, -1}).codes,
              GR_CODE_LEFT | GR_CODE_RIGHT | GR_CODE_BOTTOM | GR_CODE_TOP | GR_CODE_BEHIND);

    // A flat view keeps every vertex at 0.98 and never codes behind or far.
    gr_set_wfar(100.0f);
    frame(2.0f, false);
    gr_vertex v = rotated({0.5f, 0, -500});
    EXPECT_FLOAT_EQ(v.z, 0.98f);
    EXPECT_EQ(v.codes, 0);
    EXPECT_EQ(rotated({1.5f, 0, 3}).codes, GR_CODE_RIGHT);
}

TEST_F(View, ProjectionAndTheGuard) {
    frame();
    gr_vertex v = rotated({5, 2.5f, 10});
    EXPECT_EQ(gr_project_vertex(&v), GR_VERTEX_PROJECTED);
    EXPECT_FLOAT_EQ(v.sx, 320.0f * 1.5f);
    EXPECT_FLOAT_EQ(v.sy, 240.0f * 0.75f);
    EXPECT_FLOAT_EQ(v.rhw, 1.0f / (10.0f * gr_view.depth_factor));

    gr_vertex behind = rotated({0, 0, -1});
    EXPECT_EQ(gr_project_vertex(&behind), GR_VERTEX_UNPROJECTABLE);

    gr_projection_guard = 0;
    gr_vertex at_eye = rotated({1, 0, 0});
    EXPECT_EQ(gr_project_vertex(&at_eye), GR_VERTEX_PROJECTED);
    EXPECT_EQ(at_eye.rhw, FLT_MAX);
    gr_vertex wrapped = rotated({0, 5, -10});
    gr_project_vertex(&wrapped);
    EXPECT_GT(wrapped.sy, 240.0f); // through 1/z as it is: above turns below
    gr_projection_guard = 1;

    // The level-face bias pulls rhw once z is well past it.
    gr_rhw_bias = gr_depth_of(0.025f);
    gr_vertex far = rotated({0, 0, 10});
    gr_project_vertex(&far);
    EXPECT_FLOAT_EQ(far.rhw, 1.0f / (far.z - gr_rhw_bias));
    gr_rhw_bias = 0.0f;

    float sx, sy;
    vector p = {0, 0, 10};
    EXPECT_TRUE(gr_point_to_screen(&p, &sx, &sy));
    EXPECT_FLOAT_EQ(sx, 320.0f);
    p = {100, 0, 10};
    EXPECT_FALSE(gr_point_to_screen(&p, &sx, &sy));
}

TEST_F(View, InstancesGiveTheSameViewPointsAsWorldPositions) {
    const matrix cam = matrix_ctor_angles(0.2f, 0.1f, 0.7f);
    frame(75.0f, true, {3, -1, 2}, cam);
    const matrix o1 = matrix_ctor_angles(0.4f, -0.3f, 1.1f),
                 o2 = matrix_ctor_angles(-0.5f, 0.2f, 0.3f);
    const vector pos1 = {10, 2, 30}, pos2 = {-1, 4, 2}, local = {0.5f, -2, 1.5f};
    // World position of local in the space of the second instance.
    vector in1, world;
    vector_unrotate(in1, local, o2);
    in1 += pos2;
    vector_unrotate(world, in1, o1);
    world += pos1;
    const gr_vertex expect = rotated(world);

    ASSERT_TRUE(gr_start_instance(&pos1, &o1));
    ASSERT_TRUE(gr_start_instance(&pos2, &o2));
    EXPECT_EQ(gr_instance_depth, 2);
    gr_vertex got = rotated(local);
    EXPECT_NEAR(got.x, expect.x, 1e-4f);
    EXPECT_NEAR(got.y, expect.y, 1e-4f);
    EXPECT_NEAR(got.z, expect.z, 1e-4f);
    // The accumulated transform takes local points into the world.
    vector back;
    vector_unrotate(back, local, gr_view.instance_orient);
    back += gr_view.instance_pos;
    EXPECT_NEAR(vector_distance(back, world), 0.0f, 1e-4f);
    gr_end_instance();
    gr_end_instance();
    EXPECT_EQ(gr_instance_depth, 0);
    EXPECT_NEAR(vector_distance(gr_view.eye_local, gr_view.eye_world), 0.0f, 1e-6f);

    // A sixth level is refused, and its pop does not unbalance the stack.
    for (int i = 0; i < GR_INSTANCE_DEPTH; i++)
        EXPECT_TRUE(gr_start_instance(&pos2, &o2));
    EXPECT_FALSE(gr_start_instance(&pos2, &o2));
    gr_end_instance();
    EXPECT_EQ(gr_instance_depth, GR_INSTANCE_DEPTH);
    for (int i = 0; i < GR_INSTANCE_DEPTH; i++)
        gr_end_instance();
    EXPECT_EQ(gr_instance_depth, 0);
}

TEST_F(View, FrustumTestsOfSpheresAndBoxes) {
    gr_set_wfar(100.0f);
    frame(90.0f, true, {0, 0, 0}, identity_matrix);
    const vector c1 = {0, 0, 10}, c2 = {0, 0, -3}, c3 = {0, 0, 101};
    EXPECT_FALSE(gr_sphere_outside(&c1, 1.0f));
    EXPECT_TRUE(gr_sphere_outside(&c2, 2.0f));
    EXPECT_FALSE(gr_sphere_outside(&c2, 4.0f)); // touches the view
    EXPECT_TRUE(gr_sphere_outside(&c3, 0.5f));

    struct Box {
        vector min, max;
        bool outside;
        int segment;
    } boxes[] = {
        {{-1, -1, 5}, {1, 1, 7}, false, -1},   // wholly in view
        {{-20, -1, 5}, {-4, 1, 7}, false, 0},  // straddles the left plane
        {{-30, -1, 5}, {-20, 1, 7}, true, 1},  // wholly left
        {{-1, -1, -9}, {1, 1, -2}, true, 1},   // behind
        {{-1, -1, 90}, {1, 1, 110}, false, 0}, // crosses the far plane
    };
    for (const Box &b : boxes) {
        EXPECT_EQ(gr_box_outside(&b.min, &b.max), b.outside);
        EXPECT_EQ(gr_segment_visible(&b.min, &b.max), b.segment);
    }
    // The mask drops the planes a box is wholly inside of.
    int mask = (1 << gr_view.plane_count) - 1;
    EXPECT_FALSE(gr_box_outside_masked(&boxes[1].min, &boxes[1].max, &mask));
    EXPECT_EQ(mask, 1 << 0); // only the left plane still cuts it
    mask = 1 << 1;           // the right plane alone cannot see a box on the left
    EXPECT_FALSE(gr_box_outside_masked(&boxes[2].min, &boxes[2].max, &mask));

    // An oriented box: a long thin box turned to lie across the view.
    const vector half = {20, 0.5f, 0.5f}, neg = -half;
    const vector pos = {0, 0, -5};
    EXPECT_TRUE(gr_obox_outside(&identity_matrix, &pos, &neg, &half));
    const matrix turned = matrix_ctor_angles(0, 0, 1.5707964f);
    EXPECT_FALSE(gr_obox_outside(&turned, &pos, &neg, &half));
}

TEST_F(View, ViewRectanglesNarrowTheSides) {
    frame();
    // The right half of the screen only.
    gr_set_view_rect(false, 320, 0, 640, 480);
    const vector left = {-2, 0, 10}, right = {2, 0, 10};
    EXPECT_TRUE(gr_sphere_outside(&left, 1.0f));
    EXPECT_FALSE(gr_sphere_outside(&right, 1.0f));
    // Inverted: nothing can be seen.
    gr_set_view_rect(false, 400, 0, 300, 480);
    EXPECT_TRUE(gr_sphere_outside(&right, 0.1f));
    EXPECT_TRUE(gr_sphere_outside(&left, 0.1f));
    gr_set_view_rect(true, 0, 0, 0, 0);
    EXPECT_FALSE(gr_sphere_outside(&left, 1.0f));

    // A screen ray passes back through its pixel.
    const matrix cam = matrix_ctor_angles(0.3f, 0, -0.4f);
    frame(70.0f, true, {1, 2, 3}, cam);
    ray r;
    gr_screen_ray(&r, 100.0f, 50.0f);
    const vector p = r.origin + r.dir * 12.0f;
    float sx, sy;
    ASSERT_TRUE(gr_point_to_screen(&p, &sx, &sy));
    EXPECT_NEAR(sx, 100.0f, 1e-3f);
    EXPECT_NEAR(sy, 50.0f, 1e-3f);
}

TEST_F(View, BoxScreenRectangles) {
    frame();
    float x1, y1, x2, y2;
    const vector bmin = {-1, -1, 9}, bmax = {1, 1, 11};
    ASSERT_TRUE(gr_box_screen_rect(&bmin, &bmax, &x1, &y1, &x2, &y2));
    EXPECT_NEAR(x1, 320.0f * (1 - 1.0f / 9), 1e-3f);
    EXPECT_NEAR(x2, 320.0f * (1 + 1.0f / 9), 1e-3f);
    EXPECT_NEAR(y1, 240.0f * (1 - 1.0f / 9), 1e-3f);
    // Wholly behind the eye: nothing.
    const vector back_min = {-1, -1, -5}, back_max = {1, 1, -3};
    EXPECT_FALSE(gr_box_screen_rect(&back_min, &back_max, &x1, &y1, &x2, &y2));
    // Around the eye: clipped to the whole view, and the pool is whole after.
    const vector round_min = {-5, -5, -5}, round_max = {5, 5, 5};
    ASSERT_TRUE(gr_box_screen_rect(&round_min, &round_max, &x1, &y1, &x2, &y2));
    EXPECT_NEAR(x1, 0.0f, 1e-3f);
    EXPECT_NEAR(x2, 640.0f, 1e-3f);
    EXPECT_NEAR(y1, 0.0f, 1e-3f);
    EXPECT_NEAR(y2, 480.0f, 1e-3f);
}

TEST_F(View, EveryCallIsInertWithoutTheDevice) {
    frame();
    gr_screen.mode = GR_RENDERER_SOFTWARE;
    gr_vertex v{};
    v.flags = 77;
    const vector p = {0, 0, 10};
    EXPECT_EQ(gr_rotate_vertex(&v, &p), 0);
    EXPECT_EQ(v.flags, 77);
    EXPECT_FALSE(gr_sphere_outside(&p, -100.0f));
    EXPECT_FALSE(gr_3d_line(&p, &p, gr_mode_flat));
    EXPECT_EQ(gr_3d_beam_ex(&p, 1, &p, 1, gr_mode_flat, 0), 0.0f);
    EXPECT_EQ(gr_depth_of(10.0f), 0.0f);
    gr_screen.mode = GR_RENDERER_DIRECT3D;
}

} // namespace
