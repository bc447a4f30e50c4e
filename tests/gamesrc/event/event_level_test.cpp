// The world events on the sample level loaded from its file: level lights,
// particle emitters and push regions named by their level uids are
// switched, a liquid is set gliding, and the level's own script counts its
// goal and lights the spare lamp when its trigger's event is set off.
#include "gamesrc/event/event.h"
#include "gamesrc/event/event_types.h"
#include "gamesrc/level/level_light.h"
#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/level/level_regions.h"
#include "gamesrc/particle/level_emitters.h"
#include "gamesrc/particle/particle_emitter.h"
#include "gamesrc/gameplay/level_file.h"
#include "tests/gamesrc/level/level_fixture.h"
#include "tests/support/script_objects.h"
#include "tools/levels/sample_level.h"

#include <functional>
#include <string>
#include <vector>

namespace {

class EventLevel : public LevelRoot {
  protected:
    void SetUp() override {
        LevelRoot::SetUp();
        obj_close();
        script_objects_start();
        write_level(SAMPLE_LEVEL_NAME, sample_level_describe());
        ASSERT_EQ(level_load(SAMPLE_LEVEL_NAME, ""), 0) << gameplay_level_load_error();
    }
    void TearDown() override {
        level_free_timers();
        level_close();
        while (particle_emitter *e = emitter_first())
            emitter_delete(e);
        obj_close();
        for (obj_type_hooks &t : obj_type_table)
            t = {};
        event_goal_list_clear();
        LevelRoot::TearDown();
    }
    static event *make_event(int type, std::vector<int32_t> links, int32_t value = 0) {
        event *e = event_create({0, 0, 0}, type);
        for (int32_t l : links)
            varray_add(e->links, l);
        if (type == EVENT_SET_LIGHT_STATE) static_cast<event_value *>(e)->value = value;
        return e;
    }
    static bool lit(int32_t uid) { return level_find_light(uid)->on != 0; }
};

TEST_F(EventLevel, LightsEmittersAndRegionsFollowTheirEvents) {
    struct row {
        const char *what;
        int type;
        int32_t uid, value;
        bool on;
        std::function<bool()> state;
    };
    const row rows[] = {
        {"a light off is lit", EVENT_SET_LIGHT_STATE, SAMPLE_UID_SPARE_LIGHT, 1, true,
         [] { return lit(SAMPLE_UID_SPARE_LIGHT); }},
        // Value 0 lights the lamp too: no value of this event puts one out.
        {"value 0 lights as well", EVENT_SET_LIGHT_STATE, SAMPLE_UID_HALL_LIGHT, 0, true,
         [] { return lit(SAMPLE_UID_HALL_LIGHT); }},
        {"a removed light goes out", EVENT_REMOVE_OBJECT, SAMPLE_UID_YARD_LAMP, 0, true,
         [] { return !lit(SAMPLE_UID_YARD_LAMP); }},
        {"a push region stops", EVENT_PUSH_REGION_STATE, SAMPLE_UID_YARD_WIND, 0, false,
         [] { return level_find_region(SAMPLE_UID_YARD_WIND)->active == 0; }},
        {"and starts again", EVENT_PUSH_REGION_STATE, SAMPLE_UID_YARD_WIND, 0, true,
         [] { return level_find_region(SAMPLE_UID_YARD_WIND)->active == 1; }},
        {"an emitter stops", EVENT_PARTICLE_STATE, SAMPLE_UID_HALL_SMOKE, 0, false,
         [] { return !level_find_particle_emitter(SAMPLE_UID_HALL_SMOKE)->on; }},
        {"and starts again", EVENT_PARTICLE_STATE, SAMPLE_UID_HALL_SMOKE, 0, true,
         [] { return level_find_particle_emitter(SAMPLE_UID_HALL_SMOKE)->on != 0; }},
    };
    level_find_light(SAMPLE_UID_HALL_LIGHT)->on = 0;
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        event *e = make_event(r.type, {r.uid}, r.value);
        event_activate(e, -1, -1, r.on);
        EXPECT_TRUE(r.state());
    }
}

// The water room's liquid glides to the depth over the time: the event
// lies in it.
TEST_F(EventLevel, LiquidDepthGlidesInTheEventsRoom) {
    event *e = event_create({8, 1, 23}, EVENT_SET_LIQUID_DEPTH);
    static_cast<event_set_liquid_depth *>(e)->depth = 1.0f;
    static_cast<event_set_liquid_depth *>(e)->time = 2.0f;
    const int before = level.depth_timers.count;
    event_activate(e, -1, -1, true);
    ASSERT_EQ(level.depth_timers.count, before + 1);
    EXPECT_EQ(level.depth_timers[before]->target_depth, 1.0f);
    event_activate(e, -1, -1, false);
    EXPECT_EQ(level.depth_timers.count, before + 1) << "turned off it does nothing";
}

// The level's own script: the yard's trigger event counts the goal, and
// the goal check lights the spare lamp.
TEST_F(EventLevel, TheYardsGoalLightsTheSpareLamp) {
    event *count = event_find_by_uid(SAMPLE_UID_COUNT_YARD);
    ASSERT_NE(count, nullptr);
    ASSERT_NE(event_goal_find(SAMPLE_YARD_GOAL), nullptr);
    EXPECT_FALSE(lit(SAMPLE_UID_SPARE_LIGHT));
    // Without a player's body the level is not left.
    event_activate(count, -1, -1, true);
    EXPECT_EQ(event_goal_find(SAMPLE_YARD_GOAL)->current, 1);
    EXPECT_TRUE(lit(SAMPLE_UID_SPARE_LIGHT));
}

} // namespace
