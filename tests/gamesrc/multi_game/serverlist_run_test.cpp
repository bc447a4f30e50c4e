// The server browser end to end over 127.0.0.1, played through the games'
// keys: a dedicated server found from a fake tracker and by the LAN query,
// joined from the list under the name chosen in the multiplayer menu.
#include "tests/gamesrc/multi_game/netgame_procs.h"

#include "gamesrc/multi_game/serverlist.h"
#include "gamesrc/multi_net/multi_tracker.h"
#include "tools/dedicated_config_writer.h"
#include "tools/net_loopback.h"
#include "tools/server_list_writer.h"
#include "tests/support/runnable.h"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace netgame_procs;

void keys(game_client &c, std::initializer_list<const char *> names) {
    for (const char *n : names)
        c.command(std::string("KEY ") + n);
}

// Waits for a client's list request and answers it with the entries.
testing::AssertionResult answer_list_request(raw_peer &tracker,
                                             const std::vector<tracker_entry> &entries) {
    for (int tries = 0; tries < 60; ++tries) {
        net_addr from;
        std::optional<net_bytes> d = tracker.take(1000, &from);
        // channel, protocol, type (u16 little-endian)
        if (!d || d->size() < 4 || (*d)[2] != TRACKER_LIST_REQUEST) continue;
        if (!entries.empty()) tracker.send(tracker_list_part(1, 1, entries), from.port);
        tracker.send(tracker_record(TRACKER_LIST_END, 2, {}), from.port);
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "no list request came";
}

// Whether the client's list shows the server's row (under that name, when
// one is given), asked at the client's next frame.
bool row_shown(game_client &c, uint16_t port, const std::string &name) {
    const size_t from = c.out.size();
    c.command("SERVERS");
    const size_t end = c.out.wait_for("SERVERS END", LONG_MS, from);
    if (end == std::string::npos) return false;
    const std::string text = c.out.text().substr(from, end - from);
    const std::string row = "SERVER " + std::to_string(port) + " ";
    for (size_t at = text.find(row); at != std::string::npos; at = text.find(row, at + 1)) {
        const std::string line = text.substr(at, text.find('\n', at) - at);
        const std::string ending = " " + name;
        if (name.empty() || (line.size() > ending.size() &&
                             line.compare(line.size() - ending.size(), ending.size(), ending) == 0))
            return true;
    }
    return false;
}

// Asked frame after frame until the list shows the row: the row comes with
// the server's answer. The wall-clock bound only stops a run that hangs.
testing::AssertionResult lists_row(game_client &c, uint16_t port, const std::string &name = "") {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(LONG_MS);
    while (std::chrono::steady_clock::now() < give_up)
        if (row_shown(c, port, name)) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "no row " << port << " " << name << "\n---\n"
                                       << c.out.text();
}

// Join, pressed once the list shows the server: the server lets the player
// in.
testing::AssertionResult join_from_list(game_client &c, dedicated_server &server,
                                        const std::string &name) {
    if (testing::AssertionResult listed = lists_row(c, server.port); !listed) return listed;
    const size_t from = server.out.size();
    keys(c, {"J"});
    return shows(server, name + " has joined", from);
}

std::vector<server_list_row> list_file(const std::string &root) {
    std::ifstream in(root + "/svrlist.adr", std::ios::binary);
    return server_list_rows(
        std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

TEST(ServerListRun, FoundFromTheTrackerAndOnTheLanJoinedFromTheList) {
    SKIP_UNLESS(sample_built(), "the runnable root is not built");
    dedicated_block block;
    block.server_name = "Loopback Arena";
    dedicated_server server(dedicated_config_text({block}));
    ASSERT_TRUE(server.wait_ready("dm01.zql")) << server.out.text();
    // The clients are forked from here: they take the fake tracker's port
    // and aim their LAN query at the server's.
    raw_peer tracker;
    multi_tracker_set_port(tracker.port());
    serverlist_set_lan_target({NET_LOOPBACK, server.port});

    {
        // From the tracker, under the name typed in the multiplayer menu.
        game_client mira("Zed", 0, nullptr, "-trackerip 127.0.0.1");
        ASSERT_TRUE(shows(mira, "STATE 2 ", 0));
        ASSERT_TRUE(open_multiplayer_menu(mira));
        keys(mira, {"P", "Backspace", "Backspace", "Backspace"});
        mira.command("TYPE Mira");
        keys(mira, {"Escape", "J"});
        ASSERT_TRUE(shows(mira, "STATE 29 ", 0));
        keys(mira, {"Return"}); // the help shown at the first visit
        ASSERT_TRUE(answer_list_request(tracker, {{NET_LOOPBACK, server.port}}));
        // A join stops the pings, and a row joined before its ping is answered
        // keeps no name: the join waits for the name, as a player would.
        ASSERT_TRUE(lists_row(mira, server.port, "Loopback Arena"));
        ASSERT_TRUE(join_from_list(mira, server, "Mira"));
        EXPECT_TRUE(shows(mira, "STATE 10 dm01.zql", 0));
        // Leaving the list kept the server as its answer to the ping named it.
        bool kept = false;
        for (const server_list_row &r : list_file(mira.root()))
            kept = kept || (r.port == server.port && r.name == "Loopback Arena" &&
                            (r.flags & SERVER_DEDICATED));
        EXPECT_TRUE(kept);
    }
    {
        // The tracker knows nothing; the LAN query finds the server.
        game_client lan("Lana", 0, nullptr, "-trackerip 127.0.0.1");
        ASSERT_TRUE(shows(lan, "STATE 2 ", 0));
        ASSERT_TRUE(open_multiplayer_menu(lan));
        keys(lan, {"J"});
        ASSERT_TRUE(shows(lan, "STATE 29 ", 0));
        keys(lan, {"Return"});
        ASSERT_TRUE(answer_list_request(tracker, {}));
        // From the rows to the list type, then on to LAN.
        keys(lan, {"Shift+Tab", "Shift+Tab", "Right"});
        ASSERT_TRUE(join_from_list(lan, server, "Lana")) << lan.out.text();
        EXPECT_TRUE(shows(lan, "STATE 10 dm01.zql", 0));
    }
    multi_tracker_set_port(MULTI_TRACKER_PORT);
    serverlist_forget();
}

} // namespace
