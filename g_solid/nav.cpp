#include "g_solid/nav.h"

#include <cfloat>
#include <cmath>

#include "g_solid/collide.h"
#include "ysdk/math/collide.h"
#include "ysdk/math/fastmath.h"
#include "ysdk/math/crt_rand.h"

namespace {

// Line-of-sight tests stop at the first face and ignore the second
// see-through kind.
constexpr int k_sight_flags = G_COLLIDE_FIRST_HIT | G_COLLIDE_LOCAL | G_COLLIDE_SKIP_SEE_THROUGH2;
constexpr float k_goal_sight_radius = 0.1f;
constexpr float k_two_pi = 6.2831855f;

// The open list: a plain array scanned for its cheapest node. Each node
// enters it once, so it never holds more than the nodes searched.
varray<g_nav_node *> open_list;
int open_peak = 0;
varray<g_nav_node *> scratch;

bool in_sight(const g_solid *solid, const vector &from, const vector &to, float radius) {
    if (!solid) return true;
    g_collide_query cq;
    cq.start = from;
    cq.delta = to - from;
    cq.radius = radius;
    cq.flags = k_sight_flags;
    g_collide_hit hit;
    g_solid_collide(const_cast<g_solid *>(solid), &cq, &hit, true);
    return hit.count == 0;
}

// A step from a to b keeps away from p when the closest point of the step to
// p is a itself (the step leads away) or lies at least sqrt(k) from p.
bool keeps_away(const vector &a, const vector &b, const vector &p, float k) {
    if (!(k > 0.0f)) return true;
    vector q;
    closest_point_on_segment(p, a, b, q);
    return vec3_equal(q, a) || vector_distance_squared(q, p) >= k;
}

// Marks the nodes the query's entity cannot use and places the others'
// test positions (at the entity's feet height when it walks).
void prepare(varray<g_nav_node *> &nodes, const g_nav_query *q) {
    for (g_nav_node *n : nodes) {
        bool usable =
            (!q->walking || !n->no_walkers) && n->radius >= q->radius && n->height >= q->height;
        n->excluded = usable ? 0 : 1;
        // Also for excluded nodes: a goal or hint let back in must not
        // measure from where an earlier query left it.
        n->test_pos = n->pos;
        if (q->walking) n->test_pos.y = n->pos.y - n->height * 0.5f + q->height;
    }
}

// Gives the start its neighbours: the hints, or the nearest usable node
// within reach that it can see (and, with p, that it can reach keeping away).
bool link_start(varray<g_nav_node *> &nodes, g_nav_query *q, const vector *p) {
    g_nav_node *start = q->start;
    if (q->hint1) {
        varray_add(start->neighbours, q->hint1);
        if (q->hint2) varray_add(start->neighbours, q->hint2);
        return true;
    }
    const float reach = G_NAV_ENTRY_DIST * G_NAV_ENTRY_DIST;
    varray_clear(scratch);
    for (g_nav_node *n : nodes) {
        if (n->excluded || !(vector_distance_squared(n->test_pos, start->test_pos) <= reach))
            continue;
        n->ruled_out = 0;
        varray_add(scratch, n);
    }
    for (int tries = 0; tries < scratch.count; tries++) {
        g_nav_node *best = nullptr;
        float best_d = 0.0f;
        for (g_nav_node *n : scratch) {
            if (n->ruled_out) continue;
            float d = vector_distance_squared(n->test_pos, start->test_pos);
            if (!best || d < best_d) {
                best = n;
                best_d = d;
            }
        }
        if (!best) break;
        if ((!p || keeps_away(start->test_pos, best->test_pos, *p, q->keep_away_sq)) &&
            in_sight(q->solid, start->test_pos, best->test_pos, q->radius)) {
            varray_add(start->neighbours, best);
            return true;
        }
        best->ruled_out = 1;
    }
    return false;
}

void open_push(g_nav_node *n) {
    n->queued = 1;
    varray_push(open_list, n);
    if (open_list.count > open_peak) open_peak = open_list.count;
}

// Takes out the cheapest open node, the first in the list on ties.
g_nav_node *open_pop() {
    int best = 0;
    for (int i = 1; i < open_list.count; i++)
        if (open_list.data[i]->cost < open_list.data[best]->cost) best = i;
    g_nav_node *n = open_list.data[best];
    varray_remove(open_list, best);
    return n;
}

// Cheapest-first search from the start; the node it stops at, or null.
// Without p it stops at the goal (or near it, when asked); with p at the
// first node other than the start from which p is hidden.
g_nav_node *search(varray<g_nav_node *> &nodes, g_nav_query *q, const vector *p) {
    for (g_nav_node *n : nodes) {
        if (n->excluded) continue;
        n->cost = FLT_MAX;
        n->parent = nullptr;
        n->ruled_out = 0;
        n->queued = 0;
    }
    g_nav_node *start = q->start;
    start->cost = 0.0f;
    start->parent = nullptr;
    start->ruled_out = 1;
    varray_clear(open_list);
    varray_grow(open_list, nodes.count + 1);
    open_peak = 0;
    open_push(start);
    while (open_list.count) {
        g_nav_node *n = open_pop();
        if (!p) {
            const g_nav_node *goal = q->goal;
            if (goal && q->near_goal_dist > 0.0f &&
                vector_distance(n->test_pos, goal->pos) < q->near_goal_dist &&
                in_sight(q->solid, n->test_pos, goal->pos, k_goal_sight_radius))
                return n;
            if (n == goal) return n;
        } else if (n != start && !in_sight(q->solid, n->test_pos, *p, 0.0f)) {
            return n;
        }
        for (g_nav_node *nb : n->neighbours) {
            if (nb->excluded || nb->ruled_out) continue;
            if (p && !keeps_away(n->test_pos, nb->test_pos, *p, q->keep_away_sq)) continue;
            if (!nb->queued) open_push(nb);
            float c = n->cost + vector_distance(n->test_pos, nb->test_pos);
            if (c < nb->cost) {
                nb->cost = c;
                nb->parent = n;
            }
        }
    }
    return nullptr;
}

// Stores the first nodes of the path from the start to n, start first.
void store_path(g_nav_query *q, g_nav_node *n, int limit) {
    varray_clear(scratch);
    // The bound only guards against a parent chain gone round in a circle.
    for (g_nav_node *k = n; k && scratch.count <= limit; k = k->parent)
        varray_add(scratch, k);
    int count = scratch.count < G_NAV_PATH_MAX ? scratch.count : G_NAV_PATH_MAX;
    for (int i = 0; i < count; i++)
        if (q->path) q->path[i] = scratch.data[scratch.count - 1 - i];
    q->path_count = count;
}

// Runs the search and stores its path; true unless it found nothing.
bool search_and_store(varray<g_nav_node *> &nodes, g_nav_query *q, const vector *p) {
    g_nav_node *stop = search(nodes, q, p);
    if (!stop) return false;
    if (stop != q->start) store_path(q, stop, nodes.count + 2);
    return true;
}

bool begin(varray<g_nav_node *> &nodes, g_nav_query *q, const vector *p) {
    q->path_count = 0;
    if (!q->start) return false;
    varray_clear(q->start->neighbours);
    prepare(nodes, q);
    return link_start(nodes, q, p);
}

vector random_point_in(const g_nav_query *q, const g_nav_node *n) {
    vector out;
    if (q->walking) {
        out.y = n->test_pos.y;
    } else {
        float spare = n->height - q->height;
        out.y = n->pos.y + frand_range(-1.0f, 1.0f) * (spare > 0.0f ? spare : 0.0f) * 0.5f;
    }
    // A hint node smaller than the entity has no room to spare.
    float spare = n->radius - q->radius;
    float r = frand_range(0.0f, spare > 0.0f ? spare : 0.0f);
    float a = frand_range(0.0f, k_two_pi);
    out.x = n->pos.x + std::cos(a) * r;
    out.z = n->pos.z + std::sin(a) * r;
    return out;
}

} // namespace

g_nav_node *g_nav_node_add(varray<g_nav_node *> &nodes, const vector &pos, float radius,
                           float height, bool no_walkers) {
    g_nav_node *n = new g_nav_node();
    n->pos = n->test_pos = pos;
    n->radius = radius;
    n->height = height;
    n->no_walkers = no_walkers ? 1 : 0;
    varray_add(nodes, n);
    return n;
}

void g_nav_node_link(g_nav_node *a, g_nav_node *b) {
    varray_add_unique(a->neighbours, b);
}

void g_nav_free_nodes(varray<g_nav_node *> &nodes) {
    for (g_nav_node *n : nodes)
        delete n;
    varray_release(nodes);
}

bool g_nav_find_path(varray<g_nav_node *> &nodes, g_nav_query *q) {
    if (!q->goal || !begin(nodes, q, nullptr)) return false;
    g_nav_node *goal = q->goal;
    if (!q->free_goal) {
        goal->excluded = 0;
        if (q->hint1) q->hint1->excluded = 0;
        return search_and_store(nodes, q, nullptr);
    }
    if (!q->goal_next1) return false;
    goal->excluded = 0;
    varray_add(q->goal_next1->neighbours, goal);
    if (q->goal_next2) varray_add(q->goal_next2->neighbours, goal);
    varray_add(nodes, goal);
    bool found = search_and_store(nodes, q, nullptr);
    nodes.count--;
    if (q->goal_next2) varray_remove_value(q->goal_next2->neighbours, goal);
    varray_remove_value(q->goal_next1->neighbours, goal);
    if (found) goal->pos = goal->test_pos;
    return found;
}

bool g_nav_find_wander_path(varray<g_nav_node *> &nodes, g_nav_query *q) {
    if (!q->goal || !begin(nodes, q, nullptr)) return false;
    g_nav_node *entry = q->start->neighbours.data[0];
    int usable = 0;
    for (g_nav_node *nb : entry->neighbours)
        usable += !nb->excluded;
    int pick = crt_rand() % (usable + 1);
    g_nav_node *goal = q->goal;
    g_nav_node *chosen = entry;
    if (pick < usable) {
        for (g_nav_node *nb : entry->neighbours) {
            if (nb->excluded) continue;
            if (pick-- == 0) {
                chosen = nb;
                break;
            }
        }
        q->goal_next1 = chosen;
    }
    goal->test_pos = random_point_in(q, chosen);
    goal->pos = goal->test_pos;
    varray_clear(goal->neighbours);
    varray_add(goal->neighbours, chosen);
    g_nav_node *path[G_NAV_PATH_MAX] = {q->start, goal};
    int count = 2;
    if (chosen != entry) {
        path[1] = entry;
        path[2] = chosen;
        path[3] = goal;
        count = 4;
    }
    if (q->path)
        for (int i = 0; i < count; i++)
            q->path[i] = path[i];
    q->path_count = count;
    return true;
}

bool g_nav_find_path_from(varray<g_nav_node *> &nodes, g_nav_query *q, const vector &p) {
    if (!begin(nodes, q, &p)) return false;
    return search_and_store(nodes, q, &p);
}

bool g_nav_find_path_from_b(varray<g_nav_node *> &nodes, g_nav_query *q, const vector &p) {
    return g_nav_find_path_from(nodes, q, p);
}

int g_nav_open_peak() {
    return open_peak;
}
