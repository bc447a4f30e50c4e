// An entity's flag words and queries: each bit's setter and reader, the
// lookups by handle and uid, hit-zone factors, the tracer count and the
// class sphere list.
#include "tests/gamesrc/entity/entity_fixture.h"

namespace {

TEST_F(Entities, EveryFlagBitHasItsSetterAndReader) {
    entity *e = make("soldier");
    ASSERT_NE(e, nullptr);
    struct row {
        const char *name;
        bool second; // flags2
        uint32_t bit;
        void (*on)(entity *);
        void (*off)(entity *);
        bool (*read)(entity *);
    };
    // The first three rows have setters but no reader and the others a reader but no setters.
    // Where a setter is null the test writes the bit itself, so each row still proves whatever
    // functions it has.
    const row rows[] = {
        {"damage amp", true, EF2_DAMAGE_AMP, entity_damage_amp_on, entity_damage_amp_off, nullptr},
        {"invulnerable", true, EF2_INVULNERABLE, entity_invulnerable_on, entity_invulnerable_off,
         nullptr},
        {"nano powerup", true, EF2_NANO_POWERUP, entity_nano_powerup_on, entity_nano_powerup_off,
         nullptr},
        {"dying", false, EF_DYING, nullptr, nullptr, [](entity *x) { return entity_is_dying(x); }},
        {"head in liquid", false, EF_HEAD_IN_LIQUID, nullptr, nullptr,
         [](entity *x) { return entity_head_in_liquid(x); }},
        {"holstered", false, EF_HOLSTERED, nullptr, nullptr,
         [](entity *x) { return entity_weapon_holstered(x); }},
        {"reloading", false, EF_RELOADING, nullptr, nullptr,
         [](entity *x) { return entity_is_reloading(x); }},
        {"headlamp", false, EF_HEADLAMP, nullptr, nullptr,
         [](entity *x) { return entity_headlamp_is_on(x); }},
        {"crouching", false, EF_CROUCHING, nullptr, nullptr,
         [](entity *x) { return obj_entity_is_crouched(x); }},
        {"drill contact", true, EF2_DRILL_CONTACT, nullptr, nullptr,
         [](entity *x) { return obj_entity_frozen(x); }},
    };
    for (const row &r : rows) {
        // Entity has a flags member of its own that hides the one of its base class; the base word
        // is reached as object::flags. The reference lets one loop serve both flag words.
        uint32_t &word = r.second ? e->flags2 : e->flags;
        // Starting from zero makes the comparison below strict: a setter that touched a second bit
        // would fail it.
        word = 0;
        if (r.on)
            r.on(e);
        else
            word |= r.bit;
        EXPECT_EQ(word, r.bit) << r.name << ": only its own bit";
        if (r.read) {
            EXPECT_TRUE(r.read(e)) << r.name;
        }
        if (r.off)
            r.off(e);
        else
            word &= ~r.bit;
        EXPECT_EQ(word, 0u) << r.name;
        if (r.read) {
            EXPECT_FALSE(r.read(e)) << r.name;
        }
    }
    EXPECT_TRUE(entity_is_dying(nullptr)) << "a missing entity counts as dying";
}

TEST_F(Entities, TheShieldIsUpOnlyWithArmourAndNotSwitchedOff) {
    // A class with the shield gives each of its entities one.
    entity_info *shielded = entity_class_get(entity_find_class("soldier"));
    shielded->flags |= ECF_NANO_SHIELD;
    entity *e = make("soldier");
    // The class flag is withdrawn between the two calls to make. The first entity keeps its shield
    // and the second has none, so the shield is decided at creation and not looked up in the class
    // afterwards.
    shielded->flags &= ~uint32_t(ECF_NANO_SHIELD);
    entity *plain = make("soldier");
    e->armor = plain->armor = 5.0f;
    EXPECT_FALSE(entity_nano_shield_up(plain)) << "armor is no shield";
    EXPECT_TRUE(entity_nano_shield_up(e));
    e->flags2 |= EF2_SHIELD_OFF;
    EXPECT_FALSE(entity_nano_shield_up(e));
    // Takes the off bit away again, so that it can't be what answers the last check on zero
    // armour.
    e->flags2 = 0;
    e->armor = 0.0f;
    EXPECT_FALSE(entity_nano_shield_up(e));
}

TEST_F(Entities, LookupsRefuseWhatIsNotALiveEntity) {
    entity *e = make("soldier");
    const int32_t handle = e->handle;
    EXPECT_EQ(entity_from_handle(handle), e);
    // Keeps the low 16 bits and steps the upper part by one within 15 bits: 0x00030005 becomes
    // 0x00040005, and an upper part of 0x7FFF wraps to 0. The result points at the same slot with
    // another generation, which the lookup must refuse.
    const int32_t reused = (handle & 0xFFFF) | ((((handle >> 16) + 1) & 0x7FFF) << 16);
    obj_create_info info;
    object *crate = obj_create(OBJ_CLUTTER, 0, -1, info, 0, nullptr);
    ASSERT_NE(crate, nullptr);
    // Four ways to fail: no handle, a stale generation, a number no entity here has, and a live
    // object of another type.
    for (int32_t h : {-1, reused, int32_t(1024), crate->handle})
        EXPECT_EQ(entity_from_handle(h), nullptr) << h;
    EXPECT_EQ(entity_find_by_uid(e->uid), e);
    obj_delete(e);
    // The handle that worked above finds nothing once its entity is deleted.
    EXPECT_EQ(entity_from_handle(handle), nullptr);
    EXPECT_EQ(entity_find_by_uid(-12345), nullptr);
    EXPECT_TRUE(entity_class_is_vehicle(entity_find_class("cart")));
    // The table lists six classes, so 75 is out of range and gets a plain false.
    EXPECT_FALSE(entity_class_is_vehicle(75));
    // The class table spells the file in lower case, so the search ignores case; a file nobody
    // uses gives 0.
    EXPECT_EQ(entity_mesh_kind_of_file("FIGURE.Y3C"), MESH_KIND_CHARACTER);
    EXPECT_EQ(entity_mesh_kind_of_file("nothing.y3m"), 0);
}

TEST_F(Entities, ANewTeamMakesAnEntityForgetItsTarget) {
    entity *e = make("soldier");
    obj_create_info info;
    object *crate = obj_create(OBJ_CLUTTER, 0, -1, info, 0, nullptr);
    ASSERT_NE(crate, nullptr);
    // The crate is alive, so the target is lost through the change of team and not because its
    // handle went stale.
    e->ai.target = crate->handle;
    entity_set_team(e, 2);
    EXPECT_EQ(e->team, 2);
    EXPECT_EQ(e->ai.target, -1);
    entity_set_team(crate, 1); // any object takes a team
    EXPECT_EQ(crate->team, 1);
}

TEST_F(Entities, ConditionsOfSentienceFallingAndVehicles) {
    entity *soldier = make("soldier"), *post = make("post"), *cart = make("cart");
    EXPECT_TRUE(entity_is_sentient(soldier));
    EXPECT_FALSE(entity_is_sentient(post));
    // Manning makes a body sentient whose class is not, while the player flag below overrides a
    // class that is.
    post->flags |= EF_MANNED;
    EXPECT_TRUE(entity_is_sentient(post)) << "a manned host";
    soldier->object::flags |= OF_PLAYER;
    EXPECT_FALSE(entity_is_sentient(soldier)) << "a player's body never is";

    EXPECT_FALSE(entity_is_falling(cart));
    // A ground material of -1 means nothing underneath. That is enough for a vehicle, but the post
    // with the same value does not fall, since for it the movement mode decides.
    cart->motion.ground_material = -1;
    EXPECT_TRUE(entity_is_falling(cart)) << "a vehicle over nothing, whatever its mode";
    EXPECT_TRUE(obj_entity_motion_is_falling(cart)) << "the physics sees the same";
    post->motion.ground_material = -1;
    EXPECT_FALSE(entity_is_falling(post));
    EXPECT_FALSE(obj_entity_motion_is_falling(post));
    EXPECT_TRUE(obj_entity_is_vehicle(cart));
    EXPECT_FALSE(obj_entity_is_vehicle(post));

    post->ai.last_move_time = 4.0f;
    post->ai.last_fire_time = 7.5f;
    // The later of the two times counts: 7.5 rather than 4.
    EXPECT_FLOAT_EQ(entity_last_activity_time(post), 7.5f);
}

TEST_F(Entities, HitZonesWeighTheHeadFiveTimes) {
    entity *target = make("post");
    entity *shooter = make("soldier");
    ASSERT_NE(target, nullptr);
    obj_create_info info;
    // The shot is created with the shooter's handle as its parent. Through it the zone function
    // learns who fired, so setting the player flag on the shooter further down changes the answer
    // for this same shot.
    object *shot = obj_create(OBJ_WEAPON, 0, shooter->handle, info, 0, nullptr);
    ASSERT_NE(shot, nullptr);
    struct hit {
        float y;
        int zone;
        float factor;
    };
    // Legs 0.5, chest 1.2, head 1.6.
    for (const hit &h : {hit{1.55f, 2, 3.0f}, hit{1.45f, 1, 1.0f}, hit{0.3f, 0, 0.5f}}) {
        int zone = -1;
        // A hit at 1.45 lies in both upper spheres and nearer to the head's centre, 0.15 against
        // 0.25, yet it counts as chest. The nearest centre therefore doesn't decide; 1.55 is
        // outside the chest and gives the head.
        EXPECT_FLOAT_EQ(entity_hit_zone_factor(target, shot, {0, h.y, 0}, &zone), h.factor) << h.y;
        EXPECT_EQ(zone, h.zone) << h.y;
    }
    // A body that is not humanoid, and an AI's shot at a player: no zones.
    int zone = 9;
    EXPECT_FLOAT_EQ(entity_hit_zone_factor(make("ghost"), shot, {0, 1.6f, 0}, &zone), 1.0f);
    target->object::flags |= OF_PLAYER;
    EXPECT_FLOAT_EQ(entity_hit_zone_factor(target, shot, {0, 1.6f, 0}, &zone), 1.0f);
    // Still the value it started with: without zones the function returns 1 and leaves the output
    // alone.
    EXPECT_EQ(zone, 9);
    shooter->object::flags |= OF_PLAYER;
    EXPECT_FLOAT_EQ(entity_hit_zone_factor(target, shot, {0, 1.6f, 0}, &zone), 3.0f);

    // Switches factors shared by all classes, so the reset below is needed to keep later tests on
    // the first set.
    entity_class_use_multi_sphere_factors();
    EXPECT_FLOAT_EQ(entity_hit_zone_factor(target, shot, {0, 1.6f, 0}, &zone), 2.0f);
    entity_class_reset_sphere_factors();
}

TEST_F(Entities, TracersComeEveryFreqPlusOneShots) {
    entity *e = make("soldier");
    std::string seen;
    for (int i = 0; i < 9; ++i)
        seen += entity_count_tracer(e, 3) ? 'T' : '.';
    // With a frequency of 3 the first shot is a tracer and three plain ones follow, a cycle of
    // four. Nine shots show two whole cycles and the start of a third.
    EXPECT_EQ(seen, "T...T...T");
    EXPECT_FALSE(entity_count_tracer(nullptr, 3));
}

TEST_F(Entities, AFullSphereListRefusesTheNinth) {
    class_sphere_list<ENTITY_MAX_SPHERES> list;
    for (int i = 0; i < ENTITY_MAX_SPHERES; ++i)
        EXPECT_EQ(class_sphere_list_add(list, 1, 1, 1, 1, -1, 0, {0, float(i), 0}, i), i);
    // The refused entry is all nines, so had it been written over an existing one, the check of
    // items[7] would show it.
    EXPECT_EQ(class_sphere_list_add(list, 9, 9, 9, 9, 9, 9, {9, 9, 9}, 9), -1);
    EXPECT_EQ(list.count, ENTITY_MAX_SPHERES);
    EXPECT_FLOAT_EQ(list.items[7].centre.y, 7.0f);
}

TEST_F(Entities, TheMuzzleSoundComesFromThePrimaryPropOrTheBody) {
    entity *e = make("post", {3, 0, 4});
    vector at;
    e->ai.muzzle_index = -2;
    // The return value tells that no prop was found, but the position is filled in all the same,
    // with the body's own x and z.
    EXPECT_EQ(entity_get_muzzle_sound_pos(e, at), -1) << "no primary_ props";
    EXPECT_FLOAT_EQ(at.x, 3.0f);
    EXPECT_FLOAT_EQ(at.z, 4.0f);
}

} // namespace
