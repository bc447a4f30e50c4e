// Object state in a netgame: a dedicated server and 16 clients joined over
// 127.0.0.1 in one process on the virtual clock, every body moving and
// every client reporting its body 20 times a second and firing twice a
// second, for 60 s of game time: the server's share of one core and the
// bytes it sends each client per second, every byte counted with the IP
// and UDP headers, against the budget of the default update rate. Then the
// playback of one remote body fed at 20 samples a second with 10 % of them
// lost and up to 100 ms of jitter: the distance between where it is drawn
// and where it was at the playback time.
#include "entity_root.h"
#include "gamesrc/multi_game/multi_obj.h"
#include "gamesrc/multi_game/multi_session.h"
#include "gamesrc/multi_game/multi_weapon.h"
#include "gamesrc/multi_game/net_motion.h"
#include "gamesrc/entity/weapon_class.h"
#include "netgame_root.h"
#include "platform/net/plat_net.h"
#include "ysdk/math/crt_rand.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int CLIENTS = 16;
constexpr int GAME_SECONDS = 60;
constexpr double BUDGET = std::max(1000.0, 0.8 * MULTI_DEFAULT_RATE);

using bench_clock = std::chrono::steady_clock;

// Where body i is at t ms: a circle of 4 units at 5 units a second.
vector path(int i, double t_ms) {
    double a = t_ms * 0.001 * 5.0 / 4.0 + i;
    return vector{static_cast<float>(4.0 * std::cos(a) + i * 10.0), 0.0f,
                  static_cast<float>(4.0 * std::sin(a))};
}

net_bytes bytes_of(multi_writer &w) {
    int n = w.finish();
    return net_bytes(w.data(), w.data() + n);
}

// What the clients have read, every datagram with its IP and UDP headers.
double read_on_the_wire(const bench_peers &peers) {
    double all = 0;
    for (const auto &p : peers) {
        uint64_t bytes = 0, datagrams = 0;
        net_endpoint *was = net_endpoint_select(p->e);
        bxnet_get_read_counts(&bytes, &datagrams);
        net_endpoint_select(was);
        all += static_cast<double>(bytes + datagrams * MULTI_DATAGRAM_HEADERS);
    }
    return all;
}

void BM_SyncServer16Clients(benchmark::State &state) {
    if (!bench_start_entities()) {
        state.SkipWithError("the sample tables are not there");
        return;
    }
    multi_obj_install();
    multi_weapon_install();
    for (auto _ : state) {
        bench_peers peers;
        if (!bench_netgame_start(CLIENTS, peers)) {
            state.SkipWithError("a client could not join");
            return;
        }
        std::vector<entity *> bodies;
        int cls = entity_find_class("guard");
        for (int i = 0; i < CLIENTS; ++i) {
            player *p = multi_player_find_by_id(peers[i]->net_id);
            entity *e = entity_create(cls, "guard", -1, path(i, 0),
                                      matrix{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, ECREATE_NETGAME, -1);
            if (!p || !e) {
                state.SkipWithError("no body for a client");
                return;
            }
            e->player = p;
            p->entity_handle = e->handle;
            bodies.push_back(e);
        }

        bench_clock::duration server_time{};
        uint64_t server_bytes = 0;
        const double read_before = read_on_the_wire(peers);
        int frames = GAME_SECONDS * 60;
        int32_t t = 0;
        for (int f = 0; f < frames; ++f) {
            uint64_t bytes0 = plat_udp_bytes_sent();
            auto t0 = bench_clock::now();
            multi_do_frame();
            // The gameplay state is not on the stack here: its pass and the
            // bodies' playback (the physics step's part) by hand.
            multi_server_send_obj_updates();
            multi_flush_all();
            multi_motion_pre_step();
            for (entity *e : bodies) {
                net_motion_apply_position(e);
                e->pos = e->physics_info.cur_pos = e->physics_info.goal_pos;
            }
            multi_motion_post_step();
            server_time += bench_clock::now() - t0;
            server_bytes += plat_udp_bytes_sent() - bytes0;
            bool report = f % 3 == 0, fire = f % 30 == 0;
            for (int i = 0; i < CLIENTS; ++i) {
                game_peer &p = *peers[i];
                p.work();
                p.inbox.clear();
                if (!report) continue;
                multi_writer w(MULTI_MSG_OBJ_UPDATE);
                w.u32(static_cast<uint32_t>(bodies[i]->handle));
                w.u8(OBJF_POSITION);
                multi_pos_block b;
                b.stamp = static_cast<uint16_t>(t);
                b.pos = path(i, t);
                b.velocity = (path(i, t + 50) - b.pos) * 20.0f;
                multi_pos_block_write(w, b);
                w.u32(MULTI_OBJ_END);
                net_bytes msgs = bytes_of(w);
                if (fire) {
                    // Each client reloads in time: the server's count of its
                    // clip never stops a shot here.
                    entity *e = bodies[i];
                    if (const weapon_info *wi = entity_weapon_class_get(e->ai.weapon))
                        e->ai.clip[e->ai.weapon] = std::max(wi->clip_size_cur, 1);
                    multi_writer s(MULTI_MSG_WEAPON_FIRE);
                    s.u8(static_cast<uint8_t>(std::max(bodies[i]->ai.weapon, 0)));
                    s.u8(0);
                    s.f32(b.pos.x), s.f32(b.pos.y + 1.5f), s.f32(b.pos.z);
                    s.i16(0), s.i16(0), s.i16(32767);
                    s.u32(static_cast<uint32_t>(f));
                    net_bytes shot = bytes_of(s);
                    msgs.insert(msgs.end(), shot.begin(), shot.end());
                }
                p.send_raw(msgs);
            }
            int step = f % 3 == 2 ? 16 : 17;
            net_clock::advance(step);
            t += step;
        }
        double cpu = std::chrono::duration<double>(server_time).count() / GAME_SECONDS * 100.0;
        double per_client = static_cast<double>(server_bytes) / CLIENTS / GAME_SECONDS;
        const double on_wire = (read_on_the_wire(peers) - read_before) / CLIENTS / GAME_SECONDS;
        // The part the update rate governs: the object updates.
        double updates = 0;
        for (int i = 0; i < CLIENTS; ++i)
            if (player *p = multi_player_find_by_id(peers[i]->net_id))
                updates += p->net->stats.type_bytes_sent[MULTI_MSG_OBJ_UPDATE];
        updates /= CLIENTS * GAME_SECONDS;
        int shots = 0;
        for (int i = 0; i < CLIENTS; ++i)
            if (player *p = multi_player_find_by_id(peers[i]->net_id))
                shots += p->net->stats.type_sent[MULTI_MSG_WEAPON_FIRE];
        state.counters["server_cpu_pct"] = cpu;
        state.counters["bytes_per_client_s"] = per_client;
        state.counters["wire_bytes_per_client_s"] = on_wire;
        state.counters["update_bytes_per_client_s"] = updates;
        state.counters["budget_bytes_s"] = BUDGET;
        state.counters["shots_passed_on"] = shots;
        std::printf("server CPU %.3f %% of one core (goal <= 10 %%); per client and second "
                    "%.1f bytes of object updates, %.1f bytes in all with shots, reloads, "
                    "pings and the game's own headers, %.1f read with the IP and UDP headers "
                    "(budget %.0f)\n",
                    cpu, updates, per_client, on_wire, BUDGET);

        for (entity *e : bodies)
            obj_delete(e);
        bench_netgame_stop(peers);
    }
}
BENCHMARK(BM_SyncServer16Clients)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SmoothingUnderLossAndJitter(benchmark::State &state) {
    if (!bench_start_entities()) {
        state.SkipWithError("the sample tables are not there");
        return;
    }
    multi_obj_install();
    for (auto _ : state) {
        net_clock::install(10000);
        crt_srand(65);
        entity *e = entity_create(entity_find_class("guard"), "guard", -1, path(0, 0),
                                  matrix{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, ECREATE_NETGAME, -1);
        net_motion *m = net_motion_of(e);
        if (!m) {
            state.SkipWithError("no motion record");
            return;
        }
        // Samples sent every 50 ms of the producer's clock arrive after 0 to
        // 100 ms, one in ten never; late ones still come in arrival order.
        struct in_flight {
            int32_t arrive, stamp;
        };
        std::vector<in_flight> queue;
        std::vector<double> errors;
        const int32_t start = net_clock::now_ms();
        for (int32_t t = 0; t < GAME_SECONDS * 1000; t += 10) {
            if (t % 50 == 0 && crt_rand() % 10 != 0) queue.push_back({t + crt_rand() % 101, t});
            std::stable_sort(
                queue.begin(), queue.end(),
                [](const in_flight &a, const in_flight &b) { return a.arrive < b.arrive; });
            while (!queue.empty() && queue.front().arrive <= t) {
                int32_t s = queue.front().stamp;
                vector vel = (path(0, s + 50) - path(0, s)) * 20.0f;
                net_motion_push(*m, e, path(0, s), {}, {}, vel, {}, static_cast<uint16_t>(s));
                queue.erase(queue.begin());
            }
            net_motion_advance(*m, e);
            if (m->flags & NET_MOTION_RESET) {
                net_clock::advance(10);
                continue;
            }
            vector drawn, vel;
            net_motion_sample_position(e, m->clock, &drawn, &vel);
            // The producer's time the clock stands for, unwrapped near t.
            int32_t shown = t - static_cast<int16_t>(static_cast<uint16_t>(t) - m->clock);
            if (t > 2000) errors.push_back(vector_distance(drawn, path(0, shown)));
            net_clock::advance(10);
        }
        (void)start;
        std::sort(errors.begin(), errors.end());
        double median = errors.empty() ? -1.0 : errors[errors.size() / 2];
        double p90 = errors.empty() ? -1.0 : errors[errors.size() * 9 / 10];
        state.counters["median_error"] = median;
        state.counters["p90_error"] = p90;
        std::printf("smoothing error under 10 %% loss and 100 ms jitter: median %.3f units "
                    "(goal <= 0.25), 90th percentile %.3f\n",
                    median, p90);
        obj_delete(e);
        net_clock::uninstall();
    }
}
BENCHMARK(BM_SmoothingUnderLossAndJitter)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
