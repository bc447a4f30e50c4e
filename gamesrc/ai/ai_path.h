#pragma once

// The path record every AI carries: at most four points of a route over the
// level's navigation graph, the search's own start and goal nodes, the
// waypoint list being walked and the steering of the current frame.

#include "g_solid/navpoint.h"
#include "ysdk/math/vector.h"
#include "ysdk/timer/timestamp.h"

#include <cstdint>

constexpr int AI_PATH_MAX_POINTS = 4;

struct ai_path {
    int32_t num_points = 0;
    navpoint *points[AI_PATH_MAX_POINTS] = {};
    int32_t prev_point = -1;
    int32_t cur_point = -1;
    navpoint start_node;
    navpoint goal_node; // its links: the real nodes nearest the destination
    navpoint *nav_a = nullptr;
    navpoint *nav_b = nullptr;
    int32_t waypoint_list = -1;
    int32_t waypoint_index = 0;
    int32_t waypoint_reverse = 0;
    uint32_t waypoint_flags = 0;
    int32_t owner = -1; // object handle of the entity
    timestamp hold_timer;
    vector hold_look_point{0, 0, 0};
    int32_t wait_mover = -1;
    int32_t save_byte = 0;
    vector start_pos{0, 0, 0};
    float lateral_offset = 0.0f;
    uint8_t at_point = 1;
    vector destination{0, 0, 0};
    uint8_t has_target = 0;
    vector steer_target{0, 0, 0};
};

// No route: no points, no indices, no hold, no mover to wait for.
void ai_path_reset(ai_path &p);
int ai_path_clear(ai_path &p);
