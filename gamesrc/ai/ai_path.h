#pragma once

// The paths of an AI over the level's nav nodes (the path record itself is
// the entity's, in ai_info.h). A path is re-planned from where the entity
// stands at every point it reaches, so only the first stretch of a long
// route is ever stored. Every builder shares one search query: main thread
// only, never re-entered.

#include "gamesrc/entity/ai_info.h"
#include "g_solid/nav.h"
#include "ysdk/math/vector.h"
#include "ysdk/timer/timestamp.h"

#include <cstdint>

struct entity;

constexpr int AI_COVER_MAX_POINTS = 100;

// The level's nav nodes (empty without a level solid).
varray<g_nav_node *> &ai_nav_nodes();

// Where a point of an entity of radius r and height h stands against one
// node: 0 inside, 1 touching, 2 outside. Sets the node's walk position
// (test_pos) and squared distance.
int ai_node_test(const vector &pt, float r, float h, bool walking, g_nav_node *n);
// The same against the corridor between two linked nodes; on 1 the squared
// distance to the segment goes to *dist.
int ai_corridor_test(const vector &pt, float r, const g_nav_node *a, const g_nav_node *b,
                     float *dist);
// The usable node holding the point (a), or the corridor (a, b): 1. Else 0,
// with a the nearest node within 25 units (any distance when asked) whose
// line to the point is clear of entities, when there is one.
int ai_path_closest_node(const vector &pt, float r, float h, bool walking, g_nav_node **a,
                         g_nav_node **b, bool any_distance);

// Builders: 1 when a path was built, else 0.
int ai_go_to_point(int32_t handle, const vector &pt);
int ai_path_to_waypoint(int32_t handle);
int ai_path_hide_from(int32_t handle, const vector &pt);
int ai_path_to_target(int32_t handle, const vector &pt);
int ai_path_random(int32_t handle);

// One frame along the path: 0, -1 without a usable path or a live owner,
// -2 when blocked.
int ai_path_follow(ai_path &p);

// Turns the entity toward a point by its rotational velocity for this
// frame; the angle left to turn (radians).
float ai_turn_to_point(entity *e, const vector &pt);

// 1 when a live entity of the shooter's team stands on the segment.
int ai_friend_in_line_of_fire(int32_t shooter, int32_t target, const vector &from,
                              const vector &to);

// Candidate cover points around the entity (the buffer is rewritten).
void ai_find_cover_points(int32_t handle, int wanted);
int ai_cover_point_count();
const vector *ai_cover_points();

// The level's go-to: 0 when the entity sets off, -1 without a path; either
// way the AI waits on its path.
int ai_go_to(int32_t handle, const vector &pt, bool face_target, bool target_player_on_arrival,
             bool busy);

// An entity sent along a waypoint list, walking or running as it is told:
// 0, or -1: no entity, no such list, no path.
int entity_follow_waypoints(int32_t handle, const char *list_name, uint32_t flags);
// An entity sent to a point: 0, or -1: no entity, one that stands still, no
// path.
int entity_go_to(int32_t handle, const vector &point);

// The path dropped and the nav nodes nearest the entity found again, as
// when a body that flew lands and walks.
void ai_path_restart(entity *e);
