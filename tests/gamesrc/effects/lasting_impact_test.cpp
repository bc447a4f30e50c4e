// Lasting impacts: four running at most, the fifth pushing out the first;
// an unknown emitter starts nothing; out of every view an effect sprays
// nothing new.
#include "gamesrc/effects/emitter_sound_list.h"
#include "tests/gamesrc/particle/particle_fixture.h"
#include "tests/support/particle_probes.h"

namespace {

// Each test starts with an empty list and one loaded emitter type. Its least and greatest spawn
// delays are both 0.05 s, so the spray has no random timing. Every add goes through the helper
// below, where x alone tells one effect from another.
class LastingImpacts : public ParticleRoot {
  protected:
    emitter_sound_list list{};
    void SetUp() override {
        ParticleRoot::SetUp();
        load_emitters({emitter_entry(
            "pipesteam", {{"$min_spawn_delay:", "0.05"}, {"$max_spawn_delay:", "0.05"}})});
        emitter_sound_list_init(&list);
    }
    void TearDown() override {
        // The entries still point at running emitters, so the list lets go of them before the base
        // fixture is torn down.
        emitter_sound_list_clear(&list);
        ParticleRoot::TearDown();
    }
    bool add(g_room *room, float x) {
        return emitter_sound_list_add(&list, room, {x, 1, 1}, {0, 1, 0}, "pipesteam", "steam");
    }
};

TEST_F(LastingImpacts, TheFifthPushesOutTheFirst) {
    g_room *room = box_room();
    for (int i = 0; i < 5; i++)
        ASSERT_TRUE(add(room, float(i + 1)));
    EXPECT_EQ(list.count, EMITTER_SOUND_LIST_MAX);
    EXPECT_EQ(emitter_active_count(), EMITTER_SOUND_LIST_MAX);
    // Adds at x = 1 to 5 leave 2 to 5, so the walk expects 2 first and one more at each entry,
    // oldest to newest. The list is a ring closed by its own head, which is no entry and ends the
    // walk.
    float x = 2;
    for (emitter_sound_entry *e = list.head.next; e != &list.head; e = e->next, x += 1) {
        EXPECT_EQ(e->pos.x, x);
        EXPECT_EQ(e->emitter->pos.x, x);
        EXPECT_EQ(e->emitter->dir.y, 1.0f);
    }
    emitter_sound_list_clear(&list);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(emitter_active_count(), 0);
}

TEST_F(LastingImpacts, AnUnknownEmitterOrAFullPoolStartsNothing) {
    g_room *room = box_room();
    EXPECT_FALSE(emitter_sound_list_add(&list, room, {1, 1, 1}, {0, 1, 0}, "no such", "steam"));
    EXPECT_EQ(list.count, 0);
    // Every emitter taken: the new effect goes again at once.
    std::vector<particle_emitter *> taken;
    // The loop ends when emitter_create returns null, which is how a full pool shows itself.
    while (particle_emitter *e = emitter_create(-1, &type("pipesteam"), room, nullptr, false))
        taken.push_back(e);
    EXPECT_FALSE(add(room, 1));
    EXPECT_EQ(list.count, 0);
    for (particle_emitter *e : taken)
        emitter_delete(e);
}

TEST_F(LastingImpacts, OutOfEveryViewItSpraysNothingNew) {
    g_room *room = box_room();
    ASSERT_TRUE(add(room, 4));
    // The unseen pass has to come first, since particles sprayed while seen would still count as
    // live afterwards. Each pass runs ten steps of 100 ms, a full second against a delay of 0.05
    // s.
    for (bool seen : {false, true}) {
        room->visible = seen;
        for (int i = 0; i < 10; i++) {
            timestamp_advance_clocks(100);
            emitter_sound_list_do_frame(&list);
        }
        EXPECT_EQ(live(PARTICLE_POOL_EMITTERS) > 0, seen);
    }
}

} // namespace
