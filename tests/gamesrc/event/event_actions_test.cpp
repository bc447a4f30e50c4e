// What each event type does to the module it drives, on real entities in a
// small world: characters ordered about, the world switched, the player
// healed and armoured, goals counted, timers and watchers fired, names of
// things that are gone told once, and Load_Level carrying the player and
// what stands by into the next level.
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/entity/entity_frame_util.h"
#include "gamesrc/entity/entity_names.h"
#include "gamesrc/entity/entity_save.h"
#include "gamesrc/event/event.h"
#include "gamesrc/event/event_types.h"
#include "gamesrc/event/script_hooks.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/gamewide/game.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/level/level.h"
#include "gamesrc/level/level_regions.h"
#include "gamesrc/level/level_sound.h"
#include "gamesrc/object/obj_save.h"
#include "gamesrc/object/physics.h"
#include "gamesrc/player/player.h"
#include "gamesrc/gameplay/game_save.h"
#include "gamesrc/save_restore/save_restore.h"
#include "gamesrc/trigger/trigger.h"
#include "tests/gamesrc/ai/ai_fixture.h"
#include "tests/support/script_stand_ins.h"
#include "tests/support/script_objects.h"
#include "tests/support/stand_ins.h"
#include "ysdk/console/console.h"
#include "ysdk/input/key.h"
#include "ysdk/math/constants.h"
#include "tools/level_writer.h"
#include "ysdk/yfile/yfile.h"
#include "ysdk/yfile/yfile_record.h"
#include "ysdk/yfile/yfile_stream.h"

#include <cstdio>
#include <functional>
#include <string>

namespace {

class EventActions : public AiWorld {
  protected:
    static inline std::vector<std::string> sent;
    // One per test object. The global local_player may point at it, so TearDown clears that
    // pointer before this goes.
    player me;

    void SetUp() override {
        AiWorld::SetUp();
        // Registers the extension of next.zql, the file that choose_tables writes.
        yfile_add_path_type("", ".zql", true);
        event_install();
        trigger_install();
        event_init();
        trigger_init();
        gameseq_reset();
        sent.clear();
        // Links that name level sounds tell what reached them.
        STAND_IN_SET(level_sound_switch, [](int32_t uid, bool on) {
            // Logged before the range is looked at, so a uid that is no sound would show up in
            // sent as well.
            sent.push_back(std::to_string(uid) + (on ? " on" : " off"));
            // True claims the uid as a level sound, false says there is none by that number: 6001
            // is a sound, 12345 is not.
            return uid >= 6000 && uid < 7000;
        });
        script_stand_ins_reset();
        // An empty function rather than none, so a mover that is activated can be called and does
        // nothing.
        script_movers.activate = [](obj_handle, obj_handle, obj_handle) {};
        local_player = nullptr;
    }
    // The level a Load_Level finds.
    void choose_tables() override {
        // An empty file is enough: the tests stop at the requested transition and never read the
        // level.
        FILE *f = std::fopen((root.path() + "/next.zql").c_str(), "wb");
        ASSERT_TRUE(f);
        std::fclose(f);
    }
    void TearDown() override {
        // Cleared first, as it may point at the me member of the test object that is about to go.
        local_player = nullptr;
        script_services = {};
        script_stand_ins_reset();
        STAND_IN_SET(level_sound_switch, nullptr);
        event_goal_list_clear();
        // The level record is global, so a countdown, flag, marker or file name left here would
        // reach the next test.
        level.countdown = 0.0f;
        level.flags = 0;
        level.start_marker[0] = 0;
        level.current_file_name[0] = 0;
        AiWorld::TearDown();
    }

    // Links are plain numbers. The tests put in object handles for things in the world, uids for
    // level sounds and, for Enable_Navpoint, indices.
    static event *make_event(int type, std::vector<int32_t> links = {}, const char *name = "",
                             const vector &pos = {0, 0, 0}) {
        event *e = event_create(pos, type);
        e->name = name;
        for (int32_t l : links)
            varray_add(e->links, l);
        return e;
    }
    // An unchecked cast: T has to be the struct that belongs to the type the event was created
    // with.
    template <class T> static T &as(event *e) { return *static_cast<T *>(e); }
    static object *thing(int type, int32_t uid, const vector &pos = {0, 0, 0}, uint32_t flags = 0) {
        return script_bare_object(type, uid, pos, flags);
    }
    static void advance(int ms) { timestamp_advance_clocks(ms); }

    // The local player with a body of its own.
    entity *players_body(const vector &pos = {0, 0, 0}) {
        // Marks a soldier as a player's body and ties it to me by handle. From then on events that
        // act on the player find it through local_player.
        entity *body = soldier(pos);
        body->object::flags |= OF_PLAYER;
        me.entity_handle = body->handle;
        local_player = &me;
        return body;
    }
};

// One row of the table below. An empty set means the soldier and the event are used as made;
// check_on has to be there; an empty check_off means the event is never turned off.
struct ai_case {
    const char *what;
    int type;
    std::function<void(event *, entity *)> set;
    std::function<void(event *, entity *)> check_on, check_off;
};

// Each type turned on (and off, where off does something) against one
// soldier linked to it.
TEST_F(EventActions, CharactersFollowTheirOrders) {
    // Ten units from where each soldier is made, so an order that moves or turns one toward the
    // event has something to show.
    const vector there{10, 1, 0};
    const ai_case cases[] = {
        {"Goto runs to the event", EVENT_GOTO,
         [](event *e, entity *) { as<event_goto>(e).run = true; },
         [&](event *, entity *s) {
             // The soldier was waiting before the event too, so the speed state is what proves
             // that the order arrived.
             EXPECT_EQ(s->ai.mode, AI_MODE_WAITING);
             EXPECT_EQ(s->speed_state, 1);
         },
         nullptr},
        {"Goto_Player follows", EVENT_GOTO_PLAYER, nullptr,
         [](event *, entity *s) {
             EXPECT_EQ(s->ai.mode, AI_MODE_FOLLOW_PLAYER);
             EXPECT_EQ(s->ai.submode, 12);
         },
         nullptr},
        {"Look_At looks at the event", EVENT_LOOK_AT, nullptr,
         [](event *e, entity *s) {
             EXPECT_EQ(s->ai.mode, AI_MODE_LOOK_AT);
             EXPECT_EQ(s->ai.look_at, e->handle);
         },
         [](event *, entity *s) { EXPECT_EQ(s->ai.look_at, -1); }},
        {"Shoot_At shoots at the event", EVENT_SHOOT_AT, nullptr,
         [](event *e, entity *s) {
             EXPECT_EQ(s->ai.mode, AI_MODE_SHOOT_AT);
             EXPECT_EQ(s->ai.shoot_at, e->handle);
         },
         [](event *, entity *s) { EXPECT_EQ(s->ai.shoot_at, -1); }},
        {"Set_AI_Mode", EVENT_SET_AI_MODE,
         [](event *e, entity *) { as<event_set_ai_mode>(e).mode = AI_MODE_FLEE; },
         [](event *, entity *s) { EXPECT_EQ(s->ai.mode, AI_MODE_FLEE); }, nullptr},
        {"Set_Friendliness", EVENT_SET_FRIENDLINESS,
         [](event *e, entity *) { as<event_set_friendliness>(e).value = 2; },
         [](event *, entity *s) { EXPECT_EQ(s->team, 2); }, nullptr},
        {"Teleport", EVENT_TELEPORT, nullptr,
         [&](event *e, entity *s) {
             // Compared by distance with a small tolerance, since positions are floats.
             EXPECT_LT(vector_distance(s->pos, e->pos), 1e-4f);
             EXPECT_EQ(s->ai.mode, AI_MODE_WAITING);
         },
         nullptr},
        {"Headlamp_State", EVENT_HEADLAMP_STATE, nullptr,
         [](event *, entity *s) { EXPECT_TRUE(s->flags & EF_HEADLAMP); },
         [](event *, entity *s) { EXPECT_FALSE(s->flags & EF_HEADLAMP); }},
        {"Holster_Weapon", EVENT_HOLSTER_WEAPON, nullptr,
         [](event *, entity *s) {
             // Both are needed: one flag tells that the weapon is put away, the other that a delay
             // holds before it comes out again.
             EXPECT_TRUE(s->flags & EF_HOLSTERED);
             EXPECT_TRUE(s->ai.flags & AI_FLAG_UNHOLSTER_DELAY);
         },
         nullptr},
        {"Clear_Endgame_If_Killed", EVENT_CLEAR_ENDGAME_IF_KILLED,
         [](event *, entity *s) { s->flags |= EF_ENDGAME_ON_DEATH; },
         [](event *, entity *s) { EXPECT_FALSE(s->flags & EF_ENDGAME_ON_DEATH); },
         [](event *, entity *s) { EXPECT_TRUE(s->flags & EF_ENDGAME_ON_DEATH); }},
        {"Never_Leave_Vehicle", EVENT_NEVER_LEAVE_VEHICLE, nullptr,
         [](event *, entity *s) { EXPECT_TRUE(s->flags2 & EF2_KEEP_RIDERS); },
         [](event *, entity *s) { EXPECT_FALSE(s->flags2 & EF2_KEEP_RIDERS); }},
        {"Activate_Vossl_Shield", EVENT_ACTIVATE_VOSSL_SHIELD,
         [](event *, entity *s) { s->flags2 |= EF2_SHIELD_OFF; },
         [](event *, entity *s) { EXPECT_FALSE(s->flags2 & EF2_SHIELD_OFF); },
         [](event *, entity *s) { EXPECT_TRUE(s->flags2 & EF2_SHIELD_OFF); }},
        {"Drop_Weapon", EVENT_DROP_WEAPON, nullptr,
         [](event *, entity *s) {
             // The weapon in hand and the ownership of weapon 1 are separate records. Clearing the
             // first alone would leave a weapon the soldier could take up again.
             EXPECT_EQ(s->ai.weapon, -1);
             EXPECT_FALSE(ai_has_weapon(s->ai, 1));
         },
         nullptr},
        {"Make_Walk floats free", EVENT_MAKE_WALK, nullptr,
         [](event *, entity *s) { EXPECT_FALSE(s->physics_info.flags & PF_GRAVITY); }, nullptr},
        {"Turn_Off_Physics", EVENT_TURN_OFF_PHYSICS,
         [](event *, entity *s) {
             // Gives the soldier a speed to lose; at rest the zero check below would pass whatever
             // the event did.
             s->physics_info.velocity = {1, 2, 3};
         },
         [](event *, entity *s) {
             EXPECT_TRUE(vector_is_zero(s->physics_info.velocity));
             EXPECT_FALSE(s->physics_info.flags & PF_ACTIVE);
         },
         [](event *, entity *s) { EXPECT_TRUE(s->physics_info.flags & PF_ACTIVE); }},
        {"Make_Invulnerable", EVENT_MAKE_INVULNERABLE, nullptr,
         [](event *, entity *s) { EXPECT_TRUE(s->object::flags & OF_NO_DAMAGE); },
         [](event *, entity *s) { EXPECT_FALSE(s->object::flags & OF_NO_DAMAGE); }},
    };
    for (const ai_case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh soldier and event for each row, because orders leave modes, flags and teams
        // changed, and a later row must not pass on what an earlier one left.
        entity *s = soldier({0, 1, 0});
        // Default and current mode are both set to waiting, so that a different mode afterwards
        // can be put down to the event.
        ai_set_default_mode(s->ai, AI_MODE_WAITING, 0);
        ai_set_mode(s->ai, AI_MODE_WAITING, -1, -1);
        event *e = make_event(c.type, {s->handle}, "", there);
        if (c.set) c.set(e, s);
        event_activate(e, -1, -1, true);
        c.check_on(e, s);
        // The off signal goes to the same event and soldier, so it is judged against what on left
        // behind. For Clear_Endgame_If_Killed on took the flag away, and off has to bring it back.
        if (c.check_off) {
            event_activate(e, -1, -1, false);
            c.check_off(e, s);
        }
        obj_delete(e);
        obj_delete(s);
    }
}

TEST_F(EventActions, AttackSetsTheNamedEntityOnTheFirstLiveLink) {
    entity *attacker = soldier({0, 1, 0});
    // The attacker is named by this uid in the event's value; it is not among the links.
    attacker->uid = 77;
    entity *victim = soldier({5, 1, 0});
    // No object has the handle 12345, so the victim, second in the list, is the first live link.
    event *e = make_event(EVENT_ATTACK, {12345, victim->handle});
    as<event_attack>(e).value = 77;
    event_activate(e, -1, -1, true);
    EXPECT_EQ(attacker->ai.target, victim->handle);
    EXPECT_EQ(attacker->ai.mode, AI_MODE_ATTACK);
    // Turning the event off has to drop the target again; the mode afterwards is left open here.
    event_activate(e, -1, -1, false);
    EXPECT_EQ(attacker->ai.target, -1);
}

// A player's invulnerability from an event named "player" lasts until the
// event is turned off; anyone else's ends with its duration.
TEST_F(EventActions, InvulnerabilityOfThePlayerLastsUntilTurnedOff) {
    entity *body = players_body();
    entity *guard = soldier({3, 1, 0});
    // Has no links at all: the event's name alone leads it to the player's body.
    event *mine = make_event(EVENT_MAKE_INVULNERABLE, {}, "player");
    as<event_make_invulnerable>(mine).duration = 5;
    event *theirs = make_event(EVENT_MAKE_INVULNERABLE, {guard->handle}, "guards");
    // The same duration as the player's event, so the different outcome below cannot come from the
    // numbers.
    as<event_make_invulnerable>(theirs).duration = 5;
    event_activate(mine, -1, -1, true);
    event_activate(theirs, -1, -1, true);
    // One millisecond past the 5 seconds of both events. The frame that follows is where the
    // guard's protection is seen to end.
    advance(5001);
    event_do_frame_all();
    EXPECT_TRUE(body->object::flags & OF_NO_DAMAGE);
    EXPECT_FALSE(guard->object::flags & OF_NO_DAMAGE);
    event_activate(mine, -1, -1, false);
    EXPECT_FALSE(body->object::flags & OF_NO_DAMAGE);
}

// Its links are nav point indices; one past the list is passed over.
TEST_F(EventActions, EnableNavpointSwitchesTheValueInForce) {
    // Lays out the nav points, indices 0 to 3, which makes the link 4 below the first one past the
    // end.
    square();
    // The point's own value stays at 7 while active_value is switched between 0 and that value, so
    // turning it on again knows what to restore.
    nodes().data[1]->value = 7;
    event *e = make_event(EVENT_ENABLE_NAVPOINT, {1, 4});
    event_activate(e, -1, -1, false);
    EXPECT_EQ(nodes().data[1]->active_value, 0);
    event_activate(e, -1, -1, true);
    EXPECT_EQ(nodes().data[1]->active_value, 7);
}

TEST_F(EventActions, SlayObjectMarksWhatCannotDieForDeletion) {
    // A trigger has no life to take, so slaying it can do no more than set OF_DEAD. The object
    // itself is still there and may be read after the activation.
    trigger_create_info info;
    trigger *t = trigger_create(info);
    event *e = make_event(EVENT_SLAY_OBJECT, {t->handle});
    event_activate(e, -1, -1, true);
    EXPECT_TRUE(t->object::flags & OF_DEAD);
}

// ---- the world

TEST_F(EventActions, RemoveInvertAndSwitchActOnTheirLinksThemselves) {
    object *crate = thing(OBJ_ITEM, 31);
    // One link is an object and one a level sound. The object is marked dead, while the sound,
    // which is no object, is switched off.
    event *remove = make_event(EVENT_REMOVE_OBJECT, {crate->handle, 6001});
    event_activate(remove, -1, -1, true);
    EXPECT_TRUE(crate->flags & OF_DEAD);
    EXPECT_EQ(sent, (std::vector<std::string>{"6001 off"}));

    sent.clear();
    // Invert passes on the opposite of what it gets, so on arrives as off and off as on.
    event *invert = make_event(EVENT_INVERT, {6002});
    event_activate(invert, -1, -1, true);
    event_activate(invert, -1, -1, false);
    EXPECT_EQ(sent, (std::vector<std::string>{"6002 off", "6002 on"}));

    // Once only: the second activation does nothing.
    sent.clear();
    event *once = make_event(EVENT_SWITCH, {6003});
    // The first activation uses up the one switch allowed. The refused second one sends nothing
    // and is not counted, so switch_count stays at 1.
    as<event_switch>(once).max_switches = 1;
    event_activate(once, -1, -1, true);
    event_activate(once, -1, -1, true);
    EXPECT_EQ(sent, (std::vector<std::string>{"6003 off"}));
    EXPECT_EQ(as<event_switch>(once).switch_count, 1);

    // Mode 1 never goes to state 1.
    sent.clear();
    event *stuck = make_event(EVENT_SWITCH, {6004});
    // Without a limit on the count, the mode is the one thing left that can hold this switch back.
    as<event_switch>(stuck).unlimited = true;
    as<event_switch>(stuck).mode = 1;
    event_activate(stuck, -1, -1, true);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(as<event_switch>(stuck).state, 0);
}

TEST_F(EventActions, LevelStateFollowsItsEvents) {
    event *gravity = make_event(EVENT_SET_GRAVITY);
    as<event_set_gravity>(gravity).gravity = 3.5f;
    event_activate(gravity, -1, -1, true);
    EXPECT_FLOAT_EQ(physics_get_gravity(), 3.5f);
    // Gravity is global to the physics module, so it is put back for the tests that follow.
    physics_set_gravity(GRAVITY);

    event *sky = make_event(EVENT_SKYBOX_STATE);
    as<event_skybox_state>(sky).sky_code = 'y';
    as<event_skybox_state>(sky).sky_value = 0.25f;
    event_activate(sky, -1, -1, true);
    EXPECT_EQ(level.sky_axis, 'y');
    EXPECT_FLOAT_EQ(level.sky_speed, 0.25f);

    // Off twice keeps the distance of the first time.
    level.fog_far = 80.0f;
    event *fog = make_event(EVENT_FOG_STATE);
    // The first off stores 80 and sets -1. The second finds -1 and must not store that, or turning
    // the fog on would bring back -1 instead of 80.
    event_activate(fog, -1, -1, false);
    EXPECT_EQ(level.fog_far, -1.0f);
    event_activate(fog, -1, -1, false);
    event_activate(fog, -1, -1, true);
    EXPECT_EQ(level.fog_far, 80.0f);

    event *picture = make_event(EVENT_DISPLAY_FULLSCREEN_IMAGE);
    as<event_display_fullscreen_image>(picture).bitmap = 4;
    event_activate(picture, -1, -1, true);
    EXPECT_EQ(event_fullscreen_image(), 4);
    // Off goes back to -1, which stands for no picture.
    event_activate(picture, -1, -1, false);
    EXPECT_EQ(event_fullscreen_image(), -1);

    event *countdown = make_event(EVENT_COUNTDOWN_BEGIN, {}, "station_blowup");
    // Set before the activation, as the length of the countdown is fixed at that moment: at
    // difficulty 2 this one starts from 45.
    game_set_difficulty(2);
    event_activate(countdown, -1, -1, true);
    EXPECT_EQ(level.countdown, 45.0f);
    event_activate(make_event(EVENT_COUNTDOWN_END), -1, -1, true);
    EXPECT_EQ(level.countdown, 0.0f);
}

// ---- the player

TEST_F(EventActions, HealAndArmorHoldWithinTheClassLimits) {
    entity *body = players_body();
    entity *guard = soldier({3, 1, 0});
    // 50 and the 100 healed would make 150; the class's life of 80 is where it stops. The event
    // has no links, so also_player is what brings it to the body.
    body->life = 50.0f;
    guard->armor = 15.0f;
    event *heal = make_event(EVENT_HEAL);
    as<event_heal>(heal).amount = 100;
    as<event_heal>(heal).also_player = true;
    event_activate(heal, -1, -1, true);
    EXPECT_EQ(body->life, 80.0f) << "the soldier class's life";
    event *armor = make_event(EVENT_ARMOR, {guard->handle});
    // 15 and 10 would make 25, held to 20. The -50 further down would then lead to -30, held to 0.
    as<event_armor>(armor).amount = 10;
    event_activate(armor, -1, -1, true);
    EXPECT_EQ(guard->armor, 20.0f) << "the class's most";
    as<event_armor>(armor).amount = -50;
    event_activate(armor, -1, -1, true);
    EXPECT_EQ(guard->armor, 0.0f);
}

// ---- goals, timers and watchers

TEST_F(EventActions, GoalCheckForwardsOnceTheGoalReachesItsThreshold) {
    // Two sets stay one short of the threshold of 3 and the check passes nothing on; three reach
    // it exactly, and that already counts.
    for (int sets : {2, 3}) {
        SCOPED_TRACE(sets);
        // The list outlives a round, so without this the second round would start from the count
        // of the first.
        event_goal_list_clear();
        event *create = make_event(EVENT_GOAL_CREATE, {}, "crates");
        // The goal is entered by hand and the create event is never activated. That event still
        // has to follow the count, which the check on its own count field proves.
        event_goal_add("crates", 0, 0);
        event *set = make_event(EVENT_GOAL_SET);
        as<event_goal_set>(set).goal_name = "crates";
        event *check = make_event(EVENT_GOAL_CHECK, {6001});
        as<event_goal_check>(check).goal_name = "crates";
        as<event_goal_check>(check).threshold = 3;
        sent.clear();
        for (int i = 0; i < sets; i++)
            event_activate(set, -1, -1, true);
        // The check looks at the count when it is activated, so it comes after the sets.
        event_activate(check, -1, -1, true);
        EXPECT_EQ(event_goal_find("crates")->current, sets);
        EXPECT_EQ(as<event_goal_create>(create).count, sets);
        EXPECT_EQ(sent.size(), sets == 3 ? 1u : 0u);
        // Otherwise the next round would find two create events named "crates".
        for (event *e : {create, set, check})
            obj_delete(e);
    }
}

// The counts come from the level file: one at the end of its number stays
// there.
TEST_F(EventActions, AGoalCountedPastTheEndOfItsNumberStaysThere) {
    for (int32_t end : {INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(end);
        event_goal_list_clear();
        event *create = make_event(EVENT_GOAL_CREATE, {}, "crates");
        // The create event keeps a count of its own beside the goal's, so both have to start at
        // the end of the range.
        as<event_goal_create>(create).count = end;
        event_goal_add("crates", end, end);
        event *set = make_event(EVENT_GOAL_SET);
        as<event_goal_set>(set).goal_name = "crates";
        event_activate(set, -1, -1, true);
        event_activate(set, -1, -1, false);
        // At INT32_MAX the three steps are on (held at the maximum), off (one less) and on (back
        // at the maximum). At INT32_MIN they are on (one more), off (back at the minimum) and off
        // (held). Each end is thus pushed against once, where plain signed arithmetic would
        // overflow.
        event_activate(set, -1, -1, end == INT32_MAX);
        EXPECT_EQ(event_goal_find("crates")->current, end);
        EXPECT_EQ(as<event_goal_create>(create).count, end);
        for (event *e : {create, set})
            obj_delete(e);
    }
}

TEST_F(EventActions, CyclicTimerFiresAtOnceThenEveryIntervalUpToItsCount) {
    // The timer drives this event, which hands the signal on to the sound, so a firing can be read
    // from sent.
    event *step = make_event(EVENT_DELAY, {6001});
    event *timer = make_event(EVENT_CYCLIC_TIMER, {step->handle});
    auto &t = as<event_cyclic_timer>(timer);
    t.interval = 2.0f;
    t.max_count = 3;
    event_activate(timer, -1, -1, true);
    std::vector<int> fired_at;
    // Ten seconds at one firing every 2 leave room for six, at 0, 2, 4, 6, 8 and 10, so stopping
    // after three is the work of max_count.
    for (int ms = 0; ms <= 10000; ms += 100) {
        // A longer list after the frame means the timer fired in it. The time noted is that of the
        // frame, as the clock moves on afterwards.
        size_t before = sent.size();
        event_do_frame_all();
        if (sent.size() > before) fired_at.push_back(ms);
        advance(100);
    }
    EXPECT_EQ(fired_at, (std::vector<int>{0, 2000, 4000}));
}

TEST_F(EventActions, WatchersFireWhenTheirConditionIsSeen) {
    // When_Dead with any false waits for both.
    // What they fire: events, which pass it on to level sounds here.
    auto relay = [](int32_t sound) { return make_event(EVENT_DELAY, {sound})->handle; };
    object *a = thing(OBJ_CLUTTER, 41, {}, OF_SOLID_BODY);
    object *b = thing(OBJ_CLUTTER, 42, {}, OF_SOLID_BODY);
    event *dead = make_event(EVENT_WHEN_DEAD, {a->handle, b->handle, relay(6001)});
    // One of the two is gone, which must not be enough: the frame after this sends nothing.
    obj_delete(a);
    event_do_frame_all();
    EXPECT_TRUE(sent.empty());
    obj_delete(b);
    event_do_frame_all();
    // A second frame with the condition still true would send again if the watcher did not
    // remember that it had fired.
    event_do_frame_all();
    EXPECT_EQ(sent.size(), 1u) << "once";
    obj_delete(dead);

    // Two When_Countdown_Over: the first in registry order takes it.
    sent.clear();
    make_event(EVENT_WHEN_COUNTDOWN_OVER, {relay(6001)});
    make_event(EVENT_WHEN_COUNTDOWN_OVER, {relay(6002)});
    // Set by hand in place of a countdown that runs out. Both watchers are looked at in the next
    // frame, and the one that acts leaves nothing for the other.
    level.flags |= LEVEL_COUNTDOWN_EXPIRED;
    event_do_frame_all();
    EXPECT_EQ(sent, (std::vector<std::string>{"6001 on"}));

    sent.clear();
    entity *guard = soldier({0, 1, 0});
    event *low = make_event(EVENT_WHEN_LIFE_REACHES, {guard->handle, relay(6003)});
    // With the soldier's full life the first frame sends nothing. A life of exactly 20 counts as
    // reached, and the frame after that does not send again.
    as<event_when_life_reaches>(low).threshold = 20;
    event_do_frame_all();
    guard->life = 20.0f;
    event_do_frame_all();
    event_do_frame_all();
    EXPECT_EQ(sent, (std::vector<std::string>{"6003 on"}));
}

// An event naming something that does not exist, or no longer does, acts
// on nothing there and says so once.
TEST_F(EventActions, ANameOfNothingIsPassedOverAndToldOnce) {
    key_init(0, 0, 0);
    console_init(false);
    console_process(false);
    // Counts the lines of the console's ring, at most 64, that hold the message's wording, and
    // stops at the first line that is not there.
    auto told = [] {
        int n = 0;
        gr_color c;
        for (int age = 0; age < 64; age++) {
            const char *line = console_ring_line(age, &c);
            if (!line) break;
            n += std::string(line).find("which does not exist") != std::string::npos;
        }
        return n;
    };
    // The ring may already hold such lines, so the test compares the growth and not the total.
    const int before = told();
    entity *guard = soldier({0, 1, 0});
    // Kept past the deletion, so the first event names something that did exist, whereas the uid
    // 999 further down belongs to nothing made here.
    const obj_handle gone = guard->handle;
    obj_delete(guard);
    entity *other = soldier({2, 1, 0});
    event *e = make_event(EVENT_SET_FRIENDLINESS, {gone, other->handle});
    as<event_set_friendliness>(e).value = 2;
    event *attack = make_event(EVENT_ATTACK, {other->handle});
    as<event_attack>(attack).value = 999;
    // Three rounds with two events make six activations that meet a missing name, yet just two
    // lines are expected, one for each event.
    for (int i = 0; i < 3; i++) {
        event_activate(e, -1, -1, true);
        event_activate(attack, -1, -1, true);
    }
    EXPECT_EQ(other->team, 2) << "the links that exist still act";
    EXPECT_EQ(told(), before + 2);
    console_close();
}

// ---- the level transition

TEST_F(EventActions, LoadLevelCarriesThePlayerAndWhatStandsBy) {
    // Stands for a level already loaded; Load_Level compares the name it is given with this one.
    std::snprintf(level.current_file_name, sizeof level.current_file_name, "here.zql");
    entity *body = players_body({10, 1, 10});
    entity *friend_ = soldier({12, 1, 10});
    // The event's place is the origin for those carried: the body at (10, 1, 10) stands (1, 1, 1)
    // from it and the friend at (12, 1, 10) stands (3, 1, 1) from it.
    event *leave = make_event(EVENT_LOAD_LEVEL, {}, "arrival", {9, 0, 9});
    auto &l = as<event_load_level>(leave);

    // The level already loaded is not loaded again.
    l.level_name = "HERE.zql";
    // "HERE.zql" counts as the loaded "here.zql", so letter case makes no difference and no state
    // is requested.
    event_activate(leave, -1, -1, true);
    EXPECT_EQ(gameseq_get_pending_state(), 0);

    // One that cannot be found leaves the game.
    l.level_name = "nowhere.zql";
    event_activate(leave, -1, -1, true);
    EXPECT_EQ(gameseq_get_pending_state(), GS_LEAVE_GAME);
    // Takes back the request to leave the game, so that the state read next can only come from the
    // next activation.
    gameseq_reset();

    l.level_name = "next.zql";
    event_activate(leave, -1, -1, true);
    EXPECT_EQ(gameseq_get_pending_state(), GS_LEVEL_TRANSITION);
    EXPECT_STREQ(level_requested.file, "next.zql");
    // The event's own name becomes the marker to look for in the next level.
    EXPECT_STREQ(level.start_marker, "arrival");
    for (entity *en : {body, friend_})
        EXPECT_TRUE(en->object::flags & OF_PERSISTENT);
    EXPECT_LT(vector_distance(body->level_offset, vector{1, 1, 1}), 1e-4f);
    // The friend is marked as coming from another level, the player's body is not, though both are
    // carried.
    EXPECT_TRUE(friend_->flags2 & EF2_FROM_OTHER_LEVEL);
    EXPECT_FALSE(body->flags2 & EF2_FROM_OTHER_LEVEL);
    EXPECT_EQ(obj_save_carried_count(), 2);

    // Over there they stand as they stood, about the marker of that name,
    // with nothing left of the sounds the level before played for them.
    obj_delete(leave);
    // With the Load_Level event of that name deleted, this marker is the one "arrival" left to
    // stand about.
    make_event(EVENT_DROP_POINT_MARKER, {}, "arrival", {-5, 0, 0});
    // Left-over values that placing has to reset: sounds to -1, for none, and the spread factor
    // below to 1.
    friend_->voice_sound = friend_->move_sound = 5;
    friend_->handgun_spread_factor = 3.0f;
    // Adds the stored offsets to the marker at (-5, 0, 0): (1, 1, 1) puts the body at (-4, 1, 1)
    // and (3, 1, 1) puts the friend at (-2, 1, 1).
    event_place_carried();
    EXPECT_LT(vector_distance(body->pos, vector{-4, 1, 1}), 1e-4f);
    EXPECT_LT(vector_distance(friend_->pos, vector{-2, 1, 1}), 1e-4f);
    EXPECT_FALSE(body->object::flags & OF_PERSISTENT);
    EXPECT_EQ(friend_->voice_sound, -1);
    EXPECT_EQ(friend_->move_sound, -1);
    EXPECT_FLOAT_EQ(friend_->handgun_spread_factor, 1.0f);
    // Those carried are kept outside the test object, so they are dropped here for the next test.
    save_reinit_carried_objects();
}

// A body carried off a ladder lets go of it when its level closes, which
// frees the level's climbing regions; over there it climbs only on a ladder
// of the new level. It kept the old region and moved in its frame.
TEST_F(EventActions, ABodyCarriedWhileClimbingLeavesTheOldLevelsLadder) {
    // Writes the ladders as the body of a level file's section and reads them back with the
    // level's own reader, so the regions come about as in a real load. The version given to the
    // writer and to the stream has to be the same. The old regions are closed first, which makes
    // each call a change of ladders.
    auto read_ladders = [](const std::vector<zql_climb_region> &ladders) {
        const zql_bytes body = zql_climb_regions_body(ladders, 180);
        yfile_stream s;
        yfile_stream_init_memory(s, body.data(), (int)body.size(), "test");
        yfile_stream_set_version(s, 180);
        // An error left by an earlier read must not decide the result of this one.
        yrec_clear_error();
        level_regions_level_close();
        return level_read_climb_regions(s);
    };
    zql_climb_region ladder;
    ladder.pos = {0, 2, 0};
    ladder.extent = {2, 4, 1};
    ASSERT_TRUE(read_ladders({ladder}));
    std::snprintf(level.current_file_name, sizeof level.current_file_name, "here.zql");
    entity *body = players_body({0, 1, 0});
    // A reference to the class record that all soldiers share, so the flags changed below are
    // saved first and put back at the end.
    entity_info &c = *entity_class_of(body);
    const uint32_t class_flags = c.flags;
    c.flags |= ECF_CLIMB | ECF_WALK;
    // Puts the body on the ladder. The rest of the test means nothing unless it really climbs
    // here, hence the ASSERT.
    ASSERT_TRUE(entity_climb_controls(body));
    event *leave = make_event(EVENT_LOAD_LEVEL, {}, "arrival", {0, 0, 0});
    as<event_load_level>(leave).level_name = "next.zql";
    event_activate(leave, -1, -1, true);
    ASSERT_TRUE(body->object::flags & OF_PERSISTENT);

    // What the level's close does to the regions and the objects, with the
    // entity's own part installed as start-up installs it.
    entity_save_install();
    // The regions go before the objects are told, so letting go has to work without reading the
    // region the body held.
    level_regions_level_close();
    obj_level_close();
    EXPECT_EQ(body->climb_region, nullptr);
    // The motion's frame was the ladder's own orientation; it must point at the world's frame
    // before the next level moves the body.
    EXPECT_EQ(body->motion.move_ref_orient, &entity_world_frame);
    EXPECT_EQ(entity_movemode_id(body), entity_class_move_mode(c)->id);

    // The next level's ladders, one where the body arrives.
    std::vector<zql_climb_region> next(3, ladder);
    // Of the three ladders just the last stands where the body arrives, so a body that kept its
    // old place in the list, or took the first ladder, would fail the checks.
    next[0].pos = {30, 2, 0};
    next[1].pos = {-30, 2, 0};
    next[2].pos = {-5, 2, 0};
    ASSERT_TRUE(read_ladders(next));
    make_event(EVENT_DROP_POINT_MARKER, {}, "arrival", {-5, 0, 0});
    // The body stood (0, 1, 0) from the event, so with the marker at (-5, 0, 0) it comes to (-5,
    // 1, 0), on the ladder placed at (-5, 2, 0).
    event_place_carried();
    EXPECT_EQ(entity_movemode_id(body), MOVEMODE_CLIMB);
    EXPECT_EQ(body->climb_region, level_climb_region_at(2));
    // The frame has to be that of the new region as well; a right region with another frame would
    // still move the body wrongly.
    EXPECT_EQ(body->motion.move_ref_orient, &level_climb_region_at(2)->orient);
    save_reinit_carried_objects();
    c.flags = class_flags;
    // The regions belong to the level and not to the test object, so they are closed here by hand.
    level_regions_level_close();
}

} // namespace
