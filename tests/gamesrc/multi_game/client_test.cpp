// The client's side of the message layer and the join sequence, fed
// straight through the dispatcher: what a client takes from its server,
// and what it refuses from it and from anyone else.
#include "gamesrc/level/level.h"
#include "gamesrc/multi_game/multi_dispatch.h"
#include "gamesrc/multi_game/multi_session.h"
#include "gamesrc/multi_net/multi.h"
#include "gamesrc/multi_game/multi_join.h"
#include "gamesrc/multi_game/serverlist.h"
#include "gamesrc/multi_net/multi_msg.h"
#include "gamesrc/player/player.h"
#include "tests/support/stand_ins.h"
#include "tools/net_game.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace {

// The two addresses share a port and differ only in the host, so a check that compared ports alone
// would take the stranger for the server.
const net_addr SERVER{0x7F000001, 7755};
const net_addr STRANGER{0x7F000009, 7755};

// Puts this process in the state of a client that has already joined SERVER, without a socket:
// messages are handed to the dispatcher as bytes, with the sender's address and the channel chosen
// by the test.
class NetgameClient : public testing::Test {
  protected:
    // State left by an earlier test goes first, and player_module_init comes before the local
    // player's id is written. The client's own id is 1, so the tests announce other players under
    // other ids, from 4 up.
    void SetUp() override {
        multi_forget();
        multi_player_install();
        player_module_init(false);
        multi_set_in_netgame(true);
        multi_set_server(false);
        netgame.server_addr = SERVER;
        local_player->net->net_id = 1;
    }
    void TearDown() override {
        multi_forget();
        player_delete_all();
    }
    // By default a packet comes from the server over the reliable channel. A test passes another
    // address or false to reach the checks of sender and channel.
    static void feed(const net_bytes &msgs, const net_addr &from = SERVER, bool reliable = true) {
        multi_process_packet(msgs.data(), static_cast<int>(msgs.size()), from, nullptr, reliable);
    }
    // The payload is the id, a four-byte address, a two-byte port, the flags, one more four-byte
    // value and the name with its closing zero. For "Zed" that is 1 + 4 + 2 + 4 + 4 + 4 = 19
    // bytes.
    static net_bytes new_player(uint8_t id, const std::string &name, uint32_t flags = 0) {
        net_bytes p{id};
        put_u32le(p, 0x7F000002);
        put_u16le(p, 4000);
        put_u32le(p, flags);
        put_u32le(p, 2600);
        put_game_str(p, name);
        return game_msg(MULTI_MSG_NEW_PLAYER, p);
    }
};

// The same player pointer is read before and after the rename, so the rename must change the
// existing player in place. After the leave message the count of 1 is the local player alone.
TEST_F(NetgameClient, TakesThePlayersItsServerAnnounces) {
    feed(new_player(4, "Bob", NETPLAYER_BLUE));
    player *bob = multi_player_find_by_id(4);
    ASSERT_TRUE(bob);
    EXPECT_STREQ(bob->name, "Bob");
    EXPECT_EQ(bob->team, 1);
    feed(name_change_msg(4, "Robert"));
    EXPECT_STREQ(bob->name, "Robert");
    feed(left_game_msg(4, MULTI_LEAVE_LEFT));
    EXPECT_FALSE(multi_player_find_by_id(4));
    EXPECT_EQ(multi_player_count(), 1);
}

// Each row is one message the client must refuse or read through without
// effect: the dispatcher's checks of sender, direction and channel, and
// the handlers' checks of the payload.
TEST_F(NetgameClient, RefusesWhatItMustNotTake) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The float's bits are copied as they stand into all three clock fields, so a value such as
    // NaN reaches the handler unchanged.
    auto update_with_clock = [](float t) {
        net_bytes p{0x8};
        uint32_t bits;
        std::memcpy(&bits, &t, 4);
        for (int i = 0; i < 3; ++i)
            put_u32le(p, bits);
        return game_msg(MULTI_MSG_NETGAME_UPDATE, p);
    };
    auto limbo_to = [](const std::string &name) {
        net_bytes p;
        put_game_str(p, name);
        put_u32le(p, 0);
        return game_msg(MULTI_MSG_LEAVE_LIMBO, p);
    };
    // The reader gets through the entry for id 7 and then runs out of bytes. The player count
    // checked below must still be 1, so the complete entry may not be applied either.
    net_bytes roster{5}; // five entries announced, one present
    roster.push_back(7);
    put_u32le(roster, 0);
    put_u32le(roster, 0);
    put_u16le(roster, 0);
    put_game_str(roster, "Ann");
    roster.push_back(0);
    // The amount travels as float bits: 0x42480000 has exponent 5 and mantissa 1.5625, and 32 *
    // 1.5625 is 50.
    net_bytes damage; // 50 points to handle 1 from nobody
    for (uint32_t v : {1u, 0x42480000u, 0xFFFFFFFFu, 0u})
        put_u32le(damage, v);
    // Dropping the last byte removes the name's closing zero. The length after the type byte is
    // lowered to match, from 19 to 18, leaving out the three header bytes. With the old length the
    // message would count as cut short, and the handler's check of the name would not be reached.
    net_bytes unterminated = new_player(6, "Zed");
    unterminated.pop_back();
    unterminated[1] = static_cast<uint8_t>(unterminated.size() - 3);

    struct row {
        const char *what;
        net_bytes msgs;
        net_addr from;
        bool reliable;
        // Names the one counter the row must raise, so a message refused by the wrong check fails
        // the test too.
        uint32_t multi_drop_counts::*counter;
    };
    // Rows are built to fail at one particular check. The stranger's update carries an ordinary
    // clock of 1.0, so only its sender is at fault, while the bad clocks come from the real server
    // on the channel where updates are allowed. The last row claims 9 payload bytes and holds 3.
    const row rows[] = {
        {"an update from a stranger", update_with_clock(1.0f), STRANGER, false,
         &multi_drop_counts::unknown_sender},
        {"a damage notice from a stranger", game_msg(MULTI_MSG_OBJ_DAMAGE, damage), STRANGER, false,
         &multi_drop_counts::unknown_sender},
        {"a reliable type outside a connection", new_player(6, "Zed"), SERVER, false,
         &multi_drop_counts::wrong_channel},
        {"a server's type sent to a client", join_request_msg({}), SERVER, false,
         &multi_drop_counts::wrong_direction},
        {"net id 255", new_player(255, "Zed"), SERVER, true, &multi_drop_counts::malformed},
        {"a name without its end", unterminated, SERVER, true, &multi_drop_counts::malformed},
        {"a roster with fewer entries than its count", game_msg(MULTI_MSG_PLAYERS, roster), SERVER,
         true, &multi_drop_counts::malformed},
        {"a clock that is not a number", update_with_clock(nan), SERVER, false,
         &multi_drop_counts::malformed},
        {"a clock past any game", update_with_clock(1e20f), SERVER, false,
         &multi_drop_counts::malformed},
        {"a next level in another folder", limbo_to("..\\\\dm01.zql"), SERVER, true,
         &multi_drop_counts::malformed},
        {"a next level that is no level", limbo_to("dm01.txt"), SERVER, true,
         &multi_drop_counts::malformed},
        {"a next level with a long name", limbo_to(std::string(40, 'd') + ".zql"), SERVER, true,
         &multi_drop_counts::malformed},
        {"an unknown type", game_msg(52, {}), SERVER, true, &multi_drop_counts::unknown_type},
        {"a length past the end", game_msg(MULTI_MSG_NAME_CHANGE, {4, 'x', 0}, 9), SERVER, true,
         &multi_drop_counts::cut_short},
    };
    // No row carries a clock of 12, so finding it unchanged after the loop shows that none of the
    // updates got through.
    level.level_time = 12.0f;
    for (const row &r : rows) {
        // The counters are cleared for each row, so the 1 expected below belongs to this message
        // alone.
        multi_reset_drop_counts();
        feed(r.msgs, r.from, r.reliable);
        EXPECT_EQ(multi_get_drop_counts().*r.counter, 1u) << r.what;
        EXPECT_EQ(multi_player_count(), 1) << r.what;
    }
    EXPECT_EQ(level.level_time, 12.0f);
    EXPECT_FALSE(level.pending_level_name[0]);
}

// Messages follow one another in a packet; a cut-short one ends the packet
// and those before it stay done.
TEST_F(NetgameClient, PacketDispatchesInOrderUpToTheFirstBadMessage) {
    // Five messages are packed together, the fourth of them broken: Bob joins, Bob is renamed, Eve
    // joins, a cut-short join, and a last join that must not be seen.
    net_bytes p = new_player(4, "Bob");
    net_bytes more = name_change_msg(4, "Robert");
    p.insert(p.end(), more.begin(), more.end());
    more = new_player(5, "Eve");
    p.insert(p.end(), more.begin(), more.end());
    // The length claimed must exceed everything left in the packet, not just this message's own
    // byte. After the header come 1 byte here and 24 from the message for "Never", 25 in all, so
    // 30 runs past the end. A claim of 25 or less would swallow the next message as payload.
    more = game_msg(MULTI_MSG_NEW_PLAYER, {6}, 30);
    p.insert(p.end(), more.begin(), more.end());
    more = new_player(7, "Never");
    p.insert(p.end(), more.begin(), more.end());
    // The return value is the number of bytes used up to the start of the broken message, so it
    // equals the sizes of the first three together.
    int used = multi_process_packet(p.data(), static_cast<int>(p.size()), SERVER, nullptr, true);
    EXPECT_EQ(used,
              static_cast<int>(new_player(4, "Bob").size() + name_change_msg(4, "Robert").size() +
                               new_player(5, "Eve").size()));
    ASSERT_TRUE(multi_player_find_by_id(4));
    EXPECT_STREQ(multi_player_find_by_id(4)->name, "Robert");
    EXPECT_TRUE(multi_player_find_by_id(5));
    EXPECT_FALSE(multi_player_find_by_id(7));
    // A type no part sends is taken and does nothing.
    multi_reset_drop_counts();
    feed(game_msg(MULTI_MSG_MOVER_UPDATE, {1, 2, 3}));
    const multi_drop_counts &d = multi_get_drop_counts();
    EXPECT_EQ(d.malformed + d.wrong_channel + d.unknown_type + d.cut_short, 0u);
}

// A join's answers are taken only from the server asked, and only when
// they can be carried out.
TEST_F(NetgameClient, JoinAnswersOnlyFromTheServerAsked) {
    // The fixture starts as a client already in a game. A join is still under way here, so that is
    // undone and the server asked is recorded.
    multi_set_in_netgame(false);
    multi_join_choose_server(&SERVER);
    // Builds an acceptance from a level name and a time, the two values the calls below vary. The
    // same time fills all three clock fields, and the other fields stay fixed.
    auto accept = [](const std::string &level_name, float time) {
        net_bytes p;
        put_game_str(p, level_name);
        put_u32le(p, 0);
        put_u32le(p, 0);
        put_u32le(p, 0);
        uint32_t bits;
        std::memcpy(&bits, &time, 4);
        for (int i = 0; i < 3; ++i)
            put_u32le(p, bits);
        p.push_back(3);
        put_u32le(p, 0);
        return game_msg(MULTI_MSG_JOIN_ACCEPT, p);
    };
    // The first answer is sound but comes from the wrong address. The others come from the server
    // asked and fail on the level's path, on an infinite clock and on a finite clock far out of
    // range.
    feed(accept("dm01.zql", 1.0f), STRANGER, false);
    feed(accept("../dm01.zql", 1.0f), SERVER, false);
    feed(accept("dm01.zql", std::numeric_limits<float>::infinity()), SERVER, false);
    feed(accept("dm01.zql", -1e20f), SERVER, false);
    EXPECT_FALSE(game_in_netgame());
    EXPECT_FALSE(level.pending_level_name[0]);

    // The server's request to ask again with a value is no refusal; one
    // without its value is refused.
    net_addr chosen;
    // Cleared so that the single malformed message counted below is the second one, which has a
    // reason byte and no value after it. Neither message may end the join.
    multi_reset_drop_counts();
    feed(game_msg(MULTI_MSG_JOIN_DENY, {MULTI_DENY_ASK_AGAIN, 1, 2, 3, 4}), SERVER, false);
    feed(game_msg(MULTI_MSG_JOIN_DENY, {MULTI_DENY_ASK_AGAIN}), SERVER, false);
    EXPECT_TRUE(multi_join_chosen_server(&chosen));
    EXPECT_EQ(multi_get_drop_counts().malformed, 1u);
    // The same refusal is sent twice. From the stranger it leaves the chosen server in place, and
    // from the server itself it clears it.
    feed(game_msg(MULTI_MSG_JOIN_DENY, {MULTI_DENY_PASSWORD}), STRANGER, false);
    EXPECT_TRUE(multi_join_chosen_server(&chosen));
    feed(game_msg(MULTI_MSG_JOIN_DENY, {MULTI_DENY_PASSWORD}), SERVER, false);
    EXPECT_FALSE(multi_join_chosen_server(&chosen));
}

TEST_F(NetgameClient, ServerInformationOfAnotherVersionIsShownAsIncompatible) {
    static multi_game_info heard;
    STAND_IN_SET(serverlist_on_game_info, [](const multi_game_info &info) { heard = info; });
    net_bytes p{12, 'x', 0};
    // Sent by the stranger on purpose: information about a server is taken from addresses other
    // than the one joined.
    feed(game_msg(MULTI_MSG_GAME_INFO, p), STRANGER, false);
    STAND_IN_SET(serverlist_on_game_info, nullptr);
    EXPECT_STREQ(heard.server_name, "<incompatible version>");
    EXPECT_EQ(heard.players, 0);
    EXPECT_STREQ(heard.level_title, "");
}

TEST(LevelNames, OnlyPlainLevelFileNamesComeFromAServer) {
    // Letters, digits, underscore and hyphen may form the name, and the extension matches in
    // either case.
    for (const char *ok : {"dm01.zql", "CTF_river-2.ZQL"})
        EXPECT_TRUE(multi_level_name_acceptable(ok)) << ok;
    // Refused are an empty name or stem, a missing extension or one that is not last, path
    // separators, a drive colon, a space, and a name that is too long.
    for (const char *bad : {"", ".zql", "dm01", "dm01.zql.txt", "maps/dm01.zql", "c:dm01.zql",
                            "..\\dm01.zql", "dm 01.zql", "aaaaaaaaaaaaaaaaaaaaaaaaaaaa.zql"})
        EXPECT_FALSE(multi_level_name_acceptable(bad)) << bad;
}

} // namespace

// The types' rows and their handlers are two tables: each row must sit at
// its type's number, or a message would reach another type's handler.
TEST(MessageTables, EveryTypeHasItsRowAndHandlerAtItsNumber) {
    for (int t = 0; t < MULTI_NUM_MESSAGE_TYPES; ++t) {
        EXPECT_EQ(multi_message_table[t].type, t);
        EXPECT_EQ(multi_message_handlers[t].type, t);
        // A type that has no effect still needs a handler function in its row.
        EXPECT_NE(multi_message_handlers[t].handler, nullptr) << multi_message_name(t);
    }
}
