/*
 * Runs effects through the general ymesh calls, so that starting, advancing, finding parts, hiding
 * and rendering are tested as a caller of a handle meets them. The first fixture needs no screen:
 * make() turns a file from a private root into a handle, and the tests look through it at the
 * effect instance behind. The second draws to the test device and judges the picture by its
 * brightest pixel. Both install the effect hooks in SetUp and clear those globals in TearDown, so
 * that no later test inherits them.
 */
#include "tests/ysdk/geom/fx_fixture.h"
#include "tests/ysdk/gr/draw3d_fixture.h"
#include "tools/effects/sample_effects.h"
#include "ysdk/geom/anim_fx_handle.h"
#include "ysdk/geom/anim_fx_instance.h"
#include "ysdk/geom/anim_fx_render.h"
#include "ysdk/geom/anim_fx_warp.h"
#include "ysdk/geom/ymesh.h"

#include <cstring>

namespace {

// The sample explosion: "Flash" (mesh 0), 20 "Debris" particle slots, the
// "Glow" light (21), then the "Debris" emitter as a whole (22).
constexpr int FLASH = 0, GLOW = 21, DEBRIS = 22, EXPLOSION_NODES = 23;

class FxHandles : public FxRoot {
  protected:
    // Handles that TearDown frees. A test that frees them itself has to empty this list, or they
    // would be freed twice.
    std::vector<ymesh *> made;

    void SetUp() override {
        FxRoot::SetUp();
        // Textures first: the effect path is listed when the last file lands.
        for (const auto &[name, bytes] : sample_effect_pictures())
            put(name, bytes);
        for (const auto &[name, f] : sample_effect_set())
            put_fx(name, f);
        anim_fx_use_ymesh();
    }
    // Order matters: the handles go while the hooks are still installed and their effects still
    // cached, then the hooks are cleared, and FxRoot empties the cache last.
    void TearDown() override {
        for (ymesh *m : made)
            ymesh_free(m);
        ymesh_fx = {};
        anim_fx_carrier_prop = nullptr;
        FxRoot::TearDown();
    }
    // A file that can't be read fails the test without ending it and returns null, so the tests
    // assert on the handle before they use it.
    ymesh *make(const char *name) {
        ymesh *m = ymesh_create_anim_fx(name, YFILE_ANY_PATH_TYPE);
        EXPECT_TRUE(m) << anim_fx_read_error;
        if (m) {
            made.push_back(m);
            // Tests have no view to cull emitters against.
            static_cast<anim_fx_instance *>(ymesh_get_instance(m))->flags |= FX_INST_NEVER_CULL;
        }
        return m;
    }
    // Advances in 30ths of a second until no time is left; the steps taken.
    int play_out(ymesh *m, int limit) {
        int steps = 0;
        while (ymesh_get_action_time_left(m, 0) > 0.0f && steps < limit) {
            ymesh_advance(m, 1.0f / 30, 0, zero_vector, identity_matrix);
            steps++;
        }
        return steps;
    }
    static anim_fx_instance &inst(ymesh *m) {
        return *static_cast<anim_fx_instance *>(ymesh_get_instance(m));
    }
};

TEST_F(FxHandles, PlaysOnceEndsAndRestarts) {
    ymesh *m = make("explosion.yfx");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(ymesh_get_type(m), YMESH_ANIM_FX);
    EXPECT_EQ(ymesh_create_anim_fx("missing.yfx", YFILE_ANY_PATH_TYPE), nullptr);
    EXPECT_FLOAT_EQ(ymesh_get_action_length(m, 0), 1.0f);
    EXPECT_EQ(ymesh_get_action_time_left(m, 0), 0.0f) << "made stopped";

    ymesh_play_action(m, 0, 1.0f, 0);
    EXPECT_FLOAT_EQ(ymesh_get_action_time_left(m, 0), 1.0f);
    // 600 steps are 20 seconds, ample for a one-second effect and its sparks; the 30 steps
    // expected at the least are that one second.
    const int steps = play_out(m, 600);
    EXPECT_LT(steps, 600) << "a once effect ends";
    EXPECT_GE(steps, 30) << "not before its last frame";
    // The step after the last spark dies stops it.
    ymesh_advance(m, 1.0f / 30, 0, zero_vector, identity_matrix);
    EXPECT_TRUE(inst(m).flags & FX_INST_STOPPED);

    // Played again it runs from the start, sparks and all.
    ymesh_play_action(m, 0, 1.0f, 0);
    for (int i = 0; i < 5; i++)
        ymesh_advance(m, 1.0f / 30, 0, zero_vector, identity_matrix);
    EXPECT_GT(anim_fx_instance_live_particles(inst(m)), 0);
    ymesh_play_action(m, 0, 0.0f, 0);
    EXPECT_EQ(ymesh_get_action_time_left(m, 0), 0.0f) << "weight 0 stops it";
}

TEST_F(FxHandles, StateWeightLoopsUntilStopped) {
    ymesh *m = make("flame.yfx");
    ASSERT_NE(m, nullptr);
    ymesh_set_state_weight(m, 0, 1.0f);
    const float length = ymesh_get_action_length(m, 0);
    ASSERT_GT(length, 0.0f);
    // The limit is three lengths of the effect in 30ths of a second. play_out gives back the full
    // limit only if time was left before each step, which a looping effect must satisfy.
    EXPECT_EQ(play_out(m, (int)(length * 30 * 3)), (int)(length * 30 * 3)) << "still playing";
    EXPECT_FALSE(inst(m).flags & FX_INST_ENDING);
    ymesh_stop_all_states(m);
    EXPECT_EQ(ymesh_get_action_time_left(m, 0), 0.0f);
    EXPECT_FALSE(inst(m).flags & FX_INST_LOOP);
}

TEST_F(FxHandles, NodesByNameTransformsAndHiding) {
    ymesh *m = make("explosion.yfx");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(ymesh_get_num_parts(m), EXPLOSION_NODES);
    EXPECT_EQ(ymesh_find_prop(m, "flash"), FLASH);
    EXPECT_EQ(ymesh_find_prop(m, "Glow"), GLOW);
    EXPECT_EQ(ymesh_find_prop(m, "DEBRIS"), DEBRIS);
    EXPECT_EQ(ymesh_find_prop(m, "Smoke"), -1);

    float r = 0;
    ymesh_get_bsphere(m, nullptr, &r);
    EXPECT_FLOAT_EQ(r, 2.0f) << "the flash's sphere about the origin";

    ymesh_play_action(m, 0, 1.0f, 0);
    ymesh_advance(m, 1.0f / 30, 0, {5, 0, 0}, identity_matrix);
    vector pos;
    matrix orient;
    EXPECT_TRUE(ymesh_get_prop_transform(m, FLASH, &pos, &orient));
    // Nodes count from 0, so the total is one past the last valid index, 22.
    EXPECT_FALSE(ymesh_get_prop_transform(m, EXPLOSION_NODES, &pos, &orient));

    // Counted after the advance and compared by difference, so the test does not depend on how
    // many lights are in use.
    const int lights = scene_light_count_used();
    ymesh_set_node_hidden(m, GLOW, true, false);
    EXPECT_EQ(scene_light_count_used(), lights - 1) << "a hidden light gives up its slot";
    ymesh_set_node_hidden(m, FLASH, true, false);
    EXPECT_TRUE(inst(m).meshes[0].attach & FX_MESH_INST_HIDDEN);
    // The same name reaches the emitter behind the particle slots.
    ymesh_set_node_hidden(m, DEBRIS, true, true);
    EXPECT_TRUE(inst(m).emitters[0].attach & FX_EMITTER_HIDDEN);
    ymesh_set_node_hidden(m, FLASH, false, false);
    ymesh_set_node_hidden(m, GLOW, false, false);
    EXPECT_FALSE(inst(m).meshes[0].attach & FX_MESH_INST_HIDDEN);
    EXPECT_EQ(scene_light_count_used(), lights);
}

TEST_F(FxHandles, FreeUnkeptFreesWhatWasNotKept) {
    ymesh *kept = make("explosion.yfx");
    ymesh *other = make("sparks.yfx");
    ASSERT_TRUE(kept && other);
    // Names are matched without regard to case, so this adds a third handle but no third effect,
    // and the cache holds two.
    ymesh *again = make("EXPLOSION.YFX");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(ymesh_get_data(again), ymesh_get_data(kept)) << "one cached effect, shared";
    // Keeping belongs to the effect, not the handle: it is asked for through one handle, outlasts
    // that handle, and still protects the effect in ymesh_free_unkept.
    ymesh_keep_data(kept);
    for (ymesh *m : made)
        ymesh_free(m);
    made.clear();
    EXPECT_EQ(anim_fx_cache_count(), 2) << "freeing handles keeps the data";
    ymesh_free_unkept();
    ASSERT_EQ(anim_fx_cache_count(), 1);
    EXPECT_STREQ(anim_fx_cache_get(0)->name, "explosion.yfx");
}

// Built on the drawing fixture instead of FxRoot, so it has to set up the effect cache, the path
// and the hooks itself.
class FxHandlePixels : public Draw3d {
  protected:
    void SetUp() override {
        Draw3d::SetUp();
        put("explosion.yfx", yfx_build(sample_effect_set().at("explosion.yfx")));
        for (const auto &[name, bytes] : sample_effect_pictures())
            put(name, bytes);
        yfile_add_path_type("", ".yfx", true);
        anim_fx_free_all();
        anim_fx_module_init();
        anim_fx_use_ymesh();
        anim_fx_render_use_device();
    }
    void TearDown() override {
        anim_fx_render = {};
        ymesh_fx = {};
        anim_fx_carrier_prop = nullptr;
        anim_fx_free_all();
        Draw3d::TearDown();
    }
};

TEST_F(FxHandlePixels, RenderedHandleLightsTheScreen) {
    ymesh *m = ymesh_create_anim_fx("explosion.yfx", YFILE_ANY_PATH_TYPE);
    ASSERT_NE(m, nullptr);
    const vector at = {0, 0, 3};
    ymesh_render_info info;
    frame();
    EXPECT_FALSE(ymesh_render(m, at, identity_matrix, info)) << "nothing before it starts";
    EXPECT_EQ(brightest(), 0);
    ymesh_play_action(m, 0, 1.0f, 0);
    ymesh_advance(m, 1.0f / 30, 0, at, identity_matrix);
    frame();
    EXPECT_TRUE(ymesh_render(m, at, identity_matrix, info));
    EXPECT_GT(brightest(), 100);
    // Hidden flash and sparks: nothing shows.
    ymesh_set_node_hidden(m, FLASH, true, false);
    // The light stays shown: a light node puts no pixels of its own on the screen, so hiding the
    // mesh and the emitter is enough for black.
    ymesh_set_node_hidden(m, DEBRIS, true, false);
    frame();
    ymesh_render(m, at, identity_matrix, info);
    EXPECT_EQ(brightest(), 0);
    // This fixture keeps no list of handles, so the test frees its own.
    ymesh_free(m);
}

} // namespace
