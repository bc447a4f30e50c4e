// What a projectile's contact means: the level (craters and their blast,
// grenades, glass, a hit outside every room), objects (who is never hurt,
// hit zones with their death and flinch presets, near misses), piercing
// with its damage scaling, ricochets, and the damage of a shot.
#include "projectile_fixture.h"

#include "g_solid/types.h"
#include "gamesrc/object/obj_collide.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/entity/weapon_class.h"

#include <cmath>

namespace {

// Both passes use the same contact point and bystander, so the two blasts can differ only through
// the damage behind them. Comparing their ratio keeps the test free of how the blast fades with
// distance.
TEST_F(Projectiles, AWorldHitAsksForACraterAndBlastsWithTheShotsOwnDamage) {
    cls(SLUG).crater_radius = 2.0f;
    cls(SLUG).damage_radius_cur = 3.0f;
    cls(SLUG).damage = 10.0f;
    cls(SLUG).alt_damage = 40.0f;
    // Its position is 1.5 up and 2 along from the contact point, a distance of 2.5, which lies
    // inside the blast radius of 3.
    entity *bystander = standing("post", {10, 2.5f, 11});
    std::vector<float> blasts;
    for (uint32_t flags : {0u, uint32_t(WPF_ALT)}) {
        // The recorded hits and the crater count build up over shots, so both are emptied for the
        // checks below to speak of this shot alone.
        hurt.clear();
        delvecut_num_craters = 0;
        weapon_obj *w = fire(SLUG, {10, 1, 8}, {0, 0, -1}, -1, flags);
        EXPECT_EQ(touch_level(w, {10, 1, 9}, {0, 0, 1}), int(HIT_WORLD_STOP));
        EXPECT_TRUE(w->flags & OF_DEAD);
        EXPECT_EQ(delvecut_num_craters, 1);
        ASSERT_EQ(hurt.size(), 1u);
        blasts.push_back(hurt[0]);
        obj_delete(w);
    }
    // Alternate damage is 40 against 10, hence the factor of four.
    EXPECT_NEAR(blasts[1], 4.0f * blasts[0], 1e-3f) << "alternate fire blasts with its damage";
    (void)bystander;

    // Outside every room: no crater, the shot still ends.
    delvecut_num_craters = 0;
    weapon_obj *lost = fire(SLUG, {20, 1, 20}, {0, 0, 1});
    // Clearing the room by hand stands for a shot that has left the level. There is then nothing
    // to carve, yet the shot must still be marked dead or it would fly on.
    lost->room = nullptr;
    EXPECT_EQ(touch_level(lost, {20, 1, 21}, {0, 0, -1}), int(HIT_WORLD_STOP));
    EXPECT_EQ(delvecut_num_craters, 0);
    EXPECT_TRUE(lost->flags & OF_DEAD);
}

// The return value tells a bounce from a contact. The contact grenade is not removed inside the
// touch: its life is driven below zero and the next frame ends it.
TEST_F(Projectiles, AGrenadeBouncesUntilItsTimeButAContactGrenadeGoesOffAtItsFirstTouch) {
    weapon_obj *g = fire(GRENADE, {10, 2, 10}, {0, 0, 1});
    EXPECT_EQ(touch_level(g, {10, 0, 10}, {0, 1, 0}), int(HIT_WORLD_BOUNCE));
    EXPECT_GT(g->life, 0.0f);
    EXPECT_EQ(delvecut_num_craters, 0);
    obj_delete(g);

    weapon_obj *contact = fire(GRENADE, {10, 2, 10}, {0, 0, 1}, -1, WPF_CONTACT);
    EXPECT_EQ(touch_level(contact, {10, 0, 10}, {0, 1, 0}), int(HIT_WORLD_SLIDE));
    EXPECT_LT(contact->life, 0.0f);
    // The handle is copied while the grenade exists, because after the frame the pointer may no
    // longer be read.
    const obj_handle h = contact->handle;
    frames(1);
    EXPECT_FALSE(alive(h));

    // For real: thrown across the room it bounces and goes off on time.
    cls(GRENADE).crater_radius = 2.0f;
    // The crater count is not reset before this throw, so the single crater expected at the end
    // also requires that the two grenades above left none.
    weapon_obj *thrown = fire(GRENADE, {5, 3, 5}, {0.3f, 0.5f, 1});
    const obj_handle t = thrown->handle;
    // Alive after 30 frames and gone after 70 brackets the moment the fuse runs out; the touched
    // flag in between proves that it met a surface first and survived it.
    frames(30);
    ASSERT_TRUE(alive(t));
    EXPECT_TRUE(thrown->proj_flags & WPF_TOUCHED);
    frames(40);
    EXPECT_FALSE(alive(t));
    EXPECT_EQ(delvecut_num_craters, 1);
}

// The first shot takes the pane from 15 to 5, a loss of 10, and passes through without breaking
// it. The second takes more than the 5 left, and only then is the glass heard.
TEST_F(Projectiles, GlassLosesTheShotsDamageAndBreaksWhenItsLifeIsSpent) {
    g_room pane;
    pane.detail = 1;
    pane.unbreakable = 0;
    pane.life = 15.0f;
    g_face glass{};
    glass.room = &pane;
    pane.faces.first = &glass;
    weapon_obj *w = fire(GUN, {10, 1, 8}, {0, 0, 1});
    EXPECT_EQ(touch_level(w, {10, 1, 9}, {0, 0, -1}, 0, &glass), int(HIT_WORLD_SLIDE));
    EXPECT_FLOAT_EQ(pane.life, 5.0f);
    EXPECT_FALSE(was_heard("glass"));
    EXPECT_GT(w->pos.z, 8.0f) << "pushed on through";
    touch_level(w, {10, 1, 9}, {0, 0, -1}, 0, &glass);
    EXPECT_TRUE(was_heard("glass"));
    // A grenade breaks any pane.
    heard.clear();
    // A life of 500 is far beyond what one shot of 10 removes, so a break here cannot come from
    // ordinary wear.
    pane.life = 500.0f;
    touch_level(fire(GRENADE, {10, 1, 8}, {0, 0, 1}), {10, 1, 9}, {0, 0, -1}, 0, &glass);
    EXPECT_TRUE(was_heard("glass"));
    // The face is a local declared after the room and is therefore destroyed first. Unhooking it
    // keeps the room from holding a pointer to a dead face during its own destruction.
    pane.faces.first = nullptr;
}

TEST_F(Projectiles, AShotNeverHurtsItsShooterOrWhatItRides) {
    entity *shooter = standing("soldier", {10, 0, 10});
    entity *cart = standing("cart", {20, 0, 10});
    entity *rider = standing("soldier", {20, 1, 10});
    // This handle is the only link between rider and cart, so the cart can be spared only by going
    // from the shot to its shooter and on to the shooter's host.
    rider->host_handle = cart->handle;
    weapon_obj *w = fire(GUN, {10, 1.5f, 10}, {0, 0, 1}, shooter->handle);
    EXPECT_EQ(touch(w, shooter, {10, 1.5f, 10.2f}, {0, 0, -1}), int(HIT_WORLD_SLIDE));
    weapon_obj *r = fire(GUN, {20, 2, 9}, {0, 0, 1}, rider->handle);
    EXPECT_EQ(touch(r, cart, {20, 1, 9.5f}, {0, 0, -1}), int(HIT_WORLD_SLIDE));
    EXPECT_TRUE(hurt.empty());
    EXPECT_FALSE(w->flags & OF_DEAD);
}

// The shooter deleted while its shots fly: they still hit, hurt and blast.
TEST_F(Projectiles, AShotOutlivesItsShooter) {
    entity *shooter = standing("soldier", {10, 0, 5});
    entity *target = standing("post", {10, 0, 10});
    entity *bystander = standing("post", {22, 2.5f, 20});
    cls(GRENADE).damage_radius_cur = 4.0f;
    cls(GRENADE).flags &= ~uint32_t(WIF_GRAVITY);
    weapon_obj *w = fire(GUN, {10, 1.2f, 8}, {0, 0, 1}, shooter->handle);
    weapon_obj *g = fire(GRENADE, {20, 2, 20}, {0, 0, 1}, shooter->handle);
    const obj_handle gh = g->handle;
    // The deletion comes after both launches and before either impact, so the shots carry a
    // shooter handle that no longer leads to an entity.
    obj_delete(shooter);
    EXPECT_EQ(touch(w, target, {10, 1.2f, 9.8f}, {0, 0, -1}), int(HIT_WORLD_STOP));
    EXPECT_LT(target->life, 100.0f);
    // The fuse is cut short so that the very next frame sets off the grenade. The bystander is
    // about 2.1 units from the launch point, within the blast radius of 4.
    g->lifetime_left = 0.01f;
    frames(1);
    EXPECT_FALSE(alive(gh));
    EXPECT_LT(bystander->life, 100.0f) << "the blast reaches the bystander";
}

// In each case the shot must still stop at the object as a real hit would; only the harm is left
// out.
TEST_F(Projectiles, ObjectHitsThatDealNoDamage) {
    struct no_damage {
        const char *what;
        int type;
        uint32_t flags;
        bool client;
    };
    const no_damage cases[] = {
        {"a server's visible copy of a shot", GUN, WPF_NO_DAMAGE, false},
        {"any shot on a netgame client", GUN, 0, true},
        {"a remote charge", CHARGE, 0, false},
    };
    for (const no_damage &c : cases) {
        SCOPED_TRACE(c.what);
        // Being in a netgame without being the server is what makes a client. The other rows run
        // outside a netgame, so there the flag or the weapon type alone must hold back the damage.
        // The last row also leaves the netgame switched off.
        multi_set_in_netgame(c.client);
        multi_set_server(false);
        entity *e = standing("post", {10, 0, 10});
        hurt.clear();
        weapon_obj *w = fire(c.type, {10, 1.2f, 8}, {0, 0, 1}, -1, c.flags);
        EXPECT_EQ(touch(w, e, {10, 1.2f, 9.8f}, {0, 0, -1}), int(HIT_WORLD_STOP));
        EXPECT_TRUE(hurt.empty());
        EXPECT_FLOAT_EQ(e->life, 100.0f);
        obj_delete(e);
    }
}

// Where a humanoid is hit and from where: the damage factor of the zone,
// how it would die and how it flinches.
TEST_F(Projectiles, HitZonesScaleTheDamageAndPresetDeathAndFlinch) {
    struct zone_hit {
        const char *what;
        int sphere;    // legs, chest, head
        vector beside; // of the sphere's centre, in the entity's frame (it faces +z)
        float factor;
        int death, flinch;
    };
    // The entity faces +z, so an offset of +0.2 in z is its front and a hit there throws it
    // backward, while positive x is its right side. With a class damage of 10 the factors give 30
    // for the head, 10 for the chest and 5 for a leg. A flinch of -1 means that head hits set
    // none.
    const zone_hit cases[] = {
        {"head from the front", 2, {0, 0, 0.2f}, 3.0f, EA_DEATH_HEAD_BACKWARD, -1},
        {"head from behind", 2, {0, 0, -0.2f}, 3.0f, EA_DEATH_HEAD_FORWARD, -1},
        {"chest from the front", 1, {0, 0, 0.3f}, 1.0f, EA_DEATH_CHEST_BACKWARD, EA_FLINCH_CHEST},
        {"chest from behind", 1, {0, 0, -0.3f}, 1.0f, EA_DEATH_CHEST_FORWARD, EA_FLINCH_BACK},
        {"right leg", 0, {0.2f, 0, 0.1f}, 0.5f, EA_DEATH_LEG_RIGHT, EA_FLINCH_LEG_RIGHT},
        {"left leg", 0, {-0.2f, 0, 0.1f}, 0.5f, EA_DEATH_LEG_LEFT, EA_FLINCH_LEG_LEFT},
    };
    for (const zone_hit &c : cases) {
        SCOPED_TRACE(c.what);
        entity *e = standing("post", {10, 2, 10});
        hurt.clear();
        const vector at = sphere_centre(e, c.sphere) + c.beside;
        // Every shot flies towards -z, even in the rows named as coming from behind. Front and
        // back therefore follow from where the contact lies relative to the sphere's centre, not
        // from the direction of flight.
        weapon_obj *w = fire(GUN, at + vector{0, 0, 1}, {0, 0, -1});
        EXPECT_EQ(touch(w, e, at, {0, 0, 1}), int(HIT_WORLD_STOP));
        ASSERT_EQ(hurt.size(), 1u);
        EXPECT_FLOAT_EQ(hurt[0], cls(GUN).damage * c.factor);
        EXPECT_EQ(e->death_action, c.death);
        EXPECT_EQ(e->flinch_action, c.flinch);
        obj_delete(e);
    }
}

TEST_F(Projectiles, HeavyWeaponsBlowAHumanoidOverAndABulletToTheHeadMarksTheKill) {
    for (bool facing_shot : {true, false}) {
        entity *e = standing("post", {10, 2, 10});
        const vector dir = facing_shot ? vector{0, 0, -1} : vector{0, 0, 1};
        // The contact is the exact centre of the chest sphere, so its offset favours neither side.
        // What changes between the passes is the flight direction and the normal, and these must
        // decide which way the body is blown.
        const vector at = sphere_centre(e, 1);
        touch(fire(ROCKETS, at - dir, dir), e, at, -dir);
        EXPECT_EQ(e->death_action, facing_shot ? EA_DEATH_BLAST_BACKWARD : EA_DEATH_BLAST_FORWARD);
        obj_delete(e);
    }
    entity *e = standing("post", {10, 2, 10});
    e->life = 5.0f;
    const vector head = sphere_centre(e, 2);
    touch(fire(GUN, head + vector{0, 0, 1}, {0, 0, -1}), e, head, {0, 0, 1});
    EXPECT_LE(e->life, 0.0f);
    EXPECT_TRUE(e->flags & EF_HEAD_SHOT_KILL);
}

// A near miss ends the shot at the player but records no harm, so the loop counts touches that
// stop while the list of hits is still empty. That list is not cleared between shots: one real hit
// would spoil the count for all later ones too.
TEST_F(Projectiles, AnAIShotPastThePlayerIsANearMissWithoutDamage) {
    game_set_difficulty(0);
    entity *body = player_body(standing("soldier", {10, 0, 20}));
    entity *ai = standing("soldier", {10, 0, 5});
    ai->ai.target_set_pos = {0, 0, 0};
    cls(GUN).velocity_cur = 150.0f;
    int near_misses = 0;
    for (int i = 0; i < 20; ++i) {
        weapon_obj *w = fire(GUN, {10, 1.5f, 18}, {0, 0, 1}, ai->handle);
        if (touch(w, body, {10, 1.5f, 19.8f}, {0, 0, -1}) == HIT_WORLD_STOP && hurt.empty())
            near_misses++;
        // A miss writes the player's position into this field, as checked further down. Without
        // the reset, later shots would start from an aim already on the player.
        ai->ai.target_set_pos = {0, 0, 0};
        obj_delete(w);
    }
    EXPECT_EQ(near_misses, 20) << "at difficulty 0 every draw but the largest misses";
    EXPECT_TRUE(was_heard("near miss"));
    EXPECT_TRUE(hurt.empty());

    // The first miss moved the AI's aim to the player; close in it hits.
    ai->ai.target_set_pos = {0, 0, 0};
    weapon_obj *w = fire(GUN, {10, 1.5f, 18}, {0, 0, 1}, ai->handle);
    touch(w, body, {10, 1.5f, 19.8f}, {0, 0, -1});
    EXPECT_NEAR(vector_distance(ai->ai.target_set_pos, body->pos), 0.0f, 1e-5f);
    // The distance to the player at z 20 falls from 15 units to 1.5.
    obj_set_pos(ai, {10, 0, 18.5f}); // nearer than three units
    hurt.clear();
    touch(fire(GUN, {10, 1.5f, 19}, {0, 0, 1}, ai->handle), body, {10, 1.5f, 19.8f}, {0, 0, -1});
    EXPECT_EQ(hurt.size(), 1u);
}

// A piercing shot keeps the power an object's radius leaves it, and its
// damage falls from full at full power to half at none.
TEST_F(Projectiles, PiercingWearsThePowerDownAndScalesTheDamage) {
    // Damage is scaled by the power held on entering the object: damage * (0.5 + 0.5 * left /
    // full). With 100 full, entering at 100 keeps 10, at 98 gives 9.9 and at 1 gives 5.05.
    cls(SLUG).flags |= WIF_PIERCING;
    cls(SLUG).piercing_power = 100.0f;
    obj_create_info info;
    info.pos = {20, 5, 20};
    info.radius = 10.0f;
    info.physics_flags = PF_WORLD_COLLIDE;
    obj_sphere_list_add(info.spheres, 0, 0, 0, 10.0f, -1.0f, 0.0f);
    object *big = obj_create(OBJ_CLUTTER, 0, -1, info, 0, nullptr);
    ASSERT_FLOAT_EQ(big->physics_info.reach, 10.0f);

    weapon_obj *w = fire(SLUG, {20, 5, 5}, {0, 0, 1});
    float damage = 10.0f;
    // Starting from true shows that the call itself writes the result.
    bool stopped = true;
    ASSERT_TRUE(weapon_pierce_object(w, {20, 5, 10}, big, damage, stopped));
    EXPECT_FALSE(stopped);
    // Crossing an object with a reach of 10 costs 2 units of power.
    EXPECT_FLOAT_EQ(w->pierce_left, 98.0f);
    EXPECT_FLOAT_EQ(damage, 10.0f);
    EXPECT_GT(w->pos.z, 10.0f) << "through to the other side";
    // The damage is passed by reference and scaled in place, so it is set back before each call to
    // keep the reductions from compounding.
    damage = 10.0f;
    weapon_pierce_object(w, {20, 5, 10}, big, damage, stopped);
    EXPECT_FLOAT_EQ(damage, 9.9f);

    // One unit is less than the 2 the crossing costs, so the shot stops inside, though it still
    // deals its scaled damage.
    w->pierce_left = 1.0f;
    damage = 10.0f;
    weapon_pierce_object(w, {20, 5, 10}, big, damage, stopped);
    EXPECT_TRUE(stopped);
    EXPECT_FLOAT_EQ(damage, 5.05f);

    // Not a piercing class: untouched, stopped.
    weapon_obj *plain = fire(GUN, {20, 5, 5}, {0, 0, 1});
    damage = 10.0f;
    EXPECT_FALSE(weapon_pierce_object(plain, {20, 5, 10}, big, damage, stopped));
    EXPECT_TRUE(stopped);
    EXPECT_FLOAT_EQ(damage, 10.0f);
}

TEST_F(Projectiles, APiercingShotPassesThroughRockAsThickAsItsPowerLetsIt) {
    solid_builder b;
    sb_begin(b);
    const sb_box air{{0, 0, 0}, {40, 10, 40}, 0};
    sb_add_rooms(b, &air, 1);
    // The block needs the room as its parent, so the rooms must be added before it.
    sb_add_block(b, b.solid->rooms.data[0], {0, 0, 19}, {40, 10, 20}); // a wall one unit thick
    use_level(sb_finish(b));
    cls(SLUG).flags |= WIF_PIERCING;
    cls(SLUG).flags2 |= WIF2_PIERCES_ALL;
    for (float power : {2.0f, 0.5f}) {
        SCOPED_TRACE(power);
        cls(SLUG).piercing_power = power;
        weapon_obj *w = fire(SLUG, {20, 5, 15}, {0, 0, 1});
        const obj_handle h = w->handle;
        frames(4);
        if (power > 1.5f) {
            ASSERT_TRUE(alive(h));
            EXPECT_GT(w->pos.z, 20.0f);
            // Rock costs one unit of power per unit of thickness: 2 less the wall's 1 leaves about
            // 1, whereas 0.5 cannot reach the far side.
            EXPECT_NEAR(w->pierce_left, power - 1.0f, 0.1f);
        } else {
            EXPECT_FALSE(alive(h));
        }
    }
    // Rock stops a shot that does not pierce everything.
    cls(SLUG).flags2 &= ~uint32_t(WIF2_PIERCES_ALL);
    // This power crossed the same wall above, so only the missing flag can stop the shot now.
    cls(SLUG).piercing_power = 2.0f;
    const obj_handle h = fire(SLUG, {20, 5, 15}, {0, 0, 1})->handle;
    frames(4);
    EXPECT_FALSE(alive(h));
}

// On metal a piercing shot glances off when its path lies at least the
// class's angle from the normal; 180 degrees never glances.
TEST_F(Projectiles, RicochetsOffMetalFollowTheClassAngle) {
    struct glance {
        float angle;          // of the path from the normal, degrees
        float ricochet_angle; // of the class
        bool ricochets;
    };
    const glance cases[] = {{70, 60, true}, {30, 60, false}, {85, 180, false}};
    cls(SLUG).flags |= WIF_PIERCING;
    cls(SLUG).piercing_power = 5.0f;
    for (const glance &c : cases) {
        SCOPED_TRACE(c.angle);
        // The class holds the limit as a cosine, which shrinks as the angle grows: 60 degrees is
        // 0.5, a path at 70 gives 0.34 and glances, one at 30 gives 0.87 and does not. For 180
        // degrees the limit is -1, which the 0.09 of a path at 85 stays above.
        cls(SLUG).ricochet_cos = std::cos(c.ricochet_angle * 0.017453292f);
        const float a = c.angle * 0.017453292f;
        const vector dir{std::sin(a), -std::cos(a), 0}; // the floor's normal is +y
        weapon_obj *w = fire(SLUG, {10, 5, 10}, dir);
        const int r = touch_level(w, {10, 0, 10}, {0, 1, 0}, MATERIAL_METAL);
        EXPECT_EQ(r != HIT_WORLD_STOP, c.ricochets);
        if (c.ricochets) {
            const vector &v = w->physics_info.velocity;
            EXPECT_GT(v.y, 0.0f) << "off the floor";
            // A glance turns the shot without slowing it, and it spends no piercing power.
            EXPECT_NEAR(vector_length(v), cls(SLUG).velocity_cur, 1e-3f);
            EXPECT_FLOAT_EQ(w->pierce_left, 5.0f);
        }
    }
}

TEST_F(Projectiles, DamageComesFromTheShootersSideAndTheGame) {
    weapon_info &g = cls(GUN);
    // The four values differ so that each result below points to one field. An AI's shot takes the
    // same field times 0.5: 10 becomes 5, and in a netgame 7 becomes 3.5.
    g.damage = 10, g.damage_multi = 7, g.alt_damage = 20, g.alt_damage_multi = 14;
    g.ai_damage_scale_cur = 0.5f;
    entity *body = player_body(standing("soldier", {5, 0, 5}));
    entity *ai = standing("soldier", {8, 0, 5});
    weapon_obj *mine = fire(GUN, {5, 1.5f, 5}, {0, 0, 1}, body->handle);
    weapon_obj *theirs = fire(GUN, {8, 1.5f, 5}, {0, 0, 1}, ai->handle);
    EXPECT_FLOAT_EQ(weapon_obj_get_damage(mine, false), 10.0f);
    EXPECT_FLOAT_EQ(weapon_obj_get_damage(mine, true), 20.0f);
    EXPECT_FLOAT_EQ(weapon_obj_get_damage(theirs, false), 5.0f);
    // The same two shots answer differently after the switch, so the damage is worked out when
    // asked for and not fixed at launch.
    multi_set_in_netgame(true);
    EXPECT_FLOAT_EQ(weapon_obj_get_damage(mine, true), 14.0f);
    EXPECT_FLOAT_EQ(weapon_obj_get_damage(theirs, false), 3.5f);
}

} // namespace
