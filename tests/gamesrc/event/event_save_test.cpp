// The events' records in a save slot, applied to the level loaded fresh: a
// pending delayed action that comes back with its time left, the five kinds
// with state of their own, events deleted before the save deleted again, and
// the goals' values.
#include "gamesrc/event/event_save.h"
#include "gamesrc/event/event_types.h"
#include "gamesrc/object/obj_save.h"
#include "gamesrc/save_restore/save_pack.h"
#include "tests/support/script_world.h"

#include <cstring>
#include <vector>

namespace {

class EventSave : public ScriptWorld {
  protected:
    std::vector<uint8_t> block = std::vector<uint8_t>(2048, 0);

    // The level as its file makes it again: the objects and the script
    // started over, on the same clocks.
    void fresh_level() {
        obj_close();
        script_objects_start();
        obj_save_clear_handle_fixups();
    }
};

// The object's flags: an event's own flags word hides them.
bool marked_dead(event *e) {
    return static_cast<object *>(e)->flags & OF_DEAD;
}

} // namespace

TEST_F(EventSave, ADelayedActionComesBackWithItsTimeLeftAndDirection) {
    object *who = player(1);
    event *e = make_event(EVENT_DELAY, 10, {6001}, 10.0f);
    event_activate(e, -1, who->handle, false);
    advance(4000);
    ASSERT_EQ(event_save_generic(block.data(), 32), 1);
    // Not pending: no record.
    make_event(EVENT_DELAY, 11, {6002}, 10.0f);
    EXPECT_EQ(event_save_generic(block.data(), 32), 1);

    fresh_level();
    who = player(1);
    event *back = make_event(EVENT_DELAY, 10, {6001}, 10.0f);
    event_restore_generic(block.data(), 1);
    save_resolve_handle_fixups();
    EXPECT_EQ(back->activator_handle, who->handle);
    advance(5999);
    event_do_frame_all();
    EXPECT_TRUE(calls.empty());
    advance(1);
    event_do_frame_all();
    EXPECT_EQ(calls, (std::vector<std::string>{"sound 6001 off"}));

    // The delay is kept in steps of 1/32 s, cut toward zero.
    back->delay = 0.1f;
    uint8_t rec[EVENT_SAVE_GENERIC_SIZE];
    event_pack_generic(back, rec);
    EXPECT_EQ(rec[4] | rec[5] << 8, 3);
    event_unpack_generic(back, rec);
    EXPECT_EQ(back->delay, 0.09375f);
}

TEST_F(EventSave, FiveKindsKeepTheirStateAndOnesWithoutARecordGo) {
    auto *goal = static_cast<event_goal_create *>(make_event(EVENT_GOAL_CREATE, 20));
    auto *siren = static_cast<event_alarm_siren *>(make_event(EVENT_ALARM_SIREN, 21));
    auto *dead = static_cast<event_when_dead *>(make_event(EVENT_WHEN_DEAD, 22));
    auto *timer = static_cast<event_cyclic_timer *>(make_event(EVENT_CYCLIC_TIMER, 23));
    auto *shield = static_cast<event_make_invulnerable *>(make_event(EVENT_MAKE_INVULNERABLE, 24));
    goal->count = 7;
    siren->sounding = true;
    dead->fired = true;
    timer->running = true;
    timestamp_set(timer->interval_timer, 1500);
    timer->fire_count = 4;
    timestamp_set(shield->invulnerable_timer, 2500);
    struct kind {
        int (*save)(uint8_t *, int);
        void (*restore)(const uint8_t *, int);
        int size;
        std::vector<uint8_t> bytes;
    } kinds[] = {
        {event_save_goal_create, event_restore_goal_create, 24, {}},
        {event_save_alarm_siren, event_restore_alarm_siren, 24, {}},
        {event_save_when_dead, event_restore_when_dead, 24, {}},
        {event_save_cyclic_timer, event_restore_cyclic_timer, 32, {}},
        {event_save_make_invulnerable, event_restore_make_invulnerable, 24, {}},
    };
    for (kind &k : kinds) {
        k.bytes.assign(256, 0);
        ASSERT_EQ(k.save(k.bytes.data(), 8), 1);
        EXPECT_EQ(k.save(k.bytes.data(), 0), 0) << "a writer keeps to its block";
        k.save(k.bytes.data(), 8);
    }
    advance(1000);

    fresh_level();
    goal = static_cast<event_goal_create *>(make_event(EVENT_GOAL_CREATE, 20));
    siren = static_cast<event_alarm_siren *>(make_event(EVENT_ALARM_SIREN, 21));
    dead = static_cast<event_when_dead *>(make_event(EVENT_WHEN_DEAD, 22));
    timer = static_cast<event_cyclic_timer *>(make_event(EVENT_CYCLIC_TIMER, 23));
    shield = static_cast<event_make_invulnerable *>(make_event(EVENT_MAKE_INVULNERABLE, 24));
    // Made by the level file, but gone by the time of the save.
    event *stray_timer = make_event(EVENT_CYCLIC_TIMER, 99);
    for (kind &k : kinds)
        k.restore(k.bytes.data(), 1);
    EXPECT_EQ(goal->count, 7);
    EXPECT_TRUE(siren->sounding);
    EXPECT_TRUE(dead->fired);
    EXPECT_TRUE(timer->running);
    EXPECT_EQ(timestamp_time_left(timer->interval_timer), 1500);
    EXPECT_EQ(timer->fire_count, 4);
    EXPECT_EQ(timestamp_time_left(shield->invulnerable_timer), 2500);
    EXPECT_TRUE(marked_dead(stray_timer));
    EXPECT_FALSE(marked_dead(timer));

    // An empty block leaves no event of its kind.
    event_restore_when_dead(kinds[2].bytes.data(), 0);
    EXPECT_TRUE(marked_dead(dead));
}

TEST_F(EventSave, EventsDeletedBeforeTheSaveAreDeletedAgain) {
    event *removed = make_event(EVENT_DELAY, 30);
    make_event(EVENT_DELAY, 31);
    event *removed_timer = make_event(EVENT_CYCLIC_TIMER, 32);
    obj_delete(removed);
    obj_delete(removed_timer);
    std::vector<uint8_t> timers(256, 0);
    ASSERT_EQ(event_save_deleted_uids(block.data(), 32), 2);
    EXPECT_EQ(event_save_deleted_uids(block.data(), 1), 1);
    ASSERT_EQ(event_save_cyclic_timer(timers.data(), 12), 0);
    event_save_deleted_uids(block.data(), 32);

    fresh_level();
    make_event(EVENT_DELAY, 30);
    make_event(EVENT_DELAY, 31);
    make_event(EVENT_CYCLIC_TIMER, 32);
    event_restore_cyclic_timer(timers.data(), 0);
    event_restore_deleted_uids(block.data(), 2);
    EXPECT_EQ(event_find_by_uid(30), nullptr);
    EXPECT_NE(event_find_by_uid(31), nullptr);
    event *timer = event_find_by_uid(32);
    EXPECT_TRUE(!timer || marked_dead(timer));
    // Recorded again, for the next save.
    const varray<int32_t> &uids = event_deleted_uids();
    ASSERT_GE(uids.count, 1);
    EXPECT_EQ(uids.data[0], 30);
}

TEST_F(EventSave, GoalsKeepTheirValuesUnlessTheirNamesAreTooLong) {
    event_goal_add("kills", 0, 5);
    event_goal_add("fifteen_letters", 0, 6);
    event_goal_add("sixteen_letters!", 0, 7);
    ASSERT_EQ(event_save_goal_names(block.data(), 10), 2);
    EXPECT_STREQ(reinterpret_cast<const char *>(block.data() + 20), "fifteen_letters");

    fresh_level();
    event_goal_add("kills", 0, 0);
    event_goal_add("sixteen_letters!", 0, 0);
    event_restore_goal_names(block.data(), 2);
    EXPECT_EQ(event_goal_find("kills")->current, 5);
    EXPECT_EQ(event_goal_find("sixteen_letters!")->current, 0);
    // A goal the fresh level does not make is added with the saved value.
    ASSERT_NE(event_goal_find("fifteen_letters"), nullptr);
    EXPECT_EQ(event_goal_find("fifteen_letters")->initial, 0);
    EXPECT_EQ(event_goal_find("fifteen_letters")->current, 6);
}
