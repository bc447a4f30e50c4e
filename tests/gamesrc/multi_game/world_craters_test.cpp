// Craters between a server and its clients on the sample level: the stored
// craters a joiner gets in order and replays into the server's geometry,
// craters cut live, and the forged or failed ones a joiner refuses and asks
// again for.
#include "g_solid/delvecut.h"
#include "g_solid/g_decal.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/multi_game/multi_world.h"
#include "gamesrc/gameplay/level_file.h"
#include "tests/gamesrc/level/level_fixture.h"
#include "tests/support/netgame_fixture.h"
#include "tests/support/world_sync.h"
#include "tools/levels/sample_craters.h"
#include "tools/levels/sample_level.h"
#include "tools/net_world.h"
#include "ysdk/math/crt_rand.h"

#include <bit>
#include <gtest/gtest.h>

namespace {

struct WorldCraters : LevelRoot {
    void SetUp() override {
        LevelRoot::SetUp();
        g_decal_init();
        write_level(SAMPLE_LEVEL_NAME, sample_level_describe());
        load_fresh_level();
        port = netgame_test_start();
        ASSERT_NE(port, 0);
        netgame.delvecut_limit = DELVECUT_MAX_CRATERS;
    }
    void TearDown() override {
        netgame_test_stop();
        delvecut_finish_crater();
        delvecut_queue_init();
        delvecut_hook = {};
        g_decal_shutdown();
        LevelRoot::TearDown();
    }

    // The level as the file has it, with the driver and the netgame's hooks
    // into it.
    void load_fresh_level() {
        ASSERT_EQ(level_load(SAMPLE_LEVEL_NAME, ""), 0) << gameplay_level_load_error();
        sample_craters_start_driver();
        multi_world_install();
    }

    void run_driver() {
        while (delvecut_is_busy() || delvecut_get_num_queued())
            delvecut_do_frame(1.0f / 60.0f);
    }

    // Craters the server cuts until n more are stored.
    void cut(int n) {
        std::vector<sample_crater_face> faces = sample_crater_faces(level.solid);
        const int want = delvecut_get_num_made() + n;
        for (int asked = 0; delvecut_get_num_made() < want && asked < 10 * n; asked++) {
            if (sample_crater_ask(faces)) run_driver();
        }
        ASSERT_EQ(delvecut_get_num_made(), want);
    }

    // The payloads of a type in the peer's inbox, in arrival order.
    static std::vector<net_bytes> payloads(game_peer &peer, uint8_t type) {
        std::vector<net_bytes> out;
        for (const game_msg_in &m : peer.inbox)
            if (m.type == type) out.push_back(m.payload);
        return out;
    }

    static crater_words words_of(const delvecut_request &req) {
        crater_words w;
        multi_crater_words(req, w.data());
        return w;
    }

    uint16_t port = 0;
};

TEST_F(WorldCraters, AJoinerReplaysTwentyStoredCratersAndALiveOneIntoTheServersLevel) {
    crt_srand(66);
    cut(20);
    const uint32_t twenty = multi_solid_hash(level.solid);
    game_peer peer;
    peer.server = {NET_LOOPBACK, port};
    join_request_fields f;
    f.name = "Late";
    ASSERT_TRUE(peer.join(f, netgame_server_frame, 20000));
    std::vector<net_bytes> stored = payloads(peer, MULTI_MSG_PREGAME_BOOLEAN);
    ASSERT_EQ(stored.size(), 20u);
    // The joiner is in the game now: the next crater comes to it live.
    cut(1);
    const uint32_t twenty_one = multi_solid_hash(level.solid);
    for (int i = 0; i < 50; i++)
        netgame_server_frame(), peer.work();
    std::vector<net_bytes> live = payloads(peer, MULTI_MSG_BOOLEAN);
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(live[0], boolean_payload(words_of(*delvecut_get_made(20))));

    // The joiner's machine: the level from its file, then the messages.
    multi_set_server(false);
    load_fresh_level();
    ASSERT_NE(multi_solid_hash(level.solid), twenty);
    for (const net_bytes &p : stored)
        world_sync_feed(multi_handle_pregame_boolean, MULTI_MSG_PREGAME_BOOLEAN, p);
    EXPECT_EQ(multi_crater_replay_failures(), 0);
    EXPECT_EQ(multi_solid_hash(level.solid), twenty);
    world_sync_feed(multi_handle_boolean, MULTI_MSG_BOOLEAN, live[0]);
    run_driver();
    EXPECT_EQ(multi_solid_hash(level.solid), twenty_one);
}

TEST_F(WorldCraters, ForgedCratersAreRefusedBeforeTheDriverSeesThem) {
    crt_srand(7);
    cut(1);
    const delvecut_request good = *delvecut_get_made(0);
    multi_set_server(false);
    load_fresh_level();
    const uint32_t untouched = multi_solid_hash(level.solid);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct forged {
        const char *what;
        int word;
        uint32_t value;
        int cut; // bytes left off the end
    };
    const forged cases[] = {
        {"a cutter past the table", 0, DELVECUT_MAX_CUTTERS, 0},
        {"a negative cutter", 0, 0xFFFFFFFFu, 0},
        {"a room past the level's", 1, static_cast<uint32_t>(level.solid->rooms.count), 0},
        {"no room", 1, 0xFFFFFFFFu, 0},
        {"a position not a number", 3, std::bit_cast<uint32_t>(nan), 0},
        {"a scale of zero", 15, 0, 0},
        {"a stretch not a number", 22, std::bit_cast<uint32_t>(nan), 0},
        {"a payload cut short", 2, std::bit_cast<uint32_t>(good.pos.x), 1},
    };
    int refused = 0;
    for (const forged &c : cases) {
        SCOPED_TRACE(c.what);
        crater_words w = words_of(good);
        w[static_cast<size_t>(c.word)] = c.value;
        net_bytes live = boolean_payload(w), stored = pregame_boolean_payload(w);
        live.resize(live.size() - static_cast<size_t>(c.cut));
        stored.resize(stored.size() - static_cast<size_t>(c.cut));
        world_sync_feed(multi_handle_boolean, MULTI_MSG_BOOLEAN, live);
        world_sync_feed(multi_handle_pregame_boolean, MULTI_MSG_PREGAME_BOOLEAN, stored);
        refused += 2;
        EXPECT_EQ(multi_get_drop_counts().malformed, static_cast<uint32_t>(refused));
        EXPECT_EQ(delvecut_get_num_queued(), 0);
        EXPECT_FALSE(delvecut_is_busy());
        EXPECT_EQ(multi_solid_hash(level.solid), untouched);
    }
    // Every refused stored crater counts against the transfer.
    EXPECT_EQ(multi_crater_replay_failures(), static_cast<int>(std::size(cases)));
    world_sync_feed(multi_handle_pregame_boolean, MULTI_MSG_PREGAME_BOOLEAN,
                    pregame_boolean_payload(words_of(good)));
    EXPECT_NE(multi_solid_hash(level.solid), untouched);
}

TEST_F(WorldCraters, AJoinerWhoseReplayFailedLoadsTheLevelAgainAndAsksAgainThenGivesUp) {
    multi_set_server(false);
    player *me = local_player = player_create(true);
    ASSERT_TRUE(me && me->net);
    crater_words w{};
    w[1] = 0xFFFFu; // no such room
    w[15] = std::bit_cast<uint32_t>(1.0f);
    for (int attempt = 1; attempt < MULTI_STATE_ATTEMPTS; attempt++) {
        SCOPED_TRACE(attempt);
        me->net->state_step = MULTI_STATE_ASKED;
        world_sync_feed(multi_handle_pregame_boolean, MULTI_MSG_PREGAME_BOOLEAN,
                        pregame_boolean_payload(w));
        world_sync_feed(multi_handle_state_info_done, MULTI_MSG_STATE_INFO_DONE, {});
        // Not in the game: a fresh level is on its way, and then a new
        // request.
        EXPECT_EQ(me->net->state_step, MULTI_STATE_NONE);
        EXPECT_EQ(gameseq_get_pending_state(), GS_LOAD_LEVEL);
        EXPECT_EQ(multi_crater_replay_failures(), 0);
    }
    world_sync_feed(multi_handle_pregame_boolean, MULTI_MSG_PREGAME_BOOLEAN,
                    pregame_boolean_payload(w));
    world_sync_feed(multi_handle_state_info_done, MULTI_MSG_STATE_INFO_DONE, {});
    EXPECT_NE(me->net->state_step, MULTI_STATE_DONE);
    EXPECT_FALSE(game_in_netgame());

    // A transfer whose craters all replay ends as before.
    multi_set_in_netgame(true);
    player_delete_all();
    me = local_player = player_create(true);
    me->net->state_step = MULTI_STATE_ASKED;
    world_sync_feed(multi_handle_state_info_done, MULTI_MSG_STATE_INFO_DONE, {});
    EXPECT_EQ(me->net->state_step, MULTI_STATE_DONE);
}

} // namespace
