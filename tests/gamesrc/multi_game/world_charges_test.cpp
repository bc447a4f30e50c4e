// Remote charges lying in the world as a joiner gets them: records packed
// seven to a message, charges made again on the client and stuck to what
// they stuck to, and counts that do not fit the message refused.
#include "gamesrc/multi_net/multi.h"
#include "gamesrc/multi_game/multi_obj.h"
#include "gamesrc/multi_game/multi_world.h"
#include "gamesrc/player/player.h"
#include "gamesrc/weapon/weapon_obj.h"
#include "tests/gamesrc/entity/weapon_fixture.h"
#include "tests/support/world_sync.h"
#include "tools/net_world.h"
#include "tools/solid_builder/solid_builder.h"

namespace {

class ChargeSync : public Weapons {
  protected:
    player *joiner = nullptr;

    void SetUp() override {
        Weapons::SetUp();
        use_level(sb_make_box_room({-20, 0, -20}, {20, 10, 20}));
        joiner = world_sync_start();
        ASSERT_TRUE(joiner);
    }
    void TearDown() override {
        world_sync_stop();
        Weapons::TearDown();
    }
    static std::vector<weapon_obj *> charges() {
        std::vector<weapon_obj *> out;
        for (object *o = obj_type_first(OBJ_WEAPON); o; o = obj_type_next(o))
            if (!(o->flags & OF_DEAD)) out.push_back(weapon_from_handle(o->handle));
        return out;
    }
};

TEST_F(ChargeSync, EightChargesTravelAsSevenAndOneAndAJoinerMakesThemAgainOnTheirHosts) {
    ASSERT_EQ(weapon_fixed_type[WEAPON_REMOTE_CHARGE], CHARGE);
    for (int i = 0; i < 8; i++)
        ASSERT_TRUE(weapon_create(CHARGE, -1, {float(i), 1, 0}, identity_matrix, false, 0));
    multi_send_pregame_remote_charge(joiner);
    const multi_stats &s = joiner->net->stats;
    EXPECT_EQ(s.type_sent[MULTI_MSG_PREGAME_REMOTE_CHARGE], 2);
    EXPECT_EQ(s.type_bytes_sent[MULTI_MSG_PREGAME_REMOTE_CHARGE],
              (3 + 1 + 7 * MULTI_REMOTE_CHARGE_RECORD) + (3 + 1 + MULTI_REMOTE_CHARGE_RECORD));
    // The second message waits in the buffer: one record.
    ASSERT_EQ(joiner->net->reliable_count, 3 + 1 + MULTI_REMOTE_CHARGE_RECORD);
    EXPECT_EQ(joiner->net->reliable[3], 1);

    // The joiner: one charge stuck to a body it knows, one lying free.
    for (weapon_obj *c : charges())
        obj_delete(c);
    multi_set_server(false);
    entity *host = make("gunner", {5, 0, 5});
    multi_server_handle_map_set(40, host->handle);
    remote_charge_record stuck, free;
    stuck.host = 40;
    stuck.pos[0] = 5, stuck.pos[1] = 1, stuck.pos[2] = 5;
    stuck.stick[1] = 1;
    stuck.life = 7.5f;
    free.host = 41; // not known here: made, not stuck
    free.pos[0] = -3;
    for (const net_bytes &forged :
         {pregame_remote_charge_payload({stuck, free}, 3), pregame_remote_charge_payload({}, 0),
          pregame_remote_charge_payload({stuck}, 0)})
        world_sync_feed(multi_handle_pregame_remote_charge, MULTI_MSG_PREGAME_REMOTE_CHARGE,
                        forged);
    EXPECT_EQ(multi_get_drop_counts().malformed, 3u);
    EXPECT_TRUE(charges().empty());
    world_sync_feed(multi_handle_pregame_remote_charge, MULTI_MSG_PREGAME_REMOTE_CHARGE,
                    pregame_remote_charge_payload({stuck, free}));
    std::vector<weapon_obj *> made = charges();
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0]->stuck_to, host->handle);
    EXPECT_FLOAT_EQ(made[0]->stuck_pos.y, 1.0f);
    EXPECT_FLOAT_EQ(made[0]->lifetime_left, 7.5f);
    EXPECT_EQ(made[1]->stuck_to, -1);
    EXPECT_FLOAT_EQ(made[1]->pos.x, -3.0f);
}

} // namespace
