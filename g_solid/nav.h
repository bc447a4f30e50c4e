#pragma once

// Path search over a solid's nav nodes: places where an entity of a given
// size can stand, linked to their neighbours. Answers the AI's questions: a
// cheapest path to a goal, a short random wander, and a path to the nearest
// node hidden from a point that keeps away from it. Line of sight is tested
// against the query's solid. Main thread only: the AI keeps one query record
// and the open list is shared.

#include "g_solid/types.h"

struct g_nav_node {
    vector pos{0, 0, 0};
    vector test_pos{0, 0, 0}; // where the search measures from; set per query
    float radius = 0.0f;      // horizontal room around pos
    float height = 0.0f;      // vertical room
    varray<g_nav_node *> neighbours;
    // Search state, rewritten by every query.
    uint8_t ruled_out = 0; // rejected as an entry point; also marks the start
    uint8_t excluded = 0;  // too small for the query, or not for walkers
    uint8_t queued = 0;    // has entered the open list
    float cost = 0.0f;     // from the start
    g_nav_node *parent = nullptr;
    uint8_t no_walkers = 0; // unusable while walking
    // The AI's own marks: breadth-first walks and the last point test.
    uint8_t mark = 0;
    float distance = 0.0f; // squared
    // The level's uid of the node (-1: made without one), a waypoint's hold
    // in seconds, the way it faces while holding, and the events it sets off
    // when reached (level uids).
    int32_t uid = -1;
    // The level's value of the node, and the value in force: the script
    // sets it to 0 and back (Enable_Navpoint).
    int32_t value = 0, active_value = 0;
    float hold_time = 0.0f;
    uint8_t has_look_dir = 0;
    vector look_dir{0, 0, 1};
    varray<int32_t> event_uids;
};

// Nodes of the path array a query fills.
constexpr int G_NAV_PATH_MAX = 4;
// Entry nodes are looked for within this distance of the start.
constexpr float G_NAV_ENTRY_DIST = 50.0f;

struct g_nav_query {
    g_nav_node *start = nullptr; // pseudo-node at the entity: pos and test_pos set by the caller
    g_nav_node *hint1 = nullptr; // nodes the entity is known to stand in; the start links
    g_nav_node *hint2 = nullptr; // to them instead of searching for an entry node
    g_nav_node *goal = nullptr;  // a real node, or a pseudo-node for a free goal point
    g_nav_node *goal_next1 = nullptr; // nodes next to a free goal (the first is required)
    g_nav_node *goal_next2 = nullptr;
    float radius = 0.0f; // the entity's size
    float height = 0.0f;
    uint8_t walking = 0;         // 1: nodes for walkers only, test positions lowered to the feet
    uint8_t free_goal = 0;       // 1: goal is a point linked into the graph for the search
    g_solid *solid = nullptr;    // for line of sight; null sees everything
    float near_goal_dist = 0.0f; // > 0: stop at a node this close to the goal that sees it
    float keep_away_sq =
        0.0f;           // squared; steps passing closer to the hidden-from point are not taken
    int path_count = 0; // out: nodes stored in path
    g_nav_node **path = nullptr; // the caller's array of G_NAV_PATH_MAX nodes, start first
};

// New node appended to the list (the level reader builds a solid's nodes).
g_nav_node *g_nav_node_add(varray<g_nav_node *> &nodes, const vector &pos, float radius,
                           float height, bool no_walkers);
// One-way link from a to b, unless it is there already.
void g_nav_node_link(g_nav_node *a, g_nav_node *b);
// Frees every node with its neighbour list, and the list.
void g_nav_free_nodes(varray<g_nav_node *> &nodes);

// Cheapest path from the start to the goal; false when there is none (no
// entry node, goal out of reach, or a free goal without a node next to it).
bool g_nav_find_path(varray<g_nav_node *> &nodes, g_nav_query *q);
// A short random path: to a random point within the entry node (start, goal)
// or within one of its usable neighbours N (start, entry, N, goal).
bool g_nav_find_wander_path(varray<g_nav_node *> &nodes, g_nav_query *q);
// Path to the cheapest node from which p cannot be seen, never stepping along
// a segment that passes closer to p than the keep-away radius. The two entry
// points are the same search for different AI modes.
bool g_nav_find_path_from(varray<g_nav_node *> &nodes, g_nav_query *q, const vector &p);
bool g_nav_find_path_from_b(varray<g_nav_node *> &nodes, g_nav_query *q, const vector &p);

// Most nodes the open list held during the last search (never more than the
// nodes searched: each enters once).
int g_nav_open_peak();
