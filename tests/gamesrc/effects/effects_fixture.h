#pragma once

// A level solid built from a few numbers and made the level's, an empty
// object table, a frame time of 1/30 s and every hook empty; rubble, shards
// and panes start afresh. Damage goes through hooks the tests set; a player
// is a bare head on the list.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "g_solid/room.h"
#include "g_solid/solid.h"
#include "gamesrc/effects/delvecut_debris.h"
#include "gamesrc/effects/effects_hooks.h"
#include "gamesrc/effects/glass.h"
#include "gamesrc/gamewide/netgame_state.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/obj_damage_type.h"
#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/object/object.h"
#include "gamesrc/object/phys_hooks.h"
#include "gamesrc/particle/particle.h"
#include "gamesrc/particle/particle_hooks.h"
#include "tests/support/neutral_materials.h"
#include "tests/support/player_heads.h"
#include "tests/support/temp_dir.h"
#include "tools/solid_builder/solid_builder.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/math/crt_rand.h"
#include "ysdk/timer/frametime.h"
#include "ysdk/timer/timestamp.h"
#include "ysdk/yfile/yfile.h"

class EffectsLevel : public testing::Test {
  protected:
    temp_dir root{"cindrath_effects"};
    g_solid *solid = nullptr;

    // What the damage hook heard: the target and the amount.
    struct hit {
        object *target;
        float damage;
        int type;
    };
    static inline std::vector<hit> hits;
    static inline object *player_body = nullptr;
    player_head player_record;
    static inline bool &netgame = netgame_mode.in_netgame;

    void SetUp() override {
        yfile_init(root.path().c_str(), false);
        bm_init();
        crt_srand(7);
        frametime = 1.0f / 30.0f;
        frame_count = 1;
        timestamp_clocks_reset();
        obj_close();
        obj_init();
        clear_hooks();
        particle_init();
        delvecut_debris_init();
        hits.clear();
        player_body = nullptr;
        netgame = false;
    }
    void TearDown() override {
        particle_level_close();
        level.solid = nullptr;
        if (solid) g_solid_delete(solid, 1);
        solid = nullptr;
        delvecut_debris_init();
        obj_close();
        clear_hooks();
        tests_clear_player_list();
        yfile_shutdown();
    }
    static void clear_hooks() {
        obj_services = {};
        material_values_stand_in(&neutral_materials);
        obj_phys = {};
        netgame_mode = {};
        for (obj_type_hooks &t : obj_type_table)
            t = {};
        particle_hook = {};
        effect_hook = {};
    }

    // Takes the solid as the level's.
    void use(g_solid *s) {
        solid = s;
        level.solid = s;
        particle_level_init(s);
    }
    g_room *box_room(const vector &mn, const vector &mx) {
        use(sb_make_box_room(mn, mx));
        return solid->normal_rooms.data[0];
    }

    // One player whose body is an entity of the given radius in room, and an
    // entity damage handler that records every hit that passes the rules.
    object *one_player(const vector &pos, g_room *room, float radius = 0.5f) {
        obj_create_info info;
        info.pos = pos;
        info.radius = radius;
        player_body = obj_create(OBJ_ENTITY, 0, -1, info, 0, nullptr);
        player_body->room = room;
        player_body->radius = radius;
        player_record.entity_handle = player_body->handle;
        tests_set_player_list({&player_record});
        obj_type_table[OBJ_ENTITY].damage = [](object *o, float d, obj_handle, int type,
                                               const collide_info *, int) {
            hits.push_back({o, d, type});
            return d;
        };
        return player_body;
    }

    // Steps the game clock by a frame and runs the world step's effects.
    static void step_frames(int n) {
        for (int i = 0; i < n; i++) {
            timestamp_advance_clocks(int(frametime * 1000.0f));
            frame_count++;
            glass_do_frame();
            delvecut_debris_do_frame();
        }
    }
};
