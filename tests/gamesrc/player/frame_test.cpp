// The local player's frame in its order, the use key against each kind of
// target, and the disguise that swaps the player's body.

#include "gamesrc/entity/entity_animate.h"
#include "gamesrc/event/event_types.h"
#include "gamesrc/player/player_frame.h"
#include "gamesrc/player/player_view.h"
#include "gamesrc/player/undercover.h"
#include "gamesrc/trigger/trigger.h"
#include "player_fixture.h"
#include "tests/support/stand_ins.h"

#include <gtest/gtest.h>

namespace {

// Drives the local player through frames, use-key presses, a body swap, state choice, throws and
// the end fade, using a real body from PlayerWorld. The frame reports its stages through
// player_frame_trace, and the first-person view hooks write to the same steps vector, so one list
// shows how the two interleave. SetUp attaches those hooks after the base fixture has reset them,
// and tests clear steps before a frame they want to judge alone. The remaining tests call one
// player function directly and check the body, player flags and sounds it leaves behind.
std::vector<std::string> steps;
// Kept outside the fixture because the prop hook is a lambda without captures. The hook reads it
// when called, so the last prop_ahead decides the answer for clutter props made earlier too.
int use_type_of_props = USE_NONE;

class PlayerFrame : public PlayerWorld {
  protected:
    void choose_tables() override {
        // The base runs first so that ammo.tbl stays in place; the weapon and entity tables are
        // then replaced. With two weapons here, the player_fixture indices above HANDGUN do not
        // fit this table.
        PlayerWorld::choose_tables();
        tables["weapons.tbl"] = class_tables::weapons_tbl(
            player_fixture::weapon("12mm handgun", 0, 2, "semi-auto", 12, 96, "rounds",
                                   "(\"player_wep\" \"semi_automatic\")") +
            player_fixture::weapon("Undercover 12mm handgun", 1, 1, "semi-auto", 8, 96, "rounds",
                                   "(\"player_wep\" \"semi_automatic\")"));
        // Every state the frame chooses on foot, so that none falls back.
        std::string states = entity_fixture::figure_states;
        // Each pass appends one line to the shared state text, such as +State: "run"
        // "figure_walk.zqa". The states share one animation, since these tests look at which state
        // is chosen and not at how it moves.
        for (const char *st :
             {"attack_stand", "run", "attack_run", "attack_crouch", "attack_crouch_walk"})
            states += std::string("+State: \"") + st + "\" \"figure_walk.zqa\"\n";
        std::string classes;
        // The three bodies differ in name alone, so what changes in a disguise test comes from the
        // swap code and not from different class data.
        for (const char *name : {"miner1", "corwin_suit", "corwin_sci"})
            classes += entity_fixture::class_entry(
                name, "figure.y3c", "run",
                "(\"walk\" \"holds_weapons\" \"swim\" \"mouselook\" \"humanoid\")", "100",
                "12mm handgun", "", states);
        // The $Use line goes after the states because it is part of the same class entry. It makes
        // the buggy a vehicle to the use key.
        classes += entity_fixture::class_entry("buggy", "figure.y3c", "run", "(\"walk\")", "300",
                                               "", "", states + "$Use: \"vehicle\" +radius: 4\n");
        tables["entity.tbl"] = class_tables::entity_tbl(classes);
    }
    void SetUp() override {
        PlayerWorld::SetUp();
        steps.clear();
        player_frame_trace = [](const char *s) { steps.push_back(s); };
        // PlayerWorld::SetUp empties view, so these two hooks have to be set after it or they
        // would be lost.
        view.do_frame = [](player *) { steps.push_back("fp step"); };
        view.view_steps = [](player *) { steps.push_back("fp view"); };
    }
    void TearDown() override {
        player_frame_trace = nullptr;
        // The type table is global, so the use hooks from prop_ahead would otherwise still answer
        // for clutter in later tests.
        obj_type_table[OBJ_CLUTTER] = {};
        PlayerWorld::TearDown();
    }
    // Props that answer the use key with the type the test chooses.
    static object *prop_ahead(int type) {
        use_type_of_props = type;
        // This hook can be asked for the type alone, so it checks radius before writing. Both
        // hooks report a reach of 3, and the prop is placed 1.5 ahead of the eye, well inside it.
        obj_type_table[OBJ_CLUTTER].use_type = [](object *, float *radius) {
            if (radius) *radius = 3.0f;
            return use_type_of_props;
        };
        obj_type_table[OBJ_CLUTTER].usable = [](object *, object *, float *radius) {
            *radius = 3.0f;
            return true;
        };
        obj_create_info info;
        info.pos = body()->eye_pos + body()->eye_orient.fvec * 1.5f;
        return obj_create(OBJ_CLUTTER, 0, -1, info, 0, nullptr);
    }
};

TEST_F(PlayerFrame, StepsRunInTheirOrder) {
    entity *e = spawn();
    ASSERT_NE(e, nullptr);
    // Three timers are set to run out at once, and the clock then moves by 1 so that the frame
    // finds them expired. They account for the use, unholster and reselect steps in the expected
    // list.
    timestamp_set(me()->use_timer, 0);
    timestamp_set(me()->reselect_timer, 0);
    timestamp_set(e->ai.unholster_action_timer, 0);
    timestamp_advance_clocks(1);
    player_do_frame_all();
    const std::vector<std::string> order = {
        "use_repeat",    "use",        "first_person", "fp step",       "unholster", "reselect",
        "delayed_shots", "view_steps", "fp view",      "warning_sound", "disguise"};
    EXPECT_EQ(steps, order);
    // The timers run once.
    steps.clear();
    // The first frame gave 11 entries and this one gives 7: use_repeat, use, unholster and
    // reselect are missing because their timers were spent. The steps left over keep their
    // relative order.
    player_do_frame(me());
    EXPECT_EQ(steps,
              (std::vector<std::string>{"first_person", "fp step", "delayed_shots", "view_steps",
                                        "fp view", "warning_sound", "disguise"}));
}

TEST_F(PlayerFrame, ADyingBodyOnlyLetsGoOfWhatItControlled) {
    entity *e = spawn();
    // The body's own handle serves as the controlled object, as the test just needs something
    // other than -1 to see it let go. The empty trace shows that a dying body leaves the frame
    // before its first traced step.
    me()->controlled_object = e->handle;
    e->flags |= EF_DYING;
    player_do_frame(me());
    EXPECT_TRUE(steps.empty());
    EXPECT_EQ(me()->controlled_object, -1);
}

TEST_F(PlayerFrame, TheUseKeyByTarget) {
    trigger_install();
    trigger_init();
    // The fields up to vehicle_ahead build the scene and the bools after them are the expected
    // results. The switch row, for example, sets a prop and a trigger and expects fired without
    // controls: the press goes to the trigger, while a monitor prop takes control instead.
    struct row {
        const char *what;
        int prop_use; // -1: no prop
        bool use_key_trigger, riding_locked_host, vehicle_ahead;
        bool refused, fired, controls, leave_refused, boarded;
    };
    const row rows[] = {
        {"nothing ahead", -1, false, false, false, true, false, false, false, false},
        {"a door's use-key trigger around the body", -1, true, false, false, false, true, false,
         false, false},
        {"a monitor", USE_MONITOR, false, false, false, false, false, true, false, false},
        {"a switch prop works through its trigger", USE_SWITCH, true, false, false, false, true,
         false, false, false},
        {"a vehicle ahead is boarded", -1, false, false, true, false, false, false, false, true},
        {"a locked vehicle keeps its rider", -1, false, true, false, true, false, false, true,
         false},
    };
    // A vehicle's seat is where it stands.
    STAND_IN_SET(entity_use_points, [](object *o, vector *out, int max) {
        // Respects the caller's array size: with no room it writes nothing and reports 0 points.
        // Otherwise the single point is the object's own position, which for the buggy is 2 units
        // ahead of the eye.
        if (max < 1) return 0;
        out[0] = o->pos;
        return 1;
    });
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        // Starts the row with an empty world, so that a prop, trigger or vehicle from the row
        // before cannot answer the key.
        obj_close();
        obj_init();
        entity *e = spawn();
        ASSERT_NE(e, nullptr);
        sounds.clear();
        // The player outlives obj_close, so what an earlier row left on it must be cleared by
        // hand, unlike the state of the body, which is created anew.
        me()->flags &= ~PLAYER_FLAG_LEAVE_REFUSED;
        me()->controlled_object = -1;
        if (r.prop_use != -1) prop_ahead(r.prop_use);
        trigger *t = nullptr;
        if (r.use_key_trigger) {
            trigger_create_info info;
            info.pos = e->pos;
            info.radius = 2.0f;
            info.flags = TRIGGER_USE_KEY;
            t = trigger_create(info);
            ASSERT_NE(t, nullptr);
        }
        if (r.riding_locked_host) {
            // An ordinary figure can act as the host, because what matters is EF2_KEEP_RIDERS on
            // it and the handle in the rider. No seat is needed to test the refusal to leave.
            entity *host = entity_create(e->class_index, "host", -1, {0, 0, 5},
                                         {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 0, -1);
            ASSERT_NE(host, nullptr);
            host->flags2 |= EF2_KEEP_RIDERS;
            e->host_handle = host->handle;
        }
        entity *vehicle = nullptr;
        if (r.vehicle_ahead) {
            vehicle = entity_create(entity_find_class("buggy"), "buggy", -1,
                                    e->eye_pos + e->eye_orient.fvec * 2.0f,
                                    {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 0, -1);
            ASSERT_NE(vehicle, nullptr);
            seat *s = new seat;
            s->prop = 0;
            varray_push(vehicle->seats, s);
        }
        player_use(me());
        // Without a vehicle the left side is false, so rows without one must expect boarded to be
        // false. The trigger check below works the same way with a null t, and also demands
        // exactly one activation.
        EXPECT_EQ(vehicle && e->host_handle == vehicle->handle, r.boarded);
        if (vehicle) {
            EXPECT_EQ(r.boarded, (vehicle->flags & EF_MANNED) != 0);
            EXPECT_EQ(r.boarded, (me()->flags & PLAYER_FLAG_ENTERED_VEHICLE) != 0);
            if (r.boarded) {
                EXPECT_EQ(vehicle->ai.mode, AI_MODE_INERT);
            }
        }
        EXPECT_EQ(std::count(sounds.begin(), sounds.end(), "refused"), r.refused ? 1 : 0);
        EXPECT_EQ(t && t->activation_count == 1, r.fired);
        EXPECT_EQ(player_is_controlling_object(me()), r.controls);
        EXPECT_EQ((me()->flags & PLAYER_FLAG_LEAVE_REFUSED) != 0, r.leave_refused);
        if (r.controls) {
            // The key again lets go of the monitor.
            player_use(me());
            EXPECT_FALSE(player_is_controlling_object(me()));
        }
        // Cuts the link to the host before the next row closes the objects, so the body does not
        // go while still riding.
        e->host_handle = -1;
    }
    obj_close();
}

TEST_F(PlayerFrame, TheDisguiseSwapsTheBodyAndBack) {
    undercover_init();
    undercover_level_init();
    // The swap comes through an event here, so undercover_install is called too. The test without
    // the disguise classes calls undercover_start directly and leaves it out.
    undercover_install();
    entity *before = spawn({1, 0, 2});
    ASSERT_NE(before, nullptr);
    // 57 differs from the 100 in the class entry, so finding it on the new body proves that life
    // was carried over and not filled in afresh.
    before->life = 57.0f;
    // The handle is saved now because the object behind before may be gone after the swap; from
    // then on the test looks the old body up by handle.
    const int32_t old_handle = before->handle;

    event_go_undercover ev;
    ev.type = EVENT_GO_UNDERCOVER;
    ev.value = 1;
    ev.turn_on();
    entity *e = body();
    ASSERT_NE(e, nullptr);
    EXPECT_NE(e->handle, old_handle);
    // Two outcomes count as gone: the handle no longer resolves, or it still finds an object
    // already marked dead and waiting for removal.
    EXPECT_TRUE(obj_from_handle(old_handle) == nullptr ||
                (obj_from_handle(old_handle)->flags & OF_DEAD));
    EXPECT_EQ(e->class_index, entity_find_class("corwin_sci"));
    EXPECT_EQ(e->life, 57.0f);
    EXPECT_EQ(e->armor, 0.0f);
    EXPECT_FALSE(e->flags & EF_ENVIROSUIT);
    EXPECT_TRUE(e->ai.flags & AI_FLAG_DISGUISED);
    const int handgun = weapon_lookup("Undercover 12mm handgun");
    EXPECT_TRUE(ai_has_weapon(e->ai, handgun));
    // silencer_toggles holds one bit per weapon index, so a weapon at index 1 is tested with the
    // mask 2.
    EXPECT_TRUE(e->silencer_toggles & (1u << handgun));
    EXPECT_TRUE(undercover_is_active());
    ev.turn_on(); // already disguised: nothing more
    EXPECT_EQ(body(), e);

    // An alert is raised first so that the last check can show that ending the disguise ends the
    // alert as well.
    undercover_start_alert();
    ev.turn_off();
    entity *after = body();
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->class_index, entity_find_class("miner1"));
    EXPECT_EQ(after->armor, 20.0f); // the class's envirosuit
    EXPECT_TRUE(after->flags & EF_ENVIROSUIT);
    EXPECT_FALSE(after->ai.flags & AI_FLAG_DISGUISED);
    EXPECT_EQ(after->silencer_toggles, 0u);
    EXPECT_FALSE(undercover_is_active());
    EXPECT_FALSE(undercover_alert_is_on());
}

// A table without the disguise classes.
class PlayerWithoutDisguise : public PlayerFrame {
  protected:
    // Goes past PlayerFrame to the base tables, where miner1 is the one class. SetUp still comes
    // from PlayerFrame, so the frame trace works as before.
    void choose_tables() override { PlayerWorld::choose_tables(); }
};

TEST_F(PlayerWithoutDisguise, ADisguiseWithoutItsClassLeavesTheBody) {
    undercover_init();
    undercover_level_init();
    entity *e = spawn();
    undercover_start(0);
    EXPECT_EQ(body(), e);
    // The qualified name reaches the object's flags, where OF_DEAD belongs; plain e->flags on an
    // entity holds the EF_ bits.
    EXPECT_FALSE(e->object::flags & OF_DEAD);
    EXPECT_FALSE(undercover_is_active());
}

TEST_F(PlayerFrame, TheStateFollowsTheBodysMovement) {
    entity *e = spawn();
    // The rows bracket the movement thresholds. Standing, an input of 0.2 still counts as still
    // and 1 as running; crouched, (0.05, 0, 0.05) has a length of about 0.07 and stays still,
    // while 0.5 walks. A weapon that is not holstered selects the attack form while standing or
    // running.
    struct row {
        vector move;
        bool holstered, crouched;
        int state;
    } rows[] = {
        {{0, 0, 0}, false, false, PLAYER_STATE_ATTACK_STAND},
        {{0, 0, 1}, false, false, PLAYER_STATE_ATTACK_RUN},
        {{0, 0, 1}, true, false, PLAYER_STATE_RUN},
        {{0, 0, 0.2f}, true, false, PLAYER_STATE_STAND},
        {{0.05f, 0, 0.05f}, false, true, PLAYER_STATE_ATTACK_CROUCH},
        {{0.5f, 0, 0}, false, true, PLAYER_STATE_ATTACK_CROUCH_WALK},
    };
    for (const row &r : rows) {
        e->ai.move_input = r.move;
        e->flags = r.holstered ? (e->flags | EF_HOLSTERED) : (e->flags & ~EF_HOLSTERED);
        me()->crouch_toggled = r.crouched;
        player_choose_state(me());
        // A state may be entered through a transition, so the choice counts whether it is already
        // current or waiting as the next one. The same body goes through the rows, carrying its
        // state from one to the next.
        EXPECT_TRUE(e->state == r.state || e->next_state == r.state)
            << r.state << " not chosen, state " << e->state << " next " << e->next_state;
    }
}

TEST_F(PlayerFrame, AThrowStartsShortOfWhatStandsAhead) {
    entity *e = spawn();
    const vector eye = e->eye_pos, ahead = e->eye_orient.fvec;
    // With nothing in the way the launch point lies 2 units ahead of the eye. The body added below
    // has its near side at 1, and the point moves back to 0.9, which is 0.1 short of it.
    EXPECT_LT(vector_distance(player_launch_point(e), eye + ahead * 2.0f), 1e-4f);
    // Another body whose near side is 1 unit ahead of the eye.
    entity *wall = entity_create(e->class_index, "wall", -1, eye + ahead * 1.25f,
                                 {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 0, -1);
    ASSERT_NE(wall, nullptr);
    // Keeps the physics position equal to the object position, so the body is found at the same
    // place by either.
    wall->physics_info.cur_pos = eye + ahead * 1.25f;
    EXPECT_NEAR(vector_distance(player_launch_point(e), eye), 0.9f, 1e-3f);
}

TEST_F(PlayerFrame, ABodyGoneLeavesThePlayerWithoutOne) {
    spawn();
    me()->fp_scanner_on = 1;
    player_entity_gone(me());
    EXPECT_EQ(me()->entity_handle, -1);
    EXPECT_EQ(me()->fp_scanner_on, 0);
    steps.clear();
    player_do_frame(me()); // a frame without a body does nothing
    EXPECT_TRUE(steps.empty());
}

TEST_F(PlayerFrame, TheEndFadeRunsItsCallbackOnce) {
    // Static because the callback captures nothing, and set to 0 again on the next line because a
    // static keeps its value if the test is repeated in one process.
    static int done = 0;
    done = 0;
    player_start_end_fade(me(), 1.0f, [] { done++; });
    // The fade lasts 1 second: 0.5 gives 0.5, a further 0.6 makes 1.1 and is held at 1, and the
    // call after that returns 0 because the fade is over. The count is checked after the third
    // call, so the test does not fix which of the last two runs the callback.
    EXPECT_NEAR(player_end_fade_step(me(), 0.5f), 0.5f, 1e-4f);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(player_end_fade_step(me(), 0.6f), 1.0f);
    EXPECT_EQ(player_end_fade_step(me(), 0.6f), 0.0f);
    EXPECT_EQ(done, 1);
}

} // namespace
