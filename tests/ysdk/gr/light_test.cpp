/*
 * Checks which lights a culling pass keeps and what it stores in them. Creating a light does not
 * make it relevant: gr_light_update_all rebuilds gr_lights_relevant from the current view, so each
 * change of view or lights needs another pass before the list is read.
 */
#include "gr_fixture.h"

#include "ysdk/gr/gr_3d.h"
#include "ysdk/gr/gr_light.h"

namespace {

// Lights culled against a view from the origin down +z, far distance 100.
class Lights : public NullScreen {
  protected:
    // The screen must be open before the view and lights are set up; TearDown undoes this in
    // reverse.
    void SetUp() override {
        NullScreen::SetUp();
        gr_light_init();
        gr_set_wfar(100.0f);
        const vector eye = {0, 0, 0};
        gr_start_frame_3d(&identity_matrix, &eye, 90.0f, false, true);
    }
    void TearDown() override {
        gr_light_free_all();
        gr_set_wfar(0.0f);
        NullScreen::TearDown();
    }
    bool relevant(const gr_light *l) {
        for (gr_light *r : gr_lights_relevant)
            if (r == l) return true;
        return false;
    }
};

TEST_F(Lights, PointLightsOutOfRangeAreCulled) {
    // With a 90 degree view the side planes are x = z and x = -z. The light at (60, 0, 10) lies 50
    // / sqrt(2), about 35.4, outside, more than its radius of 30. The one at z 130 is 30 past the
    // far distance with radius 20.
    const vector ahead = {0, 3, 20}, behind = {0, 0, -10}, beyond = {0, 0, 130}, side = {60, 0, 10};
    gr_light *seen = gr_light_create_point(&ahead, 5.0f, 2.0f, 255, 128, 0);
    gr_light *back = gr_light_create_point(&behind, 5.0f, 1.0f, 1, 2, 3);
    gr_light *touching = gr_light_create_point(&behind, 12.0f, 1.0f, 1, 2, 3);
    gr_light *far = gr_light_create_point(&beyond, 20.0f, 1.0f, 1, 2, 3);
    gr_light *aside = gr_light_create_point(&side, 30.0f, 1.0f, 1, 2, 3);
    gr_light_update_all();
    EXPECT_TRUE(relevant(seen));
    EXPECT_FALSE(relevant(back));
    EXPECT_TRUE(relevant(touching)); // centre outside by less than its radius
    EXPECT_FALSE(relevant(far));
    EXPECT_FALSE(relevant(aside));
    EXPECT_EQ(gr_lights_relevant.count, 2);
    EXPECT_FLOAT_EQ(seen->scale, 2.0f * 255.0f / 10.0f);
    EXPECT_FLOAT_EQ(seen->distance, vector_length(ahead));

    // Walking up to the far light brings it into range on the next pass.
    const vector eye = {0, 0, 60};
    gr_start_frame_3d(&identity_matrix, &eye, 90.0f, false, true);
    gr_light_update_all();
    EXPECT_TRUE(relevant(far));
    EXPECT_FALSE(relevant(seen));
}

TEST_F(Lights, BoxLightsAreAxisAlignedBoxes) {
    const vector pos = {0, 0, -6}, extent = {40, 2, 2};
    const matrix turned = matrix_ctor_angles(0, 0, 1.5707964f);
    // Turned, this box would reach into the view; as stored it lies behind.
    gr_light *box = gr_light_create_box(&pos, &turned, &extent, 0.5f, 9, 9, 9);
    // The stored axes are the world's, although a quarter turn was passed in.
    EXPECT_EQ(box->orient.rvec.x, 1.0f);
    EXPECT_EQ(box->orient.fvec.z, 1.0f);
    gr_light_update_all();
    EXPECT_FALSE(relevant(box));

    const vector in_view = {0, 0, 20};
    gr_light *seen = gr_light_create_box(&in_view, &turned, &extent, 0.5f, 9, 9, 9);
    gr_light_update_all();
    ASSERT_TRUE(relevant(seen));
    EXPECT_FLOAT_EQ(seen->scale, 0.5f * 255.0f);
    // The height of 2 gives -1 / 2.
    EXPECT_FLOAT_EQ(seen->inv_neg_height, -0.5f);
    EXPECT_FLOAT_EQ(seen->top_ratio, 0.5f);
    EXPECT_FLOAT_EQ(seen->eye_local.z, -20.0f);

    // Both lists must empty together, or the relevant one would still hold freed lights.
    gr_light_free_all();
    EXPECT_EQ(gr_lights.count, 0);
    EXPECT_EQ(gr_lights_relevant.count, 0); // before any new pass
}

} // namespace
