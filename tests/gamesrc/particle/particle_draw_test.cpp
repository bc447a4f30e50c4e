// A particle drawn on the GL device in front of the eye: nearer than twice
// its radius it fades, and within its radius it draws nothing, so smoke
// around the eye does not cover the view with whole-frame sprites.
#include "gamesrc/particle/particle.h"
#include "tests/ysdk/gr/draw3d_fixture.h"

namespace {

class ParticleDraw : public Draw3d {
  protected:
    void SetUp() override {
        Draw3d::SetUp();
        if (HasFatalFailure()) return;
        white = solid_bitmap("white.tga", 16, 16, 255, 255, 255);
        ASSERT_GE(white, 0);
        particle_init();
    }
    void TearDown() override {
        particle_level_close();
        Draw3d::TearDown();
    }

    // A white particle of radius 1 at pos.
    particle *white_at(const vector &pos, uint32_t flags) {
        particle_spawn_info info;
        info.pos = pos;
        info.radius = 1.0f;
        info.lifetime = 10.0f;
        info.bitmap = white;
        info.flags = flags;
        particle *p = nullptr;
        particle_create(PARTICLE_POOL_DIRECT, info, nullptr, nullptr, -1, &p, nullptr);
        EXPECT_NE(p, nullptr);
        return p;
    }

    // A white sprite of radius 1 straight ahead, at the given distance;
    // the frame's middle pixel once it is drawn over black.
    int drawn_at(float distance, uint32_t flags) {
        particle *p = white_at({0, 0, distance}, flags);
        if (!p) return -1;
        frame();
        const int before = particle_drawn_count();
        particle_draw(p);
        drawn = particle_drawn_count() - before;
        return (int)(px(W / 2, H / 2) & 0xFF);
    }

    bm_handle white = -1;
    int drawn = 0;
};

TEST_F(ParticleDraw, FadesNearerThanTwiceItsRadiusAndIsGoneWithinIt) {
    const struct {
        float distance;
        int drawn;
        int lo, hi; // the middle pixel's brightness
    } cases[] = {
        {0.5f, 0, 0, 0},     {1.0f, 0, 0, 0},     {1.25f, 1, 56, 72},
        {1.5f, 1, 120, 136}, {2.0f, 1, 255, 255}, {6.0f, 1, 255, 255},
    };
    for (uint32_t flags : {0u, (uint32_t)PTF_GLOW}) {
        for (const auto &c : cases) {
            SCOPED_TRACE("distance " + std::to_string(c.distance) + " flags " +
                         std::to_string(flags));
            const int lum = drawn_at(c.distance, flags);
            EXPECT_EQ(drawn, c.drawn);
            EXPECT_GE(lum, c.lo);
            EXPECT_LE(lum, c.hi);
        }
    }
}

// A particle that streaks draws from where it is back to where the step
// began, its radius wide at its place and narrowing from there: from
// (2, y, 8) back to (-2, y, 8) that is screen x 40 back to 24 on row 24,
// and at x 39 no more than two pixels above and below the row.
TEST_F(ParticleDraw, AStreakRunsBackToWhereTheStepBeganAndNarrows) {
    particle *p = white_at({2, -0.125f, 8}, PTF_VEL_STRETCH);
    ASSERT_NE(p, nullptr);
    p->prev_pos = {-2, -0.125f, 8};
    frame();
    particle_draw(p);
    for (int x : {28, 32, 39})
        EXPECT_NE(px(x, 24), 0u) << "along the streak at x " << x;
    EXPECT_EQ(px(39, 21), 0u) << "three pixels off the row at its place";
    EXPECT_EQ(px(39, 28), 0u);
    EXPECT_EQ(px(44, 24), 0u) << "past its place";
}

} // namespace
