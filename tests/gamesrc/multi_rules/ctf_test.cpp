// Capture the flag on a netgame server with real flag and base items:
// pick-ups, returns, captures, drops, the return timer, the pick-up
// cooldown, and the flag messages the clients hear and apply.
#include "gamesrc/ai/ai_frame.h"
#include "gamesrc/entity/entity_frame.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/multi_rules/multi_ctf.h"
#include "gamesrc/multi_game/multi_obj.h"
#include "gamesrc/multi_game/multi_update.h"
#include "gamesrc/multi_game/net_motion.h"
#include "gamesrc/object/obj_frame.h"
#include "gamesrc/object/obj_pair.h"
#include "gamesrc/object/phys_entity.h"
#include "tests/gamesrc/item/item_fixture.h"
#include "tools/net_game.h"
#include "tools/net_loopback.h"

namespace {

// Plays capture the flag on an in-process server: two flags, two bases and three players are set
// up, and the tests call the touch, drop and frame functions directly or walk a body over the
// items. Results are read back from the flag holders, the scores and the bytes queued for a
// player. Nothing flushes those queues, so a test empties one before it counts what a later step
// sends. Time moves when a test advances a clock, and the return timer is seen to act in
// multi_ctf_do_frame. The client side is tested in the same process by turning the server flag off
// and passing payloads to the handlers.
class Ctf : public Items {
  protected:
    static inline const char *const flag_items = R"(#Items
$Class Name: "flag_red"
$HUD Msg Name: XSTR(-1, "Red Flag")
$Y3D Filename: ""
$Y3D Type: "static"
$Count: 1
$Respawn Time: 0
$Flags: ()
$Class Name: "flag_blue"
$HUD Msg Name: XSTR(-1, "Blue Flag")
$Y3D Filename: ""
$Y3D Type: "static"
$Count: 1
$Respawn Time: 0
$Flags: ()
$Class Name: "base_red"
$HUD Msg Name: XSTR(-1, "Red Base")
$Y3D Filename: ""
$Y3D Type: "static"
$Count: 1
$Respawn Time: 0
$Flags: ()
$Class Name: "base_blue"
$HUD Msg Name: XSTR(-1, "Blue Base")
$Y3D Filename: ""
$Y3D Type: "static"
$Count: 1
$Respawn Time: 0
$Flags: ()
#End
)";

    void choose_tables() override {
        Items::choose_tables();
        // Assigned after the base has chosen its tables, so this entry replaces any items.tbl set
        // there and leaves the rest as chosen.
        tables["items.tbl"] = flag_items;
    }

    void SetUp() override {
        Items::SetUp();
        play(SERVER);
        multi_set_in_netgame(true);
        multi_set_server(true);
        netgame.game_type = MULTI_CAPTURE_THE_FLAG;
        multi_ctf_install();
        multi_player_install();
        // Must come before the items are dropped: it forgets the flags known so far, and without
        // both flags no pick-up happens.
        multi_ctf_level_init();
        red_flag = drop("flag_red", {-10, 1, 0});
        blue_flag = drop("flag_blue", {10, 1, 0});
        red_base = drop("base_red", {-12, 1, 0});
        blue_base = drop("base_blue", {12, 1, 0});
        ASSERT_TRUE(red_flag && blue_flag && red_base && blue_base);
        // The ids 1, 2 and 3 are what the messages carry, so "31 2" below is Bo taking a flag.
        // Team 0 is red and 1 is blue.
        ann = joined("Ann", 1, 0);
        bo = joined("Bo", 2, 0);
        cy = joined("Cy", 3, 1);
    }
    void TearDown() override {
        multi_ctf_level_init();
        // TearDown also runs when the assertion in SetUp has failed, and then these pointers are
        // still null. The socket numbers are made up, so they are cleared before the players are
        // deleted.
        for (player *p : {ann, bo, cy})
            if (p) p->net->socket = -1;
        player_delete_all();
        // Puts the game type back to its default, so that capture the flag does not carry over
        // into the next test.
        netgame = netgame_info{};
        Items::TearDown();
    }

    static player *joined(const char *name, uint8_t id, int team) {
        player *p = player_create(false);
        player_set_name(p, name);
        p->net->net_id = id;
        // A connection of its own, never flushed here: what is queued stays.
        p->net->socket = 1000 + id;
        p->team = static_cast<uint8_t>(team);
        return p;
    }

    // The flag messages queued for a player, as "type payload-bytes".
    static std::vector<std::string> heard(player *p) {
        std::vector<std::string> out;
        for (auto &m : split_game_msgs(p->net->reliable, p->net->reliable_count, true)) {
            std::string s = std::to_string(m.type);
            for (uint8_t b : m.payload)
                s += " " + std::to_string(b);
            // Flag updates hold positions and are left out, so that the expected lists name events
            // alone.
            if (m.type != MULTI_MSG_CTF_FLAG_UPDATE) out.push_back(s);
        }
        // Empties the queue, so each call returns what was sent since the one before. Some tests
        // call this just for that effect.
        p->net->reliable_count = 0;
        return out;
    }

    static bool same(const vector &a, const vector &b) { return vector_distance(a, b) < 1e-5f; }
    // Moves the timestamp clock without sleeping, so a test can stop a few milliseconds either
    // side of a limit.
    static void wait_ms(int ms) { timestamp_advance_clocks(ms); }

    item *red_flag = nullptr, *blue_flag = nullptr, *red_base = nullptr, *blue_base = nullptr;
    player *ann = nullptr, *bo = nullptr, *cy = nullptr; // Ann and Bo red, Cy blue
};

TEST_F(Ctf, TakingAndCapturingScoresTheCarrierAndTheTeammatesOfTheRun) {
    ASSERT_TRUE(multi_ctf_flags_present());
    // Bo takes the blue flag and drops it; Ann picks it up and brings it home.
    multi_ctf_flag_touched(bo, blue_flag);
    EXPECT_EQ(multi_ctf_get_blue_flag_holder(), bo);
    EXPECT_FALSE(multi_ctf_flag_at_home(CTF_BLUE_FLAG));
    multi_ctf_drop_flag(bo);
    EXPECT_EQ(multi_ctf_get_blue_flag_holder(), nullptr);
    EXPECT_TRUE(item_class_get(blue_flag->class_index)->flags & 0x2) << "lies dropped";
    multi_ctf_flag_touched(ann, blue_flag);
    // A pick-up (31) names the player and not the flag, which follows from the player's team. A
    // drop (35) names the flag: 0 for blue, 1 for red.
    EXPECT_EQ(heard(cy), (std::vector<std::string>{"31 2", "35 0", "31 1"}));

    // Two touches that must not score: Cy carries nothing, and Ann has the blue flag but stands at
    // the wrong base.
    multi_ctf_base_touched(cy, blue_base);
    multi_ctf_base_touched(ann, blue_base);
    EXPECT_EQ(multi_ctf_red_captures(), 0) << "only the own base counts";
    multi_ctf_base_touched(ann, red_base);
    EXPECT_EQ(multi_ctf_red_captures(), 1);
    EXPECT_EQ(ann->score.score, CTF_CAPTURE_POINTS);
    EXPECT_EQ(ann->score.captures, 1);
    EXPECT_EQ(bo->score.score, 1) << "an assist";
    EXPECT_EQ(cy->score.score, 0);
    EXPECT_TRUE(multi_ctf_flag_at_home(CTF_BLUE_FLAG));
    EXPECT_TRUE(same(blue_flag->pos, multi_ctf_home_pos(CTF_BLUE_FLAG)));
    EXPECT_EQ(bo->score.flag_carrier, 0) << "the run is over";
    // The capture is announced by one message, with no return message (34) beside it, so a client
    // has to send the flag home on hearing the capture.
    EXPECT_EQ(heard(cy), (std::vector<std::string>{"32 0"}));
}

// On the server a client's body moves only by the client's reports, yet it
// takes what it walks onto and brings the flag home, as a body the server
// moves itself.
TEST_F(Ctf, AClientsBodyMovedByItsReportsTakesTheFlagAndCaptures) {
    net_clock::install(10000);
    obj_pair_init();
    entity_frame_install();
    // The AI fills the entity type's move, around the entity's own steps.
    obj_type_table[OBJ_ENTITY].move = [](object *o) { entity_move(static_cast<entity *>(o)); };
    multi_obj_install();
    entity *e = make("soldier", {-4, 0, 0}, ECREATE_PLAYER | ECREATE_NETGAME);
    ASSERT_TRUE(e && net_motion_of(e));
    ASSERT_TRUE(e->physics_info.flags & PF_NET_MOVED);
    e->player = cy;
    cy->entity_handle = e->handle;
    // Reports of a walk at 20 units a second, a frame apart, to x.
    vector at = e->pos;
    auto walk_to = [&](float x) {
        // A step is at most 1 unit per 50 ms frame. From -4 to -10 takes 6 of the 40 frames and
        // from -10 to 12 takes 22; in the rest the reports repeat the end point, which gives the
        // body time to arrive.
        for (int i = 0; i < 40; ++i) {
            at.x += std::clamp(x - at.x, -1.0f, 1.0f);
            net_motion_push(*net_motion_of(e), e, at, {}, {}, {}, {},
                            static_cast<uint16_t>(net_clock::now_ms()));
            gameplay_move_objects();
            // Both clocks move by the same 50 ms: this one stamps the reports, the other drives
            // the game's timers.
            net_clock::advance(50);
            timestamp_advance_clocks(50);
        }
    };
    walk_to(-10.0f);
    EXPECT_EQ(multi_ctf_get_red_flag_holder(), cy);
    // The way to the blue base at 12 leads over Cy's own flag at 10, which is at home and must not
    // disturb the run.
    walk_to(12.0f);
    EXPECT_EQ(multi_ctf_blue_captures(), 1);
    net_clock::uninstall();
}

TEST_F(Ctf, NoCaptureWhileTheOwnFlagIsAway) {
    multi_ctf_flag_touched(ann, blue_flag);
    multi_ctf_flag_touched(cy, red_flag);
    multi_ctf_base_touched(ann, red_base);
    EXPECT_EQ(multi_ctf_red_captures(), 0) << "the red flag is carried";
    multi_ctf_drop_flag(cy);
    multi_ctf_base_touched(ann, red_base);
    EXPECT_EQ(multi_ctf_red_captures(), 0) << "the red flag lies dropped";
    // A refused capture costs nothing: Ann keeps the flag and can try again.
    EXPECT_EQ(multi_ctf_get_blue_flag_holder(), ann);
}

TEST_F(Ctf, ADroppedFlagGoesHomeAfterItsTimeAndReturnsBlockPickUpsForAMoment) {
    blue_flag->pos = {10, 1, 0};
    multi_ctf_flag_touched(ann, blue_flag);
    // Moved off its home at x = 10, so the position check below cannot pass merely because the
    // flag stayed put.
    blue_flag->pos = {0, 1, 0};
    multi_ctf_drop_flag(ann);
    heard(cy);
    // Stops 10 ms short of the return time; the next wait of 20 ms ends 10 ms past it.
    wait_ms(CTF_RETURN_MS - 10);
    multi_ctf_do_frame();
    EXPECT_FALSE(multi_ctf_flag_at_home(CTF_BLUE_FLAG));
    wait_ms(20);
    multi_ctf_do_frame();
    EXPECT_TRUE(multi_ctf_flag_at_home(CTF_BLUE_FLAG));
    EXPECT_TRUE(same(blue_flag->pos, (vector{10, 1, 0})));
    EXPECT_EQ(heard(cy), (std::vector<std::string>{"34 0"}));

    multi_ctf_flag_touched(ann, blue_flag);
    EXPECT_EQ(multi_ctf_get_blue_flag_holder(), nullptr) << "within 500 ms of a return";
    // The clock has stood still since the return, so waiting exactly the cooldown is enough: the
    // block is over once the full time has passed.
    wait_ms(CTF_PICKUP_COOLDOWN_MS);
    multi_ctf_flag_touched(ann, blue_flag);
    EXPECT_EQ(multi_ctf_get_blue_flag_holder(), ann);
}

TEST_F(Ctf, TouchingTheOwnDroppedFlagReturnsItForAPoint) {
    multi_ctf_flag_touched(cy, red_flag);
    multi_ctf_drop_flag(cy);
    multi_ctf_flag_touched(ann, red_flag);
    EXPECT_TRUE(multi_ctf_flag_at_home(CTF_RED_FLAG));
    EXPECT_EQ(ann->score.score, 1);
    EXPECT_EQ(heard(bo), (std::vector<std::string>{"31 3", "35 1", "34 1"}));
    multi_ctf_flag_touched(ann, red_flag);
    EXPECT_EQ(ann->score.score, 1) << "a flag at home is left alone";
}

TEST_F(Ctf, TheFlagUpdateCarriesEachFlagsStateInItsOwnSize) {
    multi_ctf_flag_touched(cy, red_flag);
    multi_ctf_flag_touched(ann, blue_flag);
    multi_ctf_drop_flag(ann);
    // Drops the pick-up and drop messages queued so far, leaving the update as the one message to
    // split.
    cy->net->reliable_count = 0;
    multi_send_ctf_flag_update();
    auto msgs = split_game_msgs(cy->net->reliable, cy->net->reliable_count, true);
    ASSERT_EQ(msgs.size(), 1u);
    // Red carried by Cy: 1 byte; blue dropped: 50 bytes.
    ASSERT_EQ(msgs[0].payload.size(), 51u);
    // Red is just its carrier's id, 3. Blue has 0xFF for no carrier, 0 for not at home, then 12
    // floats of 4 bytes: 1 + 1 + 48 = 50.
    EXPECT_EQ(msgs[0].payload[0], 3);
    EXPECT_EQ(msgs[0].payload[1], 0xFF);
    EXPECT_EQ(msgs[0].payload[2], 0);
    cy->net->reliable_count = 0;
    multi_send_ctf_flag_update();
    EXPECT_EQ(cy->net->reliable_count, 0) << "not again within 250 ms";
}

// The same messages as a client hears them from its server.
TEST_F(Ctf, AClientFollowsTheServersFlagMessages) {
    multi_set_server(false);
    const multi_msg_in m{0, {}, nullptr, true};
    // Runs a handler on a bare payload, as if the message had already been split from its packet.
    auto hear = [&](multi_handler h, net_bytes payload) {
        multi_reader r(payload.data(), static_cast<int>(payload.size()));
        h(r, m);
    };
    hear(multi_handle_ctf_flag_picked_up, {3});
    EXPECT_EQ(multi_ctf_get_red_flag_holder(), cy) << "a blue player takes the red flag";
    hear(multi_handle_ctf_flag_captured, {1});
    EXPECT_EQ(multi_ctf_blue_captures(), 1);
    EXPECT_EQ(multi_ctf_get_red_flag_holder(), nullptr);
    EXPECT_TRUE(multi_ctf_flag_at_home(CTF_RED_FLAG));

    // A dropped red flag at (1, 2, 3), then home again.
    net_bytes update{0xFF, 0};
    // The first three floats are the position, the other nine an identity orientation, row by row.
    for (float v : {1.0f, 2.0f, 3.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f}) {
        uint32_t bits;
        // Copies the bit pattern; a plain conversion to an integer would send 2 in place of the
        // float's encoding.
        std::memcpy(&bits, &v, 4);
        put_u32le(update, bits);
    }
    // Blue is at home: no carrier, then 1, and no position follows, so its part is 2 bytes long.
    update.push_back(0xFF);
    update.push_back(1);
    hear(multi_handle_ctf_flag_update, update);
    EXPECT_TRUE(same(red_flag->pos, (vector{1, 2, 3})));
    EXPECT_FALSE(multi_ctf_flag_at_home(CTF_RED_FLAG));
    hear(multi_handle_ctf_flag_returned, {1});
    EXPECT_TRUE(multi_ctf_flag_at_home(CTF_RED_FLAG));

    // Cut short, a flag byte that names no flag, a stranger's id: nothing.
    hear(multi_handle_ctf_flag_update, {0xFF, 0, 0});
    hear(multi_handle_ctf_flag_dropped, {7});
    hear(multi_handle_ctf_flag_picked_up, {99});
    EXPECT_TRUE(multi_ctf_flag_at_home(CTF_RED_FLAG));
    EXPECT_EQ(multi_ctf_get_blue_flag_holder(), nullptr);
}

TEST_F(Ctf, TheNetgameUpdateCarriesTheCaptures) {
    multi_ctf_flag_touched(ann, blue_flag);
    multi_ctf_base_touched(ann, red_base);
    multi_send_netgame_update(cy);
    auto msgs = split_game_msgs(cy->net->unreliable, cy->net->unreliable_count, false);
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].payload[0], 0x0F);
    // 8-byte entries after flags and count, then the team bytes.
    const int n = msgs[0].payload[1];
    // With three entries the size would be 2 + 24 + 2 + 12 = 40, with the red captures at byte 26
    // and the blue at 27.
    ASSERT_EQ(msgs[0].payload.size(), static_cast<size_t>(2 + n * 8 + 2 + 12));
    EXPECT_EQ(msgs[0].payload[2 + n * 8], 1);
    EXPECT_EQ(msgs[0].payload[3 + n * 8], 0);

    multi_set_server(false);
    // Cleared first, so that the 1 read at the end can only have come from the message.
    multi_ctf_set_red_captures(0);
    multi_reader r(msgs[0].payload.data(), static_cast<int>(msgs[0].payload.size()));
    multi_handle_netgame_update(r, multi_msg_in{MULTI_MSG_NETGAME_UPDATE, {}, nullptr, false});
    EXPECT_EQ(multi_ctf_red_captures(), 1);
}

TEST_F(Ctf, WithoutBothFlagsNothingHappens) {
    // Forgets both flags from SetUp; the next line makes red alone known again.
    multi_ctf_level_init();
    multi_ctf_register_flag(red_flag, true);
    EXPECT_FALSE(multi_ctf_flags_present());
    multi_ctf_flag_touched(cy, red_flag);
    EXPECT_EQ(multi_ctf_get_red_flag_holder(), nullptr);
    EXPECT_TRUE(multi_ctf_flag_at_home(CTF_RED_FLAG));
    // The flag item was dropped at x = -10, yet its home is still zero: one flag by itself gets no
    // home position.
    EXPECT_TRUE(same(multi_ctf_home_pos(CTF_RED_FLAG), {0, 0, 0}));
}

} // namespace
