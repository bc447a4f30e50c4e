// Burning bodies: who can catch fire and how many at once, the spread to
// what stands within two units of the spine every 225 ms, the death by fire
// credited to whoever lit it, and the corpse's fire dimming out between 12
// and 17 seconds.
#include "tests/gamesrc/entity/weapon_fixture.h"

#include "gamesrc/entity/burn.h"
#include "gamesrc/entity/entity_damage.h"
#include "gamesrc/entity/entity_names.h"
#include "gamesrc/entity/corpse.h"
#include "gamesrc/object/obj_damage.h"
#include "gamesrc/object/obj_damage_type.h"
#include "gamesrc/particle/particle_emitter.h"
#include "ysdk/geom/ymesh.h"
#include "ysdk/timer/frametime.h"
#include "tests/support/entity_probes.h"

#include <cstring>

namespace {

// The fixture registers two fire emitter types by hand, and its helpers make bodies, light them
// and run the fire frame by frame. TearDown puts out every fire before the types are freed, since
// burning records hold emitters of those types.
class Burning : public Weapons {
  protected:
    void SetUp() override {
        Weapons::SetUp();
        entity_damage_install();
        corpse_install();
        corpse_init();
        for (const char *name : {"humanoid fire 1", "humanoid fire 2"}) {
            emitter_info *t = new emitter_info;
            // Nothing spawns within a test's few seconds.
            t->min_spawn_delay = t->max_spawn_delay = 1000.0f;
            t->start_color.a = 255;
            emitter_types[emitter_num_types] = t;
            std::strcpy(emitter_type_names[emitter_num_types++], name);
        }
        // Comes last, when both emitter types already stand in the tables under their names.
        burn_init();
    }
    void TearDown() override {
        entity_fire_reset_all();
        emitter_free_types();
        Weapons::TearDown();
    }
    static entity *actor(const vector &pos) {
        entity *e = make("actor", pos);
        e->pos = pos;
        e->armor = 0; // armour would take all of a fire
        return e;
    }
    static burn_record *light(entity *e, int32_t source = -1) {
        // Starting a fire only returns the record; the caller stores it on the body. The result is
        // null when the body cannot catch fire or all records are taken.
        e->burn = entity_fire_start(e->handle, source);
        return static_cast<burn_record *>(e->burn);
    }
    static void step(float seconds, int ms) {
        // Burning depends on both the frame time and the clock, so callers pass matching values,
        // such as 0.1 s with 100 ms.
        frametime = seconds;
        advance(ms);
        burn_do_frame();
    }
    static vector spine_of(entity *e) {
        vector p;
        ymesh_get_prop_world_transform(e->mesh, ymesh_find_prop(e->mesh, "spine01"), e->orient,
                                       e->pos, nullptr, &p);
        return p;
    }
};

TEST_F(Burning, OnlyCharactersWithEveryBoneBurnAndNoMoreThanEight) {
    entity *post = make("gunner");
    EXPECT_EQ(light(post), nullptr) << "no character, no fire";
    entity_info *shield_class = entity_class_get(entity_find_class("actor"));
    // The shield flag is on the class only while this one actor is made, so the eight lit below
    // come without a shield. Armour is then given back, because the helper sets it to 0.
    shield_class->flags |= ECF_NANO_SHIELD;
    entity *shielded = actor({0, 0, 0});
    shield_class->flags &= ~uint32_t(ECF_NANO_SHIELD);
    shielded->armor = 10;
    EXPECT_EQ(light(shielded), nullptr);
    for (int i = 0; i < BURN_MAX_RECORDS; i++) {
        burn_record *r = light(actor({float(i) * 10, 0, 0}));
        ASSERT_NE(r, nullptr) << i;
        EXPECT_NE(r->emitters[3], nullptr);
        EXPECT_FLOAT_EQ(r->volume, 1.0f);
    }
    EXPECT_EQ(light(actor({100, 0, 0})), nullptr) << "the ninth does not catch";
    EXPECT_EQ(burn_active_count(), BURN_MAX_RECORDS);
}

TEST_F(Burning, TheFireSpreadsWithinTwoUnitsOfTheSpineEvery225Ms) {
    entity *burning = actor({0, 0, 0});
    ASSERT_NE(light(burning), nullptr);
    // The reach is measured from the spine bone, not from the body's origin, so the neighbours are
    // placed relative to it: 1.9 units away is inside and 2.1 is outside.
    const vector s = spine_of(burning);
    entity *near = actor(s + vector{1.9f, 0, 0});
    entity *far = actor(s + vector{-2.1f, 0, 0});
    near->pos = s + vector{1.9f, 0, 0};
    far->pos = s + vector{-2.1f, 0, 0};
    // A friend's fire hurts but does not take: only the spread's hits count.
    step(0.01f, 10);
    const float hit = near->life;
    EXPECT_LT(hit, 80.0f);
    // One test takes at most 80 x 0.25 / 5 = 4 points, so life stays at 76 or above.
    EXPECT_GE(hit, 80.0f - 80 * 0.25f / 5.0f);
    EXPECT_FALSE(near->flags2 & EF2_FIRE_SPREAD) << "the damage code clears it";
    // These 22 frames add 220 ms, still inside the period. The frame after them makes it 230 ms
    // and brings the next test.
    for (int frame = 0; frame < 22; frame++)
        step(0.01f, 10);
    EXPECT_FLOAT_EQ(near->life, hit) << "no test within the 225 ms";
    step(0.01f, 10);
    EXPECT_LT(near->life, hit) << "the next period's test";
    EXPECT_FLOAT_EQ(far->life, 80.0f);
    EXPECT_EQ(near->burn, nullptr);
}

TEST_F(Burning, AFireDeathIsCreditedToWhoeverLitIt) {
    entity *player_body = actor({20, 0, 0});
    entity *victim = actor({0, 0, 0});
    ASSERT_NE(light(victim, player_body->handle), nullptr);
    EXPECT_EQ(burn_get_source(static_cast<burn_record *>(victim->burn)), player_body->handle);
    // The fire's own damage names no one.
    for (int i = 0; i < 400 && victim->life > 0; i++)
        step(0.05f, 50);
    ASSERT_LE(victim->life, 0.0f);
    // The killer can only come from the source kept in the burn record, which was given when the
    // fire was lit.
    EXPECT_EQ(victim->killer_handle, player_body->handle);
    const int d = victim->death_action;
    EXPECT_TRUE(d == DEATH_GENERIC || d == DEATH_LEG_LEFT || d == DEATH_LEG_RIGHT) << d;
}

TEST_F(Burning, FireDamageLightsABodyUnlessItsSuitOrAFriendKeepsItOff) {
    struct row {
        float armour;
        bool ignite, same_team, lit;
    };
    const row rows[] = {
        {0, false, false, true},   // no suit to speak of
        {15, false, false, false}, // the suit holds at half its worth
        {15, true, false, true},   // an igniting hit goes through it
        {0, false, true, false},   // a friend's fire does not take
    };
    for (const row &r : rows) {
        entity *shooter = actor({30, 0, 0});
        entity *e = actor({0, 0, 0});
        e->armor = r.armour;
        shooter->team = r.same_team ? e->team : e->team + 1;
        if (r.ignite) e->flags2 |= EF2_IGNITE;
        // One point of damage is enough, so armour, the ignite flag and the teams decide whether
        // the body catches fire, not the strength of the hit.
        entity_damage(e, 1.0f, shooter->handle, DAMAGE_FIRE, -1);
        EXPECT_EQ(e->burn != nullptr, r.lit) << r.armour << " " << r.ignite << " " << r.same_team;
        // Both flags describe a single hit and are cleared whether or not the body caught fire.
        EXPECT_FALSE(e->flags2 & (EF2_IGNITE | EF2_FIRE_SPREAD));
        // The fires are put out before the bodies are deleted, so no record is left pointing at a
        // body that is gone. It also frees the records for the next row.
        entity_fire_reset_all();
        EXPECT_EQ(e->burn, nullptr) << "the reset lets go of the bodies";
        obj_delete_all();
    }
}

TEST_F(Burning, ACorpseBurnsTwelveSecondsThenDimsOutBySeventeen) {
    entity *e = actor({0, 0, 0});
    burn_record *r = light(e);
    ASSERT_NE(r, nullptr);
    // The corpse takes over the very same record: the body's pointer is cleared, and the record's
    // object becomes the corpse's handle.
    corpse *c = corpse_create(e, "", e->pos, e->orient, false, true);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(e->burn, nullptr) << "the fire went over with the corpse";
    EXPECT_EQ(c->fire, r);
    EXPECT_TRUE(c->cflags & CF_BURNING);
    EXPECT_EQ(r->object, c->handle);
    EXPECT_EQ(r->on_corpse, 1);
    float t = 0.0f;
    // The loop stops short of 12 seconds, because summing steps of 0.1 in a float is not exact.
    while (t < 11.9f) {
        step(0.1f, 100);
        t += 0.1f;
    }
    EXPECT_TRUE(r->emitters[0]->on) << "still burning at " << t;
    EXPECT_LT(r->volume, 1.0f) << "the fire fades from the start";
    while (t < 12.5f) {
        step(0.1f, 100);
        t += 0.1f;
    }
    ASSERT_EQ(c->fire, r);
    // Past 12 seconds the first three emitters are off and the corpse has turned from burning to
    // burnt, but the record lives on while the fire dims.
    EXPECT_FALSE(r->emitters[0]->on || r->emitters[1]->on || r->emitters[2]->on);
    EXPECT_TRUE(c->cflags & CF_BURNT);
    EXPECT_FALSE(c->cflags & CF_BURNING);
    // The corpse's pointer going null marks the end of the fire. The 20 seconds only keep the loop
    // finite.
    while (c->fire && t < 20.0f) {
        step(0.1f, 100);
        t += 0.1f;
    }
    EXPECT_EQ(c->fire, nullptr);
    EXPECT_GT(t, 12.0f);
    // The 0.2 allows for the step size and the rounding in t.
    EXPECT_LE(t, 17.2f) << "out by seventeen seconds";
    EXPECT_EQ(burn_active_count(), 0);
}

} // namespace
