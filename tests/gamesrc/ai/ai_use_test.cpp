#include "tests/gamesrc/ai/ai_combat_fixture.h"

#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/entity/corpse.h"
#include "gamesrc/trigger/trigger.h"
#include "tests/support/script_stand_ins.h"

#include <gtest/gtest.h>

namespace {

class AiUse : public AiCombat {
  protected:
    void SetUp() override {
        AiCombat::SetUp();
        corpse_install();
    }
    // A soldier's body lying at pos.
    static corpse *body(const vector &pos) {
        entity *e = guard(pos);
        corpse *c = corpse_create(e, "", pos, e->orient, true, false);
        obj_delete(e);
        return c;
    }
};

TEST_F(AiUse, ACorpseIsCarriedOnceAndPutDownWhereThereIsRoom) {
    entity *carrier = guard({0, 0, 7.6f}); // facing the wall 1.4 units ahead
    corpse *c = body({2, 0, 0});
    ASSERT_NE(c, nullptr);
    corpse *other = body({-2, 0, 0});
    ASSERT_EQ(entity_pick_up_corpse(carrier->ai, c->handle), 1);
    EXPECT_TRUE(c->flags & OF_HIDDEN);
    EXPECT_EQ(entity_pick_up_corpse(carrier->ai, other->handle), 0); // hands full

    // In front of the wall: no room unless forced; a forced drop lands 1.5
    // units ahead, raised by half a unit.
    EXPECT_EQ(corpse_drop_space_free(carrier->ai), 0);
    EXPECT_EQ(entity_put_down_corpse(carrier->ai, false), 0);
    EXPECT_EQ(carrier->ai.carried_corpse, c->handle);
    ASSERT_EQ(entity_put_down_corpse(carrier->ai, true), 1);
    EXPECT_EQ(carrier->ai.carried_corpse, -1);
    EXPECT_FALSE(c->flags & OF_HIDDEN);
    EXPECT_LT(vector_distance(c->pos, carrier->pos + vector{0, 0.5f, 1.5f}), 1e-4f);

    // Turned away from the wall there is room.
    ASSERT_EQ(entity_pick_up_corpse(carrier->ai, other->handle), 1);
    place(carrier, carrier->pos, 3.14159265f);
    EXPECT_EQ(corpse_drop_space_free(carrier->ai), 1);
    EXPECT_EQ(entity_put_down_corpse(carrier->ai, false), 1);

    // A crouching carrier picks nothing up; the level's one fixed corpse never
    // moves; a corpse gone while carried is forgotten at the next drop.
    carrier->flags |= EF_CROUCHING;
    EXPECT_EQ(entity_pick_up_corpse(carrier->ai, c->handle), 0);
    carrier->flags &= ~EF_CROUCHING;
    other->uid = 9643;
    EXPECT_EQ(entity_pick_up_corpse(carrier->ai, other->handle), 0);
    ASSERT_EQ(entity_pick_up_corpse(carrier->ai, c->handle), 1);
    obj_delete(c);
    EXPECT_EQ(entity_put_down_corpse(carrier->ai, true), 0);
    EXPECT_EQ(carrier->ai.carried_corpse, -1);
}

TEST_F(AiUse, TheMedicHealsOnceOrSaysWhyNot) {
    entity *medic = guard({0, 0, 0});
    entity *patient = guard({0, 0, 1.5f});
    entity_set_team(medic, 1);
    entity_set_team(patient, 1);
    const float full = entity_class_of(patient)->life;
    auto request = [&] {
        ai_set_default_mode(medic->ai, AI_MODE_WAITING, 0);
        ai_set_mode(medic->ai, AI_MODE_WAITING, -1, -1);
        ai_medic_request(medic->ai, patient);
    };
    // Without a syringe, or with an empty pool, it does not heal.
    patient->life = full - 30;
    request();
    EXPECT_EQ(medic->ai.mode, AI_MODE_WAITING);
    medic->held_clutter[1] = 1;
    medic->ai.heal_pool = 0.0f;
    request();
    EXPECT_EQ(medic->ai.mode, AI_MODE_WAITING);
    // A full patient is not healed.
    medic->ai.heal_pool = 200.0f;
    patient->life = full;
    request();
    EXPECT_EQ(medic->ai.mode, AI_MODE_WAITING);

    // One heal: it waits for its timer, then gives what is missing once.
    patient->life = full - 30;
    request();
    ASSERT_EQ(medic->ai.mode, AI_MODE_HEAL);
    ai_heal_frame(medic->ai);
    EXPECT_EQ(patient->life, full - 30);
    timestamp_set(medic->ai.heal_timer, 0);
    ai_heal_frame(medic->ai);
    EXPECT_EQ(patient->life, full);
    EXPECT_EQ(medic->ai.heal_pool, 170.0f);
    EXPECT_EQ(medic->ai.mode, AI_MODE_WAITING);

    // A patient walking off, or healed by something else, ends it with nothing given.
    struct {
        const char *name;
        void (*change)(entity *p, float full);
    } cases[] = {
        {"walked off", [](entity *p, float) { p->pos.z = 20.0f; }},
        {"healed meanwhile", [](entity *p, float full) { p->life = full; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        patient->pos = {0, 0, 1.5f};
        patient->life = full - 30;
        request();
        ASSERT_EQ(medic->ai.mode, AI_MODE_HEAL);
        c.change(patient, full);
        timestamp_set(medic->ai.heal_timer, 0);
        const float before = patient->life;
        ai_heal_frame(medic->ai);
        EXPECT_EQ(medic->ai.mode, AI_MODE_WAITING);
        EXPECT_EQ(patient->life, before);
        EXPECT_EQ(medic->ai.heal_pool, 170.0f);
    }
}

// The use key on an entity a trigger links fires the trigger only face to
// face with the entity, within reach, and only for a live team member.
TEST_F(AiUse, AUseLinkedTriggerFiresFaceToFaceWithATeamMember) {
    trigger_install();
    trigger_init();
    trigger_world_stand_in(nullptr);
    entity *user = guard({0, 0, 0}); // facing +z
    user->object::flags |= OF_PLAYER;
    entity *other = guard({0, 0, 2});
    trigger_create_info info;
    info.pos = {20, 0, 0};
    info.radius = 0.1f;
    info.flags = TRIGGER_USE_LINKED;
    trigger *t = trigger_create(info);
    ASSERT_NE(t, nullptr);
    varray_push(t->links, other->handle);
    const float beyond = user->radius + other->radius + 2.6f;
    const struct {
        const char *what;
        int team;
        bool turned_away;
        float z;
        bool fires;
    } rows[] = {
        {"face to face", 1, false, 2.0f, true},    {"of team 2", 2, false, 2.0f, true},
        {"turned away", 1, true, 2.0f, false},     {"on no team", 0, false, 2.0f, false},
        {"out of reach", 2, false, beyond, false},
    };
    for (const auto &r : rows) {
        other->pos = {0, 0, r.z};
        entity_set_team(other, r.team);
        if (r.turned_away)
            place(other, other->pos, 0.0f);
        else
            face(other, user->pos);
        EXPECT_EQ(trigger_use_linked_object(user), r.fires) << r.what;
        EXPECT_EQ((t->flags & TRIGGER_FIRED) != 0, r.fires) << r.what;
        trigger_do_frame();
    }
}

TEST_F(AiUse, PausingStopsEveryAiAndItsWeapons) {
    entity *g = guard({0, 0, 0});
    ai_set_mode(g->ai, AI_MODE_WAITING, -1, -1);
    g->physics_info.rot_velocity = {0, 1, 0};
    calls.clear();
    ai_pause_all();
    EXPECT_EQ(ai_paused, 1);
    EXPECT_EQ(g->physics_info.rot_velocity.y, 0.0f);
    g->ai.turn_input = {1, 1, 1};
    step_ais();
    EXPECT_EQ(g->ai.turn_input.x, 1.0f); // its frame did not run
    ai_unpause_all();
    EXPECT_EQ(ai_paused, 0);
    step_ais();
    EXPECT_EQ(g->ai.turn_input.x, 0.0f);
}

} // namespace
