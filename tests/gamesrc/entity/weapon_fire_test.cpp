// Firing: the fire waits and an AI's pace, which shots cost ammunition, the
// shotgun's double shot, bursts, melee blows and delayed shots, linked
// muzzles, the spread cone, the launch sound, where a shot starts and how
// an AI aims, refused shots, continuous fire and remote charges.
#include "tests/gamesrc/entity/weapon_fixture.h"
#include "tests/support/stand_ins.h"

#include <cmath>

namespace {

using Fire = Weapons;

// The result is in degrees. Dividing by both lengths lets the caller pass vectors that are not of
// unit length, such as a sum of directions, but neither may be zero. The clamp is needed because
// rounding can push the cosine just past 1, where acos gives NaN.
float angle_between(const vector &a, const vector &b) {
    return std::acos(
               std::clamp(vector_dot(a, b) / (vector_length(a) * vector_length(b)), -1.0f, 1.0f)) /
           0.017453292f;
}

TEST_F(Fire, WaitsBetweenShotsAndPacesAnAIsHeavyWeapons) {
    // A continuous weapon has another wait for an AI, 1000 ms instead of 500 to 700, so the flag
    // comes off to show the ordinary pace.
    weapon_info_table[RIFLE].flags &= ~uint32_t(WIF_CONTINUOUS_FIRE);
    struct row {
        bool player;
        int weapon;
        int lo, hi; // the next shot's wait in ms
    };
    // Every weapon's table wait is 0.5 s.
    const row rows[] = {
        {true, RIFLE, 500, 500},   {false, RIFLE, 500, 700},   {false, ROCKETS, 4000, 4200},
        {true, ROCKETS, 500, 500}, {false, HANDGUN, 500, 700},
    };
    // A player waits exactly the table's 500 ms. An AI may wait up to 200 ms longer, and its
    // rockets count from 4000 ms instead of 500.
    for (const row &r : rows) {
        entity *e = armed("gunner", r.weapon, 5, 5);
        if (r.player) player_body(e);
        const size_t before = shots.size();
        entity_fire_weapon(e, false, false);
        ASSERT_EQ(shots.size(), before + 1) << r.weapon;
        const int wait = timestamp_time_left(e->ai.next_shot_timer);
        EXPECT_GE(wait, r.lo) << r.weapon << (r.player ? " player" : " AI");
        EXPECT_LE(wait, r.hi) << r.weapon << (r.player ? " player" : " AI");

        // Nothing leaves before the wait is over, then it does.
        entity_fire_weapon(e, false, false);
        EXPECT_EQ(shots.size(), before + 1);
        // The measured wait is used and not the table's, since an AI's varies. The shot must leave
        // at the very moment the timer runs out.
        advance(wait);
        entity_fire_weapon(e, false, false);
        EXPECT_EQ(shots.size(), before + 2);
        obj_delete(e);
        forget_player_body();
    }

    entity *e = armed("gunner", RIFLE, 5, 5);
    e->ai.weapon = -1;
    entity_fire_weapon(e, false, false);
    EXPECT_EQ(timestamp_time_left(e->ai.next_shot_timer), 500) << "no weapon: try again soon";
}

TEST_F(Fire, AnAIsContinuousFireWaitsTwiceAndAPlayersOnce) {
    weapon_info &wi = weapon_info_table[RIFLE];
    wi.flags |= WIF_CONTINUOUS_FIRE;
    entity *ai = armed("gunner", RIFLE, 20, 20);
    entity_fire_weapon(ai, false, false);
    // Twice the table's 0.5 s, with nothing random added, unlike an AI's ordinary shots.
    EXPECT_EQ(timestamp_time_left(ai->ai.next_shot_timer), 1000);
    EXPECT_TRUE(entity_weapon_is_firing(ai->handle, RIFLE)) << "the shot turns it on";

    entity *p = player_body(armed("gunner", RIFLE, 20, 20, {5, 0, 0}));
    entity_fire_weapon(p, false, false);
    EXPECT_EQ(timestamp_time_left(p->ai.next_shot_timer), 500);
}

TEST_F(Fire, OnlySomeShotsCostAmmunition) {
    struct row {
        const char *what;
        bool player, net, given;
        int weapon;
        int clip_after; // of 5 in the clip (or the reserve for clipless weapons)
    };
    const row rows[] = {
        {"AI rifle", false, false, false, RIFLE, 5},
        {"AI grenade", false, false, false, GRENADE, 4},
        {"AI rockets", false, false, false, ROCKETS, 4},
        {"AI rifle in a netgame", false, true, false, RIFLE, 4},
        {"player rifle", true, false, false, RIFLE, 4},
        {"player rifle replayed", true, false, true, RIFLE, 4},
        {"AI rifle replayed in a netgame", false, true, true, RIFLE, 5},
    };
    // Outside a netgame an AI pays for its grenades and rockets but not for its rifle shots; in a
    // netgame the rifle costs it a round too. A replayed shot costs the player a round, but not
    // the AI.
    for (const row &r : rows) {
        multi_set_in_netgame(r.net);
        multi_set_server(r.net);
        entity *e = armed("gunner", r.weapon, 5, 5);
        if (r.player) player_body(e);
        const vector at{1, 2, 3};
        const matrix m{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        if (r.given)
            entity_fire_replayed(e, false, at, m);
        else
            entity_fire_weapon(e, false, false);
        const bool clip = entity_weapon_class_get(r.weapon)->clip_size_cur > 0;
        EXPECT_EQ(clip ? e->ai.clip[r.weapon] : reserve(e, r.weapon), r.clip_after) << r.what;
        obj_delete(e);
        forget_player_body();
    }
    // A single-player AI fires its rifle with nothing left; a player does not.
    multi_set_in_netgame(false);
    entity *ai = armed("gunner", RIFLE, 0, 0);
    shots.clear();
    entity_fire_weapon(ai, false, false);
    EXPECT_EQ(shots.size(), 1u);
}

TEST_F(Fire, AShotgunWithOneShellFiresAlternateElseTwiceThePellets) {
    weapon_info &wi = weapon_info_table[SHOTGUN];
    wi.num_projectiles = 3;
    entity *e = player_body(armed("gunner", SHOTGUN, 1, 10));
    // One shell is not enough for the double shot, so it leaves as an alternate shot although the
    // call did not ask for one: 3 pellets for 1 shell. With 5 shells the gun fires twice the 3
    // pellets and takes 2, leaving 3.
    entity_fire_weapon(e, false, false);
    ASSERT_EQ(shots.size(), 3u);
    EXPECT_EQ(e->ai.clip[SHOTGUN], 0);
    EXPECT_FALSE(e->flags2 & EF2_DOUBLE_SHOT);
    for (const shot &s : shots)
        EXPECT_EQ(s.flags & WEAPON_OBJ_ALT, WEAPON_OBJ_ALT);

    shots.clear();
    e->ai.clip[SHOTGUN] = 5;
    advance(1000);
    entity_fire_weapon(e, false, false);
    EXPECT_EQ(shots.size(), 6u);
    EXPECT_EQ(e->ai.clip[SHOTGUN], 3);
    EXPECT_TRUE(e->flags2 & EF2_DOUBLE_SHOT);
    EXPECT_EQ(shots[0].flags & WEAPON_OBJ_ALT, 0u);
}

TEST_F(Fire, ABurstStartsOnceAndTheStepperFiresItsShots) {
    entity *e = armed("gunner", BURSTER, 10, 10);
    // In a netgame this AI pays for its shots, which lets the clip confirm their number: 10 - 3 =
    // 7.
    multi_set_in_netgame(true);
    multi_set_server(true);
    entity_fire_weapon(e, false, false);
    EXPECT_TRUE(shots.empty());
    EXPECT_EQ(e->ai.burst_left, 3);
    const int wait = timestamp_time_left(e->ai.next_shot_timer);
    EXPECT_GE(wait, 500);
    EXPECT_FALSE(logged("send fire " + std::to_string(BURSTER))) << "only a player's is announced";

    // Ten steps are more than the three shots need, so a stepper that ran on past the burst's end
    // would be seen. They take 1000 ms in all, and since no step touches the next shot's timer,
    // exactly that much is gone from it, even if the time left turns negative.
    for (int step = 0; step < 10; ++step) {
        ai_burst_step(e->ai);
        advance(100);
    }
    EXPECT_EQ(shots.size(), 3u);
    EXPECT_EQ(e->ai.burst_left, 0);
    EXPECT_EQ(e->ai.clip[BURSTER], 7);
    EXPECT_EQ(timestamp_time_left(e->ai.next_shot_timer), wait - 1000)
        << "continuations leave the next shot alone";
    EXPECT_FALSE(logged("send fire " + std::to_string(BURSTER)))
        << "a burst's shots are not announced one by one";

    // A continuation never starts another burst.
    entity_fire_weapon(e, true, false);
    // The second argument marks a continuation. It fires one shot at once, the fourth in all, and
    // leaves burst_left at 0.
    EXPECT_EQ(e->ai.burst_left, 0);
    EXPECT_EQ(shots.size(), 4u);
}

TEST_F(Fire, MeleeBlowsAndDelayedShotsLeaveWhenTheirTimersRunOut) {
    weapon_info &knife = weapon_info_table[KNIFE];
    knife.impact_delay[0] = 0.2f;
    knife.impact_delay[1] = 0.5f;
    entity *e = armed("gunner", KNIFE, 0, 0);
    // A blow with two impact delays sets two launch timers and makes nothing yet. Each timer later
    // releases one projectile through ai_launch_delayed_projectiles, at 200 and at 500 ms; the
    // delays are in plain seconds.
    entity_fire_weapon(e, false, false);
    EXPECT_TRUE(shots.empty());
    EXPECT_EQ(timestamp_time_left(e->ai.launch_timers[0]), 200);
    EXPECT_EQ(timestamp_time_left(e->ai.launch_timers[1]), 500);
    advance(200);
    ai_launch_delayed_projectiles(e->ai);
    EXPECT_EQ(shots.size(), 1u);
    advance(300);
    ai_launch_delayed_projectiles(e->ai);
    EXPECT_EQ(shots.size(), 2u);

    // A delayed rifle shot: one round now, the projectile later.
    shots.clear();
    weapon_info_table[RIFLE].impact_delay[0] = 0.3f;
    // An AI's rifle costs no ammunition outside a netgame, and the test needs the cost to see when
    // the round is taken: at the trigger, 300 ms before the projectile exists.
    multi_set_in_netgame(true);
    entity *g = armed("gunner", RIFLE, 5, 5, {3, 0, 0});
    entity_fire_weapon(g, false, false);
    EXPECT_TRUE(shots.empty());
    EXPECT_EQ(g->ai.clip[RIFLE], 4);
    advance(300);
    ai_launch_delayed_projectiles(g->ai);
    EXPECT_EQ(shots.size(), 1u);
}

TEST_F(Fire, LinkedPrimariesFireOneVolleyFromBothMuzzles) {
    entity *twin = armed("twin", RIFLE, 10, 10);
    entity_fire_weapon(twin, false, false);
    ASSERT_EQ(shots.size(), 2u);
    // It starts with the muzzle after the last one used (0): the second.
    EXPECT_NEAR(shots[0].pos.x, -0.3f, 1e-3f);
    EXPECT_NEAR(shots[1].pos.x, 0.3f, 1e-3f);
    EXPECT_NEAR(shots[1].pos.y, 1.2f, 1e-3f);

    // One muzzle a shot, in turn.
    shots.clear();
    // The gunner stands at x 10 and also starts with its second muzzle, so the shots leave from
    // 9.7, 10.3 and 9.7. The 1000 ms before each call outlast the wait, so no shot is refused.
    entity *single = armed("gunner", RIFLE, 10, 10, {10, 0, 0});
    for (int i = 0; i < 3; ++i) {
        advance(1000);
        entity_fire_weapon(single, false, false);
    }
    ASSERT_EQ(shots.size(), 3u);
    EXPECT_NEAR(shots[0].pos.x, 10 - 0.3f, 1e-3f);
    EXPECT_NEAR(shots[1].pos.x, 10 + 0.3f, 1e-3f);
    EXPECT_NEAR(shots[2].pos.x, 10 - 0.3f, 1e-3f);
}

TEST_F(Fire, SpreadIsUniformInsideItsCone) {
    weapon_info &wi = weapon_info_table[RIFLE];
    wi.ai_spread_cur = 10.0f;
    // At this difficulty the AI's spread is the table's own, unscaled, so shots may stray up to 10
    // degrees from the aim.
    game_set_difficulty(3);
    entity *e = armed("gunner", RIFLE, 10, 10);
    EXPECT_FLOAT_EQ(entity_spread_degrees(e, RIFLE, false, false), 10.0f);
    constexpr int N = 600;
    vector sum{0, 0, 0};
    float widest = 0.0f;
    int outer = 0; // beyond half the angle: about three quarters of a cone's solid angle
    for (int i = 0; i < N; ++i) {
        // Seeds far apart: the generator's first numbers after near seeds
        // lie close together.
        crt_srand(1 + 7919u * i);
        // The time covers the AI's wait, so each pass yields a shot. Outside a netgame an AI does
        // not use up its rifle's clip, which is how 10 rounds last for 600 shots.
        advance(1000);
        entity_fire_weapon(e, false, false);
        const vector f = shots.back().orient.fvec;
        const float a = angle_between(f, e->eye_orient.fvec);
        EXPECT_LE(a, 10.01f);
        widest = std::max(widest, a);
        outer += a > 5.0f;
        sum += f;
        clear_projectiles();
    }
    EXPECT_GT(widest, 9.0f);
    EXPECT_LT(angle_between(sum, e->eye_orient.fvec), 1.0f) << "centred on the aim";
    // Area grows with the square of the angle: the inner half of the cone holds about (5 / 10)
    // squared = 0.25 of it, the rest 0.75. Shots spread evenly over the angle instead would crowd
    // the middle and give 0.5.
    EXPECT_NEAR(static_cast<float>(outer) / N, 0.75f, 0.06f);

    enum shooter { AI, PLAYER, REMOTE_BODY };
    struct row {
        const char *what;
        shooter who;
        int difficulty;
        uint32_t flags2;
        float expect;
    };
    // A player's spread comes from spread_cur, without the difficulty's factor. An AI's comes from
    // ai_spread_cur, times 1.8, 1.5 or 1.2 for the difficulties 0 to 2: from 10 degrees that makes
    // 18, 15 and 12.
    wi.spread_cur = 2.0f;
    const row rows[] = {
        {"AI, easiest", AI, 0, 0, 18.0f},
        {"AI, normal", AI, 1, 0, 15.0f},
        {"AI, hard", AI, 2, 0, 12.0f},
        {"player", PLAYER, 0, 0, 2.0f},
        // A client's body on a server has no player record of its own.
        {"a client's body on the server", REMOTE_BODY, 0, 0, 2.0f},
        {"no spread", AI, 1, EF2_NO_SPREAD, 0.0f},
    };
    for (const row &r : rows) {
        game_set_difficulty(r.difficulty);
        // What decides is OF_PLAYER and not the player pointer: a remote body has the flag with a
        // null pointer and still gets 2 degrees. The flag belongs to the base object, whose flags
        // member is hidden by the entity's own, hence object::flags.
        e->player = r.who == PLAYER ? &body_player : nullptr;
        if (r.who == AI)
            e->object::flags &= ~uint32_t(OF_PLAYER);
        else
            e->object::flags |= OF_PLAYER;
        e->flags2 = r.flags2;
        EXPECT_FLOAT_EQ(entity_spread_degrees(e, RIFLE, false, false), r.expect) << r.what;
    }
}

TEST_F(Fire, QuickHandgunShotsWidenAPlayersSpreadAndAPauseClosesIt) {
    weapon_info_table[HANDGUN].spread_cur = 1.0f;
    // A wait of 50 ms lets each of the ten shots below leave, 100 ms apart. With the table's 500
    // ms, eight of the ten calls would be refused.
    weapon_info_table[HANDGUN].fire_wait = 0.05f;
    entity *e = player_body(armed("gunner", HANDGUN, 12, 10));
    for (int i = 0; i < 10; ++i) {
        entity_fire_weapon(e, false, false);
        advance(100);
    }
    // The first shot sets the factor to 1 and the nine after it add one each. The spread is the
    // table's value times the factor, 1.0 x 10.
    EXPECT_NEAR(e->handgun_spread_factor, 10.0f, 1e-3f) << "one more for each shot 0.1 s apart";
    EXPECT_NEAR(entity_spread_degrees(e, HANDGUN, false, false), 10.0f, 1e-3f);
    // The loop's last pass already added 100 ms, so the pause before this shot is 400 ms, enough
    // to bring the factor back to 1.
    advance(300);
    entity_fire_weapon(e, false, false);
    EXPECT_FLOAT_EQ(e->handgun_spread_factor, 1.0f);
}

TEST_F(Fire, TheLaunchSoundFollowsWaterModeSilencerAndClass) {
    weapon_info &wi = weapon_info_table[HANDGUN];
    wi.launch_sound = 11;
    wi.alt_launch_sound = 12;
    wi.silent_launch_sound = 13;
    wi.underwater_launch_sound = 14;
    entity *e = armed("gunner", HANDGUN, 12, 10);
    struct row {
        const char *what;
        bool alt, silenced, underwater;
        int silent_sound, forced, expect;
    };
    const row rows[] = {
        {"plain", false, false, false, 13, -1, 11},
        {"alternate", true, false, false, 13, -1, 12},
        {"silenced", false, true, false, 13, -1, 13},
        {"silenced without a silent sound", false, true, false, -1, -1, 11},
        {"under water", true, true, true, 13, -1, 14},
        {"the class's own", true, false, true, 13, 20, 20},
    };
    // This is the class's entry and not the entity's, so the forced sound has to be set back to
    // -1, none, at the end.
    entity_info &c = *entity_class_of(e);
    // The class's own sound beats water, and water beats both the alternate and the silenced
    // sound. A silenced weapon whose silent sound is -1 falls back to the plain one.
    for (const row &r : rows) {
        wi.silent_launch_sound = r.silent_sound;
        c.force_launch_sound = r.forced;
        e->silencer_toggles = r.silenced ? 1u << HANDGUN : 0;
        e->flags = r.underwater ? uint32_t(EF_HEAD_IN_LIQUID) : 0u;
        EXPECT_EQ(entity_launch_sound(e, HANDGUN, r.alt), r.expect) << r.what;
    }
    c.force_launch_sound = -1;
}

TEST_F(Fire, RefusedShotsMakeNoProjectile) {
    use_level(sb_make_box_room({-20, -1, -20}, {20, 10, 20}));
    struct row {
        const char *what;
        void (*set)(entity *);
        bool player, net;
        bool waits; // the next shot is put off by a fire wait
    };
    const row rows[] = {
        {"no ammunition", [](entity *e) { e->ai.clip[RIFLE] = 0; }, true, false, true},
        {"reloading", [](entity *e) { e->flags |= EF_RELOADING; }, false, false, true},
        {"under water", [](entity *e) { e->flags |= EF_HEAD_IN_LIQUID; }, true, false, true},
        {"not held", [](entity *e) { e->ai.has_weapon[RIFLE] = 0; }, false, false, false},
        {"holstered", [](entity *e) { e->flags |= EF_HOLSTERED; }, false, false, false},
        {"dying", [](entity *e) { e->flags |= EF_DYING; }, false, false, false},
        {"empty clip, some in reserve",
         [](entity *e) {
             e->ai.clip[RIFLE] = 0;
             e->ai.ammo[entity_weapon_class_get(RIFLE)->ammo_type] = 5;
         },
         false, true, false},
    };
    for (const row &r : rows) {
        entity *e = armed("gunner", RIFLE, 5, 0, {0, 0.5f, 0});
        if (r.player) player_body(e);
        multi_set_in_netgame(r.net);
        // The row's obstacle comes last, on a gunner who could otherwise fire: there are 5 in the
        // clip and, with the timer then set to 0, no wait is running. A wait of 500 ms or more
        // afterwards must come from the call below.
        r.set(e);
        timestamp_set(e->ai.next_shot_timer, 0);
        entity_fire_weapon(e, false, false);
        EXPECT_TRUE(shots.empty()) << r.what;
        // Lack of rounds, a running reload and water put the next try off. When the weapon is not
        // held or holstered, the entity is dying, or the reserve can still fill the clip, the call
        // ends without setting the timer.
        EXPECT_EQ(timestamp_time_left(e->ai.next_shot_timer) >= 500, r.waits) << r.what;
        obj_delete(e);
        forget_player_body();
    }
    multi_set_in_netgame(false);

    // An alternate request of a weapon without alternate fire.
    entity *e = armed("gunner", RIFLE, 5, 5, {0, 0.5f, 0});
    entity_fire_weapon(e, false, true);
    EXPECT_TRUE(shots.empty());
    // A sub out of the water fails and waits.
    entity *sub = armed("diver", RIFLE, 5, 5, {3, 0.5f, 0});
    entity_fire_weapon(sub, false, false);
    EXPECT_TRUE(shots.empty());
    EXPECT_GE(timestamp_time_left(sub->ai.next_shot_timer), 500);
    // A failed projectile costs nothing.
    projectiles_fail = true;
    entity *p = player_body(armed("gunner", RIFLE, 5, 5, {-3, 0.5f, 0}));
    entity_fire_weapon(p, false, false);
    // The round is taken only once there is a projectile, so a failed one leaves all 5 in the
    // clip.
    EXPECT_EQ(p->ai.clip[RIFLE], 5);
    EXPECT_TRUE(logged("fp fire")) << "the view still shows the shot";
}

TEST_F(Fire, AnAIOutOfRocketsTakesItsClassWeapon) {
    entity *e = armed("gunner", ROCKETS, 0, 0);
    // With the rockets out, this call fires nothing and just changes the weapon. The 500 ms before
    // the new one is used go into fire_delay_timer.
    entity_fire_weapon(e, false, false);
    EXPECT_TRUE(shots.empty());
    EXPECT_EQ(e->ai.weapon, RIFLE);
    EXPECT_EQ(timestamp_time_left(e->ai.fire_delay_timer), 500);
}

TEST_F(Fire, EyeShotsOfAPlayerStartAtTheEyeAnAIsAtItsMuzzle) {
    entity *ai = armed("gunner", GRENADE, 0, 5);
    entity_fire_weapon(ai, false, false);
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_NEAR(shots[0].pos.x, -0.3f, 1e-3f) << "a body muzzle";
    EXPECT_EQ(shots[0].flags & WEAPON_OBJ_CONTACT, WEAPON_OBJ_CONTACT)
        << "an AI's grenade goes off at its first contact";

    entity *p = player_body(armed("gunner", GRENADE, 0, 5, {4, 0, 0}));
    entity_fire_weapon(p, false, false);
    ASSERT_EQ(shots.size(), 2u);
    EXPECT_NEAR(vector_distance(shots[1].pos, p->eye_pos), 0.0f, 1e-4f);
    EXPECT_NEAR(vector_dot(shots[1].orient.fvec, p->eye_orient.fvec), 1.0f, 1e-4f);
    EXPECT_EQ(shots[1].flags & WEAPON_OBJ_CONTACT, 0u);
}

TEST_F(Fire, APlayersViewMuzzleIsMovedIntoTheEyePlane) {
    entity *p = player_body(armed("gunner", RIFLE, 5, 5));
    fp_has_muzzle = true;
    // The view's muzzle lies 0.5 to the side of the eye and 1.0 ahead. The sideways part is kept
    // and the forward part dropped, which puts the start beside the eye and not one unit in front
    // of it.
    fp_muzzle = p->eye_pos + vector{0.5f, 0, 1.0f};
    vector at;
    matrix m;
    entity_get_muzzle_pos(p, RIFLE, &at, &m, 0, true);
    EXPECT_NEAR(at.x, p->eye_pos.x + 0.5f, 1e-4f);
    EXPECT_NEAR(at.y, p->eye_pos.y, 1e-4f);
    EXPECT_NEAR(at.z, p->eye_pos.z, 1e-4f);

    // A camera in mode 2 is the muzzle itself.
    camera_mode = 2;
    STAND_IN_SET(entity_camera_view_of_player, [](player *, vector *pos, matrix *) {
        *pos = {7, 8, 9};
        return true;
    });
    entity_get_muzzle_pos(p, RIFLE, &at, &m, 0, true);
    EXPECT_FLOAT_EQ(at.y, 8.0f);
}

TEST_F(Fire, AnAIAimsAtATargetOnlyWithinItsEyeCone) {
    entity *e = armed("gunner", HANDGUN, 5, 5);
    hold_pistol(HANDGUN);
    struct row {
        vector target;
        bool aimed;
    };
    // The eye looks down +z from about (0, 1.6, 0.1).
    const row rows[] = {
        {{2, 1.6f, 10}, true},   // about 11 degrees off
        {{10, 1.6f, 10}, false}, // 45 degrees off: along the hand
        {{0, 1.6f, -10}, false}, // behind
    };
    for (const row &r : rows) {
        // A gunner's eye sits 1.6 above its origin and 0.1 ahead, so the body is placed that much
        // lower and further back and its eye lands on the row's point.
        entity *t = make("gunner", r.target - vector{0, 1.6f, 0.1f});
        e->ai.target = t->handle;
        vector at;
        matrix m;
        entity_get_muzzle(e, HANDGUN, &at, &m);
        // The cone is measured at the shooter's eye, but the aim runs from the muzzle to the
        // target's eye. Outside the cone the muzzle keeps the direction of the hand, +z.
        vector to = t->eye_pos - at;
        vector_normalize(to);
        if (r.aimed)
            EXPECT_NEAR(vector_dot(m.fvec, to), 1.0f, 1e-4f);
        else
            EXPECT_NEAR(vector_dot(m.fvec, vector{0, 0, 1}), 1.0f, 1e-4f) << "the hand's";
        obj_delete(t);
    }
}

TEST_F(Fire, TheWeaponSitsInTheHandByItsGrip) {
    entity *e = armed("gunner", HANDGUN, 5, 5);
    vector hand, at;
    matrix m;
    EXPECT_EQ(entity_get_weapon_prop_pos(e, 0, &hand, &at, &m), -1) << "no third-person mesh";
    hold_pistol(HANDGUN);
    ASSERT_EQ(entity_get_weapon_prop_pos(e, 0, &hand, &at, &m), 0);
    EXPECT_NEAR(hand.y, 1.0f, 1e-4f);
    EXPECT_NEAR(at.y, 1.1f, 1e-4f) << "the grip 0.1 below the mesh's origin";
    EXPECT_EQ(entity_get_weapon_prop_pos(e, 1, &hand, &at, &m), -1) << "one hand only";
    vector muzzle;
    entity_get_muzzle(e, HANDGUN, &muzzle, &m);
    // The hand is 0.3 ahead of the body's origin and the muzzle 0.5 ahead of the mesh's, so it
    // ends up at 0.8.
    EXPECT_NEAR(muzzle.z, 0.3f + 0.5f, 1e-4f) << "the mesh's muzzle at the hand";
}

TEST_F(Fire, ContinuousFireTurnsOnAndOffAndAWallPutsAFlameOut) {
    EXPECT_FALSE(entity_weapon_is_firing(-1, FLAMER));
    entity *ai = armed("gunner", FLAMER, 50, 50);
    EXPECT_FALSE(entity_weapon_is_firing(ai->handle, MAX_WEAPON_TYPES));
    entity_fire_weapon(ai, false, false);
    EXPECT_TRUE(shots.empty()) << "a flame makes no projectiles here";
    EXPECT_TRUE(entity_weapon_is_firing(ai->handle, FLAMER));
    EXPECT_GE(ai->youfired, 0);
    const int hold = timestamp_time_left(ai->ai.hold_fire_timer);
    EXPECT_GE(hold, 300);
    EXPECT_LE(hold, 1300);
    entity_weapon_off(ai->handle, FLAMER);
    EXPECT_FALSE(entity_weapon_is_firing(ai->handle, FLAMER));
    // The flame was turned off first, so it would burn again only if entity_weapon_on lit it,
    // which a running reload must prevent.
    ai->flags |= EF_RELOADING;
    entity_weapon_on(ai->handle, FLAMER, false);
    EXPECT_FALSE(entity_weapon_is_firing(ai->handle, FLAMER)) << "not while reloading";

    use_level(sb_make_box_room({-5, -1, -5}, {5, 4, 5}));
    entity *p = player_body(armed("gunner", FLAMER, 50, 50, {0, 0, 0}));
    static vector muzzle;
    entity_weapon_hook.fpgun_get_prop = [](player *, int, vector *pos, matrix *m) {
        *pos = muzzle;
        *m = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        return true;
    };
    // The room's wall ahead is at z 5. One unit in front of the eye the muzzle is inside the room
    // and the flame may burn; nine units in front it is beyond the wall, and the next emitter
    // update turns the weapon off.
    muzzle = p->eye_pos + vector{0, 0, 1};
    entity_weapon_on(p->handle, FLAMER, false);
    EXPECT_TRUE(entity_weapon_is_firing(p->handle, FLAMER));
    muzzle = p->eye_pos + vector{0, 0, 9};
    entity_update_flame_emitter(p);
    EXPECT_FALSE(entity_weapon_is_firing(p->handle, FLAMER)) << "its muzzle in the wall";
    EXPECT_TRUE(logged("check ammo"));
}

TEST_F(Fire, ASecondaryShotFacesTheTargetAndSpendsTheReserve) {
    entity *e = armed("gunner", RIFLE, 10, 10);
    ai_add_weapon(e->ai, GRENADE, -1);
    e->ai.alt_weapon = GRENADE;
    const int rounds = entity_weapon_class_get(GRENADE)->ammo_type;
    e->ai.ammo[rounds] = 1;
    entity *t = make("gunner", {4, 0, 10});
    e->ai.target = t->handle;
    entity_fire_secondary_weapon(e, false);
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_NEAR(shots[0].pos.y, 1.4f, 1e-4f) << "the body's secondary muzzle";
    // The line runs from the muzzle to the target's origin, not to its eye as with the aimed
    // handgun.
    vector to = t->pos - shots[0].pos;
    vector_normalize(to);
    EXPECT_NEAR(vector_dot(shots[0].orient.fvec, to), 1.0f, 1e-4f);
    EXPECT_EQ(e->ai.ammo[rounds], 0);
    EXPECT_EQ(timestamp_time_left(e->ai.next_alt_shot_timer), 500);
    EXPECT_TRUE(logged("noise 40"));

    advance(500);
    entity_fire_secondary_weapon(e, false);
    EXPECT_EQ(shots.size(), 1u) << "the reserve is spent";
    // A refused secondary shot still sets its wait, so an entity out of grenades does not try
    // again on each frame.
    EXPECT_EQ(timestamp_time_left(e->ai.next_alt_shot_timer), 500);

    // A burst weapon starts a burst; the stepper fires it past the wait.
    e->ai.ammo[rounds] = 10;
    ai_add_weapon(e->ai, BURSTER, -1);
    e->ai.alt_weapon = BURSTER;
    advance(500);
    entity_fire_secondary_weapon(e, false);
    // Loading the burst fires nothing, so the one shot is still the grenade from above. The steps
    // below add the burst's three and bring it to 4.
    EXPECT_EQ(shots.size(), 1u);
    EXPECT_EQ(e->ai.alt_burst_left, 3);
    for (int step = 0; step < 5; ++step) {
        ai_burst_step(e->ai);
        advance(100);
    }
    EXPECT_EQ(shots.size(), 4u);
}

TEST_F(Fire, RemoteChargesGoOffOrGoOnlyForTheirOwner) {
    entity *a = armed("gunner", CHARGE, 0, 5);
    entity *b = armed("gunner", CHARGE, 0, 5, {5, 0, 0});
    entity_fire_weapon(a, false, false);
    advance(1000);
    entity_fire_weapon(a, false, false);
    entity_fire_weapon(b, false, false);
    ASSERT_EQ(shots.size(), 3u);
    EXPECT_TRUE(entity_detonate_remote_charges(a));
    // Entries that begin with "detonate" are counted. There are two, one for each of a's charges;
    // b's is left for the call below.
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string &s) { return s.rfind("detonate", 0) == 0; }),
              2);
    EXPECT_TRUE(entity_remove_remote_charges(b));
    // All three objects still take up the pool, so finding a charge there does not mean that it is
    // live. A second call has to go by the dead mark, or it would report success again.
    EXPECT_EQ(obj_pool_used(OBJ_WEAPON), 3) << "marked dead, deleted with the frame";
    EXPECT_FALSE(entity_detonate_remote_charges(b)) << "gone already";
    EXPECT_FALSE(entity_detonate_remote_charges(nullptr));

    // An owner that is gone leaves its charges to nobody: a new entity in
    // its slot has another handle.
    const int32_t old = a->handle;
    obj_delete(a);
    entity *c = make("gunner");
    EXPECT_NE(c->handle, old);
    EXPECT_FALSE(entity_detonate_remote_charges(c));
}

} // namespace
