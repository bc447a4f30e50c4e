#pragma once

// Real entities on a small nav graph: a level solid of its own, one wide
// room seen from everywhere, holding the nodes, waypoint lists made in code, the AI's hooks
// installed as the game does, and a kinematic step that moves an entity by its AI inputs (the
// physics of an entity walks it at its speed along its move input and
// turns it by its rotational velocity).

#include "g_solid/nav.h"
#include "g_solid/solid.h"
#include "gamesrc/ai/ai_frame.h"
#include "gamesrc/ai/ai_path.h"
#include "gamesrc/entity/entity_move.h"
#include "gamesrc/level/level.h"
#include "gamesrc/level/level_groups.h"
#include "gamesrc/object/world_hooks.h"
#include "tests/gamesrc/entity/entity_fixture.h"
#include "tools/solid_builder/solid_builder.h"
#include "ysdk/timer/frametime.h"
#include "tests/support/level_probes.h"

#include <cmath>
#include <utility>
#include <vector>

class AiWorld : public Entities {
  protected:
    static constexpr float dt = 1.0f / 30.0f;
    static constexpr float eye_height = 1.5f;

    void SetUp() override {
        Entities::SetUp();
        obj_world = {};
        ai_install();
        level.solid = sb_make_box_room({-1000, -50, -1000}, {1000, 50, 1000});
        for (g_room *r : level.solid->rooms)
            r->visible = 1;
        level.level_time = 0.0f;
        level_groups_level_init();
        frametime = dt;
        ai_paused = 0;
    }
    void TearDown() override {
        g_solid_delete(level.solid, 1);
        level.solid = nullptr;
        level_groups_level_init();
        obj_world = {};
        Entities::TearDown();
    }

    static varray<g_nav_node *> &nodes() { return level.solid->path_nodes; }
    static g_nav_node *node(const vector &pos, float radius = 2.0f, float height = 3.0f) {
        return g_nav_node_add(nodes(), pos, radius, height, false);
    }
    static void link(g_nav_node *a, g_nav_node *b) {
        g_nav_node_link(a, b);
        g_nav_node_link(b, a);
    }
    // The square patrol: (0,1,0), (10,1,0), (10,1,10), (0,1,10) linked in a ring.
    static void square() {
        g_nav_node *n[4] = {node({0, 1, 0}), node({10, 1, 0}), node({10, 1, 10}), node({0, 1, 10})};
        for (int i = 0; i < 4; i++)
            link(n[i], n[(i + 1) % 4]);
    }
    static int list(const char *name, std::vector<int32_t> members) {
        return level_group_add(name, members.data(), static_cast<int>(members.size()));
    }

    // A soldier standing at pos facing +z, its eye above its feet.
    static entity *soldier(const vector &pos, const char *cls = "soldier") {
        entity *e = make(cls, pos);
        place(e, pos, 0.0f);
        return e;
    }
    static void place(entity *e, const vector &pos, float heading) {
        e->pos = e->physics_info.cur_pos = pos;
        e->orient = {{std::cos(heading), 0, -std::sin(heading)},
                     {0, 1, 0},
                     {std::sin(heading), 0, std::cos(heading)}};
        e->eye_orient = e->orient;
        e->eye_pos = pos + vector{0, eye_height, 0};
    }
    // Inside or touching a node, or within the corridor of a link.
    static bool on_nav_graph(const vector &p, float r, float h) {
        for (g_nav_node *n : nodes()) {
            if (ai_node_test(p, r, h, true, n) != 2) return true;
            for (g_nav_node *m : n->neighbours)
                if (ai_corridor_test(p, r, n, m, nullptr) != 2) return true;
        }
        return false;
    }
    static float heading(const entity *e) { return std::atan2(e->orient.fvec.x, e->orient.fvec.z); }

    // One entity's AI frame, then its kinematic move.
    static void think_and_move(entity *e) {
        ai_do_frame_timed(e);
        vector world;
        vector_unrotate(world, e->ai.move_input, e->orient);
        world.y = 0.0f;
        float h = heading(e) + e->physics_info.rot_velocity.y * dt;
        e->physics_info.rot_velocity = {0, 0, 0};
        place(e, e->pos + world * (e->motion.max_speed * dt), h);
    }
    static void advance_clocks() {
        timestamp_advance_clocks(33);
        level.level_time += dt;
    }
    // One world step: every entity but the one left out (the player's body,
    // whose AI never runs).
    static void step(const entity *left_out = nullptr) {
        for (entity *e = entity_first(); e; e = entity_next(e))
            if (e != left_out) think_and_move(e);
        advance_clocks();
    }
    // A soldier at the origin walking the list "patrol" of the members in a
    // loop, stepped (30 s at most) until it has reached the list's second
    // point and heads for the third (waypoint index 2).
    static entity *patrol_past_second_point(std::vector<int32_t> members) {
        list("patrol", std::move(members));
        entity *e = soldier({0, 0, 0});
        ai_set_mode(e->ai, AI_MODE_WAYPOINTS, -1, -1);
        if (entity_follow_waypoints(e->handle, "patrol", AI_WAYPOINTS_LOOP) != 0) return e;
        for (int i = 0; i < 30 * 30 && e->ai.path.waypoint_index != 2; i++)
            step();
        return e;
    }
    static void run(float seconds) {
        for (int i = 0, n = static_cast<int>(seconds / dt); i < n; i++)
            step();
    }
};
