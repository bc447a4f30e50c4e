// Explosions: pieces by size, the cap of 8 running, central emitters with
// their minimum size and stepping time, trail heads then smoke tails, the
// table's fatal reference; and the muzzle emitter pairs.
#include "tests/gamesrc/particle/particle_fixture.h"

#include "gamesrc/gamewide/netgame_state.h"
#include "gamesrc/object/phys_hooks.h"
#include "tests/support/particle_probes.h"

#include <set>

namespace {

const std::map<std::string, std::string> long_life = {{"$min_life_secs:", "10"},
                                                      {"$max_life_secs:", "10"}};

class Explosions : public ParticleRoot {
  protected:
    void SetUp() override {
        ParticleRoot::SetUp();
        load_emitters(
            {emitter_entry("core", {{"$emitter_flags:", "\"continuous\""}}), emitter_entry("smoke"),
             emitter_entry("spark"),
             emitter_entry("head", {{"$min_life_secs:", "0.45"}, {"$max_life_secs:", "0.45"}}),
             emitter_entry("tail")});
        // "big" has every kind of part and sets limits the tests lean on: smoke only from size 2,
        // heads for 0.25 s, and central emitters stepped for a share of the play time. "quiet"
        // names the same heads but carries "no_trails", so a piece count of 0 there comes from the
        // flag and not from a missing emitter.
        load_explosions("$Name: \"big\"\n$Flags: ( )\n$Explosion_play_time: 2.5\n"
                        "+Central_Emitter: \"core\"\n+process_per_frame: true\n"
                        "+play_time_factor: 0.5\n"
                        "+Central_Emitter: \"smoke\"\n+process_per_frame: true\n"
                        "+min_size_before_use: 2\n"
                        "$Sparks_Emitter: \"spark\"\n+number: 5\n"
                        "$Trail_Head_Emitter: \"head\"\n+time_to_emit_head_parts: 0.25\n"
                        "+rand_pos_factor: 0.1\n"
                        "$Trail_Tail_Emitter: \"tail\"\n"
                        "$Name: \"quiet\"\n$Flags: ( \"no_trails\" )\n$Explosion_play_time: 1\n"
                        "$Trail_Head_Emitter: \"head\"\n+time_to_emit_head_parts: 0.25\n");
    }
    // Explosions step before particles, so a particle made in a frame already ages by 0.1 s in
    // that same frame. The frame counts expected below depend on this order.
    static void frames(int n) {
        for (int i = 0; i < n; i++) {
            explosion_do_frame();
            particle_do_frame(frametime);
        }
    }
};

// The number of pieces may vary between runs, so each case is repeated 40 times. The set is sorted
// and free of duplicates: its ends are the least and most seen, and its size shows that nothing in
// between was skipped. Size 3 must give both 2 and 3, and size 12 is held at 8.
TEST_F(Explosions, PiecesBySize) {
    struct {
        const char *type;
        float size;
        uint32_t flags;
        int least, most;
    } cases[] = {
        {"big", 0.5f, 0, 0, 0},   {"big", 3.0f, 0, 2, 3},  {"big", 8.0f, 0, 8, 8},
        {"big", 12.0f, 0, 8, 8},  {"big", 12.0f, 1, 0, 0}, // in liquid
        {"quiet", 5.0f, 0, 0, 0},
    };
    for (const auto &c : cases) {
        std::set<int> seen;
        for (int i = 0; i < 40; i++) {
            explosion_create(c.type, {0, 0, 0}, {0, 1, 0}, c.size, nullptr, c.flags);
            ASSERT_NE(explosion_first(), nullptr);
            seen.insert(explosion_first()->pieces);
            explosion_kill_all();
            // Sparks and heads are particles of their own, so they have to be given back too, or
            // they would pile up over the rounds.
            particle_level_close();
        }
        EXPECT_EQ(*seen.begin(), c.least) << c.type << " " << c.size;
        EXPECT_EQ(*seen.rbegin(), c.most) << c.type << " " << c.size;
        EXPECT_EQ(int(seen.size()), c.most - c.least + 1) << c.type << " " << c.size;
    }
    // An unknown name starts nothing and is not fatal, unlike a bad reference inside the table.
    explosion_create("no such", {0, 0, 0}, {0, 1, 0}, 1.0f, nullptr, 0);
    EXPECT_EQ(explosion_running_count(), 0);
}

TEST_F(Explosions, TheNinthIsDroppedAndAllEndAfterTheirPlayTime) {
    for (int i = 0; i < 9; i++)
        explosion_create("big", {0, 0, 0}, {0, 1, 0}, 0.5f, nullptr, 0);
    EXPECT_EQ(explosion_running_count(), EXPLOSION_POOL_SIZE);
    EXPECT_EQ(explosion_refused_count(), 1);
    EXPECT_EQ(emitter_active_count(), 8) << "one core each; smoke needs size 2";
    // 26 frames of 0.1 s make 2.6 s, just past the play time of 2.5. Ending an explosion frees its
    // place in the pool and deletes its central emitters.
    frames(26);
    EXPECT_EQ(explosion_running_count(), 0);
    EXPECT_EQ(emitter_active_count(), 0);
    explosion_create("big", {0, 0, 0}, {0, 1, 0}, 0.5f, nullptr, 0);
    EXPECT_EQ(explosion_running_count(), 1);
}

TEST_F(Explosions, CentralEmittersAreScaledPlacedAndSteppedForTheirShareOfTheTime) {
    const emitter_info &core = type("core");
    // These are copied before the explosion starts, to show afterwards that scaling by size
    // touched only the explosion's emitters. Position and direction behave differently and are
    // written into the shared type, the direction cut from {0, 0, 3} to length 1.
    const float speed = core.max_speed, life = core.max_life;
    explosion_create("big", {5, 6, 7}, {0, 0, 3}, 2.0f, nullptr, 0);
    explosion *x = explosion_first();
    ASSERT_NE(x->central[0], nullptr);
    ASSERT_NE(x->central[1], nullptr) << "size 2 reaches the smoke's minimum";
    EXPECT_EQ(x->central[0]->max_speed, 2.0f * speed);
    EXPECT_EQ(x->central[0]->max_life, 2.0f * life);
    EXPECT_EQ(core.max_speed, speed) << "the type keeps its own values";
    EXPECT_EQ(core.pos.z, 7.0f) << "but the placement stays written into it";
    EXPECT_EQ(core.dir.z, 1.0f);
    // Stepped while 0.5 x 2 > elapsed: nine frames of 0.1 s.
    frames(15);
    // All nine come from the core; smoke is neither continuous nor initially on, so stepping it
    // spawns nothing. Nine and not ten, since the elapsed time grows before it is compared: 0.1 to
    // 0.9 pass, and the tenth frame reaches 1.0.
    EXPECT_EQ(live(1), 9);
    EXPECT_EQ(emitter_active_count(), 2) << "they live on until the play time";
    explosion_kill_all();

    explosion_create("big", {0, 0, 0}, {0, 1, 0}, 1.0f, nullptr, 0);
    EXPECT_EQ(explosion_first()->central[1], nullptr);
}

// The last heads are made in the second frame, at 0.2 s; at 0.3 s the head phase of 0.25 is over.
// Those heads end frames two to six at ages 0.1, 0.2, 0.3, 0.4 and 0.5, so they die at the end of
// the sixth. Tails therefore drop in frames three to six, and the seventh adds nothing.
TEST_F(Explosions, HeadsFlyForTheirPhaseThenDropTailsUntilTheyDie) {
    explosion_create("big", {0, 0, 0}, {0, 1, 0}, 8.0f, nullptr, 0);
    explosion *x = explosion_first();
    ASSERT_EQ(x->pieces, 8);
    EXPECT_EQ(live(0), 5 + 8) << "the sparks and the first heads";
    std::vector<int> added;
    for (int i = 0; i < 7; i++) {
        // The count is taken around the explosion's step alone, before particles move, so that
        // dying ones cannot hide new ones.
        int before = live(0);
        explosion_do_frame();
        added.push_back(live(0) - before);
        particle_do_frame(frametime);
    }
    // Two frames of new heads, then a tail behind the newest head of each
    // piece each frame until those heads die at 0.45 s.
    EXPECT_EQ(added, (std::vector<int>{8, 8, 8, 8, 8, 8, 0}));
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(x->live[i], 0) << i;
}

// The emitter table from SetUp has no "gone", and the reference is checked while the explosion
// table is read, before any explosion asks for it.
TEST_F(Explosions, ACentralEmitterMissingFromTheEmitterTableEndsTheProgram) {
    write_table("explosion.tbl", "#explosion types\n$Name: \"x\"\n$Flags: ( )\n"
                                 "$Explosion_play_time: 1\n+Central_Emitter: \"gone\"\n#End\n");
    EXPECT_DEATH(explosion_init(),
                 "Entry \"x\" in explosion.tbl references non-existent entry \"gone\" in "
                 "emitter.tbl!");
}

class MuzzlePairs : public ParticleRoot {
  protected:
    // A reference to the game's global flag, which outlives each test; that is why it is reset
    // both before and after.
    static inline bool &netgame = netgame_mode.in_netgame;
    void SetUp() override {
        ParticleRoot::SetUp();
        netgame = false;
    }
    void TearDown() override {
        netgame = false;
        ParticleRoot::TearDown();
    }
    // Without with_multi the two "_multi" types are left out of the table. "continuous" makes each
    // step of an emitter worth exactly one particle, so live(1) tells how many emitters were
    // stepped.
    void load(bool with_multi) {
        std::vector<std::string> types;
        for (const char *name : {"youfired", "youfiredtoo", "youfired_multi", "youfiredtoo_multi"})
            if (with_multi || std::string(name).find("multi") == std::string::npos)
                types.push_back(emitter_entry(
                    name, {{"$emitter_flags:", "\"continuous dont_move_with_parent\""}}));
        load_emitters(types);
    }
};

TEST_F(MuzzlePairs, TheGamesPairFollowsTheMuzzleAndSlotsAreReusedInTurn) {
    load(true);
    int slot = youfired_emitters_fire(-1, {1, 2, 3}, {0, 0, 1});
    EXPECT_EQ(slot, 0);
    // A slot holds four emitters: 0 and 1 are the single-player pair, 2 and 3 the multiplayer
    // pair. All four are made at once, whichever mode is on.
    for (int k = 0; k < 4; k++)
        ASSERT_NE(youfired_emitter(slot, k), nullptr) << k;
    EXPECT_EQ(youfired_emitter(slot, 1)->pos.z, 3.2f) << "the second stands 0.2 along the aim";
    EXPECT_EQ(type("youfired").pos.z, 0.0f) << "made from copies of the types";

    youfired_set_pos(slot, {4, 5, 6}, {2, 0, 0});
    youfired_emitters_do_frame();
    EXPECT_EQ(live(1), 2) << "the single-player pair only";
    EXPECT_EQ(youfired_emitter(slot, 0)->pos.x, 4.0f);
    EXPECT_EQ(youfired_emitter(slot, 1)->dir.x, 1.0f);
    youfired_set_active(slot, false);
    youfired_emitters_do_frame();
    EXPECT_EQ(live(1), 2);

    // The mode is looked at in each frame and not when firing, so a slot already made switches
    // pairs: two more particles, four in all.
    netgame = true;
    youfired_set_active(slot, true);
    youfired_emitters_do_frame();
    EXPECT_EQ(live(1), 4) << "now the multiplayer pair";

    // Slots 1 to 15 fill the rest. The next shot wraps round to slot 0 and replaces its four
    // emitters, so the total stays at 64 instead of growing to 68.
    for (int i = 1; i < YOUFIRED_SLOTS; i++)
        youfired_emitters_fire(-1, {0, 0, 0}, {0, 0, 1});
    EXPECT_EQ(emitter_active_count(), 4 * YOUFIRED_SLOTS);
    EXPECT_EQ(youfired_emitters_fire(-1, {0, 0, 0}, {0, 0, 1}), 0) << "the 17th takes slot 0";
    EXPECT_EQ(emitter_active_count(), 4 * YOUFIRED_SLOTS);
    youfired_stop(0);
    EXPECT_EQ(youfired_emitter(0, 0), nullptr);
    EXPECT_EQ(emitter_active_count(), 4 * (YOUFIRED_SLOTS - 1));
}

// Firing still hands out a slot when a type is missing, and the gap is a null emitter that the
// frame step must pass over. The count of 0 also shows that the single-player pair does not step
// in for it.
TEST_F(MuzzlePairs, APairWithAMissingTypeIsNeitherStartedNorStepped) {
    load(false);
    netgame = true;
    int slot = youfired_emitters_fire(-1, {0, 0, 0}, {0, 0, 1});
    EXPECT_EQ(youfired_emitter(slot, 2), nullptr);
    youfired_set_active(slot, true);
    youfired_emitters_do_frame();
    EXPECT_EQ(live(1), 0);
}

} // namespace
