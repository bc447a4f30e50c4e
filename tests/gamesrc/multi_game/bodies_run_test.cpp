// Players' bodies end to end over 127.0.0.1: the dedicated server program
// and headless game clients, each in a process of its own, with the
// clients' hands scripted. Each client sees the other's body where it is,
// its shots and the life they take, reloads, weapon changes and death; a
// forged update changes nothing on the server. In capture the flag a body
// taken to the enemy flag and home again scores on both clients. A dead
// player watches through the level's fixed cameras, or with the forced
// respawn is back at once.
#include "tests/gamesrc/multi_game/netgame_procs.h"
#include "gamesrc/camera/camera.h"
#include "tools/dedicated_config_writer.h"
#include "tools/levels/sample_level.h"
#include "tests/support/runnable.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace {

using namespace netgame_procs;

struct body {
    bool has = false;
    float x = 0, y = 0, z = 0, life = 0;
    int weapon = -1, clip = 0;
};
using bodies = std::map<std::string, body>;

// What a client's "BODIES" shows.
bodies seen_by(game_client &c) {
    size_t from = c.out.size();
    c.command("BODIES");
    bodies out;
    size_t end = c.out.wait_for("BODIES END", LONG_MS, from);
    if (end == std::string::npos) return out;
    const std::string text = c.out.text().substr(from, end - from);
    for (size_t at = text.find("BODY "); at != std::string::npos; at = text.find("BODY ", at + 1)) {
        char name[64];
        body b;
        const char *line = text.c_str() + at;
        if (std::sscanf(line, "BODY %63s %f %f %f %f %d %d", name, &b.x, &b.y, &b.z, &b.life,
                        &b.weapon, &b.clip) == 7)
            b.has = true;
        else if (std::sscanf(line, "BODY %63s", name) != 1)
            continue;
        out[name] = b;
    }
    return out;
}

// What the server's "info players" shows.
bodies seen_by(dedicated_server &s) {
    size_t from = s.out.size();
    s.command("info players");
    // The answer to the next command marks the end of the list.
    s.command("info");
    bodies out;
    size_t at = s.out.wait_for("Bodies:\n", LONG_MS, from);
    const size_t end = at == std::string::npos ? at : s.out.wait_for("Level name - ", LONG_MS, at);
    if (end == std::string::npos) return out;
    at += 8;
    const std::string text = s.out.text().substr(0, end);
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos) break;
        std::string line = text.substr(at, nl - at);
        at = nl + 1;
        size_t dash = line.find(" - ");
        if (dash == std::string::npos) break;
        body b;
        if (std::sscanf(line.c_str() + dash, " - at %f %f %f, life %f, weapon %d, clip %d", &b.x,
                        &b.y, &b.z, &b.life, &b.weapon, &b.clip) == 6)
            b.has = true;
        out[line.substr(0, dash)] = b;
    }
    return out;
}

// How many messages of the type the client has had from the server.
int heard(game_client &c, const std::string &type) {
    size_t from = c.out.size();
    c.command("HEARD " + type);
    const auto rest = c.out.rest_of_line("HEARD " + type + " ", LONG_MS, from);
    return rest ? std::atoi(rest->c_str()) : -1;
}

bool near(const body &a, const body &b, float tolerance) {
    return a.has && b.has && std::fabs(a.x - b.x) <= tolerance &&
           std::fabs(a.y - b.y) <= tolerance && std::fabs(a.z - b.z) <= tolerance;
}

std::string dump(const bodies &bs) {
    std::string s;
    for (const auto &[name, b] : bs) {
        char line[160];
        std::snprintf(line, sizeof line, "%s: %s %.2f %.2f %.2f life %.0f weapon %d clip %d\n",
                      name.c_str(), b.has ? "body" : "none", b.x, b.y, b.z, b.life, b.weapon,
                      b.clip);
        s += line;
    }
    return s;
}

// The smoothing plays remote bodies back a little behind; at rest they
// settle where their owner put them.
constexpr float TOLERANCE = 0.25f;

// A dedicated server with the block's first level, and Alice and Bob in it.
class TwoClients : public testing::Test {
  protected:
    void start(const dedicated_block &b) {
        SKIP_UNLESS(sample_built(), "the runnable root is not built");
        const std::string level = b.maps.front();
        server = std::make_unique<dedicated_server>(dedicated_config_text({b}));
        ASSERT_TRUE(server->wait_ready(level)) << server->out.text();
        alice = std::make_unique<game_client>("Alice", server->port);
        ASSERT_TRUE(shows(*alice, "STATE 10 " + level, 0));
        bob = std::make_unique<game_client>("Bob", server->port);
        ASSERT_TRUE(shows(*bob, "STATE 10 " + level, 0));
    }
    std::unique_ptr<dedicated_server> server;
    std::unique_ptr<game_client> alice, bob;
};

// A deathmatch on dm01 then dm02, to this many kills.
template <int KILLS> class Deathmatch : public TwoClients {
  protected:
    void SetUp() override {
        dedicated_block b;
        b.max_time = 60;
        b.max_kills = KILLS;
        start(b);
    }
};

using BodiesRun = Deathmatch<50>;

TEST_F(BodiesRun, EachSeesTheOtherMoveShootReloadSwitchAndDie) {
    // Both have bodies, on every machine, each where its owner has it.
    bodies a, b, s;
    auto all_agree = [&] {
        a = seen_by(*alice), b = seen_by(*bob), s = seen_by(*server);
        return near(a["Alice"], b["Alice"], TOLERANCE) && near(b["Bob"], a["Bob"], TOLERANCE) &&
               near(a["Alice"], s["Alice"], TOLERANCE) && near(b["Bob"], s["Bob"], TOLERANCE);
    };
    ASSERT_TRUE(eventually(all_agree)) << dump(a) << "--\n" << dump(b) << "--\n" << dump(s);

    // Alice steps aside: Bob sees her where she went.
    const body before = a["Alice"];
    alice->command("STEP 0.5 0.5");
    EXPECT_TRUE(eventually([&] {
        return all_agree() && std::fabs(b["Alice"].x - before.x) > 0.4f;
    })) << dump(a)
        << "--\n"
        << dump(b) << "--\n"
        << dump(s);

    // Both go out into the open yard, ten units apart; Alice turns to Bob
    // and shoots (pressing again while her hands are not ready, or while he
    // is still protected from his spawn): Bob's machine fires her gun too,
    // and the server's hit takes his life down on all three.
    alice->command("PLACE 40 4.1 10");
    bob->command("PLACE 50 4.1 10");
    EXPECT_TRUE(eventually([&] {
        return all_agree() && std::fabs(s["Alice"].x - 40) < 0.5f &&
               std::fabs(s["Bob"].x - 50) < 0.5f;
    })) << dump(a)
        << "--\n"
        << dump(b) << "--\n"
        << dump(s);
    const float full = s["Bob"].life;
    ASSERT_GT(full, 0) << dump(s);
    const int loaded = s["Alice"].clip;
    const int shots = heard(*bob, "weapon_fire");
    EXPECT_TRUE(eventually([&] {
        s = seen_by(*server);
        if (s["Bob"].life < full) return true;
        alice->command("FACE Bob");
        alice->command("FIRE");
        return false;
    })) << dump(s);
    EXPECT_GT(heard(*bob, "weapon_fire"), shots);
    EXPECT_TRUE(eventually([&] {
        a = seen_by(*alice), b = seen_by(*bob), s = seen_by(*server);
        // Life travels in whole points.
        return s["Bob"].life < full && std::fabs(a["Bob"].life - s["Bob"].life) <= 1.0f &&
               std::fabs(b["Bob"].life - s["Bob"].life) <= 1.0f;
    })) << dump(a)
        << "--\n"
        << dump(b) << "--\n"
        << dump(s);
    // The server spent her shots from its copy of her clip.
    EXPECT_TRUE(eventually([&] {
        a = seen_by(*alice), s = seen_by(*server);
        return s["Alice"].clip < loaded && a["Alice"].clip == s["Alice"].clip;
    })) << dump(a)
        << "--\n"
        << dump(s) << "--\n"
        << server->out.text();
    // Her reload is the server's: Bob hears it, and her clip is the same
    // on all three once it is done.
    const int reloads = heard(*bob, "reload");
    EXPECT_TRUE(eventually([&] {
        alice->command("KEY R");
        return heard(*bob, "reload") > reloads;
    }));
    EXPECT_TRUE(eventually([&] {
        a = seen_by(*alice), b = seen_by(*bob), s = seen_by(*server);
        return a["Alice"].clip == s["Alice"].clip && b["Alice"].clip == s["Alice"].clip;
    })) << dump(a)
        << "--\n"
        << dump(b) << "--\n"
        << dump(s);

    // A weapon switch is granted for a weapon she holds, and Bob sees it.
    const int gun = s["Alice"].weapon;
    alice->command("SELECT Shotgun");
    EXPECT_TRUE(eventually([&] {
        b = seen_by(*bob), s = seen_by(*server);
        return s["Alice"].weapon != gun && b["Alice"].weapon == s["Alice"].weapon;
    })) << dump(b)
        << "--\n"
        << dump(s);

    // Full life and a weapon she does not hold, in her own update: nothing.
    s = seen_by(*server);
    const body honest = s["Alice"];
    size_t at = alice->out.size();
    alice->command("FORGE");
    ASSERT_TRUE(shows(*alice, "FORGED ", at));
    ASSERT_TRUE(server->wait_game_seconds(1)) << server->out.text();
    s = seen_by(*server);
    EXPECT_EQ(s["Alice"].life, honest.life) << dump(s);
    EXPECT_EQ(s["Alice"].weapon, honest.weapon) << dump(s);

    // Bob asks for his death: on all three his body's life drops, and once
    // it has died the body is gone (a corpse lies in its place).
    a = seen_by(*alice), b = seen_by(*bob), s = seen_by(*server);
    ASSERT_TRUE(s["Bob"].has && s["Bob"].life > 0 && a["Bob"].has && b["Bob"].has) << dump(s);
    bob->command("kill");
    const auto dead = [](body &x) { return !x.has || x.life <= 0; };
    EXPECT_TRUE(eventually([&] {
        a = seen_by(*alice), b = seen_by(*bob), s = seen_by(*server);
        return dead(s["Bob"]) && dead(a["Bob"]) && dead(b["Bob"]);
    })) << dump(a)
        << "--\n"
        << dump(b) << "--\n"
        << dump(s);
}

// Capture the flag on the sample level: a client walked onto the enemy flag
// takes it on the server, and brought home it scores on every machine.
class CtfRun : public TwoClients {
  protected:
    void SetUp() override {
        dedicated_block b;
        b.game_type = "CTF";
        b.max_time = 60;
        b.maps = {"ctf01.zql"};
        start(b);
    }
};

// The rest of the line a client answers a word with: "<word> <rest>".
std::string answer(game_client &c, const std::string &word) {
    size_t from = c.out.size();
    c.command(word);
    size_t at = c.out.wait_for(word + " ", LONG_MS, from);
    size_t nl = at == std::string::npos ? at : c.out.wait_for("\n", LONG_MS, at);
    const size_t start = at + word.size() + 1;
    return nl == std::string::npos ? "" : c.out.text().substr(start, nl - start);
}

// The teams' captures as the client has them: "<red> <blue>".
std::string captures(game_client &c) {
    return answer(c, "CAPTURES");
}

// What the client's scoreboard shows: its texts joined by " | ", or "none".
std::string scoreboard(game_client &c) {
    return answer(c, "SCOREBOARD");
}

// What "CAMERA" answers while the view is the sample deathmatch level's
// fixed camera n (they are the quarry film's cameras).
std::string fixed_view(int n) {
    const vector at = sample_cameras()[static_cast<size_t>(n)].pos;
    char text[64];
    std::snprintf(text, sizeof text, "%d %.3f %.3f %.3f", CAMERA_FIXED, at.x, at.y, at.z);
    return text;
}

// Puts the client's body a little above the point; it falls onto it.
void step_to(game_client &c, const std::string &name, float x, float y, float z) {
    body b = seen_by(c)[name];
    c.command("STEP " + std::to_string(x - b.x) + " " + std::to_string(z - b.z) + " " +
              std::to_string(y + 0.3f - b.y));
}

TEST_F(CtfRun, ABlueClientTakesTheRedFlagHomeAndBothSeeTheCapture) {
    ASSERT_TRUE(
        eventually([&] { return seen_by(*alice)["Alice"].has && seen_by(*bob)["Bob"].has; }));
    ASSERT_EQ(captures(*alice), "0 0");
    // The server chooses the teams and tells each player its own.
    const bool alice_blue =
        alice->out.wait_for("You are on the blue team.", 0) != std::string::npos;
    game_client &blue = alice_blue ? *alice : *bob;
    const std::string name = alice_blue ? "Alice" : "Bob";
    step_to(blue, name, 2, 0.1f, 12);
    EXPECT_TRUE(eventually([&] {
        return heard(alice_blue ? *bob : *alice, "ctf_flag_picked_up") > 0;
    })) << dump(seen_by(blue))
        << "--\n"
        << dump(seen_by(*server));
    // Home to the blue base (its own flag is there): a capture on both.
    step_to(blue, name, 48, 4.1f, 12);
    EXPECT_TRUE(eventually([&] { return captures(*alice) == "0 1" && captures(*bob) == "0 1"; }))
        << captures(*alice) << " / " << captures(*bob) << "\n"
        << dump(seen_by(*server));
    // Each holds the scores key: the board shows the capturer's four
    // points and capture, and the teams' captures red 0, blue 1 last.
    for (game_client *c : {alice.get(), bob.get()}) {
        c->command("HOLD Tab");
        std::string board;
        EXPECT_TRUE(eventually([&] {
            board = scoreboard(*c);
            return board.find("CAPTURE THE FLAG") != std::string::npos &&
                   board.find("| " + name + " | 4 | 1 | ") != std::string::npos &&
                   board.ends_with(" | 0 | 1");
        })) << board;
        c->command("RELEASE Tab");
    }
}

// A deathmatch to one kill, over dm01 then dm02: Alice shoots Bob dead,
// the round ends on every machine with her on top of the scoreboard, and
// all three go on to the next level.
using FragLimitRun = Deathmatch<1>;

TEST_F(FragLimitRun, AliceShootsBobDeadAndTheServerGoesOnToTheNextLevel) {
    ASSERT_TRUE(
        eventually([&] { return seen_by(*alice)["Alice"].has && seen_by(*bob)["Bob"].has; }));
    alice->command("PLACE 40 4.1 10");
    bob->command("PLACE 50 4.1 10");
    bodies s;
    ASSERT_TRUE(eventually([&] {
        s = seen_by(*server);
        return std::fabs(s["Alice"].x - 40) < 0.5f && std::fabs(s["Bob"].x - 50) < 0.5f;
    })) << dump(s);
    // Each faces the other; she shoots until the server has his body down
    // (his spawn protection refuses the first shots).
    bob->command("FACE Alice");
    const size_t a = alice->out.size(), b = bob->out.size();
    ASSERT_TRUE(eventually([&] {
        if (server->out.text().find("Bob was killed by Alice") != std::string::npos) return true;
        alice->command("FACE Bob");
        alice->command("FIRE");
        return false;
    })) << dump(seen_by(*server))
        << server->out.text();
    // Both read the obituary, and the round ends at once: her one kill is
    // the limit.
    EXPECT_TRUE(shows(*alice, "CON: Bob was killed by Alice", a));
    EXPECT_TRUE(shows(*bob, "CON: Bob was killed by Alice", b));
    EXPECT_TRUE(shows(*alice, "STATE 33 dm01.zql", a));
    EXPECT_TRUE(shows(*bob, "STATE 33 dm01.zql", b));
    // Both watch the round's end through one of the level's fixed cameras.
    for (game_client *c : {alice.get(), bob.get()}) {
        const std::string view = answer(*c, "CAMERA");
        EXPECT_TRUE(view == fixed_view(0) || view == fixed_view(1)) << view;
    }
    // The round's scoreboard on both screens: Alice first with her point.
    for (game_client *c : {alice.get(), bob.get()}) {
        std::string board;
        EXPECT_TRUE(eventually([&] {
            board = scoreboard(*c);
            return board.find("DEATHMATCH") != std::string::npos &&
                   board.find("| Alice | 1 | ") != std::string::npos &&
                   board.find("| Bob | 0 | ") != std::string::npos;
        })) << board;
        EXPECT_LT(board.find("| Alice |"), board.find("| Bob |")) << board;
    }
    // The rotation's next level on all three, and the new round starts
    // from nothing.
    EXPECT_TRUE(shows(*alice, "STATE 10 dm02.zql", a));
    EXPECT_TRUE(shows(*bob, "STATE 10 dm02.zql", b));
    EXPECT_TRUE(server->wait_ready("dm02.zql")) << server->out.text();
}

// One client on a dedicated server playing dm01, its forced respawn on or
// off.
template <bool FORCED> class OneClient : public testing::Test {
  protected:
    void SetUp() override {
        SKIP_UNLESS(sample_built(), "the runnable root is not built");
        dedicated_block b;
        b.max_time = 60;
        b.force_respawn = FORCED;
        server = std::make_unique<dedicated_server>(dedicated_config_text({b}));
        ASSERT_TRUE(server->wait_ready("dm01.zql")) << server->out.text();
        alice = std::make_unique<game_client>("Alice", server->port);
        ASSERT_TRUE(shows(*alice, "STATE 10 dm01.zql", 0));
        ASSERT_TRUE(eventually([&] { return seen_by(*alice)["Alice"].has; }));
    }
    std::unique_ptr<dedicated_server> server;
    std::unique_ptr<game_client> alice;
};

// Without the forced respawn a dead player's body stays gone until it asks
// for another, and meanwhile it looks through the level's next fixed camera.
using DeathViewRun = OneClient<false>;

TEST_F(DeathViewRun, ADeadPlayerWatchesThroughTheLevelsNextFixedCamera) {
    EXPECT_EQ(answer(*alice, "CAMERA").substr(0, 2), "0 ") << "the body's own view";
    alice->command("kill");
    std::string view;
    EXPECT_TRUE(eventually([&] {
        view = answer(*alice, "CAMERA");
        return !seen_by(*alice)["Alice"].has && view == fixed_view(1);
    })) << view
        << "\n"
        << dump(seen_by(*alice));
}

// With it the server gives a dead player a new body at once, no key asked.
using ForcedRespawnRun = OneClient<true>;

TEST_F(ForcedRespawnRun, ADeadPlayerIsBackAtOnceWithoutAKey) {
    const int made = heard(*alice, "entity_create");
    const size_t from = server->out.size();
    alice->command("kill");
    ASSERT_TRUE(shows(*server, "Alice", from)) << "the obituary";
    body b;
    EXPECT_TRUE(eventually([&] {
        b = seen_by(*alice)["Alice"];
        return heard(*alice, "entity_create") > made && b.has && b.life > 0;
    })) << dump(seen_by(*alice));
    EXPECT_EQ(answer(*alice, "CAMERA").substr(0, 2), "0 ") << "its view is the new body's";
}

} // namespace
