#pragma once

// A fresh object table with events and triggers installed and the physics
// pairs plugged in, both clocks at their start, and the script's hooks
// writing what they are asked into one call log: level sounds
// ("sound 6001 on"), movers ("mover <uid> from <source uid> by <activator
// uid>", "stop <uid>"). Stand-in movers and players are bare objects.

#include "gamesrc/event/event.h"
#include "gamesrc/event/script_hooks.h"
#include "gamesrc/gamewide/netgame_state.h"
#include "gamesrc/level/level.h"
#include "gamesrc/level/level_sound.h"
#include "gamesrc/object/obj_frame.h"
#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/object/phys_hooks.h"
#include "gamesrc/trigger/trigger.h"
#include "tests/support/neutral_materials.h"
#include "tests/support/script_stand_ins.h"
#include "tests/support/script_objects.h"
#include "tests/support/stand_ins.h"
#include "ysdk/console/console.h"
#include "ysdk/timer/timestamp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class ScriptWorld : public testing::Test {
  protected:
    static inline std::vector<std::string> calls;

    void SetUp() override {
        obj_close();
        reset_hooks();
        script_objects_start();
        timestamp_clocks_reset();
        level.level_time = 0.0f;
        calls.clear();
        STAND_IN_SET(level_sound_switch, [](int32_t uid, bool on) {
            calls.push_back("sound " + std::to_string(uid) + (on ? " on" : " off"));
            return true;
        });
        script_movers.activate = [](obj_handle m, obj_handle source, obj_handle by) {
            calls.push_back("mover " + uid_of(m) + " from " + uid_of(source) + " by " + uid_of(by));
        };
        script_movers.stop = [](obj_handle m) { calls.push_back("stop " + uid_of(m)); };
    }
    void TearDown() override {
        obj_close();
        reset_hooks();
        level.solid = nullptr;
    }
    static void reset_hooks() {
        for (obj_type_hooks &t : obj_type_table)
            t = {};
        for (obj_phys_type_hooks &t : obj_phys_types)
            t = {};
        obj_services = {};
        material_values_stand_in(&neutral_materials);
        obj_phys = {};
        netgame_mode = {};
        script_services = {};
        netgame_mode = {};
        script_stand_ins_reset();
        STAND_IN_SET(level_sound_switch, nullptr);
    }

    static std::string uid_of(obj_handle h) {
        object *o = obj_from_handle(h);
        return o ? std::to_string(o->uid) : "-";
    }

    // A bare object of a type with a level uid.
    static object *thing(int type, int32_t uid, const vector &pos = {0, 0, 0}, uint32_t flags = 0) {
        return script_bare_object(type, uid, pos, flags);
    }
    static object *player(int32_t uid, const vector &pos = {0, 0, 0}) {
        return thing(OBJ_ENTITY, uid, pos, OF_PLAYER);
    }

    static event *make_event(int type, int32_t uid, std::vector<int32_t> links = {},
                             float delay = 0.0f) {
        event *e = event_create({0, 0, 0}, type);
        if (!e) return nullptr;
        e->uid = uid;
        e->delay = delay;
        for (int32_t l : links)
            varray_add(e->links, l);
        return e;
    }

    static trigger *make_trigger(trigger_create_info info, int32_t uid,
                                 std::vector<int32_t> links = {}) {
        trigger *t = trigger_create(info);
        if (!t) return nullptr;
        t->uid = uid;
        for (int32_t l : links)
            varray_add(t->links, l);
        return t;
    }

    // Both clocks move on.
    static void advance(int ms) { timestamp_advance_clocks(ms); }

    // Console lines among the newest that hold the text.
    static int console_lines_with(const std::string &text) {
        int n = 0;
        gr_color c;
        for (int age = 0; age < 64; age++) {
            const char *line = console_ring_line(age, &c);
            if (!line) break;
            if (std::string(line).find(text) != std::string::npos) n++;
        }
        return n;
    }
};
