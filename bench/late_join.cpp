// A late joiner on the sample level (the deathmatch levels are its geometry
// under other titles) after 128 craters, the most a level stores: the
// server's longest frame while it serves the joiner's state transfer and
// keeps serving a player already in the game (goal: 33 ms), and the time the
// joiner takes to replay the stored craters into its own copy of the level,
// whose geometry must then equal the server's.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "g_solid/delvecut.h"
#include "g_solid/g_decal.h"
#include "gamesrc/multi_game/multi_world.h"
#include "gamesrc/gameplay/level_file.h"
#include "netgame_root.h"
#include "sample_level_root.h"
#include "tools/levels/sample_craters.h"
#include "tools/levels/sample_level.h"
#include "ysdk/math/crt_rand.h"

namespace {

using bench_clock = std::chrono::steady_clock;

double longest_frame_ms = 0.0;

double ms_since(bench_clock::time_point t) {
    return std::chrono::duration<double, std::milli>(bench_clock::now() - t).count();
}

void timed_server_frame() {
    const bench_clock::time_point t = bench_clock::now();
    bench_server_frame();
    longest_frame_ms = std::max(longest_frame_ms, ms_since(t));
}

void load_level() {
    if (level_load(SAMPLE_LEVEL_NAME, "") != 0) {
        std::fprintf(stderr, "%s\n", gameplay_level_load_error());
        std::exit(1);
    }
    sample_craters_start_driver();
    multi_world_install();
}

void BM_LateJoin(benchmark::State &state) {
    bench_mount_sample_level("cindrath_bench_late_join_");
    g_decal_install();
    g_decal_init();
    load_level();
    bench_peers peers;
    if (!bench_netgame_start(1, peers)) {
        state.SkipWithError("a player could not join");
        return;
    }
    netgame.delvecut_limit = DELVECUT_MAX_CRATERS;
    std::vector<sample_crater_face> faces = sample_crater_faces(level.solid);
    crt_srand(128);
    for (int asked = 0; delvecut_get_num_made() < DELVECUT_MAX_CRATERS && asked < 4000; asked++) {
        if (!sample_crater_ask(faces)) continue;
        while (delvecut_is_busy() || delvecut_get_num_queued())
            delvecut_do_frame(1.0f / 60.0f);
    }
    const int stored = delvecut_get_num_made();
    const uint32_t server_hash = multi_solid_hash(level.solid);

    double replay_ms = 0.0;
    int failures = 0;
    bool equal = false;
    for (auto _ : state) {
        game_peer joiner;
        joiner.server = peers[0]->server;
        join_request_fields f;
        f.name = "Late";
        longest_frame_ms = 0.0;
        // The player in the game is served in every frame of the transfer;
        // the server runs while the joiner's connection waits too.
        net_clock::on_sleep(timed_server_frame);
        const bool joined = joiner.join(f, timed_server_frame, 60000);
        net_clock::on_sleep(nullptr);
        if (!joined) {
            state.SkipWithError("the late joiner could not join");
            break;
        }
        std::vector<net_bytes> craters;
        for (const game_msg_in &m : joiner.inbox)
            if (m.type == MULTI_MSG_PREGAME_BOOLEAN) craters.push_back(m.payload);

        // The joiner's machine: its level from the file, then the messages.
        multi_set_server(false);
        load_level();
        const bench_clock::time_point t = bench_clock::now();
        for (const net_bytes &p : craters) {
            multi_reader r(p.data(), static_cast<int>(p.size()));
            multi_msg_in m{MULTI_MSG_PREGAME_BOOLEAN, joiner.server, nullptr, true};
            multi_handle_pregame_boolean(r, m);
        }
        replay_ms = ms_since(t);
        failures = multi_crater_replay_failures();
        equal = multi_solid_hash(level.solid) == server_hash &&
                static_cast<int>(craters.size()) == stored;
    }
    state.counters["stored_craters"] = stored;
    state.counters["replay_ms"] = replay_ms;
    state.counters["longest_server_frame_ms"] = longest_frame_ms;
    state.counters["replay_failures"] = failures;
    state.counters["geometry_equal"] = equal ? 1 : 0;
    std::printf("%d stored craters: joiner's replay %.1f ms, longest server frame during the "
                "transfer %.2f ms (goal 33 ms), geometry %s\n",
                stored, replay_ms, longest_frame_ms, equal ? "equal" : "DIFFERENT");
    bench_netgame_stop(peers);
    delvecut_finish_crater();
    delvecut_queue_init();
    level_close();
}

} // namespace

BENCHMARK(BM_LateJoin)->Iterations(1)->Unit(benchmark::kMillisecond);
