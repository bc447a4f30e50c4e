// Entities hurt: the armour's share by damage type, the server's two-to-one
// armour rule, the class's damage factors, the death threshold, the killer
// of a fire without one, and the object layer's damage reaching the entity.
#include "tests/gamesrc/entity/weapon_fixture.h"

#include "gamesrc/entity/entity_damage.h"
#include "gamesrc/entity/blood.h"
#include "gamesrc/entity/entity_anim.h"
#include "gamesrc/entity/corpse.h"
#include "gamesrc/multi_net/multi_hud_box.h"
#include "tests/support/stand_ins.h"
#include "ysdk/geom/ymesh.h"
#include "gamesrc/object/obj_damage.h"
#include "g_solid/solid.h"
#include "gamesrc/entity/entity_names.h"
#include "gamesrc/entity/mp_character.h"
#include "gamesrc/gamewide/localize.h"
#include "gamesrc/multi_net/multi.h"
#include "gamesrc/multi_game/multi_death.h"
#include "gamesrc/multi_game/multi_hud.h"
#include "tools/solid_builder/solid_builder.h"
#include "ysdk/math/crt_rand.h"
#include "tests/support/entity_probes.h"

namespace {

// Fixtures and tests that hurt, crush and kill entities, then check life, armour, flags, scores
// and corpses. The fixtures build on one another: this one adds the damage layer and a server
// switch, DeathAction a closed room with bodies that can play death motions, Dying a corpse
// finder, and Obituaries a second character class. Tests either call one rule directly or walk the
// whole path, in which damage drops the life, entity_start_dying picks the action and
// entity_dying_frame leaves the corpse once the motion has run out.
class EntityDamage : public Weapons {
  protected:
    // This process as a netgame's server, or single play.
    static void serve(bool on) { netgame_mode.in_netgame = netgame_mode.is_server = on; }

    // The netgame flags are global and the tests that switch them on do not switch them back, so
    // each test's setup starts again from single play.
    void SetUp() override {
        Weapons::SetUp();
        entity_damage_install();
        serve(false);
    }
    static entity *target(float life, float armour) {
        entity *e = make("actor");
        e->life = life;
        e->armor = armour;
        return e;
    }
};

// Worked through for the first row: 52 % of 50 is 26, so the armour falls from 100 to 74 and the
// remaining 24 take the life to 76. With 10 armour the share is capped at 10 and 40 reach the
// life.
TEST_F(EntityDamage, ArmourTakesItsShareByType) {
    struct row {
        int type;
        float damage, armour, life, armour_left;
    };
    const row rows[] = {
        {DAMAGE_BULLET, 50, 100, 76, 74},  // 52 % to the armour
        {DAMAGE_BULLET, 50, 10, 60, 0},    // no more than it has
        {DAMAGE_FIRE, 30, 100, 100, 70},   // fire: all of it
        {DAMAGE_ENERGY, 30, 100, 70, 100}, // energy and shocks pass
        {DAMAGE_ELECTRICAL, 30, 100, 70, 100}, {DAMAGE_NONE, 50, 0, 50, 0},
    };
    for (const row &r : rows) {
        entity *e = target(100, r.armour);
        // The third argument is the killer's handle and the last the uid of whoever lit a fire,
        // with -1 for none. The returned value is the whole hit, including what the armour soaked
        // up.
        const float dealt = entity_damage(e, r.damage, -1, r.type, -1);
        EXPECT_FLOAT_EQ(dealt, r.damage) << r.type;
        EXPECT_FLOAT_EQ(e->life, r.life) << r.type << " " << r.armour;
        EXPECT_FLOAT_EQ(e->armor, r.armour_left) << r.type << " " << r.armour;
    }
}

// One point of armour stops two of damage. Armour 10 stops 20 of the 30 and is used up, leaving
// life 90; armour 20 stops all 30 for 15 points and keeps 5.
TEST_F(EntityDamage, ServerArmourTakesTwoPointsForOneAndNoFactor) {
    serve(true);
    struct row {
        float armour, life, armour_left;
    };
    // 30 damage: past twice the armour the rest reaches the life.
    const row rows[] = {{10, 90, 0}, {20, 100, 5}, {40, 100, 25}, {0, 70, 0}};
    for (const row &r : rows) {
        entity *e = target(100, r.armour);
        // A factor that would turn 30 into 90 if it were applied; the row without armour still
        // ends at life 70, which shows the server ignores it.
        entity_class_of(e)->damage_factors[DAMAGE_BULLET] = 3.0f;
        entity_damage(e, 30, -1, DAMAGE_BULLET, -1);
        EXPECT_FLOAT_EQ(e->life, r.life) << r.armour;
        EXPECT_FLOAT_EQ(e->armor, r.armour_left) << r.armour;
    }
}

// The return value is the hit after the factor: 10 becomes 20 for the explosion and 0 for the
// acid, so just the first one lowers the life, to 80.
TEST_F(EntityDamage, ClassFactorScalesTheHitBeforeTheArmour) {
    entity *e = target(100, 0);
    entity_class_of(e)->damage_factors[DAMAGE_EXPLOSIVE] = 2.0f;
    entity_class_of(e)->damage_factors[DAMAGE_ACID] = 0.0f;
    EXPECT_FLOAT_EQ(entity_damage(e, 10, -1, DAMAGE_EXPLOSIVE, -1), 20);
    EXPECT_FLOAT_EQ(entity_damage(e, 10, -1, DAMAGE_ACID, -1), 0);
    EXPECT_FLOAT_EQ(e->life, 80);
}

// From a life of 10, a hit of 9.5 leaves exactly 0.5, which is turned into -0.1, as is a remainder
// of 0. A hit of 9.4 leaves 0.6 and the entity lives. A life already below zero, such as -2, is
// kept as it is.
TEST_F(EntityDamage, HalfAPointOrLessLeftCountsAsDead) {
    struct row {
        float damage, life;
    };
    const row rows[] = {{9.6f, -0.1f}, {9.5f, -0.1f}, {10, -0.1f}, {9.4f, 0.6f}, {12, -2}};
    for (const row &r : rows) {
        entity *e = target(10, 0);
        entity_damage(e, r.damage, -1, DAMAGE_BASH, -1);
        EXPECT_NEAR(e->life, r.life, 1e-4) << r.damage;
    }
}

TEST_F(EntityDamage, TheKillerIsKeptAndAFireWithoutOneBlamesWhoLitIt) {
    entity *shooter = make("actor", {5, 0, 0});
    entity *a = target(10, 0);
    // Half the life is gone but the entity still stands, so the shooter must not be recorded. The
    // next hit, from the same shooter, kills and records the handle.
    entity_damage(a, 5, shooter->handle, DAMAGE_BULLET, -1);
    EXPECT_EQ(a->killer_handle, -1) << "alive: no killer yet";
    entity_damage(a, 20, shooter->handle, DAMAGE_BULLET, -1);
    EXPECT_EQ(a->killer_handle, shooter->handle);

    entity *b = target(10, 0);
    // No killer handle is given, only the uid of the one who lit the fire. The uid has to be
    // looked up, because killer_handle stores a handle.
    entity_damage(b, 20, -1, DAMAGE_FIRE, shooter->uid);
    EXPECT_EQ(b->killer_handle, shooter->handle);
    entity *c = target(10, 0);
    // A uid that belongs to no entity leaves the killer at -1 rather than failing.
    entity_damage(c, 20, -1, DAMAGE_FIRE, 987654);
    EXPECT_EQ(c->killer_handle, -1);
}

TEST_F(EntityDamage, PainCriesWaitASecondAndTheDeathCryComesOnce) {
    entity *e = target(100, 0);
    entity_class_of(e)->death_sound = foley_find("voice_one");
    entity_damage(e, 10, -1, DAMAGE_BULLET, -1);
    EXPECT_FALSE(timestamp_elapsed(e->pain_timer));
    // The exact count holds because game time does not move between the hit and this check.
    EXPECT_EQ(timestamp_time_left(e->pain_timer), 1000);
    entity_damage(e, 10, -1, DAMAGE_SUFFOCATION, -1);
    EXPECT_FALSE(e->flags & EF_DEATH_SOUND_DONE);

    entity *inert = target(100, 0);
    // Mode is set before the hit, as the hit itself decides about the cry; a timer still at -1 was
    // not started.
    inert->ai.mode = AI_MODE_INERT;
    entity_damage(inert, 10, -1, DAMAGE_BULLET, -1);
    EXPECT_EQ(inert->pain_timer.value, -1) << "an inert AI makes no sound";

    // Two hits of 10 have left 80, so 200 kills, and the flag that marks the death cry as done
    // goes up now and not at the earlier hits.
    entity_damage(e, 200, -1, DAMAGE_BULLET, -1);
    EXPECT_TRUE(e->flags & EF_DEATH_SOUND_DONE);
}

TEST_F(EntityDamage, TheObjectLayersDamageReachesTheEntity) {
    entity *e = target(100, 0);
    obj_apply_damage(e->handle, 25, -1, DAMAGE_BULLET, nullptr, -1, true);
    EXPECT_FLOAT_EQ(e->life, 75);
    // Goes through the object layer's function table. The direction lands in death_action, the
    // field entity_choose_death_action reads as the request.
    obj_phys.entity_set_death_direction(e, DEATH_BLAST_FORWARD);
    EXPECT_EQ(e->death_action, DEATH_BLAST_FORWARD) << "a blast's request for the dying";
}

TEST_F(EntityDamage, MovingVehiclesAndRunningCrushersSquashWhatTheyMeet) {
    // Static so that the lambda below, which captures nothing, can still name it. It outlives the
    // test body, hence the clear before use.
    static std::vector<int32_t> squashed;
    squashed.clear();
    stand_in_set<void(int32_t, float, int32_t, int)>(
        "entity_squash_damage", [](int32_t target, float amount, int32_t, int type) {
            // A squash is recognised by its huge amount together with the fall type; other calls
            // are not recorded.
            if (amount >= 1000000.0f && type == DAMAGE_FALL) squashed.push_back(target);
        });
    struct row {
        const char *mover;
        bool crusher;
        float speed, victim_mass;
        bool victim_player, blocks, squash;
    };
    const row rows[] = {
        {"cart", false, 1, 20, false, false, true},
        {"cart", false, 1, 80, false, false, false}, // too heavy: passes, unhurt
        {"cart", false, 0, 20, false, false, false}, // standing still
        {"actor", true, 1, 80, false, false, true},
        {"actor", true, 0.5f, 80, false, false, false}, // too slow to crush
        {"actor", false, 1, 20, false, true, false},
        {"actor", false, 1, 20, true, false, false}, // a player's body never blocks
    };
    // The mover drives along +z towards a victim one unit ahead. The return value says whether the
    // two block each other, while the squash is seen through the recorded calls, so a row can
    // expect either, or neither.
    for (const row &r : rows) {
        entity *a = make(r.mover, {0, 0, 0});
        entity *b = make("actor", {0, 0, 1});
        // The flag sits on the class, which all actors share, so it is taken off again at the end
        // of the row. Left on, it would turn the plain actors of the later rows into crushers.
        if (r.crusher) entity_class_of(a)->flags |= ECF_CRUSHER;
        a->physics_info.velocity = {0, 0, r.speed};
        b->physics_info.mass = r.victim_mass;
        // The entity has a flags member of its own that hides the object's. The cast reaches the
        // object's, where the OF_ bits belong; EF_ bits go through the entity pointer.
        if (r.victim_player) static_cast<object *>(b)->flags |= OF_PLAYER;
        squashed.clear();
        EXPECT_EQ(entity_crush_check(a, b), r.blocks) << r.mover << " " << r.speed;
        EXPECT_EQ(!squashed.empty(), r.squash) << r.mover << " " << r.speed << " " << r.victim_mass;
        if (r.crusher) entity_class_of(a)->flags &= ~uint32_t(ECF_CRUSHER);
    }
}

class DeathAction : public EntityDamage {
  protected:
    void SetUp() override {
        EntityDamage::SetUp();
        // The room spans -3 to 3 in x and z with its floor at y 0 and ceiling at 8. It must be in
        // place before body() runs, which takes room 0 from the level.
        use_level(sb_make_box_room({-3, 0, -3}, {3, 8, 3}));
        corpse_install();
        corpse_init();
    }
    // A body facing +z with every death motion.
    static entity *body(const vector &pos) {
        entity *e = make("actor", pos);
        e->pos = pos; // as placed, not set down on the floor
        obj_init_room(e, level->rooms.data[0]);
        e->physics_info.reach = 0.5f;
        e->radius = 1.0f;
        // Any real motion of the figure stands in for the deaths.
        for (int a = DEATH_GENERIC; a <= DEATH_CROUCH; a++)
            e->action_anims[a].motion = e->action_anims[EA_FIRE_STAND].motion;
        return e;
    }
};

// At z 2 the front wall at 3 leaves one unit, too little to fall forward, but five behind, which
// is enough. At z -2 it is the other way about. At y 2.5 the air is open but the floor is too far
// down to count.
TEST_F(DeathAction, RoomToFallNeedsOpenAirAndFloorOnThatSide) {
    struct row {
        vector pos;
        bool forward, room;
    };
    const row rows[] = {
        {{0, 0.05f, 0}, true, true},  {{0, 0.05f, 2}, true, false}, // the wall 1 ahead
        {{0, 0.05f, 2}, false, true}, {{0, 0.05f, -2}, false, false},
        {{0, 2.5f, 0}, true, false}, // no floor within reach below
    };
    for (const row &r : rows)
        EXPECT_EQ(entity_has_room_to_fall(body(r.pos), r.forward), r.room)
            << r.pos.y << " " << r.pos.z << " " << r.forward;
}

TEST_F(DeathAction, RequestsAreKeptWithRoomElseAGenericOrLegDeath) {
    struct row {
        vector pos;
        int request;
        bool crouch;
        // -2 marks the mixed group because -1 already has meanings here: no request going in, and
        // no usable motion coming out.
        int expect; // -2: one of generic, leg left, leg right
    };
    const row rows[] = {
        {{0, 0.05f, 0}, DEATH_HEAD_FORWARD, false, DEATH_HEAD_FORWARD},
        {{0, 0.05f, 2}, DEATH_HEAD_FORWARD, false, -2},
        {{0, 0.05f, 2}, DEATH_BLAST_BACKWARD, false, DEATH_BLAST_BACKWARD},
        {{0, 0.05f, -2}, DEATH_BLAST_BACKWARD, false, -2},
        {{0, 0.05f, 2}, DEATH_HEAD_NEUTRAL, false, DEATH_HEAD_NEUTRAL},
        {{0, 0.05f, 2}, DEATH_HEAD_FORWARD, true, DEATH_CROUCH},
        {{0, 0.05f, 0}, -1, false, -2},
    };
    // Forward and backward requests depend on the room on their side, the neutral head death does
    // not. Crouching overrides the request, even for the body at the wall.
    for (const row &r : rows) {
        entity *e = body(r.pos);
        e->death_action = r.request;
        if (r.crouch) e->flags |= EF_CROUCHING;
        const int d = entity_choose_death_action(e);
        if (r.expect == -2)
            EXPECT_TRUE(d == DEATH_GENERIC || d == DEATH_LEG_LEFT || d == DEATH_LEG_RIGHT) << d;
        else
            EXPECT_EQ(d, r.expect) << r.request;
    }
}

// The body stands mid-room, where a fall backward has space, so a replaced request comes from the
// draw and not from a wall.
TEST_F(DeathAction, AChestBackwardRequestStaysOnOddDrawsOnly) {
    int kept = 0, replaced = 0;
    for (uint32_t seed = 1; seed <= 40; seed++) {
        entity *e = body({0, 0.05f, 0});
        e->death_action = DEATH_CHEST_BACKWARD;
        // The first draw for this seed is read in advance, then the same seed is set again so that
        // the chooser meets the same number. This relies on its parity draw being the first it
        // takes; the body is made beforehand so that its setup cannot use up draws.
        crt_srand(seed);
        const bool odd = crt_rand() % 2 != 0;
        crt_srand(seed);
        const int d = entity_choose_death_action(e);
        if (odd) {
            EXPECT_EQ(d, DEATH_CHEST_BACKWARD) << seed;
            kept++;
        } else {
            EXPECT_NE(d, DEATH_CHEST_BACKWARD) << seed;
            replaced++;
        }
        obj_delete(e);
    }
    // Both counts must be above zero, or one of the branches was not tested at all.
    EXPECT_GT(kept, 0);
    EXPECT_GT(replaced, 0);
}

TEST_F(DeathAction, AMissingMotionFallsBackToGenericThenToNone) {
    entity *e = body({0, 0.05f, 0});
    e->death_action = DEATH_HEAD_NEUTRAL;
    // A motion of -1 means the class has none for that action. The fallback here is the generic
    // death itself, not a pick among generic and leg deaths.
    e->action_anims[DEATH_HEAD_NEUTRAL].motion = -1;
    EXPECT_EQ(entity_choose_death_action(e), DEATH_GENERIC);
    for (int a = DEATH_GENERIC; a <= DEATH_CROUCH; a++)
        e->action_anims[a].motion = -1;
    EXPECT_EQ(entity_choose_death_action(e), -1);
}

class Dying : public DeathAction {
  protected:
    // Null stands for no corpse and also for more than one, so a duplicate fails the tests that
    // expect a corpse.
    static object *only_corpse() {
        object *found = nullptr;
        int n = 0;
        for (object *o = obj_first(); o; o = obj_next(o))
            if (o->type == OBJ_CORPSE) found = o, n++;
        return n == 1 ? found : nullptr;
    }
};

TEST_F(Dying, TheDeathActionPlaysOutThenAnUprightCorpseFacesTheSameWay) {
    entity *e = body({0, 0.05f, 0});
    // Tilted on all three axes, so that the corpse has something to be righted from. The heading
    // is saved now, before dying can touch the orientation.
    e->orient = matrix_ctor_angles(0.3f, 0.2f, 1.0f);
    const vector heading = e->orient.fvec;
    e->life = -0.1f;
    entity_start_dying(e);
    ASSERT_TRUE(e->flags & EF_DYING);
    ASSERT_TRUE(e->flags & EF_DEATH_ACTION);
    ASSERT_TRUE(entity_action_is_playing(e, e->death_action)) << e->death_action;
    const int action = e->death_action;
    // EF_DYING is already set, so this call must return without choosing again.
    entity_start_dying(e);
    EXPECT_EQ(e->death_action, action) << "a second start changes nothing";

    entity_dying_frame(e);
    EXPECT_EQ(only_corpse(), nullptr) << "still falling";
    ymesh_advance(e->mesh, 1.1f, 0, e->pos, e->orient); // the motion lasts a second
    entity_dying_frame(e);
    object *c = only_corpse();
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(static_cast<object *>(e)->flags & OF_DEAD);
    EXPECT_NEAR(c->orient.uvec.y, 1.0f, 1e-4);
    // Dropping the heading's y and dividing by the remaining length gives the level direction an
    // upright corpse should face.
    const float flat = std::sqrt(heading.x * heading.x + heading.z * heading.z);
    EXPECT_NEAR(c->orient.fvec.x, heading.x / flat, 1e-4);
    EXPECT_NEAR(c->orient.fvec.z, heading.z / flat, 1e-4);
}

TEST_F(Dying, AHeadShotCorpseBleedsUnderItsEye) {
    // Empties the pools so that the count of one below can come only from this corpse; the call at
    // the end leaves none for later tests.
    blood_level_init();
    // Lying on its back, the eye near the floor.
    entity *e = body({0, 0.3f, 0});
    // A quarter turn back about the x axis.
    e->orient = matrix_ctor_angles(-1.5707964f, 0, 0);
    e->flags |= EF_HEAD_SHOT_KILL;
    e->life = -1;
    entity_start_dying(e);
    ymesh_advance(e->mesh, 1.1f, 0, e->pos, e->orient);
    entity_dying_frame(e);
    ASSERT_NE(only_corpse(), nullptr);
    ASSERT_EQ(blood_active_count(), 1);
    blood_pool *p = blood_first_active();
    // The pool lies just above the floor at y 0, not at the body's own height of 0.3.
    EXPECT_NEAR(p->pos.y, 0.01f, 1e-4);
    EXPECT_FLOAT_EQ(p->full_size, 0.25f);
    EXPECT_FLOAT_EQ(p->duration, 5.0f);
    blood_level_init();
}

TEST_F(Dying, WhereNoCorpseLies) {
    struct row {
        float y;
        bool net, motions, corpse;
    };
    const row rows[] = {
        {3.5f, false, true, true},    // no floor near: kept as it is in single play
        {3.5f, true, true, false},    // not in a netgame
        {0.05f, false, false, false}, // no death action and no corpse mesh
    };
    for (const row &r : rows) {
        // Server or single play is set for each row before its body dies, since that decides
        // whether a body far above the floor leaves a corpse.
        serve(r.net);
        entity *e = body({0, r.y, 0});
        const matrix tilt = matrix_ctor_angles(0.3f, 0.0f, 0.0f);
        e->orient = tilt;
        if (!r.motions)
            for (int a = DEATH_GENERIC; a <= DEATH_CROUCH; a++)
                e->action_anims[a].motion = -1;
        e->life = -1;
        entity_start_dying(e);
        if (e->mesh)
            ymesh_advance(e->mesh, 1.1f, 0, e->pos, e->orient); // the motion lasts a second
        entity_dying_frame(e);
        object *c = only_corpse();
        EXPECT_EQ(c != nullptr, r.corpse) << r.y << " " << r.net;
        // The body that died high up keeps its tilt, unlike one near the floor, which is set
        // upright.
        if (c && r.y > 2) {
            EXPECT_NEAR(c->orient.fvec.y, tilt.fvec.y, 1e-5);
        }
        // Clears this row's body and corpse, since only_corpse counts through all objects.
        obj_delete_all();
    }
}

// The entity a death brings in takes the dead one's place, shown, on no
// side and with its own headlamp left as it was.
TEST_F(Dying, TheDeathSpawnIsShownWhereTheDeadOneStood) {
    entity *e = body({1, 0.05f, 2});
    e->orient = matrix_ctor_angles(0, 0, 0.7f);
    entity *spawn = body({-2, 0.05f, -2});
    // A team other than 0, so that the reset on appearing can be seen.
    spawn->team = 1;
    obj_hide(spawn);
    ASSERT_TRUE(static_cast<object *>(spawn)->flags & OF_HIDDEN);
    for (bool lamp : {false, true}) {
        if (lamp)
            entity_headlamp_on(spawn);
        else
            entity_headlamp_off(spawn);
        e->death_spawn = spawn->handle;
        // The first pass left the entity dying, and entity_start_dying does nothing for one that
        // already is.
        e->flags &= ~uint32_t(EF_DYING);
        e->life = -1;
        entity_start_dying(e);
        EXPECT_FALSE(static_cast<object *>(spawn)->flags & OF_HIDDEN) << lamp;
        EXPECT_EQ(entity_headlamp_is_on(spawn), lamp);
        EXPECT_TRUE(vector_nearly_equal(spawn->pos, e->pos)) << lamp;
        EXPECT_TRUE(vector_nearly_equal(spawn->orient.fvec, e->orient.fvec)) << lamp;
        EXPECT_EQ(spawn->team, 0);
        // Hidden and put back on team 1, so that the next pass has to show it and clear the team
        // again.
        obj_hide(spawn);
        spawn->team = 1;
    }
}

// On a dedicated server no body holds its player: killer and victim are
// found through their owners, by network id.
TEST_F(Dying, ANetgameDeathScoresTheKillerAndASuicideCostsAPoint) {
    multi_death_install();
    multi_player_install();
    serve(true);
    player *a = player_create(false), *b = player_create(false);
    a->net->net_id = 1;
    b->net->net_id = 2;
    auto players_body = [](player *p, const vector &at) {
        entity *e = body(at);
        static_cast<object *>(e)->flags |= OF_PLAYER;
        // The link from player to body, by which the victim and killer are found. It is renewed
        // for each row because the bodies are deleted after it.
        p->entity_handle = e->handle;
        return e;
    };
    struct row {
        const char *what;
        bool by_b, by_self;
        int a_score, b_score;
        uint8_t killer_id;
    };
    // A kill gives b one point and costs a nothing, a suicide costs a one point, and a death
    // without a killer changes no score and is marked 0xff.
    const row rows[] = {
        {"shot by b", true, false, 0, 1, 2},
        {"own grenade", false, true, -1, 0, 1},
        {"no killer", false, false, 0, 0, 0xff},
    };
    for (const row &r : rows) {
        a->score.score = b->score.score = 0;
        entity *shooter = players_body(b, {2, 0.05f, 0});
        entity *e = players_body(a, {0, 0.05f, 0});
        e->life = 10;
        const int32_t killer = r.by_b ? shooter->handle : r.by_self ? e->handle : -1;
        entity_damage(e, 50, killer, DAMAGE_BULLET, -1);
        // The killer's network id is already on the victim after the damage, before dying starts;
        // the scores follow from entity_start_dying.
        EXPECT_EQ(e->net_byte, r.killer_id) << r.what;
        entity_start_dying(e);
        EXPECT_EQ(a->score.score, r.a_score) << r.what;
        EXPECT_EQ(b->score.score, r.b_score) << r.what;
        obj_delete_all();
    }
    player_delete_all();
}

// A netgame body's character says who died by his or her own hand: the
// woman's own line for the character whose animations are "multi_female".
class Obituaries : public Dying {
  protected:
    void choose_tables() override {
        Dying::choose_tables();
        std::string &t = tables["entity.tbl"];
        // Placed before the last #End so that the new class falls inside the table's final
        // section. The base call has to come first, as it supplies the text; without an #End the
        // insert would throw.
        t.insert(t.rfind("#End"),
                 entity_fixture::class_entry("multi_female", "figure.y3c", "run", "(\"humanoid\")",
                                             "80", "rifle", "", actor_anims));
    }
};

TEST_F(Obituaries, ASuicideSaysWhetherTheCharacterIsAWoman) {
    multi_death_install();
    multi_player_install();
    serve(true);
    localize_add_string(" killed herself", 692);
    localize_add_string(" killed himself", 693);
    // Starts from an empty list, so the two characters added below get the indices 0 and 1 that
    // the loop uses.
    entity_mp_characters_clear();
    multi_character c;
    c.entity_class = c.anim_class = entity_find_class("actor");
    entity_mp_character_add(c);
    // The entity class stays "actor" and just the animation class changes, so the choice of line
    // must come from the latter.
    c.anim_class = entity_find_class("multi_female");
    ASSERT_GE(c.anim_class, 0);
    entity_mp_character_add(c);
    player *a = player_create(false);
    a->net->net_id = 1;
    std::snprintf(a->name, sizeof a->name, "Ann");
    for (int character : {0, 1}) {
        entity *e = body({0, 0.05f, 0});
        static_cast<object *>(e)->flags |= OF_PLAYER;
        e->mp_character = character;
        a->entity_handle = e->handle;
        e->life = 10;
        // The body is named as its own killer, which makes the death a suicide.
        entity_damage(e, 50, e->handle, DAMAGE_BULLET, -1);
        entity_start_dying(e);
        // The HUD's box wraps the line: its end comes last.
        const std::string &last = multi_hud_message_line(0).text;
        const std::string want = character ? "herself" : "himself";
        // Compares the end of the line. The min keeps the start position from wrapping below zero
        // when the wrapped line is shorter than the word.
        EXPECT_EQ(last.substr(last.size() - std::min(last.size(), want.size())), want);
        obj_delete_all();
    }
    // The character list and the players are not part of the objects deleted in the loop, so they
    // are cleared separately.
    entity_mp_characters_clear();
    player_delete_all();
}

} // namespace
