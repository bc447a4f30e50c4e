/*
 * Plays effect instances directly, without mesh handles, and checks the pixels they leave on the
 * test device. play() builds and starts an effect, advance() moves it on in 30ths of a second
 * until it ends or the steps run out, and draw() begins a frame and draws the nodes in index
 * order, with the effect standing 3 in front of the eye.
 */
#include "tests/ysdk/geom/fx_fixture.h"
#include "tests/ysdk/gr/draw3d_fixture.h"
#include "tools/effects/sample_effects.h"
#include "ysdk/geom/anim_fx_instance.h"
#include "ysdk/geom/anim_fx_render.h"

#include <memory>

namespace {

class FxPixels : public Draw3d {
  protected:
    void SetUp() override {
        Draw3d::SetUp();
        // A fatal failure in the base SetUp leaves just that function, so without this check the
        // rest would run on a device that isn't ready.
        if (HasFatalFailure()) return;
        for (const auto &[name, bytes] : sample_effect_pictures())
            put(name, bytes);
        anim_fx_module_init();
        anim_fx_render_use_device();
    }
    void TearDown() override {
        anim_fx_render = {};
        Draw3d::TearDown();
    }
    // Reads the effect and starts one instance of it, played once.
    void play(const yfx_file &f, const char *name) {
        const std::vector<uint8_t> file = yfx_build(f);
        auto next = std::make_unique<anim_fx>();
        ASSERT_TRUE(anim_fx_read_memory(*next, file.data(), (int)file.size(), name));
        anim_fx_instance_create(inst, next.get());
        // The old effect is released here, after the instance has moved to the new one;
        // EmitterParticlesDraw plays two effects on one instance.
        fx = std::move(next);
        anim_fx_instance_start(inst, false, false);
    }
    bool advance(int steps) {
        bool playing = true;
        for (int i = 0; i < steps && playing; i++)
            playing = effect_instance_advance(inst, 1.0f / 30, &at, &identity_matrix);
        return playing;
    }
    void draw() {
        frame();
        for (int i = 0; i < anim_fx_node_count(inst.fx); i++)
            anim_fx_instance_draw_node(inst, i, &at, &identity_matrix);
    }
    const vector at = {0, 0, 3};
    std::unique_ptr<anim_fx> fx;
    // Declared after fx so that it is destroyed first, while the effect it points to still exists.
    anim_fx_instance inst;
};

TEST_F(FxPixels, ExplosionLightsTheScreenThenGoesDark) {
    play(sample_effect_set().at("explosion.yfx"), "explosion.yfx");
    ASSERT_TRUE(advance(1));
    draw();
    EXPECT_GT(brightest(), 100) << "the flash shows at once";
    EXPECT_FALSE(advance(300));
    draw();
    EXPECT_EQ(brightest(), 0) << "nothing is left when it has ended";
}

TEST_F(FxPixels, MeshFacesDrawInTheirMaterialColour) {
    yfx_file f = fx_file();
    f.materials[0].r = 255, f.materials[0].g = 128, f.materials[0].b = 0;
    yfx_mesh m = fx_triangle("Tri", 15);
    m.flags = FX_MESH_VISIBLE;
    // Wound to face the eye at the origin.
    m.faces[0].vertex = {0, 2, 1};
    // Holds the triangle still: fx_triangle moves it 1 along x per frame, and one step of 1/30 s
    // would already put it at x 0.5.
    for (yfx_frame &fr : m.frames)
        fr.pos = {0, 0, 0};
    f.meshes = {m};
    play(f, "tri.yfx");
    ASSERT_TRUE(advance(1));
    draw();
    // The unit triangle at z 3 covers x 32..42, y 13..24 on screen.
    const uint32_t inside = px(34, 21);
    EXPECT_EQ(inside >> 16 & 255, 255u);
    EXPECT_NEAR((int)(inside >> 8 & 255), 128, 2);
    EXPECT_EQ(inside & 255, 0u);
    EXPECT_EQ(px(28, 21), 0u) << "nothing beside the face";
    EXPECT_EQ(px(40, 15), 0u) << "nothing past its long edge";
}

TEST_F(FxPixels, EmitterParticlesDraw) {
    for (const char *name : {"flame.yfx", "sparks.yfx"}) {
        SCOPED_TRACE(name);
        play(sample_effect_set().at(name), name);
        ASSERT_TRUE(advance(6));
        ASSERT_GT(anim_fx_instance_live_particles(inst), 0);
        draw();
        EXPECT_GT(brightest(), 40);
    }
}

} // namespace
