// The server's side of the join sequence and the roster, in this process
// with peers made of the transport alone.
#include "tests/support/netgame_fixture.h"

#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/multi_game/multi_session.h"
#include "gamesrc/multi_net/multi_msg.h"
#include "ysdk/console/console.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

int count_of(uint8_t type, const game_peer &p) {
    int n = 0;
    for (const game_msg_in &m : p.inbox)
        n += m.type == type;
    return n;
}

TEST_F(NetgameServer, PeersJoinAndEveryOneHearsOfTheOthers) {
    game_peer a, b;
    ASSERT_TRUE(join(a, "Alice"));
    ASSERT_TRUE(join(b, "Bob"));
    ASSERT_EQ(multi_player_count(), 2);
    player *pa = multi_player_find_by_id(a.net_id);
    player *pb = multi_player_find_by_id(b.net_id);
    ASSERT_TRUE(pa && pb);
    EXPECT_STREQ(pa->name, "Alice");
    EXPECT_NE(pa->net->net_id, pb->net->net_id);
    for (int i = 0; i < 5; ++i)
        server_frame();
    for (player *p : {pa, pb}) {
        EXPECT_EQ(p->net->flags & (NETPLAYER_JOINING | NETPLAYER_IN_GAME), NETPLAYER_IN_GAME);
        EXPECT_EQ(p->net->state_step, MULTI_STATE_DONE);
    }
    a.work();
    game_msg_in m;
    ASSERT_TRUE(a.take(MULTI_MSG_NEW_PLAYER, &m)) << "Alice hears of Bob";
    game_payload_reader r{m.payload};
    EXPECT_EQ(r.u8(), b.net_id);
    r.u32();
    EXPECT_EQ(r.u16(), b.port);
    r.u32();
    r.u32();
    EXPECT_EQ(r.str(), "Bob");
}

// Sixteen players with long names: the roster comes in several messages,
// each within the send buffer, and holds everyone but the recipient.
TEST_F(NetgameServer, RosterOfLongNamesIsSplitWithinTheBuffer) {
    std::vector<std::unique_ptr<game_peer>> peers;
    for (int i = 0; i < 15; ++i) {
        peers.push_back(std::make_unique<game_peer>());
        std::string name = std::string(29, 'a' + i) + "xyz"; // 32: kept to 31
        ASSERT_TRUE(join(*peers.back(), name.c_str())) << i;
    }
    game_peer last;
    last.server = {NET_LOOPBACK, port};
    join_request_fields f;
    f.name = std::string(40, 'q');
    join_accept_fields accepted;
    ASSERT_TRUE(last.request_join(f, server_frame, 20000, &accepted));
    ASSERT_TRUE(last.connect());
    int entries = 0, messages = 0;
    for (int i = 0; i < 20; ++i) {
        server_frame();
        last.work();
        game_msg_in m;
        while (last.take(MULTI_MSG_PLAYERS, &m)) {
            ++messages;
            EXPECT_LE(m.payload.size() + 3, 512u);
            game_payload_reader r{m.payload};
            int n = r.u8();
            for (int e = 0; e < n; ++e) {
                r.u8();
                r.u32();
                r.u32();
                r.u16();
                EXPECT_EQ(r.str().size(), 31u);
                r.u8();
            }
            EXPECT_FALSE(r.bad);
            entries += n;
        }
    }
    EXPECT_EQ(entries, 15);
    EXPECT_GE(messages, 2);
    player *q = multi_player_find_by_addr({NET_LOOPBACK, last.port});
    ASSERT_TRUE(q);
    EXPECT_EQ(std::string(q->name), std::string(31, 'q'));
}

// The server's answer to a join request from a raw peer, asked again with
// the value of its address when the server wants it: the last message of
// the answer.
std::optional<game_msg_in> answer_to(raw_peer &peer, uint16_t port, join_request_fields f) {
    std::optional<game_msg_in> last;
    peer.send(datagram(0, join_request_msg(f)), port);
    for (int i = 0; i < 2; ++i) {
        netgame_server_frame();
        std::optional<net_bytes> d = peer.take();
        if (!d || d->size() < 2) return last;
        auto said = split_game_msgs(d->data() + 1, static_cast<int>(d->size()) - 1, false);
        if (said.size() != 1) return std::nullopt;
        last = said[0];
        uint32_t value = 0;
        if (last->type != MULTI_MSG_JOIN_DENY || !read_join_ask_again(last->payload, &value))
            return last;
        f.value = value;
        peer.send(datagram(0, join_request_msg(f)), port);
    }
    return last;
}

// A join request is answered with a value made for its sender's address,
// and kept only when it comes again with that value: requests from forged
// addresses, any number of them, keep nothing and evict nobody; nor does a
// flood that answers from one address's many ports push out a requester of
// another address waiting to connect.
TEST_F(NetgameServer, OnlyARequestBringingBackItsAddressesValueIsKept) {
    game_peer early, late;
    join_request_fields e, l;
    e.name = "Early";
    l.name = "Late";
    join_accept_fields accepted;
    for (game_peer *p : {&early, &late})
        p->server = {NET_LOOPBACK, port};
    ASSERT_TRUE(early.request_join(e, server_frame, 20000, &accepted));
    EXPECT_TRUE(e.value);
    // The late one has its value, and asks with it only after the floods.
    late.send_raw(join_request_msg(l));
    game_msg_in m;
    for (int i = 0; i < 5 && !late.take(MULTI_MSG_JOIN_DENY, &m); ++i) {
        server_frame();
        late.work();
    }
    uint32_t value = 0;
    ASSERT_TRUE(read_join_ask_again(m.payload, &value));
    l.value = value;

    // 2 000 requests from 256 addresses, and 200 from the many ports of one
    // address that answers with its values.
    uint64_t seed = 5;
    for (int i = 0; i < 2200; ++i) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        net_addr from{NET_LOOPBACK + 0x100 + static_cast<uint32_t>(seed >> 56),
                      static_cast<uint16_t>(1024 + (seed >> 20) % 60000)};
        join_request_fields f;
        if (i >= 2000) {
            from = {NET_LOOPBACK + 9, static_cast<uint16_t>(30000 + i)};
            f.value = nw_AddressValue(from, MULTI_JOIN_VALUE_KIND);
        }
        f.name = "Flood";
        const net_bytes d = datagram(0, join_request_msg(f));
        bxnet_inject(d.data(), static_cast<int>(d.size()), from);
        if (i % 32 == 31) server_frame();
    }
    ASSERT_TRUE(late.request_join(l, server_frame, 20000, &accepted));
    ASSERT_TRUE(early.connect());
    ASSERT_TRUE(late.connect());
    for (int i = 0; i < 5; ++i)
        server_frame();
    EXPECT_EQ(multi_player_count(), 2);
    EXPECT_TRUE(multi_player_find_by_addr({NET_LOOPBACK, early.port}));
    EXPECT_TRUE(multi_player_find_by_addr({NET_LOOPBACK, late.port}));

    // A value is its address's: another port's, or a made-up one, is asked
    // for again.
    raw_peer other(NET_LOOPBACK + 62);
    for (uint32_t wrong : {value, value + 1}) {
        join_request_fields f;
        f.value = wrong;
        other.send(datagram(0, join_request_msg(f)), port);
        server_frame();
        std::optional<net_bytes> d = other.take();
        ASSERT_TRUE(d && d->size() > 1);
        auto said = split_game_msgs(d->data() + 1, static_cast<int>(d->size()) - 1, false);
        ASSERT_EQ(said.size(), 1u);
        uint32_t asked = 0;
        EXPECT_TRUE(read_join_ask_again(said[0].payload, &asked)) << wrong;
    }
}

// An accepted request takes no place until its requester connects from
// the address it asked from: requests from addresses that never connect
// fill nothing, tell the players nothing and are forgotten after
// MULTI_JOIN_CONNECT_MS. A request asked again before the connection
// replaces the first and keeps its net id.
TEST_F(NetgameServer, AcceptedRequestsHoldNoPlaceUntilTheRequesterConnects) {
    netgame.max_players = 2;
    game_peer first;
    ASSERT_TRUE(join(first, "First"));
    first.inbox.clear();
    // Far more accepted requests than places, from nobody that connects.
    for (uint32_t i = 0; i < 40; ++i) {
        join_request_fields f;
        const net_addr from{NET_LOOPBACK + 1 + i, static_cast<uint16_t>(20000 + i)};
        f.value = nw_AddressValue(from, MULTI_JOIN_VALUE_KIND);
        net_bytes d = datagram(0, join_request_msg(f));
        bxnet_inject(d.data(), static_cast<int>(d.size()), from);
        server_frame();
    }
    EXPECT_EQ(multi_player_count(), 1);

    game_peer p;
    p.server = {NET_LOOPBACK, port};
    join_request_fields f;
    f.name = "Early";
    join_accept_fields first_answer, second_answer;
    ASSERT_TRUE(p.request_join(f, server_frame, 20000, &first_answer));
    f.name = "Again";
    ASSERT_TRUE(p.request_join(f, server_frame, 20000, &second_answer));
    const std::vector<uint8_t> ids = {first_answer.net_id, second_answer.net_id};
    EXPECT_EQ(ids[0], ids[1]);
    EXPECT_EQ(multi_player_count(), 1);
    first.work();
    EXPECT_EQ(count_of(MULTI_MSG_NEW_PLAYER, first), 0) << "nobody hears of a mere request";

    ASSERT_TRUE(p.connect());
    for (int i = 0; i < 5; ++i)
        server_frame();
    ASSERT_EQ(multi_player_count(), 2);
    player *again = multi_player_find_by_id(ids[0]);
    ASSERT_TRUE(again);
    EXPECT_STREQ(again->name, "Again");
    first.work();
    EXPECT_EQ(count_of(MULTI_MSG_NEW_PLAYER, first), 1);

    // Full now; the accepted one that never connected is gone in time.
    raw_peer late(NET_LOOPBACK + 60);
    std::optional<game_msg_in> said = answer_to(late, port, {});
    ASSERT_TRUE(said);
    EXPECT_EQ(said->type, MULTI_MSG_JOIN_DENY);
    EXPECT_EQ(said->payload, net_bytes{MULTI_DENY_FULL});
    netgame.max_players = 3;
    raw_peer slow(NET_LOOPBACK + 61);
    said = answer_to(slow, port, f);
    ASSERT_TRUE(said && said->type == MULTI_MSG_JOIN_ACCEPT);
    const net_bytes request = nw_packet(NW_CONNECT_REQUEST, NW_CONNECT_MARK, {}, 0);
    slow.send(request, port);
    server_frame();
    EXPECT_TRUE(slow.take()) << "the handshake is answered while the acceptance holds";
    for (int ms = 0; ms <= MULTI_JOIN_CONNECT_MS; ms += 10)
        server_frame();
    slow.send(request, port);
    server_frame();
    EXPECT_FALSE(slow.take(100)) << "and not after";
    EXPECT_EQ(multi_player_count(), 2);
}

// The server identifies a sender by its address and connection, never by a
// net id it gives: a player cannot rename, remove or speak for another.
TEST_F(NetgameServer, PlayersActOnlyForThemselves) {
    game_peer a, b;
    ASSERT_TRUE(join(a, "Alice"));
    ASSERT_TRUE(join(b, "Bob"));
    player *pb = multi_player_find_by_id(b.net_id);
    a.send_reliable(name_change_msg(b.net_id, "Mallory"));
    a.send_reliable(left_game_msg(b.net_id, 1));
    a.send_reliable(client_in_game_msg(b.net_id));
    // Its own leave, but outside its connection: anyone could send that.
    a.send_raw(left_game_msg(a.net_id, 1));
    // Damage notices go from the server only, on either channel.
    net_bytes damage;
    for (uint32_t v : {1u, 0x42480000u, 0xFFFFFFFFu, 0u})
        put_u32le(damage, v);
    a.send_raw(game_msg(MULTI_MSG_OBJ_DAMAGE, damage));
    a.send_reliable(game_msg(MULTI_MSG_OBJ_DAMAGE, damage));
    for (int i = 0; i < 10; ++i) {
        server_frame();
        a.work();
    }
    ASSERT_TRUE(player_is_valid(pb));
    EXPECT_STREQ(pb->name, "Bob");
    EXPECT_EQ(multi_player_count(), 2);
    EXPECT_GE(multi_get_drop_counts().malformed, 4u);
    EXPECT_EQ(multi_get_drop_counts().wrong_direction, 2u);

    // A name of its own, with a line break and an escape, over 31 bytes.
    a.send_reliable(name_change_msg(a.net_id, "Al\nice\x1b[31m" + std::string(40, 'z')));
    for (int i = 0; i < 10; ++i)
        server_frame();
    player *pa = multi_player_find_by_id(a.net_id);
    ASSERT_TRUE(pa);
    EXPECT_EQ(std::string(pa->name), "Alice[31m" + std::string(22, 'z'));

    // Its own leave over its connection: gone, and the others are told.
    a.send_reliable(left_game_msg(a.net_id, 1));
    for (int i = 0; i < 10; ++i) {
        server_frame();
        b.work();
    }
    EXPECT_EQ(multi_player_count(), 1);
    game_msg_in m;
    ASSERT_TRUE(b.take(MULTI_MSG_LEFT_GAME, &m));
    EXPECT_EQ(m.payload, (net_bytes{a.net_id, 1}));
}

// A handler that removes its sender stops the reading of that player's
// packets in the same pass.
TEST_F(NetgameServer, NothingIsReadOfAPlayerAfterItsLeave) {
    game_peer a;
    ASSERT_TRUE(join(a, "Alice"));
    net_bytes both = left_game_msg(a.net_id, 1);
    a.send_reliable(both);
    a.send_reliable(name_change_msg(a.net_id, "Ghost"));
    a.work();
    multi_reset_drop_counts();
    server_frame();
    EXPECT_EQ(multi_player_count(), 0);
    EXPECT_EQ(multi_get_drop_counts().unknown_sender, 0u);
}

TEST_F(NetgameServer, KickIsByNameIgnoringCaseAndTheKickedOneIsTold) {
    game_peer a, b;
    ASSERT_TRUE(join(a, "Alice"));
    ASSERT_TRUE(join(b, "Bob"));
    console_execute("kick aLiCe");
    for (int i = 0; i < 10; ++i) {
        server_frame();
        a.work();
        b.work();
    }
    EXPECT_EQ(multi_player_count(), 1);
    EXPECT_STREQ(player_list->name, "Bob");
    for (game_peer *p : {&a, &b}) {
        game_msg_in m;
        ASSERT_TRUE(p->take(MULTI_MSG_LEFT_GAME, &m));
        EXPECT_EQ(m.payload, (net_bytes{a.net_id, MULTI_LEAVE_KICKED}));
    }
}

TEST_F(NetgameServer, LimboRefusesJoinsAndTheNextLevelIsAnnounced) {
    game_peer a;
    ASSERT_TRUE(join(a, "Alice"));
    netgame.levels = {"dm01.zql", "dm02.zql"};
    netgame.level_index = 0;
    multi_level_end(nullptr);
    EXPECT_STREQ(level_requested.file, "dm02.zql");
    EXPECT_EQ(netgame.flags & (NETGAME_ROUND_RUNNING | NETGAME_LEVEL_ENDING), NETGAME_LEVEL_ENDING);
    raw_peer late(NET_LOOPBACK + 3);
    late.send(datagram(0, join_request_msg({})), port);
    for (int i = 0; i < 5; ++i) {
        server_frame();
        a.work();
    }
    std::optional<net_bytes> d = late.take(1000);
    ASSERT_TRUE(d);
    EXPECT_EQ(*d, datagram(0, game_msg(MULTI_MSG_JOIN_DENY, {MULTI_DENY_NOT_ACCEPTING})));
    EXPECT_TRUE(a.take(MULTI_MSG_ENTER_LIMBO));
    // Leaving gameplay paused the world; between levels it goes on.
    game_pause(false);
    multi_level_end_enter(GS_GAMEPLAY);
    EXPECT_FALSE(game_is_paused());

    std::snprintf(level.current_file_name, sizeof level.current_file_name, "dm02.zql");
    multi_level_start();
    server_frame();
    a.work();
    game_msg_in m;
    ASSERT_TRUE(a.take(MULTI_MSG_LEAVE_LIMBO, &m));
    game_payload_reader r{m.payload};
    EXPECT_EQ(r.str(), "dm02.zql");
    EXPECT_EQ(netgame.flags & (NETGAME_ROUND_RUNNING | NETGAME_LEVEL_ENDING),
              NETGAME_ROUND_RUNNING);
}

// A title that is not the server's level's: the player joined between the
// levels and goes.
TEST_F(NetgameServer, StateRequestForAnotherLevelRemovesThePlayer) {
    game_peer a;
    a.server = {NET_LOOPBACK, port};
    join_request_fields f;
    join_accept_fields accepted;
    ASSERT_TRUE(a.request_join(f, server_frame, 20000, &accepted));
    ASSERT_TRUE(a.connect());
    a.send_reliable(state_info_req_msg("Some other level"));
    for (int i = 0; i < 5; ++i)
        server_frame();
    EXPECT_EQ(multi_player_count(), 0);
}

TEST_F(NetgameServer, NetIdsSkip255AndThoseInUse) {
    game_peer a;
    ASSERT_TRUE(join(a, "Alice"));
    std::vector<uint8_t> ids;
    for (int i = 0; i < 300; ++i)
        ids.push_back(multi_get_next_net_id());
    for (uint8_t id : ids) {
        EXPECT_NE(id, MULTI_NO_NET_ID);
        EXPECT_NE(id, a.net_id);
    }
}

// The server pings every player and keeps the mean of its last two answers.
TEST_F(NetgameServer, PingsAreAnsweredAndAveraged) {
    game_peer a;
    ASSERT_TRUE(join(a, "Alice"));
    player *pa = multi_player_find_by_id(a.net_id);
    for (int i = 0; i < 400; ++i) {
        server_frame();
        a.work();
    }
    EXPECT_GE(pa->net->stats.type_sent[MULTI_MSG_NETGAME_UPDATE], 1);
    EXPECT_GE(pa->net->stats.type_received[MULTI_MSG_PONG], 2);
    EXPECT_EQ(pa->net->stats.ping_count, 2);
    EXPECT_GT(pa->net->ping, 0);
    EXPECT_LT(pa->net->ping, 100);
}

// Requests that bring a reply are answered a few times a second per
// address: a forged sender cannot turn the server on someone.
TEST_F(NetgameServer, RepliesToOneAddressAreRationed) {
    raw_peer asker(NET_LOOPBACK + 20), other(NET_LOOPBACK + 21);
    for (int i = 0; i < 40; ++i)
        asker.send(datagram(0, game_msg(MULTI_MSG_GAME_INFO_REQUEST)), port);
    other.send(datagram(0, game_msg(MULTI_MSG_GAME_INFO_REQUEST)), port);
    auto answers = [](raw_peer &p) {
        int n = 0;
        while (p.take(100))
            ++n;
        return n;
    };
    server_frame();
    EXPECT_EQ(answers(asker), MULTI_REQUESTS_BURST);
    EXPECT_EQ(answers(other), 1);
    for (int i = 0; i < 100; ++i) // a second
        server_frame();
    for (int i = 0; i < 40; ++i)
        asker.send(datagram(0, game_msg(MULTI_MSG_GAME_INFO_REQUEST)), port);
    server_frame();
    EXPECT_EQ(answers(asker), MULTI_REQUESTS_PER_S);
}

// The round's clock: at the time limit the round ends even with no kill
// limit reached, and the server goes into limbo.
TEST_F(NetgameServer, RoundEndsAtTheTimeLimit) {
    netgame.max_time = 600.0f;
    netgame.time_limit_end = 600.0f;
    netgame.max_kills = 50;
    level.flags |= LEVEL_LOADED;
    level.level_time = 599.0f;
    server_frame();
    EXPECT_TRUE(netgame.flags & NETGAME_ROUND_RUNNING);
    level.level_time = 600.0f;
    server_frame();
    EXPECT_EQ(netgame.flags & (NETGAME_ROUND_RUNNING | NETGAME_LEVEL_ENDING), NETGAME_LEVEL_ENDING);
    level.flags &= ~LEVEL_LOADED;
    level.level_time = 0.0f;
}

// With random order, a list of three is shuffled each time the index comes
// round to the first entry, the first start included; every level stays.
TEST_F(NetgameServer, LevelListIsShuffledEachTimeItWraps) {
    netgame.levels = {"dm01.zql", "dm02.zql", "dm03.zql"};
    netgame.flags |= NETGAME_RANDOM_ORDER;
    std::vector<std::vector<std::string>> orders;
    for (int round = 0; round < 8; ++round) {
        multi_next_map();
        ASSERT_EQ(netgame.level_index, 0);
        EXPECT_EQ(std::string(level_requested.file), netgame.levels[0]);
        orders.push_back(netgame.levels);
        multi_next_map();
        multi_next_map();
        EXPECT_EQ(netgame.level_index, 2);
    }
    std::vector<std::string> sorted = orders.back();
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::string>{"dm01.zql", "dm02.zql", "dm03.zql"}));
    EXPECT_NE(std::count(orders.begin(), orders.end(), orders[0]), 8) << "never shuffled";
}

// A listen server's own player: a net id of its own, listed to a joiner
// with the host flag (whose address the joiner takes from the server).
TEST_F(NetgameServer, ListenServersOwnPlayerIsInTheRoster) {
    multi_forget();
    player_delete_all();
    multi_player_install();
    player_module_init(false);
    player_set_name(local_player, "Host");
    multi_set_server(true);
    multi_start(false, nullptr);
    local_player->net->flags |= NETPLAYER_HOST;
    netgame.flags |= NETGAME_ROUND_RUNNING;
    multi_frame_enable();
    uint8_t host_id = local_player->net->net_id;
    EXPECT_EQ(multi_player_by_index(0), local_player);
    EXPECT_EQ(multi_player_by_index(1), nullptr);

    game_peer a;
    a.server = {NET_LOOPBACK, port};
    join_request_fields f;
    join_accept_fields accepted;
    ASSERT_TRUE(a.request_join(f, server_frame, 20000, &accepted));
    EXPECT_NE(accepted.net_id, host_id);
    ASSERT_TRUE(a.connect());
    game_msg_in m;
    for (int i = 0; i < 5; ++i) {
        server_frame();
        a.work();
    }
    ASSERT_TRUE(a.take(MULTI_MSG_PLAYERS, &m));
    game_payload_reader r{m.payload};
    EXPECT_EQ(r.u8(), 1);
    EXPECT_EQ(r.u8(), host_id);
    EXPECT_EQ(r.u32() & NETPLAYER_HOST, NETPLAYER_HOST);
    r.u32();
    r.u16();
    EXPECT_EQ(r.str(), "Host");
    EXPECT_EQ(multi_player_by_index(1), multi_player_find_by_addr({NET_LOOPBACK, a.port}));
}

// 100 000 seeded datagrams straight into the server's queues: cut short,
// of unknown and wrong-direction types, naming other players, from nobody's
// addresses and from the players' own. Both players stay, untouched, and
// still hear the server.
TEST_F(NetgameServer, HundredThousandHostileDatagrams) {
    game_peer a, b;
    ASSERT_TRUE(join(a, "Alice"));
    ASSERT_TRUE(join(b, "Bob"));
    const net_addr players[2] = {{NET_LOOPBACK, a.port}, {NET_LOOPBACK, b.port}};
    const uint8_t ids[2] = {a.net_id, b.net_id};
    uint64_t seed = 45;
    auto next = [&seed](uint32_t n) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(seed >> 33) % n;
    };
    net_endpoint_select(nullptr);
    for (int i = 0; i < 100000; ++i) {
        bool as_player = next(2);
        // The game channel only from the players' own addresses: a forged
        // close of their connection is the reliable layer's to refuse.
        net_bytes d{static_cast<uint8_t>(as_player ? 0 : next(2))};
        int messages = 1 + static_cast<int>(next(3));
        for (int k = 0; k < messages; ++k) {
            net_bytes payload(next(24));
            for (uint8_t &c : payload)
                c = static_cast<uint8_t>(next(256));
            if (!payload.empty()) payload[0] = ids[next(2)];
            uint8_t type = static_cast<uint8_t>(next(56));
            net_bytes m = game_msg(type, payload, next(6) == 0 ? static_cast<int>(next(64)) : -1);
            d.insert(d.end(), m.begin(), m.end());
        }
        if (next(6) == 0) d.resize(1 + next(static_cast<uint32_t>(d.size())));
        net_addr from =
            as_player ? players[next(2)]
                      : net_addr{NET_LOOPBACK + 1 + next(200), static_cast<uint16_t>(next(65536))};
        bxnet_inject(d.data(), static_cast<int>(d.size()), from);
        if (i % 64 == 63) {
            server_frame();
            if (i % 4096 == 4095) {
                a.work();
                b.work();
            }
        }
    }
    const multi_drop_counts &drops = multi_get_drop_counts();
    EXPECT_GT(drops.unknown_type + drops.cut_short + drops.wrong_direction + drops.wrong_channel +
                  drops.unknown_sender + drops.malformed,
              10000u);
    player *pa = multi_player_find_by_id(a.net_id);
    player *pb = multi_player_find_by_id(b.net_id);
    ASSERT_TRUE(pa && pb);
    EXPECT_STREQ(pa->name, "Alice");
    EXPECT_STREQ(pb->name, "Bob");
    a.inbox.clear();
    for (int i = 0; i < 300; ++i) {
        server_frame();
        a.work();
        b.work();
    }
    EXPECT_TRUE(a.take(MULTI_MSG_NETGAME_UPDATE));
    EXPECT_EQ(net_get_reliable_socket_status(pa->net->socket), NW_CONNECTED);
}

} // namespace
