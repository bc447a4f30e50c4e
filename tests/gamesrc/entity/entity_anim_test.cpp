// Animation slots and what stands on them: actions, the state blend rule,
// weapon slots, actions by name, the eye's crouch blend, flinch and fidget
// timers, voice, the headlamp chain, helmets, the level of detail and the
// set-up of a placed entity.
#include "tests/gamesrc/entity/weapon_fixture.h"

#include "tests/support/stand_ins.h"
#include "ysdk/timer/frametime.h"

namespace {

using Anims = Weapons;

// Moves the mesh's motions in a single step and leaves the timestamps where they are; advance() is
// what runs the timers down. Tests that need a motion over and a timer still running rely on this
// difference.
void play_for(entity *e, float seconds) {
    ymesh_advance(e->mesh, seconds, 0, e->pos, e->orient);
}

TEST_F(Anims, AnActionPlaysOnlyWhenItsSlotHasAMotion) {
    entity *e = make("actor");
    // The rest of the test means nothing unless the class has this motion, so its absence stops
    // the test here.
    ASSERT_GE(e->action_anims[EA_FIRE_STAND].motion, 0);
    entity_start_action(e, EA_FIRE_STAND, 1.0f, false, true);
    EXPECT_TRUE(entity_action_is_playing(e, EA_FIRE_STAND));
    play_for(e, 1.1f); // the motion is a second long
    EXPECT_FALSE(entity_action_is_playing(e, EA_FIRE_STAND));

    entity_start_action(e, EA_HIT_ALARM, 1.0f, false, true);
    EXPECT_FALSE(entity_action_is_playing(e, EA_HIT_ALARM)) << "no motion";
    // ENTITY_NUM_ACTIONS is one past the last valid action and -1 is below the first. Both must be
    // turned down before they index the slots, and so must the handle -1 further down.
    entity_start_action(e, ENTITY_NUM_ACTIONS, 1.0f, false, true);
    EXPECT_FALSE(entity_action_is_playing(e, -1));
    entity_start_action_of(-1, EA_FIRE_STAND);
    entity_start_action_of(e->handle, EA_FIRE_STAND);
    EXPECT_TRUE(entity_action_is_playing(e, EA_FIRE_STAND));

    // The lookup ignores case, but a known name is not enough: the entity's slot must also have a
    // motion, or the answer is -1.
    EXPECT_EQ(entity_find_action_by_name(e, "Fire_Stand"), EA_FIRE_STAND);
    EXPECT_EQ(entity_find_action_by_name(e, "hit_alarm"), -1) << "no motion for it";
    EXPECT_EQ(entity_find_action_by_name(e, nullptr), -1);
    EXPECT_EQ(entity_find_action_by_name(make("gunner", {3, 0, 0}), "fire_stand"), -1)
        << "not a character";
}

TEST_F(Anims, AStateBlendPastHalfWayKeepsItsArrivingState) {
    entity *e = make("actor");
    struct row {
        float elapsed_before; // of the running 0.25 s blend, -1: none runs
        int to;
        int state, next;
        float elapsed;
    };
    // Each row goes on from the states the row before left. In the second, 0.2 of 0.25 s has
    // passed, so run becomes the base and the elapsed time turns into the remainder, 0.05, which
    // keeps run's share at 80 %. In the third, 0.05 of 0.25 is under half, so run stays the base,
    // the arriving state is swapped and the elapsed time is kept.
    const row rows[] = {
        {-1, ES_RUN, ES_STAND, ES_RUN, 0.0f},
        {0.2f, ES_CROUCH, ES_RUN, ES_CROUCH, 0.05f}, // 80 % there: run is the base
        {0.05f, ES_STAND, ES_RUN, ES_STAND, 0.05f},  // 20 %: crouch is replaced
        {0.1f, ES_FREEFALL, ES_RUN, ES_STAND, 0.1f}, // no motion: stand
        {0.1f, ENTITY_NUM_STATES, ES_RUN, ES_STAND, 0.1f},
    };
    for (const row &r : rows) {
        if (r.elapsed_before < 0.0f) {
            // A blend time of 0 means that no blend is running, whatever the elapsed time says.
            e->state_blend_time = 0.0f;
        } else {
            e->state_blend_time = 0.25f;
            e->state_blend_elapsed = r.elapsed_before;
        }
        entity_set_state(e, r.to, 0.25f);
        EXPECT_EQ(e->state, r.state) << r.to;
        EXPECT_EQ(e->next_state, r.next) << r.to;
        EXPECT_NEAR(e->state_blend_elapsed, r.elapsed, 1e-5f) << r.to;
        EXPECT_FLOAT_EQ(e->state_blend_time, 0.25f);
    }
    // During a blend an entity counts as being in both states, the one it leaves and the one it
    // enters. A null entity is in none.
    EXPECT_TRUE(entity_state_is(e, ES_RUN));
    EXPECT_TRUE(entity_state_is(e, ES_STAND));
    EXPECT_FALSE(entity_state_is(e, ES_CROUCH));
    EXPECT_FALSE(entity_state_is(nullptr, ES_STAND));
}

TEST_F(Anims, TheEyeSinksWithTheCrouchBlend) {
    entity *e = make("actor");
    const entity_info &c = *e->mesh_class;
    // If both eyes were at the same height, every row below would pass without testing the blend.
    ASSERT_LT(c.crouch_eye_offset.y, c.eye_offset.y);
    struct row {
        int state, next;
        float elapsed, time;
        float crouched; // share of the crouched eye
    };
    // With 0.1 of 0.4 s gone the arriving state has a share of 0.25. Going into the crouch that is
    // the crouched share; coming out of it the crouch keeps 0.75. Between stand and run neither
    // side is crouched, so the eye does not sink.
    const row rows[] = {
        {ES_STAND, -1, 0, 0, 0.0f},
        {ES_CROUCH, -1, 0, 0, 1.0f},
        {ES_STAND, ES_CROUCH, 0.1f, 0.4f, 0.25f},
        {ES_CROUCH, ES_STAND, 0.1f, 0.4f, 0.75f},
        {ES_STAND, ES_RUN, 0.1f, 0.4f, 0.0f},
    };
    for (const row &r : rows) {
        e->state = r.state;
        e->next_state = r.next;
        e->state_blend_elapsed = r.elapsed;
        e->state_blend_time = r.time;
        entity_update_eye(e);
        const float y = c.eye_offset.y + (c.crouch_eye_offset.y - c.eye_offset.y) * r.crouched;
        EXPECT_NEAR(e->eye_pos.y, e->pos.y + y, 1e-4f) << r.state << " to " << r.next;
    }
}

TEST_F(Anims, AWeaponsSlotsOverlayTheClassesAndGoAgain) {
    entity *e = make("actor");
    // A copy of the class's own slot, taken before a weapon changes the working slots, to compare
    // with later.
    const anim_ref base = e->state_anims_base[ES_STAND];
    entity_set_weapon_anims(e, CARBINE);
    // The carbine's stand uses the same motion as the class's run, which is how the overlay can be
    // told from the class's stand. The carbine has no run of its own, so that slot keeps the
    // class's.
    EXPECT_EQ(e->state_anims[ES_STAND].motion, e->state_anims_base[ES_RUN].motion)
        << "the carbine's own stand";
    EXPECT_EQ(e->state_anims[ES_RUN].motion, e->state_anims_base[ES_RUN].motion);
    // The rifle brings no stand, so the class's slot has to come back. If the overlay only added
    // slots, the carbine's stand would remain here.
    entity_set_weapon_anims(e, RIFLE);
    EXPECT_EQ(e->state_anims[ES_STAND].index, base.index);
    EXPECT_EQ(e->state_anims[ES_STAND].motion, base.motion);
    entity_set_weapon_anims(e, -1); // nothing
    EXPECT_EQ(e->state_anims[ES_STAND].index, base.index);
}

TEST_F(Anims, AFlinchWaitsForItsTimerAndHoldsFireForItsLength) {
    entity *e = make("actor");
    entity_flinch(e);
    EXPECT_EQ(e->flinch_action, EA_FLINCH_STAND);
    EXPECT_TRUE(entity_flinch_playing(e));
    // The wait is random between 1 and 2 s, so it is read back and used below to run the timer
    // down exactly.
    const int wait = timestamp_time_left(e->flinch_timer);
    EXPECT_GE(wait, 1000);
    EXPECT_LE(wait, 2000);
    EXPECT_EQ(timestamp_time_left(e->ai.fire_delay_timer), 1250) << "a 1 s flinch, and 250 ms";

    play_for(e, 1.1f);
    // play_for touches the mesh alone, so flinch_action is read after this query, once it has
    // found the motion over.
    EXPECT_FALSE(entity_flinch_playing(e));
    EXPECT_EQ(e->flinch_action, -1);
    e->flags |= EF_COMBAT_POSE;
    entity_flinch(e);
    EXPECT_EQ(e->flinch_action, -1) << "the timer still runs";
    // The flinch motion is long over; what held the next flinch back was the timer, and this lets
    // it run out.
    advance(wait);
    entity_flinch(e);
    EXPECT_EQ(e->flinch_action, EA_FLINCH_ATTACK_STAND) << "in combat";

    // A preset flinch the class has no motion for, a dying entity and a
    // player looking out of its eyes flinch not.
    struct row {
        const char *what;
        void (*set)(entity *);
    };
    const row rows[] = {
        {"preset", [](entity *e) { e->flinch_action = EA_FLINCH_CHEST; }},
        {"dying", [](entity *e) { e->flags |= EF_DYING; }},
        {"first person",
         [](entity *e) {
             player_body(e);
             camera_mode = 0;
         }},
    };
    for (const row &r : rows) {
        // A new actor for each row has a flinch timer that has not been started, so a missing
        // flinch comes from the row's condition and not from the wait. The first person row stands
        // last because it changes camera_mode for whatever follows.
        entity *f = make("actor", {2, 0, 0});
        r.set(f);
        const int before = f->flinch_action;
        entity_flinch(f);
        EXPECT_EQ(f->flinch_action, before) << r.what;
        EXPECT_FALSE(entity_action_is_playing(f, EA_FLINCH_STAND)) << r.what;
        obj_delete(f);
    }
}

TEST_F(Anims, AnIdleCharacterFidgetsOnlyWhereItIsSeen) {
    use_level(sb_make_box_room({-10, -1, -10}, {10, 5, 10}));
    entity *e = make("actor");
    ASSERT_NE(e->room, nullptr);
    e->ai.mode = AI_MODE_WAITING;
    e->state = ES_STAND;

    // An unseen room stops the fidget but not the timer: it starts again at 30 to 60 s, so a
    // character does not fidget the moment its room comes into view.
    e->room->visible = 0;
    timestamp_set(e->idle_timer, 0);
    entity_idle_fidget(e);
    EXPECT_EQ(e->fidget_action, -1);
    int left = timestamp_time_left(e->idle_timer);
    EXPECT_GE(left, 30000) << "the timer restarts all the same";
    EXPECT_LE(left, 60000);

    e->room->visible = 1;
    entity_idle_fidget(e);
    EXPECT_EQ(e->fidget_action, -1) << "not before the timer runs out";
    // The call just before left the timer alone, so the time read after the first restart still
    // runs it out exactly.
    advance(left);
    entity_idle_fidget(e);
    EXPECT_TRUE(e->fidget_action == EA_IDLE_1 || e->fidget_action == EA_IDLE_2);
    EXPECT_TRUE(entity_action_is_playing(e, e->fidget_action));

    // Out of the stand state, or in another mode: no fidget; the first
    // puts the timer off again.
    timestamp_set(e->idle_timer, 0);
    e->state = ES_RUN;
    entity_idle_fidget(e);
    EXPECT_GE(timestamp_time_left(e->idle_timer), 30000);
    timestamp_set(e->idle_timer, 0);
    e->state = ES_STAND;
    // The mode is looked at before the timer and the state after it. In another mode the timer
    // therefore stays at 0, while in the run state above it was restarted.
    e->ai.mode = 3;
    e->fidget_action = -1;
    entity_idle_fidget(e);
    EXPECT_EQ(e->fidget_action, -1);
    EXPECT_EQ(timestamp_time_left(e->idle_timer), 0);
}

TEST_F(Anims, SpeechKeepsItsLipSyncUnlessToldNot) {
    entity *e = make("actor");
    EXPECT_EQ(entity_say(e, -1, false), 0);
    // A marker no sound length can equal, so an untouched field can be told from one that was set.
    e->lip_sync_time = -1.0f;
    entity_say(e, 3, true);
    EXPECT_FLOAT_EQ(e->lip_sync_time, -1.0f) << "no lip-sync asked";
    entity_say(e, 3, false);
    EXPECT_FLOAT_EQ(e->lip_sync_time, snd_get_length(3));
    EXPECT_EQ(timestamp_time_left(e->voice_timer), 0);
    e->flags |= EF_DYING;
    EXPECT_EQ(entity_say(e, 3, false), 0);
}

TEST_F(Anims, AHeadlampTurnsOnEveryHostAboveItsRider) {
    entity *rider = make("gunner");
    entity *jeep = make("cart", {0, 0, 5});
    entity *carrier = make("cart", {0, 0, 10});
    entity *apart = make("cart", {0, 0, 15});
    // The host handles are set directly, without seats, since the walk upward follows host_handle
    // alone: rider, jeep, carrier.
    rider->host_handle = jeep->handle;
    jeep->host_handle = carrier->handle;
    static object lamp;
    // The glare hangs on the carrier, two steps above the rider, so a count of 1 shows that the
    // walk reached it and switched it once.
    varray_push(carrier->corona_glares, &lamp);
    static int switched;
    switched = 0;
    STAND_IN_SET(glare_switch_headlamp, [](object *g, bool on) {
        if (g == &lamp) switched += on ? 1 : -1;
    });
    entity_headlamp_on(rider);
    for (const entity *e : {rider, jeep, carrier})
        EXPECT_TRUE(entity_headlamp_is_on(e));
    EXPECT_FALSE(entity_headlamp_is_on(apart));
    EXPECT_EQ(switched, 1);
    entity_headlamp_off(jeep);
    EXPECT_TRUE(entity_headlamp_is_on(rider)) << "only upward";
    EXPECT_FALSE(entity_headlamp_is_on(carrier));
    EXPECT_EQ(switched, 0);

    // Hosts that carry each other end the walk.
    carrier->host_handle = rider->handle;
    entity_headlamp_on(rider);
    EXPECT_TRUE(entity_headlamp_is_on(carrier));
    // The glare is a static object and was not made by the object code, so it is taken off the
    // list before the carrier is torn down.
    carrier->corona_glares.count = 0;
}

TEST_F(Anims, AHelmetFliesOffOnlyWhenItHasAPropAndAMesh) {
    entity *e = make("lamp");
    ASSERT_NE(e->helmet_mesh, nullptr);
    e->flags |= EF_HELMET;
    EXPECT_TRUE(entity_has_helmet(e));
    object shot;
    shot.orient = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // Without a shot there is no direction to throw the helmet in, so it stays on.
    entity_knock_off_helmet(e, nullptr);
    EXPECT_TRUE(entity_has_helmet(e));
    entity_knock_off_helmet(e, &shot);
    EXPECT_FALSE(entity_has_helmet(e));
    ASSERT_EQ(thrown.size(), 1u);
    EXPECT_NEAR(thrown[0].pos.y, 1.9f, 1e-4f);
    EXPECT_FLOAT_EQ(thrown[0].mass, 0.4f);
    EXPECT_EQ(thrown[0].life_ms, 20000);
    // Forward and up, about 45 degrees, at 4 units a second.
    EXPECT_NEAR(vector_length(thrown[0].velocity), 4.0f, 1e-3f);
    // At 45 degrees the upward part of 4 units a second is 2.83; the bound of 2 leaves room for
    // "about".
    EXPECT_GT(thrown[0].velocity.y, 2.0f);
    const float spin = vector_length(thrown[0].spin);
    EXPECT_GE(spin, 10.0f);
    EXPECT_LE(spin, 25.0f);

    entity *bare = make("gunner", {3, 0, 0});
    bare->flags |= EF_HELMET;
    entity_knock_off_helmet(bare, &shot);
    EXPECT_TRUE(bare->flags & EF_HELMET) << "no helmet prop";
    EXPECT_EQ(thrown.size(), 1u);
}

TEST_F(Anims, TheLevelOfDetailCountsTheDistancesReached) {
    entity_info &c = *entity_class_get(entity_find_class("actor"));
    c.lod_count = 3;
    c.lod_distances[0] = 10;
    c.lod_distances[1] = 20;
    c.lod_distances[2] = 40;
    const int cls = entity_find_class("actor");
    const std::pair<float, int> rows[] = {{0, 0},  {9.9f, 0},  {10, 1}, {19.9f, 1},
                                          {20, 2}, {39.9f, 2}, {40, 3}, {500, 3}};
    // The level is the number of distances at or below the one given, so a distance reached
    // exactly counts: 9.9 gives 0 and 10 gives 1. Three distances make four levels, 0 to 3.
    for (const auto &[d, lod] : rows)
        EXPECT_EQ(entity_lod_at_distance(cls, d), lod) << d;
    EXPECT_EQ(entity_lod_at_distance(-1, 5), -1);
    EXPECT_EQ(entity_lod_at_distance(entity_class_count, 5), -1);
}

TEST_F(Anims, APlacedEntityStartsCleanWithoutDoublingItsEffects) {
    static object glares[4];
    static int made;
    made = 0;
    // Hands out a glare only for the headlamp request and at most four in all, so the length of
    // corona_glares shows how often the effects were made.
    stand_in_set<object *(int32_t, int, int, bool)>(
        "entity_coronas", [](int32_t, int, int, bool headlamp) -> object * {
            return headlamp && made < 4 ? &glares[made++] : nullptr;
        });
    entity *lamp = make("lamp");
    ASSERT_EQ(lamp->corona_glares.count, 1);
    entity *p = player_body(make("gunner", {3, 0, 0}));
    static int placed;
    placed = 0;
    stand_in_set<void(player *)>("entity_player_placed", [](player *) { ++placed; });
    p->host_handle = lamp->handle;
    // The lamp is lit and the spread and voice fields hold odd values, so that placing the entity
    // has something to put right.
    lamp->flags |= EF_HEADLAMP;
    lamp->handgun_spread_factor = 7.0f;
    lamp->voice_sound = 5;
    entity_placed(lamp);
    EXPECT_EQ(lamp->corona_glares.count, 1) << "the body's corona is not made twice";
    EXPECT_FLOAT_EQ(lamp->handgun_spread_factor, 1.0f);
    EXPECT_EQ(lamp->voice_sound, -1);
    EXPECT_FALSE(entity_headlamp_is_on(lamp)) << "the local player rides it";
    // Emptying the list stands for a new level, where the old glares are gone; entity_placed has
    // to see the empty list and make them again.
    lamp->corona_glares.count = 0;
    entity_placed(lamp);
    EXPECT_EQ(lamp->corona_glares.count, 1) << "one from the level before is made again";
    // The count of 1 also shows that placing the lamp twice did not run the player's own set-up.
    entity_placed(p);
    EXPECT_EQ(placed, 1);
    lamp->corona_glares.count = 0;
}

} // namespace
