// Cost of one path search over a grid of 1 000 linked nav nodes (40 x 25,
// 4 units apart, each linked to its four neighbours) standing in one large
// room, whose solid answers the line-of-sight test of the entry node. Each
// search's own time is taken, so the median is reported beside the mean.

#include <benchmark/benchmark.h>

#include "g_solid/nav.h"
#include "g_solid/solid.h"
#include "tools/solid_builder/solid_builder.h"
#include "ysdk/math/crt_rand.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

constexpr int k_cols = 40, k_rows = 25;

struct grid {
    g_solid *room;
    g_nav_node *at(int c, int r) { return room->path_nodes.data[r * k_cols + c]; }
};

grid &nav_grid() {
    static grid g = [] {
        grid out{sb_make_box_room({0, 0, 0}, {4.0f * k_cols + 4, 10, 4.0f * k_rows + 4}, 8)};
        for (int r = 0; r < k_rows; r++)
            for (int c = 0; c < k_cols; c++)
                g_nav_node_add(out.room->path_nodes, {4.0f * c + 2, 3, 4.0f * r + 2}, 2, 4, false);
        for (int r = 0; r < k_rows; r++)
            for (int c = 0; c < k_cols; c++) {
                if (c + 1 < k_cols) {
                    g_nav_node_link(out.at(c, r), out.at(c + 1, r));
                    g_nav_node_link(out.at(c + 1, r), out.at(c, r));
                }
                if (r + 1 < k_rows) {
                    g_nav_node_link(out.at(c, r), out.at(c, r + 1));
                    g_nav_node_link(out.at(c, r + 1), out.at(c, r));
                }
            }
        return out;
    }();
    return g;
}

// Corner to corner (arg 0), or between random nodes (arg 1).
void BM_FindPath(benchmark::State &state) {
    grid &g = nav_grid();
    bool random = state.range(0) != 0;
    g_nav_node start, goal;
    g_nav_node *path[G_NAV_PATH_MAX];
    g_nav_query q;
    q.start = &start;
    q.path = path;
    q.radius = 0.5f;
    q.height = 1.8f;
    q.walking = 1;
    q.solid = g.room;
    crt_srand(23);
    std::vector<double> us;
    us.reserve(1 << 20);
    int found = 0;
    for (auto _ : state) {
        int c0 = 0, r0 = 0, c1 = k_cols - 1, r1 = k_rows - 1;
        if (random) {
            c0 = crt_rand() % k_cols, r0 = crt_rand() % k_rows;
            c1 = crt_rand() % k_cols, r1 = crt_rand() % k_rows;
        }
        start.pos = start.test_pos = g.at(c0, r0)->pos + vector{0.7f, 0, 0.4f};
        q.goal = g.at(c1, r1);
        auto t0 = std::chrono::steady_clock::now();
        found += g_nav_find_path(g.room->path_nodes, &q);
        auto t1 = std::chrono::steady_clock::now();
        if (us.size() < us.capacity())
            us.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    std::sort(us.begin(), us.end());
    if (!us.empty()) state.counters["median_ms"] = us[us.size() / 2];
    state.counters["found_share"] = (double)found / (double)state.iterations();
    state.counters["nodes"] = g.room->path_nodes.count;
}
BENCHMARK(BM_FindPath)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
