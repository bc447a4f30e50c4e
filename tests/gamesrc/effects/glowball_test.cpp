// Glow balls: their alpha by distance, their return onto the cube around a
// camera under water, and nothing at all above the surface.
#include "effects_fixture.h"

#include "gamesrc/effects/glowball.h"
#include "gamesrc/gameplay/gameplay.h"
#include "tests/support/effects_probes.h"

namespace {

TEST(GlowballAlpha, FadesInWithDistanceAndVanishesNearAndFar) {
    struct {
        float distance;
        int alpha;
    } cases[] = {
        {0.9f, 0},   // nearer than a unit: never drawn
        {1.0f, 25},  // 0.2 x D
        {2.0f, 102}, // D = 4
        {5.0f, 39},  // 1 - 25 / 36
        {6.0f, 0},   // D = 36: faded out
        {9.0f, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(glowball_alpha(c.distance * c.distance), c.alpha) << c.distance;
}

class Glowballs : public EffectsLevel {
  protected:
    g_room *water = nullptr;
    void SetUp() override {
        EffectsLevel::SetUp();
        water = box_room({0, 0, 0}, {20, 20, 20});
        water->has_liquid = 1;
        water->liquid_depth = 10.0f;
        glowball_init();
    }
    void view_from(const vector &eye) {
        level_set_camera(eye, identity_matrix);
        frame_count++;
    }
};

TEST_F(Glowballs, AMoteLeavingTheCubeReturnsSlowerOntoItsFace) {
    const vector eye{10, 5, 10};
    view_from(eye);
    ASSERT_EQ(level_get_camera().room, water);
    glowball &m = glowball_motes()[0];
    m.pos = eye + vector{6.55f, 0, 0}; // out of the keep box of 6.6 within the frame
    m.velocity = {2, 0, 0};
    glowball_render();
    // A speed of 2 comes back as 2 / 2 squared.
    EXPECT_NEAR(vector_length(m.velocity), 0.5f, 0.01f);
    int on_face = 0;
    for (int k = 0; k < 3; k++) {
        EXPECT_LE(std::fabs(m.pos[k] - eye[k]), GLOWBALL_CUBE + 0.02f);
        on_face += std::fabs(std::fabs(m.pos[k] - eye[k]) - GLOWBALL_CUBE) < 0.02f;
    }
    EXPECT_EQ(on_face, 1);
    // Put back on the cube's faces the motes stand 6 units off and more,
    // too far to show; drifting in with the gusts, those ahead show.
    for (int i = 0; i < 300; i++) {
        view_from(eye);
        glowball_render();
    }
    EXPECT_GT(glowball_drawn_count(), 50);
}

TEST_F(Glowballs, ACameraAboveTheSurfaceShowsAndMovesNothing) {
    view_from({10, 10.5f, 10});
    const glowball before = glowball_motes()[7];
    glowball_render();
    EXPECT_EQ(glowball_drawn_count(), 0);
    EXPECT_TRUE(vec3_equal(glowball_motes()[7].pos, before.pos));
}

} // namespace
