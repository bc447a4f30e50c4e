#include "tests/ysdk/gr/draw3d_fixture.h"
#include "tools/effects/sample_effects.h"
#include "ysdk/geom/anim_fx_instance.h"
#include "ysdk/geom/anim_fx_render.h"

namespace {

class FxPixels : public Draw3d {
  protected:
    void TearDown() override {
        anim_fx_render = {};
        Draw3d::TearDown();
    }
    // The brightest pixel of the screen's middle half.
    int brightest() {
        int best = 0;
        for (int y = H / 4; y < H * 3 / 4; y++)
            for (int x = W / 4; x < W * 3 / 4; x++) {
                const uint32_t c = px(x, y);
                best = std::max({best, (int)(c >> 16 & 255), (int)(c >> 8 & 255), (int)(c & 255)});
            }
        return best;
    }
    void draw(anim_fx_instance &inst, const vector &at) {
        frame();
        for (int i = 0; i < anim_fx_node_count(inst.fx); i++)
            anim_fx_instance_draw_node(inst, i, &at, &identity_matrix);
    }
};

TEST_F(FxPixels, ExplosionLightsTheScreenThenGoesDark) {
    for (const auto &[name, bytes] : sample_effect_pictures())
        put(name, bytes);
    anim_fx_module_init();
    const std::vector<uint8_t> file = yfx_build(sample_effect_set().at("explosion.yfx"));
    anim_fx fx;
    ASSERT_TRUE(anim_fx_read_memory(fx, file.data(), (int)file.size(), "explosion.yfx"));
    anim_fx_render_use_markers();
    anim_fx_instance inst;
    anim_fx_instance_create(inst, &fx);
    anim_fx_instance_start(inst, false, false);
    const vector at = {0, 0, 3};
    ASSERT_TRUE(effect_instance_advance(inst, 1.0f / 30, &at, &identity_matrix));
    draw(inst, at);
    EXPECT_GT(brightest(), 100) << "the flash shows at once";
    int frames = 0;
    while (effect_instance_advance(inst, 1.0f / 30, &at, &identity_matrix) && frames < 300)
        frames++;
    draw(inst, at);
    EXPECT_EQ(brightest(), 0) << "nothing is left when it has ended";
}

} // namespace
