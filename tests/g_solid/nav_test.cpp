#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <set>
#include <vector>

#include "g_solid/nav.h"
#include "g_solid/room.h"
#include "g_solid/solid.h"
#include "tools/solid_builder/solid_builder.h"
#include "ysdk/math/crt_rand.h"
#include "ysdk/math/fastmath.h"

namespace {

// Nodes given by position, linked both ways unless told otherwise; the
// entity is a pseudo-node at the start and another at the goal.
struct Graph {
    varray<g_nav_node *> nodes;
    g_nav_node start, goal;
    g_nav_node *path[G_NAV_PATH_MAX] = {};
    g_nav_query q;

    Graph() {
        q.start = &start;
        q.goal = &goal;
        q.path = path;
    }
    ~Graph() { g_nav_free_nodes(nodes); }
    g_nav_node *add(vector pos, float radius = 2.0f, float height = 4.0f) {
        return g_nav_node_add(nodes, pos, radius, height, false);
    }
    void link(int a, int b, bool both = true) {
        g_nav_node_link(nodes.data[a], nodes.data[b]);
        if (both) g_nav_node_link(nodes.data[b], nodes.data[a]);
    }
    void place_start(vector p) { start.pos = start.test_pos = p; }
    // The path as node indices; -1 for the start, -2 for the goal pseudo-node.
    std::vector<int> indices() const {
        std::vector<int> out;
        for (int i = 0; i < q.path_count; i++) {
            int k = varray_find(nodes, path[i]);
            out.push_back(path[i] == &start ? -1 : path[i] == &goal ? -2 : k);
        }
        return out;
    }
};

TEST(NavPath, ShortestPathsOnSmallGraphs) {
    struct edge {
        int a, b;
        bool both;
    };
    struct {
        const char *name;
        std::vector<vector> pos;
        std::vector<edge> edges;
        vector start;
        int goal;
        std::vector<int> path; // empty: no path
        float cost;
    } cases[] = {
        {"the short side of a diamond",
         {{0, 0, 0}, {10, 0, 10}, {10, 0, -2}, {20, 0, 0}},
         {{0, 1, true}, {1, 3, true}, {0, 2, true}, {2, 3, true}},
         {-1, 0, 0},
         3,
         {-1, 0, 2, 3},
         1 + 2 * std::sqrt(104.0f)},
        {"more hops, less way",
         {{0, 0, 0}, {20, 0, 30}, {40, 0, 0}, {10, 0, 1}, {20, 0, 2}, {30, 0, 1}},
         {{0, 1, true}, {1, 2, true}, {0, 3, true}, {3, 4, true}, {4, 5, true}, {5, 2, true}},
         {-2, 0, 0},
         2,
         {-1, 0, 3, 4},
         2 + 2 * std::sqrt(101.0f) + 2 * std::sqrt(101.0f)},
        {"a one-way link cannot be walked back",
         {{0, 0, 0}, {10, 0, 0}},
         {{0, 1, false}},
         {11, 0, 0},
         0,
         {},
         0},
        {"two groups with no link between them",
         {{0, 0, 0}, {10, 0, 0}, {30, 0, 0}, {40, 0, 0}},
         {{0, 1, true}, {2, 3, true}},
         {-1, 0, 0},
         3,
         {},
         0},
        {"seven nodes in a row: the first four are stored",
         {{0, 0, 0}, {5, 0, 0}, {10, 0, 0}, {15, 0, 0}, {20, 0, 0}, {25, 0, 0}, {30, 0, 0}},
         {{0, 1, true}, {1, 2, true}, {2, 3, true}, {3, 4, true}, {4, 5, true}, {5, 6, true}},
         {0, 0, -3},
         6,
         {-1, 0, 1, 2},
         33},
        {"the goal is the entry node",
         {{0, 0, 0}, {5, 0, 0}},
         {{0, 1, true}},
         {0, 0, -3},
         0,
         {-1, 0},
         3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Graph g;
        for (const vector &p : c.pos)
            g.add(p);
        for (const edge &e : c.edges)
            g.link(e.a, e.b, e.both);
        g.place_start(c.start);
        g.q.goal = g.nodes.data[c.goal];
        bool found = g_nav_find_path(g.nodes, &g.q);
        EXPECT_EQ(found, !c.path.empty());
        EXPECT_EQ(g.indices(), c.path);
        if (found) {
            EXPECT_NEAR(g.nodes.data[c.goal]->cost, c.cost, 1e-4f);
        }
    }
}

// Random sparse one-way graphs against all-pairs shortest distances; the
// open list never holds a node twice however often its cost improves.
TEST(NavPath, CostsMatchAllPairsShortestDistances) {
    crt_srand(5);
    for (int round = 0; round < 60; round++) {
        const int n = 25;
        Graph g;
        for (int i = 0; i < n; i++)
            g.add({frand_range(0, 30), 0, frand_range(0, 30)});
        std::vector<std::vector<float>> d(n, std::vector<float>(n, FLT_MAX));
        for (int i = 0; i < n; i++) {
            d[i][i] = 0;
            for (int j = 0; j < n; j++) {
                if (i == j || frand() > (round < 30 ? 0.15f : 0.6f)) continue;
                g.link(i, j, false);
                d[i][j] = vector_distance(g.nodes.data[i]->pos, g.nodes.data[j]->pos);
            }
        }
        for (int k = 0; k < n; k++)
            for (int i = 0; i < n; i++)
                for (int j = 0; j < n; j++)
                    if (d[i][k] < FLT_MAX && d[k][j] < FLT_MAX && d[i][k] + d[k][j] < d[i][j])
                        d[i][j] = d[i][k] + d[k][j];
        g.place_start({frand_range(0, 30), 0, frand_range(0, 30)});
        int entry = 0;
        for (int i = 1; i < n; i++)
            if (vector_distance_squared(g.nodes.data[i]->pos, g.start.pos) <
                vector_distance_squared(g.nodes.data[entry]->pos, g.start.pos))
                entry = i;
        int goal = crt_rand() % n;
        g.q.goal = g.nodes.data[goal];
        bool found = g_nav_find_path(g.nodes, &g.q);
        SCOPED_TRACE(round);
        ASSERT_EQ(found, d[entry][goal] < FLT_MAX);
        EXPECT_LE(g_nav_open_peak(), n + 1);
        if (!found) {
            EXPECT_EQ(g.q.path_count, 0);
            continue;
        }
        float expect = vector_distance(g.start.pos, g.nodes.data[entry]->pos) + d[entry][goal];
        EXPECT_NEAR(g.q.goal->cost, expect, 1e-3f);
        ASSERT_GE(g.q.path_count, 2);
        EXPECT_EQ(g.path[0], &g.start);
        EXPECT_EQ(g.path[1], g.nodes.data[entry]);
        for (int i = 1; i + 1 < g.q.path_count; i++)
            EXPECT_GE(varray_find(g.path[i]->neighbours, g.path[i + 1]), 0);
    }
}

// The entity's size and walking mode decide which nodes it may use.
TEST(NavPath, NodesTooSmallOrNotForWalkersAreLeftOut) {
    struct {
        float radius, height;
        bool walking;
        int via; // node taken after the entry; -1 none
    } cases[] = {
        {0.8f, 2.0f, false, 1},  // fits the short way
        {1.0f, 2.0f, false, 2},  // node 1 of radius 0.9 is too narrow
        {0.8f, 3.5f, false, 2},  // node 1 is too low
        {0.8f, 2.0f, true, 2},   // node 1 is not for walkers
        {3.5f, 2.0f, false, -1}, // nothing but the goal fits
    };
    for (const auto &c : cases) {
        Graph g;
        g.add({0, 0, 0}, 3.0f, 6.0f);
        g_nav_node *narrow = g.add({10, 0, 0}, 0.9f, 3.0f);
        narrow->no_walkers = 1;
        g.add({10, 0, 8}, 3.0f, 6.0f);
        g.add({20, 0, 0}, 0.5f, 1.0f); // the goal itself may be small
        g.link(0, 1);
        g.link(1, 3);
        g.link(0, 2);
        g.link(2, 3);
        g.place_start({-1, 0, 0});
        g.q.radius = c.radius;
        g.q.height = c.height;
        g.q.walking = c.walking;
        g.q.goal = g.nodes.data[3];
        bool found = g_nav_find_path(g.nodes, &g.q);
        SCOPED_TRACE(testing::Message() << c.radius << " " << c.height << " " << c.walking);
        if (c.via < 0) {
            EXPECT_FALSE(found);
            continue;
        }
        ASSERT_TRUE(found);
        EXPECT_EQ(g.indices(), (std::vector<int>{-1, 0, c.via, 3}));
        // Walkers measure from their feet: the node's floor plus their height.
        float y = c.walking ? -3.0f + c.height : 0.0f;
        EXPECT_FLOAT_EQ(g.nodes.data[0]->test_pos.y, y);
    }
}

TEST(NavPath, HintsReplaceTheEntrySearch) {
    Graph g;
    g.add({0, 0, 0});
    g.add({100, 0, 0});
    g.add({110, 0, 0});
    g.link(0, 1);
    g.link(1, 2);
    g.place_start({1, 0, 0});
    g.q.goal = g.nodes.data[2];
    g.q.hint1 = g.nodes.data[1]; // far beyond the entry distance, and too small
    g.nodes.data[1]->radius = 0.1f;
    g.q.radius = 1.0f;
    ASSERT_TRUE(g_nav_find_path(g.nodes, &g.q));
    EXPECT_EQ(g.indices(), (std::vector<int>{-1, 1, 2}));
    ASSERT_EQ(g.start.neighbours.count, 1);
    // Without the hint the start finds its own entry, and the narrow node
    // blocks the way.
    g.q.hint1 = nullptr;
    EXPECT_FALSE(g_nav_find_path(g.nodes, &g.q));
    EXPECT_EQ(g.q.path_count, 0);
}

TEST(NavPath, AFreeGoalIsLinkedForTheSearchOnly) {
    Graph g;
    g.add({0, 0, 0});
    g.add({10, 0, 0});
    g.add({20, 0, 0});
    g.link(0, 1);
    g.link(1, 2);
    g.place_start({-1, 0, 0});
    g.goal.pos = {0, 0, 0};
    g.goal.test_pos = {22, 0, 3};
    g.q.free_goal = 1;
    g.q.goal_next1 = g.nodes.data[2];
    g.q.goal_next2 = g.nodes.data[1];
    ASSERT_TRUE(g_nav_find_path(g.nodes, &g.q));
    EXPECT_EQ(g.indices(), (std::vector<int>{-1, 0, 1, -2}));
    EXPECT_TRUE(vec3_equal(g.goal.pos, g.goal.test_pos));
    EXPECT_EQ(g.nodes.count, 3);
    EXPECT_EQ(g.nodes.data[2]->neighbours.count, 1);
    EXPECT_EQ(g.nodes.data[1]->neighbours.count, 2);
    // A free goal needs its first node.
    g.q.goal_next1 = nullptr;
    g.goal.pos = {0, 0, 0};
    EXPECT_FALSE(g_nav_find_path(g.nodes, &g.q));
    EXPECT_TRUE(vec3_equal(g.goal.pos, vector{0, 0, 0}));
    EXPECT_EQ(g.nodes.count, 3);
}

TEST(NavPath, NearGoalDistanceEndsTheSearchEarly) {
    Graph g;
    for (int i = 0; i < 6; i++)
        g.add({10.0f * i, 0, 0});
    for (int i = 0; i < 5; i++)
        g.link(i, i + 1);
    g.place_start({-1, 0, 0});
    g.q.goal = g.nodes.data[5];
    g.q.near_goal_dist = 12.0f;
    ASSERT_TRUE(g_nav_find_path(g.nodes, &g.q));
    ASSERT_EQ(g.q.path_count, 4);
    EXPECT_EQ(g.indices(), (std::vector<int>{-1, 0, 1, 2}));
    // It stopped at node 4, 10 short of the goal: node 5 was never reached.
    EXPECT_EQ(g.nodes.data[5]->parent, nullptr);
    EXPECT_NEAR(g.nodes.data[4]->cost, 41.0f, 1e-4f);
    // Near enough from the start: a search that ends where it began.
    g.q.near_goal_dist = 100.0f;
    EXPECT_TRUE(g_nav_find_path(g.nodes, &g.q));
    EXPECT_EQ(g.q.path_count, 0);
}

TEST(NavPath, WanderReachesEveryChoiceOfTheEntryNode) {
    Graph g;
    g.add({0, 0, 0}, 3.0f);
    g.add({10, 0, 0});
    g.add({0, 0, 10});
    g.add({-10, 0, 0});
    g.add({0, 0, -10}, 0.5f); // too small: not a choice
    for (int i = 1; i <= 4; i++)
        g.link(0, i);
    g.place_start({1, 0, 1});
    g.q.radius = 1.0f;
    g.q.height = 1.0f;
    std::set<int> seen;
    crt_srand(9);
    for (int i = 0; i < 200; i++) {
        ASSERT_TRUE(g_nav_find_wander_path(g.nodes, &g.q));
        std::vector<int> p = g.indices();
        ASSERT_TRUE(p.size() == 2 || p.size() == 4);
        int chosen = p.size() == 2 ? 0 : p[2];
        seen.insert(chosen);
        if (p.size() == 4) {
            EXPECT_EQ(p[1], 0);
            EXPECT_EQ(g.q.goal_next1, g.nodes.data[chosen]);
        }
        EXPECT_EQ(p.back(), -2);
        const g_nav_node *n = g.nodes.data[chosen];
        float dx = g.goal.pos.x - n->pos.x, dz = g.goal.pos.z - n->pos.z;
        EXPECT_LE(std::sqrt(dx * dx + dz * dz), n->radius - g.q.radius + 1e-5f);
        EXPECT_LE(std::fabs(g.goal.pos.y - n->pos.y), (n->height - g.q.height) * 0.5f + 1e-5f);
        ASSERT_EQ(g.goal.neighbours.count, 1);
        EXPECT_EQ(g.goal.neighbours.data[0], n);
        EXPECT_TRUE(vec3_equal(g.goal.pos, g.goal.test_pos));
    }
    EXPECT_EQ(seen, (std::set<int>{0, 1, 2, 3}));
    // Walkers stand on the node's floor.
    g.q.walking = 1;
    ASSERT_TRUE(g_nav_find_wander_path(g.nodes, &g.q));
    EXPECT_FLOAT_EQ(g.goal.pos.y, -2.0f + g.q.height);
}

// A room of 80 x 10 x 40 with a pillar in it: the pillar hides what lies
// behind it from a point south of it.
g_solid *pillar_room() {
    solid_builder b;
    sb_begin(b);
    sb_box box{{0, 0, 0}, {80, 10, 40}, 0};
    sb_add_rooms(b, &box, 1);
    sb_add_block(b, b.solid->rooms.data[0], {18, 0.5f, 18}, {22, 9.5f, 22});
    return sb_finish(b);
}

TEST(NavPath, EntryNodeMustBeNearAndInSight) {
    g_solid *s = pillar_room();
    Graph g;
    g.q.solid = s;
    g.add({20, 5, 30}); // behind the pillar
    g.add({75, 5, 38}); // more than 50 away
    g.add({20, 5, 32});
    g.link(0, 2);
    g.place_start({20, 5, 12});
    g.q.radius = 0.5f;
    g.q.goal = g.nodes.data[2];
    EXPECT_FALSE(g_nav_find_path(g.nodes, &g.q));
    EXPECT_FALSE(g_nav_find_wander_path(g.nodes, &g.q));
    EXPECT_FALSE(g_nav_find_path_from(g.nodes, &g.q, {20, 5, 4}));
    EXPECT_EQ(g.q.path_count, 0);
    // Beside the pillar the nearest node is in sight.
    g.place_start({14, 5, 26});
    ASSERT_TRUE(g_nav_find_path(g.nodes, &g.q));
    EXPECT_EQ(g.indices(), (std::vector<int>{-1, 0, 2}));
    // Without a solid everything is in sight.
    g.q.solid = nullptr;
    g.place_start({20, 5, 12});
    EXPECT_TRUE(g_nav_find_path(g.nodes, &g.q));
    g_solid_delete(s, 1);
}

TEST(NavPath, HidingEndsAtTheCheapestHiddenNodeAndKeepsAway) {
    g_solid *s = pillar_room();
    Graph g;
    g.q.solid = s;
    g.add({6, 5, 6});   // 0: entry
    g.add({20, 5, 8});  // 1: close to the point, the short way
    g.add({6, 5, 30});  // 2: the long way round
    g.add({20, 5, 30}); // 3: hidden behind the pillar
    g.add({20, 5, 36}); // 4: hidden too, but farther
    g.link(0, 1);
    g.link(1, 3);
    g.link(0, 2);
    g.link(2, 3);
    g.link(3, 4);
    g.place_start({4, 5, 4});
    g.q.radius = 0.5f;
    const vector p{20, 5, 4};
    ASSERT_TRUE(g_nav_find_path_from(g.nodes, &g.q, p));
    EXPECT_EQ(g.indices(), (std::vector<int>{-1, 0, 1, 3}));
    g.q.keep_away_sq = 25.0f;
    ASSERT_TRUE(g_nav_find_path_from_b(g.nodes, &g.q, p));
    EXPECT_EQ(g.indices(), (std::vector<int>{-1, 0, 2, 3}));
    // From inside the keep-away radius, steps that lead straight away are
    // still taken.
    g.place_start({20, 5, 8});
    g.q.hint1 = g.nodes.data[1];
    ASSERT_TRUE(g_nav_find_path_from(g.nodes, &g.q, p));
    EXPECT_EQ(g.indices(), (std::vector<int>{-1, 1, 3}));
    g.q.hint1 = nullptr;
    g.place_start({4, 5, 4});
    // Nothing hidden within reach: no path.
    varray_clear(g.nodes.data[2]->neighbours);
    varray_clear(g.nodes.data[1]->neighbours);
    EXPECT_FALSE(g_nav_find_path_from(g.nodes, &g.q, p));
    g_solid_delete(s, 1);
}

TEST(NavPath, SolidOwnsAndFreesItsNodes) {
    g_solid *s = sb_make_box_room({0, 0, 0}, {10, 10, 10});
    g_nav_node *a = g_nav_node_add(s->path_nodes, {1, 1, 1}, 1, 2, false);
    g_nav_node *b = g_nav_node_add(s->path_nodes, {5, 1, 1}, 1, 2, true);
    g_nav_node_link(a, b);
    g_nav_node_link(a, b);
    EXPECT_EQ(a->neighbours.count, 1);
    EXPECT_EQ(b->no_walkers, 1);
    g_solid_clear(s);
    EXPECT_EQ(s->path_nodes.count, 0);
    g_solid_delete(s, 1);
}

} // namespace
