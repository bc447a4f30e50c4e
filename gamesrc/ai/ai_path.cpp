/*
 * Plans routes for computer-controlled entities over the level's nav nodes and steers them along
 * the result frame by frame. A builder resets the shared query from the entity and adds a goal;
 * the search leaves its nodes in the entity's own path record, and path_built sets the counters to
 * the first leg. ai_path_follow then waits out holds and moving movers, asks steering_target for a
 * point, turns the entity and adds a move request. On reaching a point steering_target calls
 * replan, which goes back to the builders, so a path can be replaced or dropped in the middle of a
 * follow call. The node tests also serve the choice of cover points.
 */
#include "gamesrc/ai/ai_path.h"

#include <algorithm>
#include <cmath>

#include "gamesrc/ai/ai_frame.h"
#include "gamesrc/ai/ai_requests.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_class.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/entity/entity_frame_util.h"
#include "gamesrc/entity/entity_move.h"
#include "gamesrc/entity/entity_hooks.h"
#include "gamesrc/level/level.h"
#include "gamesrc/level/level_groups.h"
#include "gamesrc/object/movemode.h"
#include "gamesrc/object/mover.h"
#include "gamesrc/object/obj_collide.h"
#include "gamesrc/object/obj_index.h"
#include "gamesrc/object/object.h"
#include "ysdk/math/collide.h"
#include "ysdk/math/crt_rand.h"
#include "ysdk/math/fastmath.h"
#include "ysdk/timer/frametime.h"

namespace {

// Holds good only from one fill_query to the end of the search that follows; the next builder
// wipes it.
g_nav_query query;
// Handed out by reference when there is no level solid, so callers can loop over nodes without a
// test. It has to stay empty.
varray<g_nav_node *> no_nodes;
vector cover[AI_COVER_MAX_POINTS];
int cover_count = 0;
constexpr int k_cover_list_max = 102;
constexpr float k_two_pi = 6.2831855f;
// Compared with squared node distances, hence 25 times 25.
constexpr float k_fallback_reach_sq = 625.0f;

bool walks(const entity *e) {
    return !(entity_movemode_is_flying(e) || entity_is_swimming(e));
}

// An entity without a class yields 0, so flag tests on it come out false.
uint32_t class_flags(const entity *e) {
    const entity_info *c = entity_class_of(e);
    return c ? c->flags : 0;
}

// A node must be at least as wide and as high as the entity, and one marked no_walkers is refused
// to walkers but open to flyers and swimmers.
bool usable(const g_nav_node *n, float r, float h, bool walking) {
    return r <= n->radius && h <= n->height && !(walking && n->no_walkers);
}

float horizontal_distance_sq(const vector &a, const vector &b) {
    float dx = a.x - b.x, dz = a.z - b.z;
    return dx * dx + dz * dz;
}

vector horizontal_unit(const vector &from, const vector &to) {
    vector d{to.x - from.x, 0.0f, to.z - from.z};
    vector_normalize_safe(d);
    return d;
}

// Must run before a builder sets its goal, because the whole query is reset here. The start node
// is moved to where the entity stands now, and the search gets the entity's own points array to
// write into, so a found path needs no copying.
void fill_query(entity *e) {
    ai_info &ai = e->ai;
    ai_path &p = ai.path;
    bool walking = walks(e);
    query = g_nav_query{};
    query.radius = ai.radius;
    query.height = ai.height;
    query.walking = walking ? 1 : 0;
    p.start_node.no_walkers = walking ? 0 : 1;
    p.start_node.pos = p.start_node.test_pos = e->pos;
    p.start_node.radius = ai.radius;
    p.start_node.height = ai.height;
    query.start = &p.start_node;
    query.hint1 = p.nav_a;
    // The second hint means something only beside the first, so it is withheld when nav_a is null.
    query.hint2 = p.nav_a ? p.nav_b : nullptr;
    query.path = p.points;
    query.solid = level.solid;
}

// Point 0 is the start, so the first leg runs from point 0 to point 1 and count has to be at least
// 2; builders reject shorter results before coming here. Resetting the hold timer keeps a wait
// begun on the old path from delaying the new one.
void path_built(entity *e, int count) {
    ai_path &p = e->ai.path;
    p.num_points = count;
    p.prev_point = 0;
    p.cur_point = 1;
    timestamp_set(p.hold_timer, 0);
    p.start_pos = e->eye_pos;
}

// The node holding both points (each not outside), or the corridor holding
// the first fully and the second at least touching.
bool direct(entity *e, const vector &from, const vector &to, float to_r, float to_h) {
    ai_info &ai = e->ai;
    // This attack submode goes straight at its goal: no node is looked up, and nav_a and nav_b
    // keep their values.
    if (ai.mode == AI_MODE_ATTACK && ai.submode == 3) return true;
    bool walking = walks(e);
    varray<g_nav_node *> &nodes = ai_nav_nodes();
    for (g_nav_node *n : nodes) {
        if (ai_node_test(from, ai.radius, ai.height, walking, n) != 2 &&
            ai_node_test(to, to_r, to_h, walking, n) != 2) {
            ai.path.nav_a = n;
            ai.path.nav_b = nullptr;
            return true;
        }
    }
    for (g_nav_node *a : nodes) {
        for (g_nav_node *b : a->neighbours) {
            float d = 0.0f;
            if (ai_corridor_test(from, ai.radius, a, b, &d) == 0 &&
                ai_corridor_test(to, to_r, a, b, &d) != 2) {
                // The end nearer to the entity becomes nav_a, which fill_query passes on as the
                // first hint of the next search.
                bool a_nearer = vector_distance_squared(a->pos, e->pos) <=
                                vector_distance_squared(b->pos, e->pos);
                ai.path.nav_a = a_nearer ? a : b;
                ai.path.nav_b = a_nearer ? b : a;
                return true;
            }
        }
    }
    return false;
}

// Both points refer to nodes inside the entity's own path record, not to level nodes, so they stay
// valid only as long as that record does.
void two_point_path(entity *e) {
    ai_path &p = e->ai.path;
    p.points[0] = &p.start_node;
    p.points[1] = &p.goal_node;
    path_built(e, 2);
}

// The goal node is not part of the level's graph; these links tell which level nodes it lies in or
// near, for nav_from_goal to read on arrival. A null node is left out.
void set_goal_links(ai_path &p, g_nav_node *a, g_nav_node *b) {
    varray_clear(p.goal_node.neighbours);
    if (a) varray_add(p.goal_node.neighbours, a);
    if (b) varray_add(p.goal_node.neighbours, b);
}

// Used when the point ahead or just reached is the goal node: nav_a and nav_b should name level
// nodes, so the goal's links stand in for it.
void nav_from_goal(ai_path &p) {
    const varray<g_nav_node *> &l = p.goal_node.neighbours;
    p.nav_a = l.count > 0 ? l.data[0] : nullptr;
    p.nav_b = l.count > 1 ? l.data[1] : nullptr;
}

// How close to a steering point counts as reached. The linked-eye test comes first and so wins
// over the vehicle flags when a class has both.
float arrival_distance(const entity *e) {
    const entity_info *c = entity_class_of(e);
    if (!c) return 0.3f;
    if (c->flags2 & ECF2_LINKED_EYE) return e->radius > 2.5f ? 1.3f : 0.5f;
    if (c->flags & (ECF_APC | ECF_JEEP)) return 3.0f;
    if (c->flags & ECF_FIGHTER) return 2.0f;
    return 0.3f;
}

// Re-plans at a reached point by mode; false when the path was dropped.
bool replan(entity *e, ai_path &p, g_nav_node *c) {
    ai_info &ai = e->ai;
    int32_t h = e->handle;
    int mode = ai.mode;
    int ok = 1;
    // Cases that return true without building leave the current path in place, and the caller
    // moves on to its next point.
    switch (mode) {
    case AI_MODE_ATTACK: {
        vector t;
        // The target may have moved since the last point, so the path is built again to where it
        // is now. Without a target, or in submode 11, the old path is simply walked on.
        if (ai.submode != 11 && obj_from_handle(ai.target) && ai_get_target_pos(ai, t) &&
            !ai_go_to_point(h, t)) {
            ai_path_clear(p);
            return false;
        }
        return true;
    }
    case AI_MODE_FLEE:
    case AI_MODE_GET_LINE_OF_SIGHT: {
        p.nav_a = c;
        p.nav_b = nullptr;
        object *t = obj_from_handle(ai.target);
        if (!t) return true;
        ai_path_hide_from(h, t->pos);
        // The new path is judged by its length, not by the builder's result. Two points or fewer
        // leave no leg beyond the first node, so the path is dropped and the retry timer set; a
        // flight is also reported as finished.
        if (p.num_points <= 2) {
            timestamp_set(ai.path_retry_timer, 1000);
            ai_path_clear(p);
            if (mode == AI_MODE_FLEE) ai_flee_path_done(ai);
            return false;
        }
        // The leg from point 0 to point 1 is skipped and following resumes on the leg from 1 to 2,
        // which is why at least three points were required above.
        p.at_point = 0;
        p.prev_point = 1;
        p.cur_point = 2;
        return true;
    }
    case AI_MODE_WAYPOINTS:
        ok = ai_path_to_waypoint(h);
        break;
    case AI_MODE_WAITING:
    case AI_MODE_INVESTIGATE:
    case AI_MODE_ALARM:
        // The goal itself has been reached, so there is nothing left to plan; the caller then ends
        // the path.
        if (c == &p.goal_node) return true;
        ok = ai_go_to_point(h, p.destination);
        break;
    case AI_MODE_FOLLOW_PLAYER:
        // Heads for the player's present position; with no local player this counts as a failed
        // plan.
        ok = entity_local_player ? ai_go_to_point(h, entity_local_player->pos) : 0;
        break;
    default:
        return true;
    }
    if (ok) return true;
    // An alarm keeps its submode on failure; the other modes reaching this line are marked as
    // waiting for a path. All of them set the retry timer and lose the old path.
    if (mode != AI_MODE_ALARM) ai_set_submode(ai, AI_SUBMODE_PATH_PENDING);
    timestamp_set(ai.path_retry_timer, 1000);
    ai_path_clear(p);
    return false;
}

// This frame's steering point, advancing the path on arrival.
bool steering_target(entity *e, ai_path &p, vector &out) {
    // A leg is walked in two stages. With at_point 0 the entity steers for the exit, the spot
    // where it leaves the previous node's circle; with at_point 1 it steers for the current point
    // itself. Arrival is tested only in the second stage.
    ai_info &ai = e->ai;
    const float arrive = arrival_distance(e);
    const bool walking = walks(e);
    g_nav_node *c = p.points[p.cur_point];
    vector ref = e->eye_pos;
    // A walker's eye is put at the node's height, so this distance is purely horizontal and a tall
    // node centre cannot keep it from arriving.
    if (walking) ref.y = c->pos.y;
    if (p.at_point) {
        float near =
            std::min(vector_distance(e->pos, p.steer_target), vector_distance(c->pos, ref));
        if (near < arrive || ai_node_test(e->pos, ai.radius, ai.height, walking, c) == 0) {
            p.at_point = 0;
            // In net and split-screen games about half of the arrivals switch between facing the
            // target and facing the way ahead.
            if (entity_ai_in_netgame_or_split() && (crt_rand() & 1))
                ai.flags ^= AI_FLAG_FACE_TARGET;
            int mode = ai.mode;
            if (!replan(e, p, c)) return false;
            // A re-plan that leads somewhere else than the point just reached
            // (a straight walk to the goal) is walked, not passed.
            const bool fresh = p.points[p.cur_point] != c;
            // Say node B was reached. If the new path is start, B, C, its current point is B
            // again, so the step below moves on to the leg from B to C. If it is start, goal, the
            // current point differs from B and is kept. Flight and line-of-sight paths had their
            // counters set by replan.
            if (!fresh && mode != AI_MODE_FLEE && mode != AI_MODE_GET_LINE_OF_SIGHT) {
                if (p.cur_point >= p.num_points - 1) {
                    if (p.points[p.num_points - 1] == &p.goal_node) {
                        // nav_a and nav_b are settled before ai_path_done, since whatever plans
                        // next reads them as hints.
                        nav_from_goal(p);
                    } else {
                        p.nav_a = p.points[p.cur_point];
                        p.nav_b = nullptr;
                    }
                    ai_path_done(ai);
                } else {
                    p.prev_point = p.cur_point++;
                    if (p.points[p.cur_point] == &p.goal_node) {
                        nav_from_goal(p);
                    } else {
                        p.nav_a = p.points[p.prev_point];
                        p.nav_b = p.points[p.cur_point];
                    }
                }
            }
            // ai_path_done may have cleared or replaced the path, so the indices are checked again
            // and the current point is read afresh.
            if (p.prev_point < 0 || p.cur_point < 0 || p.cur_point >= p.num_points) return false;
            c = p.points[p.cur_point];
        }
    }
    if (!p.nav_a) return false;
    g_nav_node *prev = p.points[p.prev_point];
    vector target = c->pos;
    if (walking) target.y = e->eye_pos.y;
    // A horizontal normal to the leg. When one node stands straight above the other there is no
    // such direction, and the x axis is used.
    vector n{-(c->pos.z - prev->pos.z), 0.0f, c->pos.x - prev->pos.x};
    if (vector_is_zero(n))
        n = {1, 0, 0};
    else
        vector_normalize(n);
    // The sideways shift is bounded by the narrower node less the entity's own radius. With radii
    // 5 and 3, an entity radius of 1 and a lateral_offset of 0.5, it is (3 - 1) * 0.5 = 1 unit.
    float w = std::max(0.0f, std::min(c->radius, prev->radius) - ai.radius) * p.lateral_offset;
    target += n * w;
    if (!p.at_point) {
        vector cp = c->pos - prev->pos;
        float len = vector_length(cp);
        // The share of the leg that lies inside the previous node's circle. With a node radius of
        // 5, an entity radius of 1 and a leg of 16 units, t is 4 / 16 = 0.25, so the exit is 4
        // units along. A leg of no length gives 1, which also avoids dividing by zero.
        float t = len > 0.0f
                      ? std::clamp(std::max(0.0f, prev->radius - ai.radius) / len, 0.0f, 1.0f)
                      : 1.0f;
        vector exit = prev->pos + cp * t + n * w;
        if (walking) exit.y = e->eye_pos.y;
        float d = std::min(vector_distance(e->pos, exit), vector_distance(e->eye_pos, exit));
        if (d >= arrive) {
            out = exit;
            return true;
        }
        if (ai.mode == AI_MODE_FLEE || ai.mode == AI_MODE_GET_LINE_OF_SIGHT) {
            p.nav_a = prev;
            p.nav_b = c;
        }
        // The exit is reached, so the same frame already steers for the point itself and no frame
        // passes without a target.
        p.at_point = 1;
    }
    out = target;
    return true;
}

bool spheres_overlap(const object *a, const object *b) {
    float r = a->radius + b->radius;
    return vector_distance_squared(a->pos, b->pos) < r * r;
}

// Only attacking, investigating and fleeing entities can be blocked. An unarmed fleeing humanoid
// stops at a cowering humanoid or any visible vehicle whose sphere overlaps its own; the rest stop
// only at visible vehicles that are not manned.
bool blocked(entity *e) {
    ai_info &ai = e->ai;
    const bool humanoid = class_flags(e) & ECF_HUMANOID;
    const bool cowering_check = humanoid && ai.mode == AI_MODE_FLEE && ai.weapon < 0;
    if (!cowering_check && ai.mode != AI_MODE_ATTACK && ai.mode != AI_MODE_INVESTIGATE &&
        ai.mode != AI_MODE_FLEE)
        return false;
    for (entity *o = entity_first(); o; o = entity_next(o)) {
        if (o == e || !spheres_overlap(e, o)) continue;
        const bool vehicle =
            entity_class_is_vehicle(o->class_index) && !(o->object::flags & OF_HIDDEN);
        if (cowering_check) {
            bool cowers = (class_flags(o) & ECF_HUMANOID) &&
                          (o->state == ES_COWER || o->next_state == ES_COWER);
            if (cowers || vehicle) return true;
        } else if (vehicle && !(o->flags & EF_MANNED)) {
            return true;
        }
    }
    return false;
}

// Keeps half a unit from the node's edge: a radius of 3 gives distances up to 2.5, and a radius
// below 0.5 gives the centre. The height is 2 units above the node's floor. The distance is drawn
// evenly, so points crowd toward the middle.
vector random_point_in(const g_nav_node *n) {
    float spare = std::max(0.0f, n->radius - 0.5f);
    float d = frand_range(0.0f, spare);
    float a = frand_range(0.0f, k_two_pi);
    return {n->pos.x + std::cos(a) * d, n->pos.y - n->height * 0.5f + 2.0f,
            n->pos.z + std::sin(a) * d};
}

void add_cover(const g_nav_node *n) {
    if (n && cover_count < AI_COVER_MAX_POINTS) cover[cover_count++] = random_point_in(n);
}

// A list's member names a nav point by its level uid; lists of old files
// hold the points' indices instead.
g_nav_node *waypoint_node(int32_t member) {
    varray<g_nav_node *> &nodes = ai_nav_nodes();
    // A matching uid wins over an index. Nodes with a negative uid are passed over, and a negative
    // member finds nothing.
    for (g_nav_node *n : nodes)
        if (n->uid >= 0 && n->uid == member) return n;
    return member >= 0 && member < nodes.count ? nodes.data[member] : nullptr;
}

// A path to the nearest node hidden from pt; a flight from an entity keeps
// away from it.
int hidden_path(int32_t handle, const vector &pt, bool flight) {
    entity *e = entity_from_handle(handle);
    if (!e) return 0;
    // The old path goes before the search, so a failed search leaves the entity without one.
    ai_path_clear(e->ai.path);
    fill_query(e);
    if (flight && entity_from_handle(e->ai.target)) query.keep_away_sq = 4.0f;
    // Both searches share one signature, so flight alone decides which runs and the checks after
    // it are common.
    bool (*search)(varray<g_nav_node *> &, g_nav_query *, const vector &) =
        flight ? g_nav_find_path_from : g_nav_find_path_from_b;
    if (!search(ai_nav_nodes(), &query, pt) || query.path_count < 2) return 0;
    path_built(e, query.path_count);
    return 1;
}

} // namespace

varray<g_nav_node *> &ai_nav_nodes() {
    return level.solid ? level.solid->path_nodes : no_nodes;
}

int ai_node_test(const vector &pt, float r, float h, bool walking, g_nav_node *n) {
    n->test_pos = n->pos;
    // A walker is placed on the node's floor with its middle half its height above it: a node at
    // 10 with height 4 and an entity of height 2 gives 10 - 2 + 1 = 9.
    if (walking) n->test_pos.y = n->pos.y - n->height * 0.5f + h * 0.5f;
    n->distance = vector_distance_squared(pt, n->test_pos);
    if (pt.y > n->pos.y + n->height * 0.5f || pt.y < n->pos.y - n->height * 0.5f) return 2;
    float d2 = horizontal_distance_sq(pt, n->pos);
    float big = n->radius * n->radius;
    // The bounds are differences and sums of squares. For a node radius of 5 and r of 1, a squared
    // distance below 24 is inside, below 26 is touching, and anything more is outside. With r at 0
    // the touching band vanishes.
    if (d2 < big - r * r) return 0;
    if (d2 < big + r * r) return 1;
    return 2;
}

int ai_corridor_test(const vector &pt, float r, const g_nav_node *a, const g_nav_node *b,
                     float *dist) {
    vector f = a->pos - b->pos;
    float len = vector_normalize_safe_len(f);
    // Two nodes at the same place span no corridor, and their direction would be undefined.
    if (!(len > 0.0f)) return 2;
    vector up{0, 1, 0};
    vector right;
    vector_cross(right, up, f);
    // A vertical corridor runs parallel to up, which makes the cross product zero, so any
    // horizontal axis will do.
    if (vector_is_zero(right)) right = {1, 0, 0};
    vector_normalize(right);
    vector_cross(up, f, right);
    vector local = pt - (a->pos + b->pos) * 0.5f;
    float x = std::fabs(vector_dot(local, right));
    float y = std::fabs(vector_dot(local, up));
    float z = std::fabs(vector_dot(local, f));
    float half_w = std::min(a->radius, b->radius) - r;
    float half_h = std::min(a->height, b->height) * 0.5f;
    float half_l = len * 0.5f;
    if (x <= half_w && y <= half_h && z <= half_l) return 0;
    // The point may stray r beyond the narrower node's edge and still touch. With radii 4 and 6
    // and r of 1, half_w is 3: up to 3 is inside, up to 5 touching. Height and length have no such
    // margin.
    if (x > half_w + 2.0f * r || y > half_h || z > half_l) return 2;
    vector q;
    closest_point_on_segment(pt, a->pos, b->pos, q);
    if (dist) *dist = vector_distance_squared(pt, q);
    return 1;
}

int ai_path_closest_node(const vector &pt, float r, float h, bool walking, g_nav_node **a,
                         g_nav_node **b, bool any_distance) {
    *a = *b = nullptr;
    varray<g_nav_node *> &nodes = ai_nav_nodes();
    // The excluded marks sit on the shared level nodes, so they are rewritten for this entity's
    // size before anything reads them.
    for (g_nav_node *n : nodes)
        n->excluded = usable(n, r, h, walking) ? 0 : 1;
    g_nav_node *best = nullptr;
    for (g_nav_node *n : nodes) {
        if (n->excluded) continue;
        int t = ai_node_test(pt, r, h, walking, n);
        if (t == 0) {
            *a = n;
            return 1;
        }
        // A touching node is only remembered, as a later one may hold the point fully. Even so it
        // is preferred to any corridor, which is tried only when no node holds or touches the
        // point.
        if (t == 1 && (!best || n->distance < best->distance)) best = n;
    }
    if (best) {
        *a = best;
        return 1;
    }
    g_nav_node *ba = nullptr, *bb = nullptr;
    float best_d = 0.0f;
    for (g_nav_node *n : nodes) {
        if (n->excluded) continue;
        for (g_nav_node *m : n->neighbours) {
            if (m->excluded) continue;
            float d = 0.0f;
            int t = ai_corridor_test(pt, r, n, m, &d);
            if (t == 0) {
                *a = n;
                *b = m;
                return 1;
            }
            if (t == 1 && (!ba || d < best_d)) {
                ba = n;
                bb = m;
                best_d = d;
            }
        }
    }
    if (ba) {
        *a = ba;
        *b = bb;
        return 1;
    }
    // The distances were set by ai_node_test in the first pass. Each round takes the nearest
    // remaining node and excludes it if entities block the line to the point, so the loop ends
    // with a clear node or with none left.
    for (;;) {
        g_nav_node *near = nullptr;
        for (g_nav_node *n : nodes) {
            if (n->excluded || (!any_distance && n->distance > k_fallback_reach_sq)) continue;
            if (!near || n->distance < near->distance) near = n;
        }
        if (!near) return 0;
        if (!collide_line_entities(near->test_pos, pt, 2.5f, CF_FIRST_HIT | CF_SKIP_SEE_THROUGH,
                                   nullptr, nullptr, nullptr)) {
            *a = near;
            // A node was found but does not hold the point, so the answer is still 0; callers must
            // look at a as well as at the result.
            return 0;
        }
        near->excluded = 1;
    }
}

int ai_go_to_point(int32_t handle, const vector &pt) {
    entity *e = entity_from_handle(handle);
    if (!e) return 0;
    ai_info &ai = e->ai;
    ai_path &p = ai.path;
    ai_stop_firing(ai);
    p.goal_node.pos = p.goal_node.test_pos = pt;
    // A straight walk without any search. start_pos is set again afterwards because path_built put
    // the eye position there.
    if (ai.mode == AI_MODE_ATTACK && ai.submode == 3) {
        p.start_node.pos = p.start_node.test_pos = e->pos;
        two_point_path(e);
        p.start_pos = e->pos;
        return 1;
    }
    fill_query(e);
    const bool walking = query.walking;
    query.goal = &p.goal_node;
    p.goal_node.no_walkers = walking ? 0 : 1;
    p.goal_node.radius = ai.radius;
    p.goal_node.height = ai.height;
    const float range = ai_max_range(ai);
    g_nav_node *a = nullptr, *b = nullptr;
    int inside = ai_path_closest_node(pt, ai.radius, ai.height, walking, &a, &b, false);
    query.goal_next1 = a;
    query.goal_next2 = b;
    if (walking && inside) {
        if (a && b && vector_distance(a->pos, b->pos) > 0.0f) {
            vector q;
            closest_point_on_segment(e->pos, a->test_pos, b->test_pos, q);
            float f = vector_distance(q, a->test_pos) / vector_distance(a->test_pos, b->test_pos);
            p.goal_node.test_pos.y = (1.0f - f) * (b->test_pos.y - b->height * 0.5f) +
                                     f * (a->test_pos.y - a->height * 0.5f) + ai.height;
        } else if (a) {
            p.goal_node.test_pos.y = a->pos.y - a->height * 0.5f + ai.height;
        }
    } else if (walking && a) {
        // The point lies outside the graph, so a walker is sent to the near node's edge on that
        // side: with a node radius of 5 and an entity radius of 1, 4 units from the centre toward
        // the point.
        p.goal_node.test_pos =
            a->test_pos + horizontal_unit(a->test_pos, pt) * (a->radius - ai.radius);
    }
    // If the reachable goal ends up farther from the wanted point than ai_max_range gives, the
    // trip is refused. Waiting and alarm modes go as near as they can instead.
    if (ai.mode != AI_MODE_WAITING && ai.mode != AI_MODE_ALARM &&
        vector_distance(p.goal_node.test_pos, pt) > range)
        return 0;
    set_goal_links(p, a, b);
    // The goal is tested as a bare point, with no radius or height, so it has to lie within the
    // node or corridor and cannot merely touch it.
    if (direct(e, p.start_node.test_pos, p.goal_node.test_pos, 0.0f, 0.0f)) {
        two_point_path(e);
        return 1;
    }
    if (!a) return 0;
    query.free_goal = 1;
    // Only an attack passes its range on to the search; other modes pass 0.
    query.near_goal_dist = ai.mode == AI_MODE_ATTACK ? range : 0.0f;
    if (!g_nav_find_path(ai_nav_nodes(), &query) || query.path_count < 2) return 0;
    path_built(e, query.path_count);
    return 1;
}

int ai_path_to_waypoint(int32_t handle) {
    entity *e = entity_from_handle(handle);
    if (!e) return 0;
    ai_path &p = e->ai.path;
    const level_group *g = level_group_get(p.waypoint_list);
    varray<g_nav_node *> &nodes = ai_nav_nodes();
    // The index comes from the path record and the list from the level, so both are checked here
    // before a member is read.
    if (!g || g->count <= 0 || p.waypoint_index < 0 || p.waypoint_index >= g->count) return 0;
    g_nav_node *goal = waypoint_node(g->members[p.waypoint_index]);
    if (!goal) return 0;
    fill_query(e);
    query.goal = goal;
    if (!g_nav_find_path(nodes, &query) || query.path_count < 2) return 0;
    path_built(e, query.path_count);
    return 1;
}

int ai_path_hide_from(int32_t handle, const vector &pt) {
    return hidden_path(handle, pt, true);
}

int ai_path_to_target(int32_t handle, const vector &pt) {
    return hidden_path(handle, pt, false);
}

int ai_path_random(int32_t handle) {
    entity *e = entity_from_handle(handle);
    if (!e) return 0;
    ai_path &p = e->ai.path;
    fill_query(e);
    query.goal = &p.goal_node;
    p.goal_node.radius = e->ai.radius;
    p.goal_node.height = e->ai.height;
    if (!g_nav_find_wander_path(ai_nav_nodes(), &query) || query.path_count < 2) return 0;
    // The goal's position is read after the search and kept as the destination, so that a later
    // re-plan in a waiting mode heads for the same spot.
    p.destination = p.goal_node.pos;
    path_built(e, query.path_count);
    return 1;
}

int ai_path_follow(ai_path &p) {
    entity *e = entity_from_handle(p.owner);
    if (!e || e->life <= 0.0f || p.cur_point < 0 || p.cur_point >= p.num_points ||
        p.prev_point < 0 || p.prev_point >= p.num_points)
        return -1;
    ai_info &ai = e->ai;
    // A negative timer means no hold. During a hold the entity turns to the look point, if there
    // is one, but asks for no movement.
    if (p.hold_timer.value >= 0 && !timestamp_elapsed(p.hold_timer)) {
        if (!vector_is_zero(p.hold_look_point)) ai_turn_to_point(e, p.hold_look_point);
        return 0;
    }
    // Cleared before steering_target runs, because reaching a waypoint there may start a new hold
    // with a look point of its own.
    p.hold_look_point = {0, 0, 0};
    if (p.wait_mover >= 0) {
        object *m = obj_from_handle(p.wait_mover);
        // The wait ends when the mover stops or no longer exists. Until then the entity stands and
        // looks at its target's eyes.
        if (!m || !mover_from_handle(p.wait_mover) ||
            mover_is_stopped(mover_from_handle(p.wait_mover))) {
            p.wait_mover = -1;
        } else {
            object *t = obj_from_handle(ai.target);
            vector eye;
            if (t && obj_get_eye_pos(t, eye)) ai_turn_to_point(e, eye);
            return 0;
        }
    }
    if (entity_ai_in_netgame_or_split() && ai_target_and_fire(ai)) return 0;
    vector steer;
    bool found = steering_target(e, p, steer);
    p.has_target = found ? 1 : 0;
    if (!found) {
        // A re-plan may have ended the path or dropped the entity.
        entity *t = entity_from_handle(ai.target);
        vector eye;
        if (t && ai.mode != AI_MODE_FLEE && obj_get_eye_pos(t, eye)) ai_turn_to_point(e, eye);
        return 0;
    }
    // Kept for the next frame, where steering_target measures arrival against it.
    p.steer_target = steer;
    // A waypoint reached this frame may have started a hold: the entity
    // stands from now on, facing the waypoint's look point, not its next leg.
    if (p.hold_timer.value >= 0 && !timestamp_elapsed(p.hold_timer)) {
        if (!vector_is_zero(p.hold_look_point)) ai_turn_to_point(e, p.hold_look_point);
        return 0;
    }
    vector look = steer;
    object *t = obj_from_handle(ai.target);
    if ((ai.flags & AI_FLAG_FACE_TARGET) && t) {
        look = t->pos;
    } else {
        int m = entity_movemode_id(e);
        // Fighters, subs and jeeps look at eye height, so a higher or lower point does not make
        // them pitch.
        if (m == MOVEMODE_FIGHTER || m == MOVEMODE_SUB || (class_flags(e) & ECF_JEEP))
            look.y = e->eye_pos.y;
    }
    ai_turn_to_point(e, look);
    ai.look_point = look;
    // Tested after the turn, so a blocked entity still faces its way but adds no move request.
    if (blocked(e)) return -2;
    vector dir = steer - e->eye_pos;
    float m = 1.0f;
    if (!(ai.flags & AI_FLAG_FACE_TARGET)) {
        vector u = dir;
        vector_normalize_safe(u);
        // Speed falls with the angle between the eye's forward direction and the way to go: 60
        // degrees off gives half speed, 90 or more gives none, so the entity turns on the spot
        // first. One that faces its target instead moves at full strength in any direction.
        m = std::max(0.0f, vector_dot(u, e->eye_orient.fvec));
    }
    if ((class_flags(e) & ECF_APC) && e->speed_state == 0)
        m = 0.25f;
    else
        m = std::clamp(m, 0.0f, 1.0f);
    ai_add_move_request(ai, dir, m);
    return 0;
}

float ai_turn_to_point(entity *e, const vector &pt) {
    const entity_info *c = entity_class_of(e);
    // A body that cannot turn reports 0, the same as one already facing the point, and its
    // rotational velocity is left alone.
    if (!c || !(c->max_rot_vel > 0.0f)) return 0.0f;
    const move_mode *mm = e->motion.mode;
    bool from_eye = mm && (mm->rot_ref[0] == ROT_REF_EYE_OBJ || mm->rot_ref[1] == ROT_REF_EYE_OBJ);
    vector d = pt - (from_eye ? e->eye_pos : e->physics_info.cur_pos);
    if (vector_is_zero(d)) return 0.0f;
    vector_normalize(d);
    // The right-hand vector of a body facing the point. Comparing it with the eye's own right
    // vector gives the yaw: an eye looking along +z with the point along +x gives a quarter turn,
    // and the sign comes from the cross product's y.
    vector s{d.z, 0.0f, -d.x};
    if (vector_is_zero(s))
        s = {1, 0, 0};
    else
        vector_normalize(s);
    const matrix &eye = e->eye_orient;
    float yaw = std::acos(std::clamp(vector_dot(s, eye.rvec), -1.0f, 1.0f));
    vector x;
    vector_cross(x, eye.rvec, s);
    if (x.y < 0.0f) yaw = -yaw;
    const vector down{0, -1, 0};
    // Pitch is the difference of two angles measured from straight down. A level eye is at 90
    // degrees and a point 30 degrees below the horizon at 60, giving -30. The clamps keep rounding
    // from pushing acos out of its range.
    float a = std::acos(std::clamp(vector_dot(down, d), -1.0f, 1.0f));
    float b = std::acos(std::clamp(vector_dot(down, eye.fvec), -1.0f, 1.0f));
    vector &rv = e->physics_info.rot_velocity;
    // A zero frame time would turn everything into NaN.
    float dt = frametime > 0.0f ? frametime : FRAMETIME_MIN;
    // The speed that would close the whole angle in this frame, then cut to the class limit by
    // scaling both axes together, which keeps the turn's direction. A yaw of 0.5 radians at 0.02
    // seconds asks for 25; with a limit of 5 the body turns 0.1 radians.
    rv.y = yaw / dt;
    rv.x = (a - b) / dt;
    float len = vector_length(rv);
    if (len > c->max_rot_vel) rv *= c->max_rot_vel / len;
    // Measured before this frame's turn takes effect, as the sum of the pitch and yaw angles.
    float left = std::fabs(a - b) + std::fabs(yaw);
    if (left > 0.01f) e->ai.last_turn_time = level.level_time;
    // APCs and jeeps also get the turn as a fraction of their limit, so its length is at most
    // about 1.
    if (c->flags & (ECF_APC | ECF_JEEP)) e->ai.turn_input = rv * (1.0f / c->max_rot_vel);
    return left;
}

int ai_friend_in_line_of_fire(int32_t shooter, int32_t target, const vector &from,
                              const vector &to) {
    entity *s = entity_from_handle(shooter);
    entity *t = entity_from_handle(target);
    if (!s || !t) return 0;
    auto in_line = [&](entity *o) {
        if (o == t || o == s || o->handle == s->parent_handle || (o->object::flags & OF_HIDDEN) ||
            entity_is_dying(o) || (o->room && !o->room->visible) || o->team != s->team ||
            o->team == 3)
            return false;
        vector hit;
        // The entity's outer sphere is a cheap first test; only a hit on one of its physics
        // spheres counts, so a line passing between them is clear.
        if (!collide_segment_sphere(hit, from, to, o->pos, o->radius)) return false;
        for (const physics_sphere &sp : o->physics_info.spheres)
            if (collide_segment_sphere(hit, from, to, o->pos + sp.centre, sp.radius)) return true;
        return false;
    };
    // With the index ready, only entities it finds along the line are tested; otherwise the whole
    // entity list is walked with the same test.
    if (obj_index_ready()) {
        // Only the figures near the line: any one in it answers.
        static object *found[OBJ_MAX_OBJECTS];
        const int n = obj_index_along(from, to, OBJ_INDEX_ENTITIES, found);
        for (int i = 0; i < n; i++)
            if (in_line(static_cast<entity *>(found[i]))) return 1;
        return 0;
    }
    for (entity *o = entity_first(); o; o = entity_next(o))
        if (in_line(o)) return 1;
    return 0;
}

void ai_find_cover_points(int32_t handle, int wanted) {
    cover_count = 0;
    entity *e = entity_from_handle(handle);
    if (!e) return;
    ai_path &p = e->ai.path;
    if (!p.nav_a)
        ai_path_closest_node(e->pos, e->ai.radius, e->ai.height, true, &p.nav_a, &p.nav_a, false);
    if (!p.nav_a) return;
    // Marks are kept on the shared level nodes, so those of an earlier call have to be wiped
    // first.
    for (g_nav_node *n : ai_nav_nodes())
        n->mark = 0;
    p.nav_a->mark = 1;
    if (p.nav_b) p.nav_b->mark = 1;
    if (wanted > 0) {
        wanted = std::min(wanted, AI_COVER_MAX_POINTS);
        g_nav_node *list[k_cover_list_max];
        int count = 0;
        list[count++] = p.nav_a;
        if (p.nav_b) list[count++] = p.nav_b;
        // The list doubles as a queue, so nodes are gathered outward link by link until enough are
        // found. With wanted at 3 and a lone nav_a that has four neighbours, the list becomes
        // nav_a and the first two.
        for (int i = 0; i < count && count < wanted; i++)
            for (g_nav_node *nb : list[i]->neighbours) {
                if (nb->mark || count >= k_cover_list_max || count >= wanted) continue;
                nb->mark = 1;
                list[count++] = nb;
            }
        for (int i = 0; i < std::min(wanted, count); i++)
            add_cover(list[i]);
        return;
    }
    // Without a wanted number, the entity's own nodes and their direct neighbours give a point
    // each, up to the buffer's size. Neighbours are not marked here, so one linked to both nodes
    // gives two random points.
    add_cover(p.nav_a);
    add_cover(p.nav_b);
    for (g_nav_node *from : {p.nav_a, p.nav_b}) {
        if (!from) continue;
        for (g_nav_node *nb : from->neighbours)
            if (!nb->mark) add_cover(nb);
    }
}

int ai_cover_point_count() {
    return cover_count;
}

// Entries beyond ai_cover_point_count are left over from earlier calls.
const vector *ai_cover_points() {
    return cover;
}

int ai_go_to(int32_t handle, const vector &pt, bool face_target, bool target_player_on_arrival,
             bool busy) {
    entity *e = entity_from_handle(handle);
    if (!e) return -1;
    ai_info &ai = e->ai;
    ai_stop_special_action(ai);
    ai_stop_firing(ai);
    ai.path.destination = pt;
    int result = 0;
    // A body that cannot move fails before any planning. The path is built under the mode the
    // entity has at this point, since waiting mode is set only afterwards, so that mode's rules in
    // ai_go_to_point apply.
    if (!(e->motion.max_speed > 0.001f) || !ai_go_to_point(handle, pt)) {
        timestamp_set(ai.path_retry_timer, 1000);
        ai_path_clear(ai.path);
        result = -1;
    } else {
        // The flags change only once a path exists; a failed call leaves them as they were.
        auto put = [&ai](uint32_t bit, bool on) {
            ai.flags = on ? ai.flags | bit : ai.flags & ~bit;
        };
        put(AI_FLAG_FACE_TARGET, face_target);
        put(AI_FLAG_TARGET_PLAYER_ON_ARRIVAL, target_player_on_arrival);
        put(AI_FLAG_BUSY, busy);
        ai.path.destination = pt;
    }
    ai_set_mode(ai, AI_MODE_WAITING, -1, -1);
    // A failed go-to waits for its retry rather than claiming to be on a path.
    ai_set_submode(ai, result == 0 ? AI_SUBMODE_ON_PATH : AI_SUBMODE_PATH_PENDING);
    return result;
}

// Uses the movement mode the entity has now, so any change to walking or flying must be made
// before the call.
void ai_path_restart(entity *e) {
    if (!e) return;
    ai_path &p = e->ai.path;
    ai_path_clear(p);
    ai_path_closest_node(e->pos, e->ai.radius, e->ai.height, walks(e), &p.nav_a, &p.nav_b, false);
}

int entity_follow_waypoints(int32_t handle, const char *list_name, uint32_t flags) {
    entity *e = entity_from_handle(handle);
    if (!e) return -1;
    if (entity_netgame() || entity_split_screen()) flags &= ~AI_WAYPOINTS_LOOP;
    const int list = level_group_find(list_name ? list_name : "");
    if (list == -1) return -1;
    // ai_path_to_waypoint reads the list and index from the record, so they are stored first. They
    // stay stored if no path is found.
    e->ai.path.waypoint_list = list;
    e->ai.path.waypoint_index = 0;
    e->ai.path.waypoint_flags = flags;
    if (!ai_path_to_waypoint(e->handle)) return -1;
    ai_set_submode(e->ai, AI_SUBMODE_ON_PATH);
    if (e->flags & EF_RUN_WAYPOINTS)
        entity_set_run(e);
    else
        entity_set_walk(e, false);
    return 0;
}

int entity_go_to(int32_t handle, const vector &point) {
    entity *e = entity_from_handle(handle);
    if (!e || !(e->motion.max_speed > 0.001f)) return -1;
    // An infinite or NaN coordinate would spread through the distance tests and into the steering,
    // so it is refused here.
    if (!std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(point.z)) return -1;
    if (!ai_go_to_point(e->handle, point)) return -1;
    const int mode = e->ai.mode;
    // Attacking and following entities keep their mode and merely go onto the path; any other mode
    // gives way to waypoint mode.
    if (mode == AI_MODE_ATTACK || mode == AI_MODE_FOLLOW_PLAYER)
        ai_set_submode(e->ai, AI_SUBMODE_ON_PATH);
    else
        ai_set_mode(e->ai, AI_MODE_WAYPOINTS, -1, -1);
    return 0;
}
