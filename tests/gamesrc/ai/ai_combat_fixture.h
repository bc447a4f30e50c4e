#pragma once

// The AI world of the frame's tests in a room with a wall: one box room
// (x -20..20, z -20..40) and a block across its middle (x -5..5, z 9..11)
// that hides one half of the room from the other. Every entity stands in
// the room, which is drawn; the player's body is an entity of team 2 that
// its AI never moves.

#include "g_solid/room.h"
#include "gamesrc/entity/ai_info.h"
#include "gamesrc/ai/ai_requests.h"
#include "gamesrc/entity/entity_class.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/object/object.h"
#include "tests/gamesrc/ai/ai_fixture.h"
#include "tools/solid_builder/solid_builder.h"

class AiCombat : public AiWorld {
  protected:
    static constexpr int player_team = 2;
    static constexpr int guard_team = 0;
    static inline g_room *room = nullptr;

    void SetUp() override {
        AiWorld::SetUp();
        g_solid_delete(level.solid, 1);
        solid_builder b;
        sb_begin(b);
        const sb_box air{{-20, 0, -20}, {20, 8, 40}, 0};
        sb_add_rooms(b, &air, 1);
        sb_add_block(b, b.solid->rooms.data[0], {-5, 0, 9}, {5, 6, 11});
        level.solid = sb_finish(b);
        room = g_solid_find_room_at(level.solid, {0, 1, 0});
        room->visible = 1;
        ai_level_init();
        ai_fire_enabled = 1;
        // A guard keeps after a target it lost sight of for five seconds.
        entity_class_get(entity_find_class("soldier"))->blind_pursuit_time = 5.0f;
        entity_local_player = nullptr;
    }
    void TearDown() override {
        entity_local_player = nullptr;
        AiWorld::TearDown();
    }

    // An armed guard of team 0 facing +z, in the room.
    static entity *guard(const vector &pos, const char *cls = "soldier") {
        entity *e = soldier(pos, cls);
        entity_set_team(e, guard_team);
        obj_set_room(e, room);
        return e;
    }
    // The player's body: its AI stays inert-free (mode 0) and never runs.
    static entity *player(const vector &pos) {
        entity *p = soldier(pos);
        entity_set_team(p, player_team);
        obj_set_room(p, room);
        entity_local_player = p;
        return p;
    }
    static void face(entity *e, const vector &pt) {
        place(e, e->pos, std::atan2(pt.x - e->pos.x, pt.z - e->pos.z));
    }
    // A grid of linked nav nodes 4 units apart over the room's near half.
    static void grid() {
        g_nav_node *n[5][5];
        for (int i = 0; i < 5; i++)
            for (int j = 0; j < 5; j++)
                n[i][j] = node({-8.0f + 4 * i, 1, -8.0f + 4 * j});
        for (int i = 0; i < 5; i++)
            for (int j = 0; j < 5; j++) {
                if (i < 4) link(n[i][j], n[i + 1][j]);
                if (j < 4) link(n[i][j], n[i][j + 1]);
            }
    }
    static void step_ais() { step(entity_local_player); }
};
