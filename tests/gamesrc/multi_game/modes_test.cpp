// The netgame's small services and what it adds to the screen: power-ups,
// the update rate, respawn requests and the use key as the server judges
// them, the message box, the time left and the scoreboard's order.
#include "gamesrc/multi_net/multi.h"
#include "gamesrc/multi_game/multi_dispatch.h"
#include "gamesrc/multi_game/multi_hud.h"
#include "gamesrc/multi_game/multi_rate.h"
#include "gamesrc/multi_game/multi_session.h"
#include "gamesrc/multi_net/multi_hud_box.h"
#include "gamesrc/multi_rules/multi_powerup.h"
#include "gamesrc/multi_rules/multi_splitscreen.h"
#include "gamesrc/multi_game/multi_update.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/particle/particle_hooks.h"
#include "gamesrc/player/player.h"
#include "gamesrc/player/player_controls.h"
#include "gamesrc/player/player_hooks.h"
#include "tests/support/game_window.h"
#include "tests/support/player_stand_ins.h"
#include "tests/support/temp_dir.h"
#include "tools/net_game.h"
#include "tools/net_modes.h"
#include "ysdk/console/console.h"
#include "ysdk/geom/mesh_render.h"
#include "ysdk/gr/gr.h"
#include "ysdk/gr/gr_font.h"
#include "ysdk/os/registry.h"
#include "ysdk/timer/timestamp.h"
#include "ysdk/yfile/yfile.h"

#include <gtest/gtest.h>

namespace {

// Two loopback hosts with different ports, so a packet can be told by its sender: the client test
// below sends one update from B and the same one from its server's address.
const net_addr A{NET_LOOPBACK + 1, 5001};
const net_addr B{NET_LOOPBACK + 2, 5002};

// A server with the local player and two joined players, A and B.
class Modes : public testing::Test {
  protected:
    // Every test starts as the server, with net ids 1 and 2 for a and b; the first payload byte in
    // the tests refers to these ids. Tests of a client's behaviour switch with
    // multi_set_server(false) after this has run.
    void SetUp() override {
        multi_forget();
        player_delete_all();
        multi_player_install();
        player_module_init(false);
        multi_set_in_netgame(true);
        multi_set_server(true);
        a = joined(A, 1);
        b = joined(B, 2);
    }
    void TearDown() override {
        // The sockets 1001 and 1002 are invented numbers that no call opened, so they are taken
        // away before the netgame and the players are torn down.
        for (player *p : {a, b})
            p->net->socket = -1;
        player_actions_stand_in(nullptr);
        multi_forget();
        player_delete_all();
    }
    static player *joined(const net_addr &addr, uint8_t id) {
        player *p = player_create(false);
        p->net->addr = addr;
        p->net->net_id = id;
        p->net->socket = 1000 + id; // never flushed here: what is queued stays
        return p;
    }
    // Calls one handler directly with the payload alone, so neither a message type byte nor the
    // dispatcher's sender checks are involved. A null sender goes with an empty address.
    static void hear(multi_handler h, const net_bytes &payload, player *from) {
        multi_reader r(payload.data(), static_cast<int>(payload.size()));
        h(r, multi_msg_in{0, from ? from->net->addr : net_addr{}, from, false});
    }
    player *a = nullptr, *b = nullptr;
};

// On a clock that starts at 0, a's power-up would end at 1000 ms and b's at 500. Taking a's again
// at 800 moves its end to 1800.
TEST_F(Modes, APowerUpTakenAgainRestartsItsTimeAndExpiresAlone) {
    EXPECT_EQ(multi_powerup_kind_find("multi damage amplifier"), POWERUP_DAMAGE_AMP);
    EXPECT_EQ(multi_powerup_kind_find("Medical Kit"), -1);
    multi_powerup_add(a, POWERUP_INVULNERABILITY, 1000);
    multi_powerup_add(b, POWERUP_DAMAGE_AMP, 500);
    timestamp_advance_clocks(800);
    multi_powerup_add(a, POWERUP_INVULNERABILITY, 1000);
    // Still 2: the second pick-up reuses a's node, and b's, though past its 500 ms, is counted
    // until the next frame removes it.
    EXPECT_EQ(multi_powerup_count(), 2);
    multi_powerup_do_frame();
    EXPECT_TRUE(multi_powerup_has(a, POWERUP_INVULNERABILITY));
    EXPECT_FALSE(multi_powerup_has(b, POWERUP_DAMAGE_AMP));
    // Now at 1100 ms, past the first end at 1000 but before the restarted one at 1800.
    timestamp_advance_clocks(300);
    multi_powerup_do_frame();
    EXPECT_TRUE(multi_powerup_has(a, POWERUP_INVULNERABILITY)) << "restarted at 800 ms";
    // Now at 1900 ms, past the restarted end.
    timestamp_advance_clocks(800);
    multi_powerup_do_frame();
    EXPECT_EQ(multi_powerup_count(), 0);

    multi_powerup_add(a, POWERUP_NANOSHIELD, 1000);
    multi_powerup_add(a, POWERUP_SUPER_HEALTH, 1000);
    EXPECT_EQ(multi_powerup_count(), 0) << "untimed kinds keep no node";
    // Two timed nodes for a and one for b; removing all of a's must leave b's alone, though it is
    // of a kind that a held too.
    multi_powerup_add(a, POWERUP_DAMAGE_AMP, 1000);
    multi_powerup_add(a, POWERUP_INVULNERABILITY, 1000);
    multi_powerup_add(b, POWERUP_DAMAGE_AMP, 1000);
    multi_powerup_remove_all(a);
    EXPECT_EQ(multi_powerup_count(), 1);
}

TEST_F(Modes, TheRateCommandSetsClampsAndKeepsTheRate) {
    struct row {
        const char *line;
        int rate;
    };
    // The rows run in order and share one rate: the unknown word in the last row leaves the 15000
    // of the row before. Numbers are clamped to 1000 at the bottom and 30000 at the top.
    const row rows[] = {
        {"rate lan", 30000},   {"rate isdn", 5000},   {"rate 500", 1000},
        {"rate 99999", 30000}, {"rate cable", 15000}, {"rate fibre", 15000}, // unchanged
    };
    for (const row &r : rows) {
        console_execute(r.line);
        EXPECT_EQ(multi_rate_get(), r.rate) << r.line;
        EXPECT_EQ(local_player->net->update_rate, r.rate) << r.line;
        int stored = 0;
        reg_read_int(nullptr, MULTI_REG_UPDATE_RATE, &stored, 0);
        EXPECT_EQ(stored, r.rate) << r.line;
    }
    // The server tells everybody.
    auto msgs = split_game_msgs(a->net->reliable, a->net->reliable_count, true);
    ASSERT_FALSE(msgs.empty());
    EXPECT_EQ(msgs.back().type, MULTI_MSG_RATE_CHANGE);
    // The rate travels low byte first: 0x98, 0x3A is 0x3A98, which is 15000, the rate after the
    // last row.
    EXPECT_EQ(msgs.back().payload, (net_bytes{local_player->net->net_id, 0x98, 0x3A}));

    // The stored rate has a higher floor than the command: 1500 would be taken by "rate 1500", yet
    // reading it at start raises it to 2600.
    reg_write_int(nullptr, MULTI_REG_UPDATE_RATE, 1500);
    multi_rate_init();
    EXPECT_EQ(multi_rate_get(), 2600) << "a stored rate below 2600 is raised";
}

TEST_F(Modes, APlayerChangesOnlyItsOwnRate) {
    // The payload is a net id and a rate, low byte first: 0x10, 0x27 is 0x2710, or 10000.
    hear(multi_handle_rate_change, {1, 0x10, 0x27}, a);
    EXPECT_EQ(a->net->update_rate, 10000);
    // The sender is still a but the id is b's, so b's rate must stay at its default.
    hear(multi_handle_rate_change, {2, 0x10, 0x27}, a);
    EXPECT_EQ(b->net->update_rate, MULTI_DEFAULT_RATE);
    // A rate of 1 is raised to the minimum and not refused, so it counts as the second taken
    // change below.
    hear(multi_handle_rate_change, {1, 0x01, 0x00}, a);
    EXPECT_EQ(a->net->update_rate, MULTI_MIN_RATE);
    auto msgs = split_game_msgs(b->net->reliable, b->net->reliable_count, true);
    EXPECT_EQ(msgs.size(), 2u) << "each taken change goes to everybody";
}

TEST_F(Modes, UseKeysAreTakenOnlyFromTheirOwnPlayer) {
    // The lambda captures nothing, so the counter it raises has to be static; it is zeroed by hand
    // because a static is initialised only once, even if the test is repeated.
    static int used;
    used = 0;
    static player_action_calls counting{};
    counting.use = [](player *) { ++used; };
    player_actions_stand_in(&counting);
    multi_reset_drop_counts();
    // Id 2 sent by player 1 is counted as malformed. The next message, with the right id, is not,
    // which is why the empty one brings the count to 2 and not 3.
    hear(multi_handle_use_key_pressed, {2}, a);
    EXPECT_EQ(multi_get_drop_counts().malformed, 1u);
    hear(multi_handle_use_key_pressed, {1}, a);
    EXPECT_EQ(used, 0) << "a player without a body uses nothing";
    hear(multi_handle_use_key_pressed, {}, a);
    EXPECT_EQ(multi_get_drop_counts().malformed, 2u) << "cut short";
}

TEST_F(Modes, ATriggerTheClientDoesNotHaveIsIgnored) {
    multi_set_server(false);
    // A message of full length: the test asks only that the call returns. The counts are reset
    // after it, so the 1 expected below comes from the three-byte message alone.
    hear(multi_handle_trigger_activate, {1, 2, 3, 4, 0xFF, 0xFF, 0xFF, 0xFF}, nullptr);
    multi_reset_drop_counts();
    hear(multi_handle_trigger_activate, {1, 2, 3}, nullptr);
    EXPECT_EQ(multi_get_drop_counts().malformed, 1u);
}

// A client's particles hurt nobody (the server's hits count), and every
// machine of a netgame picks its characters' detail from farther away.
TEST_F(Modes, LowerModulesAskTheNetgameWhatRuns) {
    multi_install();
    struct row {
        const char *what;
        bool in_netgame, server;
        bool client, network;
    };
    const row rows[] = {
        {"single player", false, false, false, false},
        {"server", true, true, false, true},
        {"client", true, false, true, true},
    };
    // Not being the server is not enough to be a client: the single player row has both flags
    // false and must answer no.
    for (const row &r : rows) {
        multi_set_in_netgame(r.in_netgame);
        multi_set_server(r.server);
        ASSERT_TRUE(mesh_network_game);
        EXPECT_EQ(game_is_client(), r.client) << r.what;
        EXPECT_EQ(mesh_network_game(), r.network) << r.what;
    }
    // The hook is a global that would otherwise outlive this test.
    mesh_network_game = nullptr;
}

TEST(SplitScreen, LimitsEndTheGameOnlyWhenSet) {
    player_delete_all();
    multi_player_install();
    player_module_init(false);
    player *two = player_create(true);
    ASSERT_NE(two, nullptr);
    splitscreen_settings &set = splitscreen_get_settings();
    struct row {
        int kills, minutes;
        float seconds;
        bool paused;
        int second_score;
        bool over;
    };
    const row rows[] = {
        {0, 0, 600, false, 50, false}, // no limits: time runs below 0 for nothing
        {0, 1, 59.9f, false, 0, false},
        {0, 1, 60.1f, false, 0, true},
        {0, 1, 120, true, 0, false}, // paused frames do not count
        {10, 0, 1, false, 9, false},
        {10, 0, 1, false, 10, true}, // the second player reaches the limit
    };
    // Each row sets its limits before starting them, and the start must also clear the result of
    // the row before: the paused row expects false right after one that ended the game.
    for (const row &r : rows) {
        set.kill_limit = r.kills;
        set.time_limit = r.minutes;
        two->score.score = static_cast<int16_t>(r.second_score);
        splitscreen_start_limits();
        // Whole half-second steps: 59.9 gives 120 calls, exactly 60 seconds, and the game goes on;
        // 60.1 gives 121 calls, 60.5 seconds, and it is over. So the limit has to be passed, not
        // just reached.
        for (float t = 0; t < r.seconds; t += 0.5f)
            splitscreen_check_limits(0.5f, r.paused);
        EXPECT_EQ(splitscreen_is_game_over(), r.over)
            << r.kills << " " << r.minutes << " " << r.seconds;
    }
    // The settings are a reference to shared state, so the defaults are put back for later tests.
    set = splitscreen_settings{};
    EXPECT_FALSE(splitscreen_announce(SPLITSCREEN_GAME_OVER_ANNOUNCER, true, false))
        << "an announcement without a sound plays nothing";
    player_delete_all();
}

TEST(SplitScreen, APlayerDeadLongEnoughAsksToComeBack) {
    player_delete_all();
    multi_player_install();
    player_module_init(false);
    player *two = player_create(true);
    ASSERT_NE(two, nullptr);
    two->split_time_dead = 1.5f;
    player_split_respawn_request(two);
    EXPECT_EQ(two->split_respawn_request, 1);
    EXPECT_EQ(two->split_time_dead, 0.0f) << "the time dead starts again";
    netgame_mode.split_screen = false;
    player_delete_all();
}

TEST_F(Modes, AClientTakesTheNetgameUpdateOnlyFromItsServer) {
    const net_addr server{NET_LOOPBACK + 3, 7755};
    multi_set_server(false);
    netgame.server_addr = server;
    netgame_update_fields f;
    // Player 1 with ping 80, loss 127, and score -2. Loss is sent as a fraction of 255, so 127
    // reads back as about 0.498, and the score has to keep its sign.
    f.entries = {{1, 80, 127, -2, 1}};
    f.level_time = 42.0f;
    const net_bytes msg = game_msg(MULTI_MSG_NETGAME_UPDATE, netgame_update_payload(f));
    // The same bytes are processed twice and only the sender's address differs, so the address
    // alone decides whether they are taken.
    multi_process_packet(msg.data(), static_cast<int>(msg.size()), B, nullptr, false);
    EXPECT_EQ(a->score.score, 0) << "a stranger's update is dropped";
    multi_process_packet(msg.data(), static_cast<int>(msg.size()), server, nullptr, false);
    EXPECT_EQ(a->score.score, -2);
    EXPECT_EQ(a->net->ping, 80);
    EXPECT_NEAR(a->net->packet_loss, 0.498f, 0.001f);
    EXPECT_EQ(level.level_time, 42.0f);
}

// The message box and the scoreboard measured in a block font, 6 pixels a
// character, on a 640-pixel screen: the box is 320 pixels wide.
class NetgameHud : public Modes {
  protected:
    // The font file is written before the file system is started on its directory, and the HUD is
    // set up last, with the font loaded and the screen width in place.
    void SetUp() override {
        Modes::SetUp();
        ASSERT_TRUE(yf_font_write(root.path() + "/font.yf", block_font(6, 8)));
        yfile_shutdown();
        yfile_init(root.path().c_str(), false);
        yfile_add_path_type("", ".yf", true);
        ASSERT_GE(gr_load_font("font.yf", 0), 0);
        saved_w = gr_screen.max_w;
        gr_screen.max_w = 640;
        multi_hud_level_init();
    }
    void TearDown() override {
        gr_screen.max_w = saved_w;
        gr_font_close();
        yfile_shutdown();
        Modes::TearDown();
    }
    temp_dir root;
    int saved_w = 0;
};

TEST_F(NetgameHud, MessagesWrapIntoTheBoxNewestFirst) {
    multi_hud_add_message("100% sure", 0, "Ann:");
    EXPECT_EQ(multi_hud_message_line(0).prefix, "Ann:");
    EXPECT_EQ(multi_hud_message_line(0).text, "100  sure") << "a percent sign is a blank";
    EXPECT_EQ(multi_hud_message_line(0).team, 0);

    // 53 characters fit a line.
    const std::string long_text = std::string(50, 'x') + " " + std::string(20, 'y');
    multi_hud_add_message(long_text.c_str(), 3, "");
    EXPECT_EQ(multi_hud_message_line(1).text, std::string(50, 'x'));
    EXPECT_EQ(multi_hud_message_line(0).text, std::string(20, 'y'));
    EXPECT_EQ(multi_hud_message_line(2).prefix, "Ann:");

    // A prefix that fills the first line alone is refused.
    const std::string wide_prefix = std::string(50, 'p') + ": ";
    // The prefix takes 52 of the 53 characters, so not even "and" fits beside it; the newest line
    // stays the one from before.
    multi_hud_add_message("and more words", 1, wide_prefix.c_str());
    EXPECT_EQ(multi_hud_message_line(0).text, std::string(20, 'y'));
}

TEST_F(NetgameHud, TheTimeLeftIsWorkedOutAfreshEachFrame) {
    netgame.time_limit_end = 3600.0f;
    level.level_time = 0.0f;
    int h, m, s;
    multi_hud_time_left(&h, &m, &s);
    EXPECT_EQ(multi_hud_time_text(h, m, s), "01:00:00");
    level.level_time = 1.0f;
    multi_hud_time_left(&h, &m, &s);
    EXPECT_EQ(multi_hud_time_text(h, m, s), "00:59:59");
    // Clocks a server sent past an int's reach are held there.
    netgame.time_limit_end = 1e20f;
    // 1e20 is far beyond an int, and converting such a float is undefined in C++, so the clock has
    // to be limited before it is split into hours.
    multi_hud_time_left(&h, &m, &s);
    EXPECT_EQ(h, int(LEVEL_CLOCK_LIMIT) / 3600);
}

TEST_F(NetgameHud, TheScoreboardSortsByScoreLaterPlayersFirstAmongEquals) {
    local_player->score.score = 3;
    a->score.score = 5;
    b->score.score = 3;
    const player *list[SCOREBOARD_MAX_PLAYERS];
    EXPECT_EQ(scoreboard_snapshot(list, player_list, game_player_count()), local_player);
    EXPECT_EQ(list[0], a);
    EXPECT_EQ(list[1], b) << "b comes after the local player in the list";
    EXPECT_EQ(list[2], local_player);

    int column, row;
    // Places count from 0: place 16 of 17 is the 17th row, while place 15 of 16 still belongs to
    // the left column.
    scoreboard_dm_place(16, 17, &column, &row);
    EXPECT_EQ(column, 1);
    EXPECT_EQ(row, 0) << "the 17th row starts the right column";
    scoreboard_dm_place(15, 16, &column, &row);
    EXPECT_EQ(column, 0);

    // Five letters of 6 pixels fill the 30, and the dots are added beyond that width. "Ann" needs
    // 18 pixels and stays whole.
    EXPECT_EQ(scoreboard_cut_name("Annabel", 30), "Annab...");
    EXPECT_EQ(scoreboard_cut_name("Ann", 30), "Ann");
}

} // namespace
