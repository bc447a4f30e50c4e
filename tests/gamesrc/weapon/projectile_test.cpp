// Weapon objects in flight: what creation takes from the class, tracers,
// the pool's limit, the end of a flight and when it explodes, remote
// charges, melee blows, homing and its proximity blast, sticking and
// following, water crossings and bubbles, and rail beams.
#include "projectile_fixture.h"

#include "g_solid/collide.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/entity/weapon_class.h"
#include "gamesrc/weapon/weapon_query.h"
#include "platform/gfx/plat_gfx.h"
#include "tests/ysdk/gr/gr_fixture.h"
#include "ysdk/gr/gr_3d.h"

#include <cmath>

namespace {

// Runs down the fields a new projectile is given. The first shot has a shooter, so some values
// come from it rather than from the class. Later shots change the class before firing, because an
// object already in flight is not expected to follow such changes.
TEST_F(Projectiles, CreationTakesTheFlightFromTheClass) {
    entity *s = standing("soldier", {5, 0, 5});
    // The entity has a flags member of its own, which holds the EF_ bits set further down, so the
    // object's OF_ bits need the qualified name. Without it this would set an unrelated entity
    // flag.
    s->object::flags |= OF_PLAYER;
    s->team = 2;
    weapon_obj *w = fire(GUN, {5, 1.5f, 5}, {0, 0, 1}, s->handle, WPF_ALT);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->physics_info.flags, WEAPON_PHYSICS_FLAGS);
    // The shot is aimed along +z, so the whole speed shows up in this one component.
    EXPECT_FLOAT_EQ(w->physics_info.velocity.z, cls(GUN).velocity_cur);
    EXPECT_FLOAT_EQ(w->life, WEAPON_OBJ_LIFE);
    EXPECT_FLOAT_EQ(w->lifetime_left, cls(GUN).lifetime_cur);
    // WPF_ALT was passed in by the caller, while WPF_PLAYER was not: it is worked out from the
    // shooter's OF_PLAYER bit.
    EXPECT_EQ(w->proj_flags, uint32_t(WPF_ALT | WPF_PLAYER));
    EXPECT_EQ(w->shooter_team, 2);
    EXPECT_EQ(w->physics_info.filter, uint32_t(G_COLLIDE_LIQUID));
    EXPECT_EQ(w->stuck_to, -1);

    // The class's flight bits: gravity, no bounce when piercing, pushed by
    // regions when slow, no world collision when asked.
    cls(SLUG).flags |= WIF_PIERCING;
    cls(SLUG).velocity_cur = 20.0f;
    cls(SLUG).flags2 |= WIF2_NO_WORLD_COLLIDE;
    const uint32_t slug = fire(SLUG, {5, 2, 5}, {1, 0, 0})->physics_info.flags;
    // Compared as a whole value, so a stray bit fails as surely as a missing one. Two bits are
    // added to the common set and the world collision bit is taken away.
    EXPECT_EQ(slug, (WEAPON_PHYSICS_FLAGS | PF_NO_BOUNCE | PF_REGION_PUSH) & ~PF_WORLD_COLLIDE);
    weapon_obj *g = fire(GRENADE, {5, 2, 5}, {1, 0, 0});
    EXPECT_EQ(g->physics_info.flags, WEAPON_PHYSICS_FLAGS | PF_GRAVITY);
    EXPECT_EQ(g->material, int(MATERIAL_METAL));
    // Spun about its right axis.
    EXPECT_NEAR(vector_distance(g->physics_info.rot_velocity, facing({1, 0, 0}).rvec * 10.0f), 0.0f,
                1e-5f);
    // With no shooter to take a team from, the shot gets team 1, not the 2 given to the soldier
    // above.
    EXPECT_EQ(fire(GUN, {5, 2, 5}, {1, 0, 0})->shooter_team, 1);

    // What the physics reads of the class is on the projectile itself.
    cls(SLUG).flags2 |= WIF2_UNDEVIATING;
    // SLUG still carries the speed of 20 and the other bits set earlier in the test. Only the
    // undeviating bit is new, and it makes this shot wide while the charge and the grenade, fired
    // without it, are not.
    const weapon_obj *wide = fire(SLUG, {5, 2, 5}, {1, 0, 0});
    EXPECT_TRUE(projectile_is_wide(wide));
    EXPECT_FALSE(projectile_is_remote_charge(wide));
    EXPECT_FLOAT_EQ(projectile_speed(wide), 20.0f);
    const weapon_obj *charge = fire(CHARGE, {5, 2, 5}, {1, 0, 0});
    EXPECT_TRUE(projectile_is_remote_charge(charge));
    EXPECT_FALSE(projectile_is_wide(charge));
    EXPECT_FALSE(projectile_is_wide(g));

    // Launched by a body whose head is in water: under water from the start.
    s->flags |= EF_HEAD_IN_LIQUID;
    // Exact equality matters here: the shot starts with the underwater bit alone and without
    // WWF_IN_WATER, which a shot that crosses the surface does get.
    EXPECT_EQ(fire(GUN, {5, 1.5f, 5}, {0, 0, 1}, s->handle)->water_bits, uint32_t(WWF_UNDERWATER));
}

TEST_F(Projectiles, AClassOutsideTheTableAndTheFiftyFirstShotAreRefused) {
    // Both ends of the table are tried: -1 lies just below the first class and weapon_count just
    // past the last, since valid indices stop at weapon_count - 1.
    EXPECT_EQ(fire(-1, {5, 2, 5}, {0, 0, 1}), nullptr);
    EXPECT_EQ(fire(weapon_count, {5, 2, 5}, {0, 0, 1}), nullptr);
    for (int i = 0; i < OBJ_WEAPON_POOL_SIZE; ++i)
        ASSERT_NE(fire(GUN, {5, 2, 5}, {0, 0, 1}), nullptr) << i;
    EXPECT_EQ(fire(GUN, {5, 2, 5}, {0, 0, 1}), nullptr);
    // Outside every room nothing flies either.
    obj_delete(obj_type_first(OBJ_WEAPON));
    // One projectile was deleted just before, so a full pool cannot be the reason for this null.
    // Only the position, far below the floor, is left to explain it.
    EXPECT_EQ(fire(GUN, {5, -20, 5}, {0, 0, 1}), nullptr);
}

TEST_F(Projectiles, AnEntitysTracersComeAtTheClassCadenceAcrossItsWeapons) {
    cls(RIFLE).flags |= WIF_TRACERS;
    cls(RIFLE).tracer_frequency = 3;
    entity *s = standing("soldier", {5, 0, 5});
    std::vector<int> tracers;
    // The countdown starts at 0, so shot 1 is a tracer and sets it to 3. Shots 2, 3 and 4 bring it
    // down to 2, 1 and 0, and shot 5 is the next tracer. A frequency of 3 therefore means three
    // plain shots between tracers, not every third shot.
    for (int shot = 1; shot <= 9; ++shot) {
        weapon_obj *w = fire(RIFLE, {5, 1.5f, 5}, {0, 0, 1}, s->handle);
        ASSERT_NE(w, nullptr);
        if (w->proj_flags & WPF_TRACER) {
            tracers.push_back(shot);
            // A tracer flies at just over a quarter of the class's speed, so code that assumes
            // velocity_cur for every shot of a class is wrong for these.
            EXPECT_FLOAT_EQ(w->physics_info.velocity.z, 0.275f * cls(RIFLE).velocity_cur);
        }
        obj_delete(w);
    }
    EXPECT_EQ(tracers, (std::vector<int>{1, 5, 9}));
    // Shots of other weapons count too; a thrown class from a player's eye
    // is never a tracer.
    EXPECT_EQ(s->tracer_countdown, 3);
    // GUN has no tracers switched on here, yet its shot takes the countdown from 3 to 2, because
    // the count is kept on the entity and not per weapon.
    obj_delete(fire(GUN, {5, 1.5f, 5}, {0, 0, 1}, s->handle));
    EXPECT_EQ(s->tracer_countdown, 2);
    cls(RIFLE).flags |= WIF_FROM_EYE;
    player_body(s);
    // At 0 the next RIFLE shot would be due as a tracer, so the missing flag below must come from
    // the eye launch and not from the cadence.
    s->tracer_countdown = 0;
    EXPECT_FALSE(fire(RIFLE, {5, 1.5f, 5}, {0, 0, 1}, s->handle)->proj_flags & WPF_TRACER);
}

// A tracer of a class without an effect of its own is a thin pyramid from
// its head back along its flight, drawn yellow over what is behind and
// fading to nothing at its apex.
TEST_F(Projectiles, APlainTracerIsAYellowPyramidFadingToItsApex) {
    temp_dir report{"tracer_gr"};
    const plat_gfx_caps card = gr_good_card();
    plat_gfx_null_caps(&card);
    gr_report_into(report);
    gr_install();
    gr_init(640, 480, 32, GR_RENDERER_DIRECT3D, GR_WINDOW_AS_IS, nullptr, 1000.0f, 0, 0, -1);
    // The observer lambda captures nothing, so it can only reach storage that is static. The
    // vector then outlives the test body and has to be cleared before use.
    static std::vector<plat_gfx_vertex> drawn;
    drawn.clear();
    plat_gfx_observe_draws([](plat_gfx_prim, const plat_gfx_vertex *v, const uint16_t *idx, int n) {
        // Indices are expanded into plain vertices, so a corner shared by several triangles is
        // stored once for each triangle. The counts at the end depend on that.
        for (int i = 0; i < n; ++i)
            drawn.push_back(v[idx[i]]);
    });
    // WPF_TRACER is passed in directly and there is no shooter, so no countdown plays a part in
    // whether this shot is a tracer.
    weapon_obj *w = fire(RIFLE, {5, 1.5f, 20}, {0, 0, 1}, -1, WPF_TRACER);
    ASSERT_NE(w, nullptr);
    const matrix ahead = facing({0, 0, 1});
    // The camera shares the projectile's x and y and sits 20 units behind it, looking the way it
    // flies, so the tracer is in the middle of the view.
    const vector eye = {5, 1.5f, 0};
    gr_start_frame_3d(&ahead, &eye, 90.0f, true, true);
    weapon_render(w);
    // Triangles are collected in a batch, so the flush has to come before the observer is taken
    // off, or the list could still be empty when it is checked.
    gr_direct3d_flush_batch();
    plat_gfx_observe_draws(nullptr);
    gr_close();
    plat_gfx_null_caps(nullptr);

    EXPECT_EQ(drawn.size(), 12u) << "four triangles";
    int head = 0, apex = 0;
    // The alpha sits in the top byte and the colour in the lower 24 bits. The pyramid has three
    // sides and a triangular head: each of the three head corners is used by two sides and the
    // head face, giving 9, and the apex by the three sides, giving 3. Together they make the 12
    // vertices.
    for (const plat_gfx_vertex &v : drawn) {
        EXPECT_EQ(v.diffuse & 0xFFFFFF, 0xFFFF7Fu);
        head += (v.diffuse >> 24) == 63;
        apex += (v.diffuse >> 24) == 0;
    }
    EXPECT_EQ(head, 9) << "each head corner in three triangles";
    EXPECT_EQ(apex, 3);
}

// Where a flight ends in the air, near a bystander: which classes explode
// (a crater request and the blast), and which just go.
TEST_F(Projectiles, AFlightEndsInAnExplosionOnlyWhereTheClassOrItsPastAsksForOne) {
    struct expiry {
        const char *what;
        int type;
        uint32_t flags;
        bool explodes, crater;
    };
    const expiry cases[] = {
        {"a rocket that never touched anything", ROCKETS, 0, false, false},
        {"a rocket that bounced", ROCKETS, WPF_TOUCHED, true, true},
        {"a grenade", GRENADE, 0, true, true},
        {"a torpedo: no crater", TORPEDO, 0, true, false},
    };
    for (const expiry &c : cases) {
        SCOPED_TRACE(c.what);
        // The torpedo gets a crater radius as well, so its missing crater cannot be put down to a
        // radius of zero.
        cls(c.type).crater_radius = 2.0f;
        cls(c.type).damage_radius_cur = 4.0f;
        // Without gravity, all four cases fly level and end at about the same place relative to
        // the bystander.
        cls(c.type).flags &= ~uint32_t(WIF_GRAVITY);
        // About 2.06 units from the launch point, well inside the blast radius of 4 but off the
        // line of flight, so the bystander is hurt by a blast and not by a direct hit.
        entity *bystander = standing("post", {12, 2.5f, 10});
        hurt.clear();
        delvecut_num_craters = 0;
        weapon_obj *w = fire(c.type, {10, 2, 10}, {0, 0, 1}, -1, c.flags);
        // The handle is taken while the object exists. After its end w may no longer be read, and
        // alive() answers from the handle.
        const obj_handle h = w->handle;
        // A first frame with the lifetime still long shows that nothing in the flight itself ends
        // the shot.
        frames(1);
        EXPECT_TRUE(alive(h));
        // A frame here lasts a thirtieth of a second, about 0.033, so 0.01 is used up within the
        // next one.
        w->lifetime_left = 0.01f;
        frames(1);
        EXPECT_FALSE(alive(h));
        EXPECT_EQ(!hurt.empty(), c.explodes);
        EXPECT_EQ(delvecut_num_craters, c.crater ? 1 : 0);
        // The bystander goes, and a frame runs after it, so that the next case's blast finds only
        // its own.
        obj_delete(bystander);
        frames(1);
    }
}

TEST_F(Projectiles, ARemoteChargeLastsUntilSetOffAndOnAServerSetsOffTheClientsCopies) {
    cls(CHARGE).damage_radius_cur = 4.0f;
    entity *thrower = standing("soldier", {2, 0, 2});
    entity *guard = standing("soldier", {30, 0, 30});
    weapon_obj *w = fire(CHARGE, {10, 1, 10}, {0, 0, 1}, thrower->handle);
    const obj_handle charge = w->handle;
    // Stopped dead, so that it cannot hit a wall during the long wait.
    w->physics_info.velocity = {0, 0, 0};
    guard->ai.target = charge;
    frames(90); // three seconds: longer than the class's lifetime
    ASSERT_TRUE(alive(charge));
    // The lifetime is not merely long but untouched: it still equals the class value after 90
    // frames, so it does not count down for a charge at all.
    EXPECT_FLOAT_EQ(w->lifetime_left, cls(CHARGE).lifetime_cur);
    EXPECT_TRUE(obj_has_live_remote_charge(thrower));
    EXPECT_FALSE(obj_has_live_remote_charge(guard));

    // Both switches are set before the charge goes off, since the message to the clients is
    // expected from a server in a netgame.
    multi_set_in_netgame(true);
    multi_set_server(true);
    remote_charge_detonate(w);
    frames(1);
    EXPECT_FALSE(alive(charge));
    EXPECT_TRUE(was_heard("charge kill"));
    // The guard was aiming at the charge itself. When the charge goes, its target passes to the
    // thrower and is not left pointing at a dead handle.
    EXPECT_EQ(guard->ai.target, thrower->handle);

    // A grenade's blast tells the clients nothing.
    heard.clear();
    weapon_obj *g = fire(GRENADE, {10, 2, 10}, {0, 0, 1}, thrower->handle);
    // A grenade explodes when its time runs out, so there is a real blast here, still on a server,
    // and the silence comes from the class.
    g->lifetime_left = 0.0f;
    frames(1);
    EXPECT_FALSE(was_heard("charge kill"));
}

TEST_F(Projectiles, AMeleeBlowReachesAtOnceAndNeverOutlivesItsCreation) {
    // Reach is speed times lifetime: 2.0 x 0.5 = 1 unit. The victim stands one unit ahead of the
    // first blow and six units ahead of the second.
    cls(KNIFE).velocity_cur = 2.0f;
    cls(KNIFE).lifetime_cur = 0.5f; // a reach of one unit
    entity *victim = standing("post", {10, 0, 11});
    weapon_obj *w = fire(KNIFE, {10, 1.2f, 10}, {0, 0, 1});
    ASSERT_NE(w, nullptr);
    // No frame has run since the call, so the blow was struck and ended during creation. A caller
    // gets back a pointer that is not null but already marked dead.
    EXPECT_TRUE(w->flags & OF_DEAD);
    ASSERT_EQ(hurt.size(), 1u);
    EXPECT_LT(victim->life, 100.0f);

    // Out of reach: nothing is hurt, and it still ends.
    hurt.clear();
    w = fire(KNIFE, {10, 1.2f, 5}, {0, 0, 1});
    EXPECT_TRUE(w->flags & OF_DEAD);
    EXPECT_TRUE(hurt.empty());
}

// Gives MISSILE one set of homing values for all the tests below. Each test then relies on the
// wake-up time of 0.2 s, the range of 60 and the cone when it places its targets.
class Homing : public Projectiles {
  protected:
    void SetUp() override {
        // The base set-up has to come first, because cls() below changes a class that must already
        // be there.
        Projectiles::SetUp();
        weapon_info &m = cls(MISSILE);
        m.flags |= WIF_HOMING;
        m.turn_time = 0.5f;
        m.view_cone = 90.0f;
        m.scanning_range = 60.0f;
        m.wakeup_time = 0.2f;
    }
    // Cosine of the angle between the flight and the line to the target: 1 is dead ahead, 0 is
    // square to it, and a rising value means it is turning towards it. The vectors are copies, so
    // normalising them leaves the projectile alone.
    static float cos_to(const weapon_obj *w, const object *t) {
        vector v = w->physics_info.velocity, d = t->pos - w->pos;
        vector_normalize_safe(v);
        vector_normalize_safe(d);
        return vector_dot(v, d);
    }
};

TEST_F(Homing, AMissileWakesThenLocksOntoTheNearestEntityInItsConeAndTurnsToIt) {
    // Made before the nearer one, so picking the first entity in the list would give the wrong
    // answer. From the muzzle it is about 31.6 units away and the nearer one about 25.3, while the
    // post behind is closest of all at about 4.
    entity *far = standing("post", {26, 1.5f, 36});
    entity *near = standing("post", {24, 1.5f, 30});
    standing("post", {20, 1.5f, 1}); // behind it
    weapon_obj *w = fire(MISSILE, {20, 1, 5}, {0, 0, 1});
    // Five frames are about 0.17 s, short of the 0.2 s wake-up time. The two after them bring it
    // to about 0.23 s.
    frames(5);
    EXPECT_EQ(w->homing_target, -1) << "asleep for 0.2 s";
    frames(2);
    ASSERT_EQ(w->homing_target, near->handle);
    float before = cos_to(w, near);
    for (int i = 0; i < 4; ++i) {
        frames(1);
        EXPECT_GT(cos_to(w, near), before);
        // Turning changes only the direction: the speed must stay at the class's value in every
        // frame.
        EXPECT_NEAR(vector_length(w->physics_info.velocity), cls(MISSILE).velocity_cur, 0.01f);
        before = cos_to(w, near);
    }
    (void)far;
}

TEST_F(Homing, CloseToItsTargetButLookingAwayItGoesOff) {
    cls(MISSILE).damage_radius_cur = 5.0f;
    // Two units to the side and level with the missile, so the target is square to the flight at
    // launch and falls behind as the missile moves on. It is inside the blast radius of 5.
    entity *t = standing("post", {18, 1.5f, 10});
    weapon_obj *w = fire(MISSILE, {20, 1, 10}, {0, 0, 1});
    const obj_handle h = w->handle;
    w->lifetime_left = cls(MISSILE).lifetime_cur - 1.0f; // awake
    // Set by hand, so that the outcome does not depend on whether a scan would choose something
    // this far off the nose.
    w->homing_target = t->handle;
    frames(1);
    EXPECT_FALSE(alive(h));
    EXPECT_FALSE(hurt.empty());
}

TEST_F(Homing, ATargetThatGoesIsNotReplacedAndTheMissileFliesStraightOn) {
    entity *t = standing("post", {24, 1.5f, 30});
    // A second candidate ahead, only slightly farther away than the first. Without it, the test
    // could not tell "not replaced" from "nothing else to find".
    standing("post", {18, 1.5f, 32});
    weapon_obj *w = fire(MISSILE, {20, 1, 5}, {0, 0, 1});
    w->lifetime_left = cls(MISSILE).lifetime_cur - 1.0f;
    frames(1);
    ASSERT_EQ(w->homing_target, t->handle);
    const obj_handle gone = t->handle;
    obj_delete(t);
    const vector v = w->physics_info.velocity;
    frames(3);
    // The handle of the deleted entity is kept and not reset to -1. The field still reads as
    // taken, which sets it apart from a missile that has yet to find a target.
    EXPECT_EQ(w->homing_target, gone);
    EXPECT_TRUE(alive(w->handle));
    EXPECT_NEAR(vector_distance(w->physics_info.velocity, v), 0.0f, 1e-3f);
}

TEST_F(Projectiles, AStickyShotStopsAtTheWallAndFollowsAnEntityUntilItGoes) {
    cls(SLUG).flags |= WIF_STICKY;
    weapon_obj *w = fire(SLUG, {35, 2, 10}, {1, 0, 0});
    frames(10);
    ASSERT_TRUE(alive(w->handle));
    // The wall is at x = 40, and the shot comes to rest 0.05 short of it, not with its centre in
    // the surface.
    EXPECT_NEAR(w->pos.x, 40.0f - 0.05f, 0.02f);
    EXPECT_FALSE(w->physics_info.flags & PF_ACTIVE);
    EXPECT_TRUE(vector_is_zero(w->physics_info.velocity));
    // Only an entity is recorded as a host. A shot stuck in a wall keeps -1 and is recognised by
    // its cleared PF_ACTIVE bit.
    EXPECT_EQ(w->stuck_to, -1);

    entity *e = standing("post", {10, 0, 10});
    weapon_obj *s = fire(SLUG, {10, 1.2f, 8}, {0, 0, 1});
    const vector hit{10, 1.2f, 9.8f};
    // The offset is (0, 1.2, -0.2) in world axes. The post has not been turned yet, so the same
    // numbers serve as the offset along its own axes once it has.
    const vector from_host = hit - e->pos;
    EXPECT_EQ(touch(s, e, hit, {0, 0, -1}), int(HIT_WORLD_STOP));
    EXPECT_EQ(s->stuck_to, e->handle);
    EXPECT_TRUE(s->proj_flags & WPF_STUCK);
    EXPECT_TRUE(was_heard("ai stuck"));
    // The entity moves and turns a quarter round: the shot goes with it.
    obj_set_pos(e, {12, 0, 10});
    e->orient = {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}};
    // Only the weapons' own step runs, so the new position comes from following the host and not
    // from the physics. The offset turns to (-0.2, 1.2, 0), which puts the shot at (11.8, 1.2,
    // 10).
    weapons_do_frame();
    const vector turned =
        e->orient.rvec * from_host.x + e->orient.uvec * from_host.y + e->orient.fvec * from_host.z;
    EXPECT_NEAR(vector_distance(s->pos, e->pos + turned), 0.0f, 1e-4f);
    // The shot flew along +z. The quarter turn carries its nose round to +x with the host, so
    // orientation follows as well as position.
    EXPECT_NEAR(s->orient.fvec.x, 1.0f, 1e-4f);
    // A second touch while stuck does nothing.
    EXPECT_EQ(touch(s, e, s->pos, {0, 0, -1}), int(HIT_WORLD_STOP));
    // The entity goes: so does the shot.
    obj_delete(e);
    weapons_do_frame();
    EXPECT_TRUE(s->flags & OF_DEAD);
}

TEST_F(Projectiles, AStuckShotFallsOffADyingEntityAndAStuckChargeStartsItsLifetimeAgain) {
    cls(CHARGE).flags |= WIF_STICKY;
    entity *e = standing("post", {10, 0, 10});
    weapon_obj *c = fire(CHARGE, {10, 1.2f, 8}, {0, 0, 1});
    // Brought down from the class's value first, so that the restart on sticking can be seen.
    c->lifetime_left = 0.2f;
    touch(c, e, {10, 1.2f, 9.8f}, {0, 0, -1});
    EXPECT_FLOAT_EQ(c->lifetime_left, cls(CHARGE).lifetime_cur);
    // The entity still exists and is only dying. That is the difference from a deleted host: the
    // shot lets go and moves again, where it would otherwise be marked dead.
    e->flags |= EF_DYING;
    weapons_do_frame();
    EXPECT_EQ(c->stuck_to, -1);
    EXPECT_TRUE(c->physics_info.flags & PF_ACTIVE);
}

class Water : public Projectiles {
  protected:
    // A pool of the given size with water to depth.
    void pool(const vector &size, float depth) {
        use_level(sb_make_box_room({0, 0, 0}, size));
        g_room *r = level->rooms.data[0];
        r->has_liquid = 1;
        // Depth is measured up from the floor, which is at y = 0, so the surface's height equals
        // the depth given. Both values must be in the room before the surface is made from them.
        r->liquid_depth = depth;
        g_room_make_liquid_surface(r, level);
        for (g_room *room : level->rooms)
            room->visible = 1;
    }
};

TEST_F(Water, ABulletCrossesTheSurfaceAndBubblesBelowIt) {
    pool({20, 10, 20}, 2.5f);
    weapon_obj *w = fire(GUN, {10, 6, 10}, {0, -1, 0});
    const int before = particle_live_count(PARTICLE_POOL_DIRECT);
    frames(3);
    ASSERT_TRUE(alive(w->handle));
    EXPECT_TRUE(w->water_bits & WWF_IN_WATER);
    EXPECT_TRUE(w->water_bits & WWF_UNDERWATER) << "past the crossing frame";
    EXPECT_NEAR(w->cross_pos.y, 2.5f, 0.15f);
    EXPECT_LT(w->pos.y, 2.5f);
    // The liquid bit is dropped after the crossing, so the same surface does not stop the shot a
    // second time.
    EXPECT_FALSE(w->physics_info.filter & G_COLLIDE_LIQUID);
    EXPECT_GT(particle_live_count(PARTICLE_POOL_DIRECT), before);
    EXPECT_TRUE(weapon_obj_is_underwater_bullet(w));

    // A torpedo that leaves the water ends.
    const obj_handle t = fire(TORPEDO, {10, 6, 10}, {0, -1, 0})->handle;
    frames(4);
    EXPECT_FALSE(alive(t));
}

TEST_F(Water, ShotsUnderWaterBubbleOnlyNearTheirMuzzle) {
    pool({80, 10, 10}, 8.0f);
    entity *diver = standing("soldier", {1, 0, 5});
    diver->flags |= EF_HEAD_IN_LIQUID;
    weapon_obj *w = fire(GUN, {2, 3, 5}, {1, 0, 0}, diver->handle);
    ASSERT_TRUE(w->water_bits & WWF_UNDERWATER);
    const obj_handle h = w->handle;
    int last = particle_live_count(PARTICLE_POOL_DIRECT);
    bool bubbled_near = false;
    // alive() is tested first, because w must not be read once the object is gone. The limit of 60
    // ends the loop before the far wall at 80.
    while (alive(h) && w->pos.x < 60.0f) {
        frames(1);
        const int now = particle_live_count(PARTICLE_POOL_DIRECT);
        const float from_muzzle = vector_distance(w->pos, w->launch_pos);
        if (from_muzzle < 20.0f && now > last) bubbled_near = true;
        // Between 20 and 24.5 units nothing is asserted, which leaves room for where exactly a
        // frame lands near the cut-off. Beyond it the count has to stay exactly the same from one
        // frame to the next.
        if (from_muzzle > 24.5f) {
            EXPECT_EQ(now, last) << "bubbles " << from_muzzle << " out";
        }
        last = now;
    }
    EXPECT_TRUE(bubbled_near);
}

TEST_F(Projectiles, RailBeamsAgeWidenFadeAndComeBackToTheFreeRing) {
    entity *s = standing("soldier", {5, 0, 5});
    weapon_obj *first = fire(RAIL, {5, 1.5f, 5}, {0, 0, 1}, s->handle);
    // Sixteen more beams after the first make seventeen, one more than the trails can hold.
    for (int i = 1; i < 17; ++i)
        fire(RAIL, {5, 1.5f, 5}, {0, 0, 1}, s->handle);
    EXPECT_EQ(weapon_trail_active_count(), WEAPON_TRAIL_COUNT);
    EXPECT_EQ(weapon_trail_free_first(), nullptr) << "the seventeenth is dropped";

    weapon_trail *t = weapon_trail_active_first();
    ASSERT_EQ(t->owner, first->handle);
    const vector start = t->head;
    // A new beam is not a point: its tail starts half a unit behind the head along the flight.
    EXPECT_NEAR(vector_distance(t->tail, start - t->orient.fvec * 0.5f), 0.0f, 1e-5f);
    weapon_trail_do_frame();
    // The head steps by speed x the new age.
    EXPECT_NEAR(vector_distance(t->head, start), cls(RAIL).velocity_cur * frametime, 1e-4f);

    // Its projectile gone, a beam stays put but still fades.
    obj_delete(first);
    const vector held = t->head;
    // One frame short of 0.25, so the step below lands on exactly half of the half-second life.
    // Alpha is then half of 255, cut down to 127.
    t->age = 0.25f - frametime;
    weapon_trail_do_frame();
    EXPECT_NEAR(vector_distance(t->head, held), 0.0f, 1e-6f);
    const weapon_trail_shape shape = weapon_trail_shape_of(*t);
    EXPECT_EQ(shape.alpha, 127);
    EXPECT_NEAR(shape.half_width, 0.4165f, 1e-4f);

    // At half a second it is free again, behind the records freed before.
    for (weapon_trail *r = weapon_trail_active_first(), *n; r; r = n) {
        // The list is a ring without a null end, so the walk stops when the next record is the
        // first one again.
        n = r->next == weapon_trail_active_first() ? nullptr : r->next;
        if (r != t) r->age = 0.5f;
    }
    // One frame takes this to about 0.43, still under half a second, while the others, set to 0.5,
    // are freed. That leaves it alone, to be freed last.
    t->age = 0.4f;
    weapon_trail_do_frame();
    EXPECT_EQ(weapon_trail_active_count(), 1);
    t->age = 0.49f;
    weapon_trail_do_frame();
    EXPECT_EQ(weapon_trail_active_count(), 0);
    // In a ring, the record before the first is the last one, so the beam freed latest is the last
    // to be used again.
    EXPECT_EQ(weapon_trail_free_first()->prev, t);

    // A new shot takes the head of the free ring, not the beam just freed.
    fire(RAIL, {5, 1.5f, 5}, {0, 0, 1}, s->handle);
    EXPECT_NE(weapon_trail_active_first(), t);
}

} // namespace
