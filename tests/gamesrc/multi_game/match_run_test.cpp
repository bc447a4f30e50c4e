// A sixteen-player match on the dedicated server program over 127.0.0.1:
// three headless game clients and thirteen players of the transport alone
// that walk and fire, through a change of level and a moment the server is
// held up. No player's datagram is refused for want of room, in the
// server's queues or in the system's buffer of its socket, and what the
// server sends each player, every byte counted with the IP and UDP headers
// of its datagrams, stays within the budget of the player's update rate.
#include "tests/gamesrc/multi_game/netgame_procs.h"
#include "gamesrc/multi_net/multi.h"
#include "gamesrc/multi_game/multi_obj.h"
#include "tools/dedicated_config_writer.h"
#include "tools/net_game.h"
#include "ysdk/net/net_endpoint.h"
#include "ysdk/timer/timer.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace netgame_procs;

// Every byte a peer has read, with its datagrams' IP and UDP headers.
uint64_t read_on_the_wire(game_peer &p) {
    uint64_t bytes = 0, datagrams = 0;
    net_endpoint *was = net_endpoint_select(p.e);
    bxnet_get_read_counts(&bytes, &datagrams);
    net_endpoint_select(was);
    return bytes + datagrams * MULTI_DATAGRAM_HEADERS;
}

// The datagrams the server refused for want of queue room, from "info
// stats"; -1 when it did not say.
long refused_for_room(dedicated_server &server) {
    size_t at = server.out.size();
    server.command("info stats");
    const auto rest = server.out.rest_of_line("Network refused: ", LONG_MS, at);
    long channel = -1, unread = -1, full = -1;
    if (!rest || std::sscanf(rest->c_str(), "%ld without a channel, %ld not worth reading, %ld",
                             &channel, &unread, &full) != 3)
        return -1;
    return full;
}

TEST(MatchRun, SixteenPlayersKeepEveryDatagramAndTheRateBudget) {
    if (!sample_built()) GTEST_SKIP() << "the runnable root is not built";
    // The peers of this process keep their time-outs on the real clock.
    timer_init();
    constexpr int SECONDS = 45;
    dedicated_block b;
    b.max_players = 16;
    b.max_time = 60;
    b.max_kills = 1000;
    dedicated_server server(dedicated_config_text({b}));
    ASSERT_TRUE(server.wait_ready("dm01.zql")) << server.out.text();

    std::vector<std::unique_ptr<sim_player>> sims;
    for (int i = 0; i < 13; ++i) {
        sims.push_back(std::make_unique<sim_player>());
        ASSERT_TRUE(sims.back()->join(server.port, server.root(), "Sim" + std::to_string(i)))
            << server.out.text();
    }
    const auto began = std::chrono::steady_clock::now();
    auto ms_now = [&] {
        return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - began)
                                    .count());
    };
    std::vector<std::unique_ptr<game_client>> clients;
    for (const char *name : {"Alice", "Bob", "Carol"})
        clients.push_back(std::make_unique<game_client>(name, server.port));
    // The simulated players play on while the clients start and join.
    for (auto &c : clients) {
        bool in = false;
        while (!in && ms_now() < LONG_MS) {
            for (auto &s : sims)
                s->frame(ms_now());
            in = c->out.wait_for("STATE 10 dm01.zql", 10) != std::string::npos;
        }
        ASSERT_TRUE(in) << c->out.text();
    }
    for (auto &c : clients)
        c->command("HOLD W");

    const double cpu_before = cpu_seconds(server.pid);
    std::vector<uint64_t> read_before;
    for (auto &s : sims)
        read_before.push_back(read_on_the_wire(s->peer));
    const int from = ms_now();
    int last_fire = from, held = -1;
    bool changed = false;
    while (ms_now() - from < SECONDS * 1000) {
        const int ms = ms_now();
        // A third of the way through the round ends: ten seconds between
        // the levels, the next one's load, and everyone's state again.
        if (!changed && ms - from >= SECONDS * 1000 / 3) {
            server.command("level dm02");
            changed = true;
        }
        // Two thirds through, the server is held up for 400 ms, as a busy
        // machine may hold it, while everyone plays on.
        if (held < 0 && ms - from >= SECONDS * 2000 / 3) {
            kill(server.pid, SIGSTOP);
            held = ms;
        } else if (held > 0 && ms - held >= 400) {
            kill(server.pid, SIGCONT);
            held = 0;
        }
        for (auto &s : sims)
            s->frame(ms);
        if (ms - last_fire >= 700) {
            for (auto &c : clients)
                c->command("FIRE");
            last_fire = ms;
        }
        usleep(5000);
    }
    const double seconds = (ms_now() - from) * 0.001;
    const double cpu = (cpu_seconds(server.pid) - cpu_before) / seconds * 100.0;
    double most = 0, all = 0;
    for (size_t i = 0; i < sims.size(); ++i) {
        const double per_s =
            static_cast<double>(read_on_the_wire(sims[i]->peer) - read_before[i]) / seconds;
        most = std::max(most, per_s);
        all += per_s;
    }
    const int budget = std::max(1000, MULTI_DEFAULT_RATE * 8 / 10);
    const long refused = refused_for_room(server);
    const long system = udp_drops(server.port);
    std::printf("%.0f s of a sixteen-player match: the server at %.1f %% of a core; to each "
                "simulated player %.0f B/s on average, %.0f at most, every byte counted (budget "
                "%d); refused for want of room: %ld by the server, %ld by the system\n",
                seconds, cpu, all / static_cast<double>(sims.size()), most, budget, refused,
                system);
    RecordProperty("bytes_per_player_s", std::to_string(most));
    RecordProperty("server_cpu_percent", std::to_string(cpu));
    EXPECT_TRUE(
        lists(server, {"Sim0", "Sim1", "Sim2", "Sim3", "Sim4", "Sim5", "Sim6", "Sim7", "Sim8",
                       "Sim9", "Sim10", "Sim11", "Sim12", "Alice", "Bob", "Carol"}));
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(system, 0);
    EXPECT_LE(most, budget);
    EXPECT_GE(all / static_cast<double>(sims.size()), budget / 2) << "updates held back";
}

} // namespace
