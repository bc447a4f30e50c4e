// Entities hurt: the armour's share by damage type, the server's two-to-one
// armour rule, the class's damage factors, the death threshold, the killer
// of a fire without one, and the object layer's damage reaching the entity.
#include "tests/gamesrc/entity/entity_fixture.h"

#include "gamesrc/entity/entity_damage.h"
#include "gamesrc/object/obj_damage.h"

namespace {

class EntityDamage : public Entities {
  protected:
    static inline bool server = false;

    void SetUp() override {
        Entities::SetUp();
        entity_damage_install();
        server = false;
        obj_phys.netgame = [] { return server; };
        obj_phys.netgame_server = [] { return server; };
    }
    static entity *target(float life, float armour) {
        entity *e = make("post");
        e->life = life;
        e->armor = armour;
        return e;
    }
};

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
        const float dealt = entity_damage(e, r.damage, -1, r.type, -1);
        EXPECT_FLOAT_EQ(dealt, r.damage) << r.type;
        EXPECT_FLOAT_EQ(e->life, r.life) << r.type << " " << r.armour;
        EXPECT_FLOAT_EQ(e->armor, r.armour_left) << r.type << " " << r.armour;
    }
}

TEST_F(EntityDamage, ServerArmourTakesTwoPointsForOneAndNoFactor) {
    server = true;
    struct row {
        float armour, life, armour_left;
    };
    // 30 damage: past twice the armour the rest reaches the life.
    const row rows[] = {{10, 90, 0}, {20, 100, 5}, {40, 100, 25}, {0, 70, 0}};
    for (const row &r : rows) {
        entity *e = target(100, r.armour);
        entity_class_of(e)->damage_factors[DAMAGE_BULLET] = 3.0f;
        entity_damage(e, 30, -1, DAMAGE_BULLET, -1);
        EXPECT_FLOAT_EQ(e->life, r.life) << r.armour;
        EXPECT_FLOAT_EQ(e->armor, r.armour_left) << r.armour;
    }
}

TEST_F(EntityDamage, ClassFactorScalesTheHitBeforeTheArmour) {
    entity *e = target(100, 0);
    entity_class_of(e)->damage_factors[DAMAGE_EXPLOSIVE] = 2.0f;
    entity_class_of(e)->damage_factors[DAMAGE_ACID] = 0.0f;
    EXPECT_FLOAT_EQ(entity_damage(e, 10, -1, DAMAGE_EXPLOSIVE, -1), 20);
    EXPECT_FLOAT_EQ(entity_damage(e, 10, -1, DAMAGE_ACID, -1), 0);
    EXPECT_FLOAT_EQ(e->life, 80);
}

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
    entity *shooter = make("soldier", {5, 0, 0});
    entity *a = target(10, 0);
    entity_damage(a, 5, shooter->handle, DAMAGE_BULLET, -1);
    EXPECT_EQ(a->killer_handle, -1) << "alive: no killer yet";
    entity_damage(a, 20, shooter->handle, DAMAGE_BULLET, -1);
    EXPECT_EQ(a->killer_handle, shooter->handle);

    entity *b = target(10, 0);
    entity_damage(b, 20, -1, DAMAGE_FIRE, shooter->uid);
    EXPECT_EQ(b->killer_handle, shooter->handle);
    entity *c = target(10, 0);
    entity_damage(c, 20, -1, DAMAGE_FIRE, 987654);
    EXPECT_EQ(c->killer_handle, -1);
}

TEST_F(EntityDamage, TheObjectLayersDamageReachesTheEntity) {
    entity *e = target(100, 0);
    obj_apply_damage(e->handle, 25, -1, DAMAGE_BULLET, nullptr, -1, true);
    EXPECT_FLOAT_EQ(e->life, 75);
}

} // namespace
