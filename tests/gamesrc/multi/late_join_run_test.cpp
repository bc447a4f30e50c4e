// A late joiner end to end over 127.0.0.1: the dedicated server program and
// two headless game clients, the second joining after the first is in the
// game; each machine's level geometry, asked through its console, is the
// same.
#include "netgame_procs.h"
#include "tools/dedicated_config_writer.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using namespace netgame_procs;

// The hash "level_hash" prints on the process's console, "" when none came.
template <class P> std::string level_hash(P &p) {
    const std::string label = "Level solid hash: ";
    const size_t at = p.out.size();
    p.command("level_hash");
    const size_t found = p.out.wait_for(label, LONG_MS, at);
    if (found == std::string::npos) return "";
    // The label can arrive before the rest of its line.
    if (p.out.wait_for("\n", LONG_MS, found) == std::string::npos) return "";
    return p.out.text().substr(found + label.size(), 8);
}

TEST(NetgameRun, ALateJoinerStandsInTheLevelTheServerAndTheFirstPlayerStandIn) {
    if (!sample_built()) GTEST_SKIP() << "the runnable root is not built";
    dedicated_block b;
    b.max_time = 60;
    dedicated_server server(dedicated_config_text({b}));
    ASSERT_TRUE(server.wait_ready("dm01.zql")) << server.out.text();
    game_client first("First", server.port);
    ASSERT_TRUE(shows(first, "STATE 10 dm01.zql", 0));
    game_client late("Late", server.port);
    ASSERT_TRUE(shows(late, "STATE 10 dm01.zql", 0));

    const std::string on_server = level_hash(server);
    ASSERT_EQ(on_server.size(), 8u) << server.out.text();
    EXPECT_EQ(level_hash(first), on_server) << first.out.text();
    EXPECT_EQ(level_hash(late), on_server) << late.out.text();
    EXPECT_EQ(late.out.text().find("could not be replayed"), std::string::npos) << late.out.text();
}

} // namespace
