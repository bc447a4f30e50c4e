// The server list's tables: the two list files (round trip, damaged sizes,
// the favourites' cap), the view's orders and filters, the ping schedule
// with its time-outs, the answers, servers typed by address and the
// simultaneous-ping setting.
#include "fe_env.h"

#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/gamewide/localize.h"
#include "gamesrc/multi_game/serverlist.h"
#include "gamesrc/zq/switches.h"
#include "tests/support/temp_dir.h"
#include "tools/file_writer.h"
#include "tools/net_loopback.h"
#include "tools/server_list_writer.h"
#include "ysdk/console/console.h"
#include "ysdk/os/registry.h"

#include <SDL.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<uint8_t> file_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

server_list_row row(uint32_t address, uint16_t port, const std::string &name, int16_t ping = -1,
                    uint8_t players = 0, int32_t type = 0) {
    server_list_row r;
    r.address = address;
    r.port = port;
    r.name = name;
    r.ping = ping;
    r.players = players;
    r.max_players = 8;
    r.game_type = type;
    r.level = name.empty() ? "" : "dm_" + name;
    r.type_text = type == 1 ? "CTF" : "DM";
    return r;
}

bool console_said(const std::string &text) {
    for (int age = 0; age < 20; ++age)
        if (const char *line = console_ring_line(age, nullptr))
            if (std::string(line).find(text) != std::string::npos) return true;
    return false;
}

class ServerList : public testing::Test {
  protected:
    void SetUp() override {
        const char *old = std::getenv("XDG_CONFIG_HOME");
        saved_config = old ? old : "";
        setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
        reg_set_base_key("Tarnwell", "Server list test");
        fe_reset();
        net_clock::install(100000);
        serverlist_forget();
        std::filesystem::remove(list_path());
        std::filesystem::remove(favourites_path());
        serverlist_set_simultaneous_pings(16);
        localize_add_string("CTF", 724);
    }
    void TearDown() override {
        serverlist_forget();
        net_clock::uninstall();
        setenv("XDG_CONFIG_HOME", saved_config.c_str(), 1);
    }
    // The files in the game's root folder, by their host paths.
    static std::string list_path() { return fe_root() + "/svrlist.adr"; }
    static std::string favourites_path() { return fe_root() + "/favlist.adr"; }
    // A list read from the rows as its file (so no tracker is asked).
    void load(const std::vector<server_list_row> &rows) {
        ASSERT_TRUE(file_write(list_path(), server_list_bytes(rows).data(), rows.size() * 100));
        serverlist_favourites_alloc();
        serverlist_read_files();
        serverlist_rebuild_view();
    }
    std::vector<std::string> view_names() {
        std::vector<std::string> out;
        for (int p = 0; p < serverlist_view_count(); ++p)
            out.push_back(serverlist_entry(serverlist_view_entry(p))->name);
        return out;
    }
    int outstanding() {
        int n = 0;
        for (int i = 0; i < serverlist_count(); ++i)
            n += (serverlist_entry(i)->flags & SERVER_PING_OUTSTANDING) != 0;
        return n;
    }
    temp_dir config{"serverlist_config"};
    std::string saved_config;
};

TEST_F(ServerList, FilesRoundTripAndFavouritesStayCurrent) {
    server_list_row fav = row(0x0A000005, 7755, "Fav", 40, 3, 1);
    fav.flags = SERVER_DEDICATED | SERVER_PASSWORD;
    std::vector<server_list_row> rows = {row(0x0A000009, 7755, "Nine", 12, 2),
                                         row(0x0A000001, 7000, "One", -1, 0), fav};
    ASSERT_TRUE(file_write(favourites_path(), server_list_bytes({fav}).data(), 100));
    load(rows);
    ASSERT_EQ(serverlist_count(), 3);
    // Kept sorted by address, then port.
    EXPECT_STREQ(serverlist_entry(0)->name, "One");
    EXPECT_STREQ(serverlist_entry(1)->name, "Fav");
    EXPECT_EQ(serverlist_entry(1)->flags, SERVER_DEDICATED | SERVER_PASSWORD | SERVER_FAVOURITE);
    EXPECT_EQ(serverlist_favourite_count(), 1);

    // A favourite's record is refreshed from its entry on writing.
    serverlist_update_entry(0x0A000005, 7755, "Fav renamed", "dm02", "", 5, 8, 0, 0x1);
    serverlist_toggle_favourite(2); // Nine becomes a favourite
    serverlist_write_files();
    std::vector<server_list_row> list = server_list_rows(file_bytes(list_path()));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].address, 0x0A000001u);
    EXPECT_EQ(list[0].port, 7000);
    EXPECT_EQ(list[1].name, "Fav renamed");
    EXPECT_EQ(list[1].flags, SERVER_DEDICATED); // bits 0-1 only, as answered
    EXPECT_EQ(list[2].ping, 12);
    std::vector<server_list_row> favs = server_list_rows(file_bytes(favourites_path()));
    ASSERT_EQ(favs.size(), 2u);
    EXPECT_EQ(favs[0].name, "Fav renamed");
    EXPECT_EQ(favs[0].players, 5);
    EXPECT_EQ(favs[1].name, "Nine");

    // And read again as written.
    serverlist_forget();
    serverlist_favourites_alloc();
    serverlist_read_files();
    ASSERT_EQ(serverlist_count(), 3);
    EXPECT_TRUE(serverlist_entry(2)->flags & SERVER_FAVOURITE);
    EXPECT_EQ(serverlist_entry(2)->ping, 12);
}

TEST_F(ServerList, DamagedFilesAreReadAsFarAsWholeAndKept) {
    std::vector<uint8_t> list = server_list_bytes({row(1, 1, "A"), row(2, 2, "B")});
    list.resize(250, 0xEE);
    ASSERT_TRUE(file_write(list_path(), list.data(), list.size()));
    std::vector<server_list_row> many;
    for (uint32_t i = 0; i < 600; ++i)
        many.push_back(row(0x0B000000 + i, 7755, "F" + std::to_string(i)));
    std::vector<uint8_t> favs = server_list_bytes(many);
    favs.push_back(1);
    ASSERT_TRUE(file_write(favourites_path(), favs.data(), favs.size()));

    serverlist_favourites_alloc();
    console_set_dedicated(false); // lines go to the ring, where they are seen
    serverlist_read_files();
    console_set_dedicated(true);
    EXPECT_EQ(serverlist_count(), 2 + SERVERLIST_MAX_FAVOURITES);
    EXPECT_EQ(serverlist_favourite_count(), SERVERLIST_MAX_FAVOURITES);
    EXPECT_TRUE(console_said("svrlist.adr: 50 bytes after the last whole server record"));
    EXPECT_TRUE(console_said("favlist.adr: 1 bytes after the last whole server record"));
    EXPECT_EQ(file_bytes(list_path()).size(), 250u);
    EXPECT_EQ(file_bytes(favourites_path()).size(), 60001u);
    EXPECT_FALSE(serverlist_get_status().tracker_running);
}

TEST_F(ServerList, ViewOrdersAndFilters) {
    server_list_row fav = row(0x0A000003, 1, "carol", 30, 4, 1);
    ASSERT_TRUE(file_write(favourites_path(), server_list_bytes({fav}).data(), 100));
    // Equal keys fall back to the greater address first.
    load({row(0x0A000001, 1, "bob", 30, 4, 0), row(0x0A000002, 1, "", -1, 0, 2),
          row(0x0A000004, 1, "Zed", 5, 1, 0), row(0x0A000005, 1, "alice", -1, 6, 1), fav});
    struct order_case {
        int sort;
        std::vector<std::string> names;
    };
    const order_case cases[] = {
        {SERVERLIST_SORT_FAVOURITE, {"carol", "alice", "Zed", "", "bob"}},
        // Upper case before lower (bytes); an unanswered, empty name last.
        {SERVERLIST_SORT_NAME, {"Zed", "alice", "bob", "carol", ""}},
        {SERVERLIST_SORT_PING, {"Zed", "carol", "bob", "alice", ""}},
        {SERVERLIST_SORT_LEVEL, {"dm_Zed", "dm_alice", "dm_bob", "dm_carol", ""}},
        {SERVERLIST_SORT_PLAYERS, {"alice", "carol", "bob", "Zed", ""}},
        {SERVERLIST_SORT_TYPE, {"carol", "alice", "bob", "", "Zed"}},
    };
    for (const order_case &c : cases) {
        serverlist_set_sort(c.sort);
        std::vector<std::string> got;
        for (int p = 0; p < serverlist_view_count(); ++p) {
            const server_entry *e = serverlist_entry(serverlist_view_entry(p));
            got.push_back(c.sort == SERVERLIST_SORT_LEVEL ? e->level : e->name);
        }
        EXPECT_EQ(got, c.names) << "order " << c.sort;
    }
    serverlist_set_sort(SERVERLIST_SORT_NAME);
    serverlist_set_filter(1);
    EXPECT_EQ(view_names(), (std::vector<std::string>{"alice", "carol"}));
    serverlist_set_filter(0);
    EXPECT_EQ(view_names(), (std::vector<std::string>{"Zed", "bob"}));
    serverlist_set_filter(SERVERLIST_FILTER_ALL);
    EXPECT_EQ(serverlist_view_count(), 5);
}

TEST_F(ServerList, PingsGoOutAFewAtATimeFavouritesFirst) {
    std::vector<server_list_row> rows;
    for (uint32_t i = 0; i < 40; ++i)
        rows.push_back(row(0x0A000100 + i, 7755, ""));
    server_list_row fav = row(0x0A000200, 7755, "");
    ASSERT_TRUE(file_write(favourites_path(), server_list_bytes({fav}).data(), 100));
    load(rows);
    ASSERT_EQ(serverlist_count(), 41);
    serverlist_refresh_all();
    serverlist_ping_frame();
    EXPECT_EQ(outstanding(), 16);
    EXPECT_TRUE(serverlist_entry(40)->flags & SERVER_PING_OUTSTANDING); // the favourite
    EXPECT_FALSE(serverlist_entry(15)->flags & SERVER_PING_OUTSTANDING);
    EXPECT_TRUE(serverlist_get_status().pinging);

    // An answer frees a place for the next in order.
    net_clock::advance(25);
    serverlist_update_entry(0x0A000100, 7755, "first", "dm01", "", 1, 8, 2, 0x5);
    const server_entry *e = serverlist_entry(0);
    EXPECT_EQ(e->ping, 25);
    EXPECT_STREQ(e->type_text, "unknown");
    EXPECT_EQ(e->flags & SERVER_KEPT_FLAGS, SERVER_DEDICATED | SERVER_PASSWORD);
    serverlist_ping_frame();
    EXPECT_EQ(outstanding(), 16);
    EXPECT_TRUE(serverlist_entry(15)->flags & SERVER_PING_OUTSTANDING);
    EXPECT_EQ(serverlist_get_status().pings_done, 1);

    // Time-outs after five seconds do the same; the rest never answer.
    for (int step = 0; step < 4; ++step) {
        net_clock::advance(SERVERLIST_PING_TIMEOUT_MS + 1);
        serverlist_ping_frame();
        serverlist_ping_frame();
    }
    EXPECT_EQ(outstanding(), 0);
    EXPECT_EQ(serverlist_get_status().pings_done, 41);
    EXPECT_EQ(serverlist_get_status().next_ping, -1);
    EXPECT_EQ(serverlist_entry(1)->ping, -1);

    // After Stop, answers are not taken and nothing is sent.
    serverlist_refresh_all();
    serverlist_stop();
    serverlist_ping_frame();
    EXPECT_EQ(outstanding(), 0);
    serverlist_update_entry(0x0A000101, 7755, "late", "", "", 1, 8, 0, 0);
    EXPECT_STREQ(serverlist_entry(1)->name, "");
}

TEST_F(ServerList, AnswersOnTheLanAddServersInternetOnesDoNot) {
    load({row(0x0A000001, 7755, "known")});
    serverlist_set_list_type(SERVERLIST_LAN);
    EXPECT_EQ(serverlist_count(), 0);
    net_clock::advance(7);
    serverlist_update_entry(0x0A000010, 7755, "a", "dm01", "", 1, 8, 0, 0);
    serverlist_update_entry(0x0A000010, 7756, "b", "dm01", "", 1, 8, 1, 0);
    serverlist_update_entry(0x0A000011, 7755, "own text", "dm01", "Tag", 1, 8, 3, 0);
    ASSERT_EQ(serverlist_count(), 3);
    EXPECT_EQ(serverlist_entry(0)->ping, 7);
    EXPECT_STREQ(serverlist_entry(1)->type_text, "CTF");
    EXPECT_STREQ(serverlist_entry(2)->type_text, "Tag");
    // Switching back reads the files the switch wrote.
    serverlist_set_list_type(SERVERLIST_INTERNET);
    ASSERT_EQ(serverlist_count(), 1);
    EXPECT_STREQ(serverlist_entry(0)->name, "known");
    serverlist_update_entry(0x0A000012, 7755, "stranger", "", "", 1, 8, 0, 0);
    EXPECT_EQ(serverlist_count(), 1);
}

TEST_F(ServerList, ServersTypedByAddress) {
    load({row(0x0A000001, 7755, "known")});
    struct typed {
        const char *text;
        bool added;
        uint32_t address;
        uint16_t port;
    };
    const typed cases[] = {
        {"10.0.0.5", true, 0x0A000005, 7755},
        {"10.0.0.6:27000", true, 0x0A000006, 27000},
        {"10.0.0.7 27001", true, 0x0A000007, 27001},
        {"server.example.org", false, 0, 0},
        {"10.0.0.8:port", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const typed &c : cases) {
        int before = serverlist_count();
        EXPECT_EQ(serverlist_add_address(c.text), c.added) << c.text;
        if (!c.added) {
            EXPECT_EQ(serverlist_count(), before) << c.text;
            continue;
        }
        int at = -1;
        ASSERT_TRUE(serverlist_find(c.address, c.port, &at)) << c.text;
        uint32_t flags = serverlist_entry(at)->flags;
        EXPECT_TRUE(flags & SERVER_FAVOURITE);
        EXPECT_TRUE(flags & SERVER_PING_QUEUED);
    }
    EXPECT_EQ(serverlist_favourite_count(), 3);
}

TEST_F(ServerList, SimultaneousPingCommandClampsAndKeepsTheSetting) {
    for (auto [typed, kept] : {std::pair{0, 1}, {99, 32}, {5, 5}}) {
        console_execute(("simultaneous_ping " + std::to_string(typed)).c_str());
        EXPECT_EQ(serverlist_get_status().simultaneous, kept);
        int stored = 0;
        reg_read_int(nullptr, "ServerListSimultaneous_ping", &stored, 0);
        EXPECT_EQ(stored, kept);
    }
}

// The screen on three servers read from the file; the tracker is asked at
// the loopback address, where none answers.
class ServerListScreen : public ServerList {
  protected:
    void SetUp() override {
        ServerList::SetUp();
        // Waiting for a typed key sleeps: the window's thread needs real time
        // to hand it over, while the list's timers stay on the virtual clock.
        net_clock::on_sleep([] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); });
        reg_write_int(nullptr, "MultiServerListBinDerDunDat", 1);
        std::snprintf(zq_switches.tracker_ip, sizeof zq_switches.tracker_ip, "127.0.0.1");
        std::vector<server_list_row> rows = {row(1, 1, "a", 10), row(2, 2, "b", 20),
                                             row(3, 3, "c", 30)};
        ASSERT_TRUE(file_write(list_path(), server_list_bytes(rows).data(), rows.size() * 100));
        gameseq_set_state(GS_MULTI_SERVER_LIST, true);
        fe_frames(1);
        ASSERT_EQ(gameseq_get_state(), GS_MULTI_SERVER_LIST);
        ASSERT_EQ(serverlist_view_count(), 3);
    }
    void TearDown() override {
        fe_reset();
        net_clock::on_sleep(nullptr);
        zq_switches.tracker_ip[0] = 0;
        ServerList::TearDown();
    }
    void keys(std::initializer_list<SDL_Scancode> codes) {
        for (SDL_Scancode c : codes) {
            fe_key(c);
            fe_frames(1);
        }
    }
};

TEST_F(ServerListScreen, SelectionStopsAtTheEndsAndStopHoldsTheListActionsASecond) {
    keys({SDL_SCANCODE_UP});
    EXPECT_EQ(serverlist_get_selected(), 0);
    keys({SDL_SCANCODE_DOWN, SDL_SCANCODE_DOWN, SDL_SCANCODE_DOWN});
    EXPECT_EQ(serverlist_get_selected(), 2);

    // While pinging Get Servers is dimmed; after Stop, until a second has
    // passed since the list action.
    keys({SDL_SCANCODE_R});
    EXPECT_TRUE(serverlist_get_status().pinging);
    keys({SDL_SCANCODE_G});
    EXPECT_FALSE(serverlist_get_status().tracker_running);
    keys({SDL_SCANCODE_C});
    EXPECT_TRUE(serverlist_get_status().stopped);
    keys({SDL_SCANCODE_G});
    EXPECT_FALSE(serverlist_get_status().tracker_running);
    net_clock::advance(SERVERLIST_ACTION_MS + 1);
    fe_frames(1); // the buttons are set at the end of a frame
    keys({SDL_SCANCODE_G});
    EXPECT_TRUE(serverlist_get_status().tracker_running);

    // The screen left for 13 days after Stop: past half the netgame clock's
    // turn, and Get Servers works at once.
    keys({SDL_SCANCODE_C});
    keys({SDL_SCANCODE_G});
    EXPECT_FALSE(serverlist_get_status().tracker_running);
    for (int day = 0; day < 13; ++day)
        net_clock::advance(24 * 3600 * 1000);
    fe_frames(1);
    keys({SDL_SCANCODE_G});
    EXPECT_TRUE(serverlist_get_status().tracker_running);
}

} // namespace
