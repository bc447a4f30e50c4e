// Footsteps: a body seen from outside steps on its walk's tags with its
// floor's set; a first-person player's body steps by distance, with its
// cadence, the netgame's longer stride, standing still, a floor without a
// sound, and the crunch of shards underfoot.
#include "tests/gamesrc/entity/entity_fixture.h"

#include "g_solid/types.h"
#include "gamesrc/effects/glass.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/entity/entity_frame_hooks.h"
#include "gamesrc/entity/footstep.h"
#include "gamesrc/gamewide/game_constants.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/gamewide/netgame_state.h"
#include "gamesrc/player/player.h"
#include "ysdk/geom/ymesh.h"
#include "ysdk/sound/snd.h"
#include "ysdk/timer/frametime.h"
#include "tests/support/entity_probes.h"
#include "tests/support/sounds_heard.h"

namespace {

class Footsteps : public Entities {
  protected:
    static inline bool &netgame = netgame_mode.in_netgame;
    static inline player walker;
    float saved_step = 0, saved_pan = 0, saved_frametime = 0;

    void SetUp() override {
        Entities::SetUp();
        footstep_reset();
        saved_step = game_player_step_distance;
        saved_pan = game_player_footstep_pan;
        saved_frametime = frametime;
        netgame = false;
        game_player_step_distance = 2.0f;
        game_player_footstep_pan = 0.5f;
        frametime = 0.1f;
    }
    // A second two-sound set for metal, apart from the rock steps' a and b.
    void choose_tables() override {
        std::string &foley = tables["foley.tbl"];
        foley.replace(foley.find("#End"), 4,
                      "$Name: \"steps_metal\"\n$Sounds: 2\n$Sound: \"c.wav\" 4.0 1.0\n"
                      "$Sound: \"d.wav\" 4.0 1.0\n"
                      "$Name: \"Broken Glass Footstep\"\n$Sounds: 2\n$Sound: \"d.wav\" 4.0 1.0\n"
                      "$Sound: \"c.wav\" 4.0 1.0\n#End");
    }
    void TearDown() override {
        game_player_step_distance = saved_step;
        game_player_footstep_pan = saved_pan;
        frametime = saved_frametime;
        footstep_reset();
        entity_frame_hook = {};
        Entities::TearDown();
    }
    // A walking first-person body on rock (material 1) at speed 4.
    static entity *body() {
        entity *e = make("soldier");
        static_cast<object *>(e)->flags |= OF_PLAYER;
        e->player = &walker;
        e->speed_state = 0;
        e->motion.ground_material = 1;
        e->physics_info.velocity = {0, 0, 4};
        entity_info &c = *entity_class_of(e);
        for (int32_t &s : c.footstep_sounds)
            s = -1;
        c.footstep_sounds[1] = foley_find("voice_two");
        return e;
    }
    // Frames until each of the first steps, counted by the pan's flips.
    static std::vector<int> step_frames(entity *e, int frames) {
        std::vector<int> out;
        for (int f = 0; f < frames; f++) {
            const float pan = game_player_footstep_pan;
            entity_footsteps_do_frame(e);
            if (game_player_footstep_pan != pan) out.push_back(f);
        }
        return out;
    }
};

TEST_F(Footsteps, AWalkerStepsEveryStrideAlternatingThePan) {
    entity *e = body();
    ASSERT_TRUE(entity_is_walking(e));
    // 0.4 units a frame against a stride of 2: a step about every five
    // frames (the overshoot of one step is taken from the next).
    const std::vector<int> steps = step_frames(e, 61);
    ASSERT_GE(steps.size(), 8u);
    EXPECT_EQ(steps[0], 6);
    for (size_t i = 1; i < steps.size(); i++)
        EXPECT_TRUE(steps[i] - steps[i - 1] >= 5 && steps[i] - steps[i - 1] <= 7) << i;
    EXPECT_FLOAT_EQ(game_player_footstep_pan, steps.size() % 2 ? -0.5f : 0.5f);

    footstep_reset();
    netgame = true;
    const std::vector<int> net = step_frames(e, 61);
    const float single = float(steps.back() - steps.front()) / float(steps.size() - 1);
    const float longer = float(net.back() - net.front()) / float(net.size() - 1);
    EXPECT_NEAR(longer / single, 1.5f, 0.15f);
}

TEST_F(Footsteps, StandingStillKeepsTheStrideSoFar) {
    entity *e = body();
    step_frames(e, 3);
    const float so_far = footstep_walk_distance();
    EXPECT_NEAR(so_far, 1.2f, 1e-5);
    e->physics_info.velocity = {0, 0, 0};
    e->speed_state = 5; // neither walking nor running
    step_frames(e, 10);
    EXPECT_FLOAT_EQ(footstep_walk_distance(), so_far);
}

TEST_F(Footsteps, AFloorWithoutASoundOrDefaultHoldsTheStepBack) {
    entity *e = body();
    e->motion.ground_material = 2; // metal: no set, and no default either
    EXPECT_TRUE(step_frames(e, 20).empty());
    const float held = footstep_walk_distance();
    EXPECT_GT(held, 2.0f);
    step_frames(e, 5);
    EXPECT_FLOAT_EQ(footstep_walk_distance(), held) << "the accumulators stop";
    e->motion.ground_material = 1;
    EXPECT_EQ(step_frames(e, 1).size(), 1u) << "rock sounds at once";
    entity_class_of(e)->footstep_sounds[0] = foley_find("voice_two");
    e->motion.ground_material = 2;
    footstep_reset();
    EXPECT_EQ(step_frames(e, 7).size(), 1u) << "metal falls back to the default set";
}

TEST_F(Footsteps, ABodySeenFromOutsideStepsOnItsWalksTagsWithItsFloorsSet) {
    start_sound();
    gamesound_init();
    const int rock = foley_find("voice_two"), metal = foley_find("steps_metal");
    ASSERT_GE(metal, 0);
    struct row {
        int material, left, right; // the sounds of the left and right steps
    };
    const row rows[] = {{1, foley_get_sound(rock, 0), foley_get_sound(rock, 1)},
                        {2, foley_get_sound(metal, 0), foley_get_sound(metal, 1)}};
    sounds_heard played;
    auto walk = [&played](entity *e) {
        std::vector<int> heard;
        for (int f = 0; f < 30; f++) {
            ymesh_advance(e->mesh, 0.05f, 0, e->pos, e->orient);
            entity_footsteps_do_frame(e);
            for (int s : played())
                heard.push_back(s);
        }
        return heard;
    };
    played();
    for (const row &r : rows) {
        entity *e = make("soldier");
        entity_info &c = *entity_class_of(e);
        c.footstep_sounds[0] = -1;
        c.footstep_sounds[1] = rock;
        c.footstep_sounds[2] = metal;
        e->motion.ground_material = r.material;
        ymesh_stop_all_states(e->mesh);
        ymesh_set_state_weight(e->mesh, e->state_anims[ES_WALK].motion, 1.0f);
        const std::vector<int> heard = walk(e);
        ASSERT_GE(heard.size(), 2u) << "material " << r.material;
        for (size_t i = 0; i < heard.size(); i++)
            EXPECT_EQ(heard[i], i % 2 ? r.right : r.left) << "material " << r.material << " " << i;
        obj_delete(e);
    }
    entity *still = make("soldier");
    EXPECT_TRUE(walk(still).empty()) << "its idle motion has no tags";
}

// Shards at rest under a first-person walker crunch with each step, on
// the same side as the step.
TEST_F(Footsteps, ShardsUnderTheWalkerCrunchWithEachStep) {
    start_sound();
    gamesound_init();
    footstep_init();
    const int glass = foley_find("Broken Glass Footstep");
    ASSERT_GE(glass, 0);
    g_room room;
    glass_init();
    entity *e = body();
    e->room = &room;
    glass_shard *s = glass_shard_alloc(nullptr);
    ASSERT_NE(s, nullptr);
    s->room = &room;
    s->bounces = 0;
    ASSERT_TRUE(glass_shard_add_to_room(s));
    sounds_heard heard;
    heard();
    for (bool on_glass : {true, false}) {
        // Every frame's walk keeps the shard under the body, or far off.
        s->pos = on_glass ? e->pos : e->pos + vector{20, 0, 0};
        footstep_reset();
        const float pan = game_player_footstep_pan;
        std::vector<int> sounds;
        for (int f = 0; f < 7 && game_player_footstep_pan == pan; f++) {
            entity_footsteps_do_frame(e);
            for (int id : heard())
                sounds.push_back(id);
        }
        ASSERT_NE(game_player_footstep_pan, pan) << "a step";
        const int half = pan >= 0.0f ? 1 : 0; // the second half while the pan is not negative
        std::vector<int> want = {foley_get_sound(foley_find("voice_two"), half)};
        if (on_glass) want.push_back(foley_get_sound(glass, half));
        EXPECT_EQ(sounds, want) << on_glass;
    }
    glass_init();
}

} // namespace
