#pragma once

// A fresh object table with the mover, debris, corpse, event and trigger
// modules installed, and a way to step the movers frame by frame.

#include "gamesrc/entity/entity.h"
#include "gamesrc/event/event.h"
#include "gamesrc/event/script_hooks.h"
#include "gamesrc/level/level_sound.h"
#include "gamesrc/entity/corpse.h"
#include "gamesrc/effects/debris.h"
#include "gamesrc/object/mover.h"
#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/object/obj_save.h"
#include "gamesrc/object/phys_hooks.h"
#include "gamesrc/object/world_hooks.h"
#include "gamesrc/save_restore/save_pack.h"
#include "gamesrc/trigger/trigger.h"
#include "tests/support/neutral_materials.h"
#include "tests/support/script_stand_ins.h"
#include "tests/support/stand_ins.h"
#include "ysdk/timer/frametime.h"
#include "ysdk/timer/timestamp.h"

#include <gtest/gtest.h>

#include <vector>

class World : public testing::Test {
  public:
    // One frame of a mover, as the object frame runs it.
    static void step(mover *m) {
        timestamp_advance_clocks(int(frametime * 1000.0f));
        mover_move(m);
        mover_move_contents(false);
        mover_post_move(m);
    }

  protected:
    void SetUp() override {
        obj_close();
        reset_hooks();
        obj_init();
        mover_install();
        mover_script_stand_in(nullptr);
        debris_install();
        corpse_install();
        event_install();
        trigger_install();
        // Entities as bare records: no class, no mesh.
        obj_type_table[OBJ_ENTITY].make = [](void *, int) -> object * { return new entity(); };
        obj_type_table[OBJ_ENTITY].unmake = [](object *o) { delete static_cast<entity *>(o); };
        mover_init();
        corpse_init();
        debris_init();
        frametime = 0.05f;
    }
    void TearDown() override {
        obj_close();
        reset_hooks();
        frametime = 1.0f / 30.0f;
    }
    static void reset_hooks() {
        for (obj_type_hooks &t : obj_type_table)
            t = {};
        for (obj_phys_type_hooks &t : obj_phys_types)
            t = {};
        obj_services = {};
        material_values_stand_in(&neutral_materials);
        script_services = {};
        script_stand_ins_reset();
        STAND_IN_SET(level_sound_switch, nullptr);
        obj_world = {};
        obj_save_clear_handle_fixups();
    }

    // A mover along the given points, each keyframe travelled in time
    // seconds; keyframe i's uid is 100 + i.
    static mover *make_mover(const std::vector<vector> &points, int path_mode, float time = 0.5f,
                             uint8_t waits_trigger = 0) {
        mover_create_info info;
        for (size_t i = 0; i < points.size(); i++) {
            mover_keyframe k;
            k.uid = 100 + int32_t(i);
            k.pos = points[i];
            k.forward_time = k.back_time = time;
            varray_push(info.keyframes, k);
        }
        info.path_mode = path_mode;
        info.waits_trigger = waits_trigger;
        return mover_create(info);
    }
};
