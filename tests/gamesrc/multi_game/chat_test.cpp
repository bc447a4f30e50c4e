// Chat through a server in this process: the relay to everyone or to the
// sender's team, what the host prints, and the lines a server refuses; a
// dedicated server's "say"; what a client prints of what it hears.
#include "tests/support/netgame_fixture.h"

#include "gamesrc/multi_game/multi_chat.h"
#include "gamesrc/multi_game/multi_dispatch.h"
#include "gamesrc/multi_game/multi_session.h"
#include "gamesrc/multi_net/multi_msg.h"
#include "ysdk/console/console.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

struct heard {
    uint8_t sender, mode;
    std::string text;
};

// The chat lines the peer has heard since last asked.
std::vector<heard> chat_of(game_peer &p) {
    p.work();
    std::vector<heard> out;
    game_msg_in m;
    while (p.take(MULTI_MSG_CHAT_LINE, &m)) {
        game_payload_reader r{m.payload};
        heard h;
        h.sender = r.u8();
        h.mode = r.u8();
        h.text = r.str();
        EXPECT_FALSE(r.bad);
        out.push_back(h);
    }
    return out;
}

// The console's lines since mark (console_lines_written() at the time),
// but the network's notes of what it refused.
std::vector<std::string> printed_since(int mark) {
    std::vector<std::string> out;
    for (int age = console_lines_written() - mark - 1; age >= 0; --age) {
        const char *l = console_ring_line(age, nullptr);
        if (l && std::strncmp(l, "net: ", 5) != 0) out.push_back(l);
    }
    return out;
}

// A listen server whose host plays on the red team of a capture-the-flag
// game, with Alice and Carol (red) and Bob (blue).
class ChatServer : public NetgameServer {
  protected:
    void SetUp() override {
        NetgameServer::SetUp();
        multi_stop();
        player_module_init(false);
        player_set_name(local_player, "Host");
        multi_set_server(true);
        multi_start(false, nullptr);
        netgame.flags |= NETGAME_ROUND_RUNNING;
        netgame.game_type = MULTI_CAPTURE_THE_FLAG;
        multi_frame_enable();
        ASSERT_TRUE(join(alice, "Alice"));
        ASSERT_TRUE(join(bob, "Bob"));
        ASSERT_TRUE(join(carol, "Carol"));
        // Joiners are spread over the teams at random: these are set.
        for (game_peer *p : {&alice, &bob, &carol})
            multi_player_find_by_id(p->net_id)->team = p == &bob ? 1 : 0;
        console_set_dedicated(false);
        settle();
    }
    void TearDown() override {
        console_set_dedicated(true);
        NetgameServer::TearDown();
    }
    // Frames until everything sent has arrived, each peer's chat forgotten.
    void settle() {
        for (int i = 0; i < 5; ++i)
            server_frame();
        for (game_peer *p : {&alice, &bob, &carol})
            chat_of(*p);
    }
    game_peer alice, bob, carol;
};

TEST_F(ChatServer, RelayedToEveryoneOrToTheSendersTeam) {
    const uint8_t host = local_player->net->net_id;
    const std::string team = multi_text(833); // the team chat's prefix
    constexpr int OWN = -1, BOBS = -2;
    struct row {
        const char *what;
        game_peer *from; // null: the host types it
        int as;          // the sender id the message gives
        uint8_t mode;
        std::set<std::string> reach;
        std::string printed; // the host's console line, "" none
    };
    const row rows[] = {
        {"to all from a red player", &alice, OWN, 0, {"Alice", "Bob", "Carol"}, "Alice:  hello"},
        {"team chat from a red player", &alice, OWN, 1, {"Alice", "Carol"}, team + "Alice:  hello"},
        {"team chat from the blue player", &bob, OWN, 1, {"Bob"}, ""},
        {"the host to all", nullptr, OWN, 0, {"Alice", "Bob", "Carol"}, "Host:  hello"},
        {"the host to its team", nullptr, OWN, 1, {"Alice", "Carol"}, team + "Host:  hello"},
        {"in another player's name", &alice, BOBS, 0, {}, ""},
        {"in the server's name", &alice, MULTI_NO_NET_ID, 0, {}, ""},
        {"in a mode that is neither", &alice, OWN, 2, {}, ""},
    };
    for (const row &r : rows) {
        int mark = console_lines_written();
        uint32_t refused = multi_get_drop_counts().malformed;
        uint8_t id = r.as == OWN    ? (r.from ? r.from->net_id : host)
                     : r.as == BOBS ? bob.net_id
                                    : static_cast<uint8_t>(r.as);
        if (r.from)
            r.from->send_raw(chat_line_msg(id, r.mode, "hello"));
        else
            chat_send("hello", r.mode);
        for (int i = 0; i < 5; ++i)
            server_frame();
        std::set<std::string> reached;
        const std::pair<const char *, game_peer *> peers[] = {
            {"Alice", &alice}, {"Bob", &bob}, {"Carol", &carol}};
        for (auto [name, p] : peers)
            for (const heard &h : chat_of(*p)) {
                EXPECT_EQ(h.sender, id) << r.what;
                EXPECT_EQ(h.mode, r.mode) << r.what;
                EXPECT_EQ(h.text, "hello") << r.what;
                reached.insert(name);
            }
        EXPECT_EQ(reached, r.reach) << r.what;
        std::vector<std::string> printed = printed_since(mark);
        if (r.printed.empty())
            EXPECT_TRUE(printed.empty()) << r.what << ": " << (printed.empty() ? "" : printed[0]);
        else
            EXPECT_EQ(printed, std::vector<std::string>{r.printed}) << r.what;
        if (r.reach.empty() && r.from) {
            EXPECT_EQ(multi_get_drop_counts().malformed, refused + 1) << r.what;
        }
    }
}

// What reaches consoles is one line of printable text, cut at 256.
TEST_F(ChatServer, TextIsCleanedAndCut) {
    int mark = console_lines_written();
    alice.send_raw(chat_line_msg(alice.net_id, 0, "a\nb\x1b[31m%s" + std::string(300, 'z')));
    for (int i = 0; i < 5; ++i)
        server_frame();
    std::vector<heard> got = chat_of(bob);
    ASSERT_EQ(got.size(), 1u);
    std::string kept = "ab[31m%s" + std::string(256 - 8, 'z');
    EXPECT_EQ(got[0].text, kept);
    std::vector<std::string> printed = printed_since(mark);
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0].substr(0, 16), "Alice:  ab[31m%s");
}

// A player's lines beyond its pace are neither printed nor relayed: of a
// flood, its burst and then one a second reach the others, whose own lines
// pass as ever.
TEST_F(ChatServer, AFloodReachesTheOthersOnlyAtItsSendersPace) {
    const int mark = console_lines_written();
    const uint32_t paced = multi_get_drop_counts().paced;
    auto flood = [&](int lines) {
        // Three lines a datagram, as a client's buffer packs them.
        for (int at = 0; at < lines; at += 3) {
            net_bytes d;
            for (int i = at; i < std::min(lines, at + 3); ++i) {
                net_bytes m = chat_line_msg(alice.net_id, 0, std::string(200, 'x'));
                d.insert(d.end(), m.begin(), m.end());
            }
            alice.send_raw(d);
            server_frame();
        }
        for (int i = 0; i < 5; ++i)
            server_frame();
    };
    flood(200);
    EXPECT_EQ(chat_of(bob).size(), static_cast<size_t>(CHAT_BURST));
    EXPECT_EQ(printed_since(mark).size(), static_cast<size_t>(CHAT_BURST));
    EXPECT_EQ(multi_get_drop_counts().paced - paced, 200u - CHAT_BURST);

    net_clock::advance(3 * CHAT_PACE_MS);
    flood(20);
    EXPECT_EQ(chat_of(bob).size(), 3u);
    carol.send_raw(chat_line_msg(carol.net_id, 0, "hello"));
    for (int i = 0; i < 5; ++i)
        server_frame();
    EXPECT_EQ(chat_of(bob).size(), 1u);
}

TEST_F(NetgameServer, DedicatedServerSaysToEveryoneAsTheServer) {
    multi_set_dedicated(true);
    game_peer a, b;
    ASSERT_TRUE(join(a, "Alice"));
    ASSERT_TRUE(join(b, "Bob"));
    for (int i = 0; i < 5; ++i)
        server_frame();
    chat_of(a);
    chat_of(b);
    ASSERT_EQ(console_execute("say hello there"), 0);
    ASSERT_EQ(console_execute("say"), 0);
    for (int i = 0; i < 5; ++i)
        server_frame();
    for (game_peer *p : {&a, &b}) {
        std::vector<heard> got = chat_of(*p);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].sender, MULTI_NO_NET_ID);
        EXPECT_EQ(got[0].mode, 0);
        EXPECT_EQ(got[0].text, "hello there");
    }
}

// A client prints what its server relays, and only what is meant for it.
TEST(ChatClient, PrintsWhatItsServerRelays) {
    const net_addr server{0x7F000001, 7755};
    multi_forget();
    multi_player_install();
    player_module_init(false);
    multi_set_in_netgame(true);
    multi_set_server(false);
    netgame.server_addr = server;
    netgame.game_type = MULTI_CAPTURE_THE_FLAG;
    local_player->net->net_id = 1;
    player *blue = player_create(false);
    player_set_name(blue, "Bob");
    blue->net->net_id = 4;
    blue->team = 1;
    console_set_dedicated(false);
    struct row {
        net_bytes msg;
        std::vector<std::string> printed;
    };
    const row rows[] = {
        {chat_line_msg(MULTI_NO_NET_ID, 0, "restart soon"), {"Server:  restart soon"}},
        {chat_line_msg(4, 0, "hi"), {"Bob:  hi"}},
        {chat_line_msg(4, 1, "blue only"), {}},
        {chat_line_msg(9, 0, "from nobody"), {}},
    };
    for (const row &r : rows) {
        int mark = console_lines_written();
        multi_process_packet(r.msg.data(), static_cast<int>(r.msg.size()), server, nullptr, false);
        EXPECT_EQ(printed_since(mark), r.printed);
    }
    console_set_dedicated(true);
    multi_forget();
    player_delete_all();
}

} // namespace
