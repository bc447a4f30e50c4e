// Activating events: delays (and the cutscene clock of Fire_Weapon_No_Anim),
// the ignore flag, what on and off do to each kind of link, which types pass
// an activation on, loops of links cut once, and the order of the per-frame
// pass when an event is removed in it.
#include "tests/support/script_world.h"
#include "ysdk/input/key.h"

namespace {

class Events : public ScriptWorld {};

TEST_F(Events, DelayedActionTakesTheLastDirectionAndForwardsIt) {
    event *e = make_event(EVENT_DELAY, 10, {6001}, 2.5f);
    event_activate(e, -1, -1, true);
    advance(1000);
    event_do_frame_all();
    // A second activation restarts the wait and replaces the direction.
    event_activate(e, -1, -1, false);
    advance(2499);
    event_do_frame_all();
    EXPECT_TRUE(calls.empty());
    advance(1);
    event_do_frame_all();
    EXPECT_EQ(calls, (std::vector<std::string>{"sound 6001 off"}));
    advance(5000);
    event_do_frame_all();
    EXPECT_EQ(calls.size(), 1u) << "a delayed action runs once";
}

TEST_F(Events, FireWeaponDelayRunsOnTheCutsceneClock) {
    event *e = make_event(EVENT_FIRE_WEAPON_NO_ANIM, 10, {6001}, 1.0f);
    event_activate(e, -1, -1, true);
    advance(982);
    event_do_frame_all();
    EXPECT_TRUE(calls.empty());
    advance(1);
    event_do_frame_all();
    EXPECT_EQ(calls.size(), 1u);
}

// Types whose class replaces the per-frame step still act after a delay.
TEST_F(Events, ClassesWithTheirOwnStepHonourTheirDelay) {
    for (int type : {EVENT_MAKE_INVULNERABLE, EVENT_UNHIDE, EVENT_WHEN_LIFE_REACHES}) {
        calls.clear();
        event *e = make_event(type, 10 + type, {6001}, 0.5f);
        event_activate(e, -1, -1, true);
        advance(500);
        event_do_frame_all();
        EXPECT_EQ(calls.size(), 1u) << event_types[type].name;
        obj_delete(e);
    }
}

TEST_F(Events, IgnoringEventRecordsItsActivatorButNeverActs) {
    object *who = player(1);
    object *from = thing(OBJ_TRIGGER, 2);
    event *e = make_event(EVENT_DELAY, 10, {6001});
    event_set_ignore_activation(e);
    event_activate(e, from->handle, who->handle, true);
    EXPECT_EQ(e->activator_handle, who->handle);
    EXPECT_EQ(e->source_handle, from->handle);
    EXPECT_TRUE(calls.empty());
    event_clear_ignore_activation(e);
    event_activate(e, -1, -1, true);
    EXPECT_EQ(calls.size(), 1u);
}

// On and off as each kind of link takes them.
TEST_F(Events, LinksTakeOnAndOffByTheirKind) {
    object *who = player(1);
    object *source = thing(OBJ_TRIGGER, 2);
    event *target = make_event(EVENT_DELAY, 20);
    trigger_create_info info;
    trigger *gate = make_trigger(info, 30);
    object *door = thing(OBJ_MOVER, 40);

    event_activate_link_on(target->handle, source->handle, who->handle);
    EXPECT_EQ(target->source_handle, source->handle);
    EXPECT_EQ(target->activator_handle, who->handle);
    // The off path gives the activator as the source too.
    event_activate_link_off(target->handle, source->handle, who->handle, true);
    EXPECT_EQ(target->source_handle, who->handle);

    event_activate_link_off(gate->handle, -1, -1, true);
    EXPECT_TRUE(gate->flags & TRIGGER_DISABLED);
    event_activate_link_on(gate->handle, -1, -1);
    EXPECT_FALSE(gate->flags & TRIGGER_DISABLED);

    event_activate_link_on(door->handle, source->handle, who->handle);
    event_activate_link_off(door->handle, -1, -1, true);
    event_activate_link_off(door->handle, -1, -1, false);
    event_activate_link_on(6001, -1, -1);
    event_activate_link_off(6001, -1, -1, true);
    EXPECT_EQ(calls, (std::vector<std::string>{"mover 40 from 2 by 1", "stop 40", "sound 6001 on",
                                               "sound 6001 off"}));
}

// Remove_Object and Invert act on their links themselves (event_actions_test).
TEST_F(Events, OnlyForwardingTypesPassActivationsOn) {
    struct row {
        int type;
        bool forwards;
    };
    for (row r : {row{EVENT_DELAY, true}, row{EVENT_ALARM_SIREN, true}, row{EVENT_SWITCH, false},
                  row{EVENT_GOAL_CHECK, false}, row{EVENT_MODIFY_ROTATING_MOVER, false},
                  row{EVENT_ENABLE_NAVPOINT, false}, row{EVENT_REVERSE_MOVER, false}}) {
        calls.clear();
        event *e = make_event(r.type, 10, {6001});
        event_activate(e, -1, -1, true);
        EXPECT_EQ(calls.size(), r.forwards ? 1u : 0u) << event_types[r.type].name;
        obj_delete(e);
    }
}

// Three events linked in a ring: each acts once and the ring is cut where
// it closes, with one console line however often it is set off.
TEST_F(Events, LoopOfLinksIsCutAndToldOnce) {
    // The windowed console keeps its lines.
    key_init(0, 0, 0);
    console_init(false);
    console_process(false);
    event *a = make_event(EVENT_DELAY, 1);
    event *b = make_event(EVENT_DELAY, 2, {a->handle, 6002});
    event *c = make_event(EVENT_DELAY, 3, {b->handle, 6003});
    varray_add(a->links, c->handle);
    varray_add(a->links, 6001);
    int told = console_lines_with("loop is cut");
    event_activate(a, -1, -1, true);
    EXPECT_EQ(calls, (std::vector<std::string>{"sound 6002 on", "sound 6003 on", "sound 6001 on"}));
    EXPECT_EQ(console_lines_with("loop is cut"), told + 1);
    calls.clear();
    event_activate(b, -1, -1, true);
    EXPECT_EQ(calls.size(), 3u) << "the ring still runs once round";
    EXPECT_EQ(console_lines_with("loop is cut"), told + 2) << "each event tells once";
    event_activate(a, -1, -1, true);
    EXPECT_EQ(console_lines_with("loop is cut"), told + 2);
    console_close();
}

// Links that fan out and meet again reach the last events by a million
// paths: the chain is cut after a bounded number of actions, and told once.
TEST_F(Events, FanOutChainIsBounded) {
    key_init(0, 0, 0);
    console_init(false);
    console_process(false);
    std::vector<event *> next = {make_event(EVENT_DELAY, 1000, {6001}),
                                 make_event(EVENT_DELAY, 1001, {6001})};
    for (int layer = 0; layer < 20; layer++) {
        std::vector<int32_t> links = {next[0]->handle, next[1]->handle};
        next = {make_event(EVENT_DELAY, 2 * layer, links),
                make_event(EVENT_DELAY, 2 * layer + 1, links)};
    }
    int told = console_lines_with("chain is cut");
    event_activate(next[0], -1, -1, true);
    EXPECT_GT(calls.size(), 1000u);
    EXPECT_LT(calls.size(), 10000u);
    EXPECT_EQ(console_lines_with("chain is cut"), told + 1);
    calls.clear();
    event_activate(next[1], -1, -1, true);
    EXPECT_GT(calls.size(), 1000u) << "the next activation has its own budget";
    EXPECT_EQ(console_lines_with("chain is cut"), told + 1);
    console_close();
}

// A delay breaks the loop in time: an event that sets itself off again after
// its delay repeats, once per delay.
TEST_F(Events, DelayedLoopRepeats) {
    event *tick = make_event(EVENT_DELAY, 1, {6001}, 1.0f);
    varray_add(tick->links, tick->handle);
    event_activate(tick, -1, -1, true);
    for (int i = 0; i < 3; i++) {
        advance(1000);
        event_do_frame_all();
    }
    EXPECT_EQ(calls.size(), 3u);
}

// Removing an event already stepped in the pass moves the later ones down:
// the one that takes the place of the event being stepped waits for the
// next pass.
TEST_F(Events, RemovalInThePassSkipsTheEventTakingItsPlace) {
    static event *doomed;
    object *remover = thing(OBJ_MOVER, 99);
    script_movers.activate = [](obj_handle, obj_handle, obj_handle) { obj_delete(doomed); };
    doomed = make_event(EVENT_DELAY, 1, {6001}, 1.0f);
    make_event(EVENT_DELAY, 2, {6002, remover->handle}, 1.0f);
    make_event(EVENT_DELAY, 3, {6003}, 1.0f);
    make_event(EVENT_DELAY, 4, {6004}, 1.0f);
    for (int i = 0; i < event_count(); i++)
        event_activate(event_get(i), -1, -1, true);
    advance(1000);
    event_do_frame_all();
    EXPECT_EQ(calls, (std::vector<std::string>{"sound 6001 on", "sound 6002 on", "sound 6004 on"}));
    event_do_frame_all();
    EXPECT_EQ(calls.back(), "sound 6003 on");
    EXPECT_EQ(event_count(), 3);
}

TEST_F(Events, DeletionsAreRecordedOutsideLevelClose) {
    event *kept = make_event(EVENT_DELAY, 7);
    event *gone = make_event(EVENT_DELAY, 8);
    obj_delete(gone);
    event_record_deletions_off();
    obj_delete(kept);
    event_record_deletions_on();
    const varray<int32_t> &uids = event_deleted_uids();
    ASSERT_EQ(uids.count, 1);
    EXPECT_EQ(uids.data[0], 8);
    EXPECT_EQ(event_count(), 0);
    EXPECT_EQ(event_find_by_uid(8), nullptr);
}

TEST_F(Events, CreationRefusesUnknownTypesAndLookupsFindByNameAndUid) {
    EXPECT_EQ(event_create({0, 0, 0}, -1), nullptr);
    EXPECT_EQ(event_create({0, 0, 0}, EVENT_NUM_TYPES), nullptr);
    event *e = make_event(EVENT_CUTSCENE, 55);
    e->name = "Intro_Cut";
    EXPECT_EQ(event_find_by_name("intro_cut"), e);
    EXPECT_EQ(event_find_by_uid(55), e);
    EXPECT_EQ(event_from_handle(e->handle), e);
    EXPECT_EQ(event_from_handle(player(1)->handle), nullptr);
    EXPECT_EQ(event_type_from_name("when_countdown_over"), EVENT_WHEN_COUNTDOWN_OVER);
    EXPECT_EQ(event_type_from_name("Not_A_Type"), -1);
}

} // namespace
