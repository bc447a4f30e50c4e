// A late joiner end to end over 127.0.0.1: the dedicated server program and
// two headless game clients. The first breaks the window and cuts 20
// craters with grenades; the second joins after that, and each machine's
// level geometry, asked through its console, is the same.
#include "tests/gamesrc/multi_game/netgame_procs.h"
#include "tools/dedicated_config_writer.h"
#include "tests/support/runnable.h"

#include <cstdio>
#include <cstdlib>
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

// The faces and stored craters "level_hash" counts on the server, -1 when
// it did not answer.
struct solid_counts {
    int faces = -1, craters = -1;
};
solid_counts counts(dedicated_server &s) {
    const size_t at = s.out.size();
    s.command("level_hash");
    const size_t found = s.out.wait_for(" stored craters)", LONG_MS, at);
    solid_counts n;
    if (found == std::string::npos) return n;
    const size_t open = s.out.text().rfind('(', found);
    if (std::sscanf(s.out.text().c_str() + open, "(%d faces, %d", &n.faces, &n.craters) != 2)
        return {};
    return n;
}

// The clip of the player's gun as its client sees it, -1 while it has no
// body.
int clip(game_client &c, const std::string &player) {
    const size_t at = c.out.size();
    c.command("BODIES");
    const size_t end = c.out.wait_for("BODIES END", LONG_MS, at);
    if (end == std::string::npos) return -1;
    const size_t line = c.out.text().find("BODY " + player + " ", at);
    float x, y, z, life;
    int weapon, rounds;
    if (line == std::string::npos || line > end ||
        std::sscanf(c.out.text().c_str() + line + 6 + player.size(), "%f %f %f %f %d %d", &x, &y,
                    &z, &life, &weapon, &rounds) != 6)
        return -1;
    return rounds;
}

TEST(NetgameRun, ALateJoinerStandsInTheLevelTheServerAndTheFirstPlayerStandIn) {
    SKIP_UNLESS(sample_built(), "the runnable root is not built");
    dedicated_block b;
    b.max_time = 60;
    b.max_kills = 100;
    b.weapons_stay = true;
    dedicated_server server(dedicated_config_text({b}));
    ASSERT_TRUE(server.wait_ready("dm01.zql")) << server.out.text();
    game_client first("First", server.port);
    ASSERT_TRUE(shows(first, "STATE 10 dm01.zql", 0));
    ASSERT_TRUE(eventually([&] { return clip(first, "First") >= 0; })) << first.out.text();

    // Down the corridor at the window, with the gun the body starts with.
    const std::string untouched = level_hash(server);
    const int whole = counts(server).faces;
    first.command("SELECT 12mm handgun");
    first.command("PLACE 24 0.1 8");
    first.command("AIM -90 0");
    EXPECT_TRUE(eventually([&] {
        first.command("FIRE");
        return counts(server).faces != whole;
    })) << server.out.text();

    // The grenade launcher and its rounds from the hall's floor, then
    // grenades lobbed across the hall from its corner until 20 craters
    // are cut.
    first.command("GOTO Grenade Launcher");
    ASSERT_TRUE(eventually([&] { return holds_weapon(first, "Grenade Launcher"); }))
        << first.out.text();
    first.command("GOTO Grenade Ammo");
    EXPECT_TRUE(eventually([&] {
        first.command("SELECT Grenade Launcher");
        const size_t at = server.out.size();
        server.command("info players");
        const size_t found = server.out.wait_for(", weapon ", LONG_MS, at);
        return found != std::string::npos &&
               server.out.wait_for(", clip", LONG_MS, found) != std::string::npos &&
               std::atoi(server.out.text().c_str() + found + 9) != 0;
    })) << server.out.text();
    first.command("PLACE 1 0.1 1");
    int shot = 0, craters = 0, idle = 0;
    EXPECT_TRUE(eventually(
        [&] {
            // A reload only for an empty clip: it takes as long as three
            // shots.
            if (clip(first, "First") == 0) first.command("KEY R");
            // The server counts its grenades: out of them, it fetches more
            // from the launcher, which stays for a player who has none left.
            if (++idle == 16) {
                idle = 0;
                // A second of the server's game time to take each in.
                first.command("GOTO Grenade Launcher");
                server.wait_game_seconds(1);
                first.command("GOTO Grenade Ammo");
                server.wait_game_seconds(1);
                first.command("SELECT Grenade Launcher");
                first.command("PLACE 1 0.1 1");
            }
            first.command("AIM " + std::to_string(20 + (shot * 7) % 50) + " -15");
            first.command("FIRE");
            ++shot;
            const int now = counts(server).craters;
            if (now > craters) craters = now, idle = 0;
            return now >= 20;
        },
        5 * LONG_MS))
        << server.out.text() << "\n---\n"
        << first.out.text();

    game_client late("Late", server.port);
    ASSERT_TRUE(shows(late, "STATE 10 dm01.zql", 0));
    const std::string on_server = level_hash(server);
    ASSERT_EQ(on_server.size(), 8u) << server.out.text();
    EXPECT_NE(on_server, untouched);
    EXPECT_EQ(level_hash(first), on_server) << first.out.text();
    EXPECT_EQ(level_hash(late), on_server) << late.out.text();
    EXPECT_EQ(late.out.text().find("could not be replayed"), std::string::npos) << late.out.text();
}

} // namespace
