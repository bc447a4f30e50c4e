// The AI record: its reset, the weapon inventory's clip and reserve
// arithmetic, the readiness and unholster cycles, bursts and the grenade
// arc of a delayed launch.
#include "tests/gamesrc/entity/entity_fixture.h"

#include <cmath>

namespace {

// A handle of -1 names no entity. The reset then returns 0 and must leave the weapon and flags as
// they were set here.
TEST_F(Entities, ResetWithoutAnEntityTouchesNothing) {
    ai_info ai;
    ai.weapon = 4;
    ai.flags = 0x55;
    EXPECT_EQ(ai_info_reset(ai, -1, false), 0);
    EXPECT_EQ(ai.weapon, 4);
    EXPECT_EQ(ai.flags, 0x55u);
}

TEST_F(Entities, ResetGivesHumsPhasesAndLateralOffsetsInTurn) {
    entity *e = make("post");
    ai_info &ai = e->ai;
    for (int i = 0; i < 20; ++i) {
        // The counter is shared by all resets and moves on with each, so it is read first. Its
        // remainder by 3 picks the offset: 0 gives -0.5, 1 gives 0 and 2 gives 0.5.
        const int before = ai_lateral_offset_counter;
        ai_info_reset(ai, e->handle, false);
        const int hum = timestamp_time_left(ai.hum_timer);
        EXPECT_GE(hum, 60000);
        EXPECT_LT(hum, 90000);
        EXPECT_FLOAT_EQ(ai.path.lateral_offset, -0.5f + 0.5f * float(before % 3));
        EXPECT_EQ(ai.path.owner, e->handle);
    }
    // The order of the phases is left open: both 0 and 1 must merely turn up within 40 resets.
    // With the last argument true the phase is 0 every time.
    int phases[2] = {0, 0};
    for (int i = 0; i < 40; ++i) {
        ai_info_reset(ai, e->handle, false);
        ++phases[ai.evade_phase];
    }
    EXPECT_GT(phases[0], 0);
    EXPECT_GT(phases[1], 0);
    for (int i = 0; i < 10; ++i) {
        ai_info_reset(ai, e->handle, true);
        EXPECT_EQ(ai.evade_phase, 0) << "a player's entity";
    }
    // The post's box: 1.8 high, 0.4 wide.
    EXPECT_NEAR(ai.height, 1.8f, 1e-4f);
    // The radius is half the width of the box, 0.4 / 2.
    EXPECT_NEAR(ai.radius, 0.2f, 1e-4f);
    EXPECT_FLOAT_EQ(ai.path.goal_node.height, ai.height);
    EXPECT_FLOAT_EQ(ai_weapon_range(ai, true), 0.5f) << "unarmed";
    ai.fixed_range_on = 1;
    ai.weapon = weapon_lookup("rifle");
    EXPECT_FLOAT_EQ(ai_weapon_range(ai, true), 15.0f);
}

TEST_F(Entities, AddingWeaponsFillsClipThenReserve) {
    entity *e = make("post");
    ai_info &ai = e->ai;
    const int rounds = ammo_lookup("rounds");
    const int gun = weapon_lookup("gun"), rifle = weapon_lookup("rifle");
    const int grenade = weapon_lookup("grenade"), knife = weapon_lookup("knife");
    struct row {
        int weapon, amount, reserve_before, clip, reserve;
    };
    // Rounds fill the clip first and the rest goes to the reserve, up to a limit. The gun's 12 on
    // top of 48 put 7 in the clip and leave 5, and 48 + 5 = 53 is cut to 50. The rifle's 200 put
    // 30 in the clip and keep 90 of the other 170. The grenade has no clip, so 8 + 4 = 12 is cut
    // to 10. An amount of -1 fills the gun's clip and leaves the reserve alone.
    const row rows[] = {
        {gun, 5, 0, 5, 0},      {gun, 12, 0, 7, 5},      {gun, 12, 48, 7, 50},
        {gun, -1, 3, 7, 3},     {rifle, 200, 0, 30, 90}, {grenade, 4, 8, 0, 10},
        {grenade, -1, 3, 0, 3}, {knife, -1, 2, 0, 2},
    };
    for (const row &r : rows) {
        ai_info_reset(ai, e->handle, false);
        ai.ammo[rounds] = r.reserve_before;
        ai_add_weapon(ai, r.weapon, r.amount);
        EXPECT_TRUE(ai_has_weapon(ai, r.weapon));
        EXPECT_EQ(ai.clip[r.weapon], r.clip) << r.weapon << " " << r.amount;
        EXPECT_EQ(ai.ammo[rounds], r.reserve) << r.weapon << " " << r.amount;
    }
    // An owned weapon gets nothing more.
    ai_add_weapon(ai, knife, 5);
    // The 2 is what the knife's row, the last of the table, left in the reserve.
    EXPECT_EQ(ai.ammo[rounds], 2);

    ai_info_reset(ai, e->handle, false);
    ai_add_weapon(ai, gun, 3);
    EXPECT_TRUE(ai_weapon_has_ammo(ai, gun));
    EXPECT_FALSE(ai_weapon_has_ammo(ai, rifle)) << "not owned";
    ai_remove_weapon_and_ammo(ai, gun);
    EXPECT_FALSE(ai_has_weapon(ai, gun));
    EXPECT_EQ(ai.clip[gun], 0);
    // Odd indices are tolerated: 64 reads as not owned, and removing -1 simply returns.
    EXPECT_FALSE(ai_has_weapon(ai, 64));
    ai_remove_weapon(ai, -1);
}

TEST_F(Entities, ABotFallsBackOnTypeThree) {
    // The switch is set before the entity is made, since the same class yields a bot only in a
    // netgame. It is global, so it has to be turned off again.
    netgame_mode.in_netgame = true;
    entity *bot = make("soldier");
    ASSERT_TRUE(entity_is_bot(bot));
    EXPECT_EQ(bot->ai.weapon, weapon_lookup("rifle")) << "creation keeps the class's primary";
    // Making the entity has already logged calls of its own. Dropping them lets the comparison
    // below check exactly what the choice does, and in which order.
    calls.clear();
    EXPECT_TRUE(ai_choose_weapon(bot->ai, true));
    EXPECT_EQ(bot->ai.weapon, 3);
    EXPECT_EQ(calls, std::vector<std::string>({"off 1", "anims 3"}));
    EXPECT_FALSE(ai_choose_weapon(bot->ai, true)) << "already type 3";
    netgame_mode.in_netgame = false;
    entity *soldier = make("soldier");
    EXPECT_FALSE(ai_choose_weapon(soldier->ai, true)) << "not a bot outside a netgame";
    EXPECT_EQ(soldier->ai.weapon, weapon_lookup("rifle"));
}

TEST_F(Entities, ReadinessWaitsForTheReadyAction) {
    entity *s = make("sentry"), *foe = make("post");
    ai_info &ai = s->ai;
    // Without a target the call has no effect, so the weapon stays unready until one is set below.
    ai_ready_weapon(ai);
    EXPECT_FALSE(ai_weapon_ready(ai)) << "no target";
    ai.target = foe->handle;
    ai_ready_weapon(ai);
    EXPECT_EQ(calls.back(), "start idle_to_ready");
    EXPECT_TRUE(ai.flags & AI_FLAG_READYING);
    ai_ready_weapon(ai);
    EXPECT_FALSE(ai_weapon_ready(ai)) << "still playing";
    // The set holds the actions taken to be running. Emptying it makes the action look finished,
    // and only the next ai_ready_weapon call notices: it marks the weapon ready and drops the
    // readying flag.
    playing.clear();
    ai_ready_weapon(ai);
    EXPECT_TRUE(ai_weapon_ready(ai));
    EXPECT_FALSE(ai.flags & AI_FLAG_READYING);
    EXPECT_TRUE(s->flags & EF_COMBAT_POSE) << "deployed for good";
    ai.target = -1;
    ai_relax_weapon(ai);
    EXPECT_TRUE(ai_weapon_ready(ai)) << "a deployed weapon never relaxes";

    // One that never deployed relaxes through its action.
    s->flags &= ~uint32_t(EF_COMBAT_POSE);
    // Relaxing takes two calls in the same way. The first starts the action and sets the flag; the
    // second, once nothing is playing, clears both the flag and the readiness.
    ai_relax_weapon(ai);
    EXPECT_EQ(calls.back(), "start ready_to_idle");
    EXPECT_TRUE(ai.flags & AI_FLAG_RELAXING);
    playing.clear();
    ai_relax_weapon(ai);
    EXPECT_FALSE(ai_weapon_ready(ai));
    EXPECT_FALSE(ai.flags & AI_FLAG_RELAXING);

    // Without the action the weapon is ready at once; a humanoid with it
    // is left alone.
    entity *post = make("post");
    post->ai.target = foe->handle;
    ai_ready_weapon(post->ai);
    EXPECT_TRUE(ai_weapon_ready(post->ai));
    entity_class_of(s)->flags |= ECF_HUMANOID;
    // The readiness, pose and flag left from the steps above are wiped, so that the humanoid flag
    // alone can account for the weapon not being readied.
    ai_clear_weapon_ready(ai);
    s->flags &= ~uint32_t(EF_COMBAT_POSE);
    ai.flags &= ~uint32_t(AI_FLAG_READYING);
    ai.target = foe->handle;
    ai_ready_weapon(ai);
    EXPECT_FALSE(ai_weapon_ready(ai));
    EXPECT_FALSE(ai.flags & AI_FLAG_READYING);
    // The flag sits on the class, which other sentries share, so it is taken off again.
    entity_class_of(s)->flags &= ~uint32_t(ECF_HUMANOID);
}

TEST_F(Entities, UnholsteringPlaysItsActionThenWaitsTheDelay) {
    entity *s = make("sentry");
    ai_info &ai = s->ai;
    ai_set_holstered(ai);
    EXPECT_TRUE(ai_unholster_pending(ai));
    EXPECT_FALSE(ai_unholster_done(ai));
    ai_unholster(ai);
    EXPECT_EQ(calls.back(), "start unholster");
    // Two timers run side by side from here, the action's own length and a delay of 500 ms.
    // Unholstering is over only when both have run out.
    const int action_ms = timestamp_time_left(ai.unholster_action_timer);
    EXPECT_GT(action_ms, 0);
    EXPECT_TRUE(ai_is_unholstering(ai));
    EXPECT_EQ(timestamp_time_left(ai.unholster_delay_timer), 500);

    // One millisecond short of the shorter timer, so neither has run out. The second step adds the
    // longer one and carries the clock past both. With an action of 800 ms the clock would stand
    // at 499 and then at 1299.
    timestamp_advance_clocks(std::min(action_ms, 500) - 1);
    ai_update_weapon_timers(ai);
    EXPECT_TRUE(ai_unholster_pending(ai));
    timestamp_advance_clocks(std::max(action_ms, 500));
    ai_update_weapon_timers(ai);
    EXPECT_FALSE(ai_unholster_pending(ai));
    EXPECT_TRUE(ai_unholster_done(ai));
    EXPECT_EQ(timestamp_time_left(ai.next_shot_timer), 250) << "the first shot waits 250 ms";
    EXPECT_EQ(ai.unholster_delay_timer.value, -1);

    // Nothing starts a second time while the delay runs.
    calls.clear();
    ai_set_holstered(ai);
    // The delay is set running by hand, so a holstered weapon that is asked to come out must find
    // it and start no action.
    timestamp_set(ai.unholster_delay_timer, 1000);
    ai_unholster(ai);
    EXPECT_TRUE(calls.empty());
}

TEST_F(Entities, BurstsFireAtTheirDelay) {
    entity *e = make("soldier");
    ai_info &ai = e->ai;
    ai.burst_left = 3;
    // A timer of 0 has already run out, so the first shot falls in the first frame.
    timestamp_set(ai.burst_timer, 0);
    std::string shots;
    for (int frame = 0; frame < 12; ++frame) {
        const size_t before = calls.size();
        ai_burst_step(ai);
        // A shot is recognised by the call it logs. Frames are 50 ms apart and the burst's delay
        // is 100 ms, so shots fall at 0, 100 and 200 ms, which is every other frame until
        // burst_left reaches 0.
        shots += calls.size() > before ? 'B' : '.';
        timestamp_advance_clocks(50);
    }
    EXPECT_EQ(shots, "B.B.B.......") << "a shot every 100 ms, three in all";
    EXPECT_EQ(ai.burst_left, 0);
}

TEST_F(Entities, AGrenadeArcsByTheDistance) {
    struct row {
        float d;
        float k;
    };
    // The divisor is 1 from 30 units on and 5 below 3 units. Between them the expected values are
    // 34 / (d + 4): 30 gives 34 / 34 = 1, and 3 gives 34 / 7, about 4.86.
    for (const row r :
         {row{40, 1}, row{30, 1}, row{10, 34.0f / 14}, row{3, 34.0f / 7}, row{2.9f, 5}, row{0, 5}})
        EXPECT_FLOAT_EQ(entity_ai_grenade_arc_divisor(r.d, 0), r.k) << r.d;
    // The second argument scales the divisor: 4 makes it a quarter larger and -4 a quarter
    // smaller.
    EXPECT_FLOAT_EQ(entity_ai_grenade_arc_divisor(40, 4), 1.25f);
    EXPECT_FLOAT_EQ(entity_ai_grenade_arc_divisor(40, -4), 0.75f);

    // A delayed throw at a target 10 units off rises by eye up over g.
    entity *e = make("soldier"), *foe = make("post", {6, 0, 4});
    ai_info &ai = e->ai;
    ai.weapon = weapon_lookup("grenade");
    ai.target = foe->handle;
    e->eye_orient = identity_matrix;
    timestamp_set(ai.launch_timers[0], 0);
    timestamp_set(ai.launch_timers[1], 5000);
    ai_launch_delayed_projectiles(ai);
    ASSERT_EQ(launches.size(), 1u) << "only the timer that ran out";
    EXPECT_EQ(ai.launch_timers[0].value, -1);
    EXPECT_EQ(launch_flags[0], WEAPON_OBJ_AI_GRENADE);
    const vector f = launches[0].fvec;
    const float rise = f.y / f.z; // = 1 / g
    const float k = 34.0f / 14.0f;
    // The throw may scale the divisor by anything from 0.75 to 1.25, so only a range can be
    // checked. With k = 34 / 14 the rise lies between about 0.33 and 0.55.
    EXPECT_GE(rise, 1.0f / (1.25f * k) - 1e-4f);
    EXPECT_LE(rise, 1.0f / (0.75f * k) + 1e-4f);
    EXPECT_NEAR(f.x, 0.0f, 1e-5f);
}

TEST_F(Entities, StoppingFireClearsTheEventActionAndCustomState) {
    entity *e = make("sentry");
    e->flags |= EF_CUSTOM_DEATH | EF_DYING;
    e->forced_state = ES_CUSTOM;
    e->fidget_action = EA_IDLE_1;
    // The event action is entered as playing, so that stopping fire finds it still under way. Of
    // the two flags set above only the dying one may remain.
    playing.insert(EA_IDLE_1);
    ai_stop_firing(e->ai);
    EXPECT_EQ(e->flags, uint32_t(EF_DYING));
    EXPECT_EQ(e->forced_state, -1);
    EXPECT_EQ(e->fidget_action, -1);
}

TEST_F(Entities, AnUnarmedImmobileHostRangesWithItsGunner) {
    entity *cart = make("cart"), *gunner = make("soldier");
    // A host that cannot move and has no weapon counts as armed through the occupant of its seat,
    // and takes its range from that gunner's weapon. Once it can move, the same gunner no longer
    // counts.
    entity_class_of(cart)->max_vel = 0.0f;
    EXPECT_FALSE(ai_is_armed(cart->ai));
    cart->seats[0]->occupant = gunner->handle;
    EXPECT_TRUE(ai_is_armed(cart->ai));
    EXPECT_FLOAT_EQ(ai_max_range(cart->ai),
                    weapon_info_table[weapon_lookup("rifle")].ai_attack_range_cur);
    entity_class_of(cart)->max_vel = 5.0f;
    EXPECT_FALSE(ai_is_armed(cart->ai));
}

} // namespace
