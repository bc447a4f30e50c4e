// Glass for a joining client: one bit per pane of the level, the broken
// panes' faces gone from the joiner's level, and bits that do not fit its
// panes refused.
#include "effects_fixture.h"

#include "g_solid/face.h"
#include "gamesrc/multi_net/multi.h"
#include "gamesrc/multi_game/multi_world.h"
#include "gamesrc/player/player.h"
#include "tests/support/world_sync.h"
#include "tools/net_world.h"

namespace {

class GlassSync : public EffectsLevel {
  protected:
    std::vector<g_room *> panes;

    // A room of 20 x 10 x 10 with nine upright panes across it, one a unit
    // apart along x, each a breakable detail room.
    void nine_panes() {
        if (solid) {
            level.solid = nullptr;
            g_solid_delete(solid, 1);
            solid = nullptr;
        }
        solid_builder b;
        sb_begin(b);
        const sb_box box{{0, 0, 0}, {20, 10, 10}, 0};
        sb_add_rooms(b, &box, 1);
        g_room *air = b.solid->rooms.data[0];
        panes.clear();
        for (int i = 0; i < 9; i++) {
            const float x = 1.0f + 2.0f * float(i);
            std::vector<vector> face = {{x, 1, 2}, {x, 2, 2}, {x, 2, 1}, {x, 1, 1}};
            g_room *pane = g_room_new(b.solid, {x, 1, 1}, {x, 2, 2});
            g_room_set_detail(pane, b.solid, true);
            sb_add_face(b, pane, face.data(), 4);
            std::vector<vector> back(face.rbegin(), face.rend());
            sb_add_face(b, pane, back.data(), 4);
            varray_add(air->detail_rooms, pane);
            panes.push_back(pane);
        }
        use(sb_finish(b));
        for (g_room *pane : panes) {
            pane->unbreakable = 0;
            pane->life = 10.0f;
        }
        glass_init();
    }
    void TearDown() override {
        world_sync_stop();
        EffectsLevel::TearDown();
    }
};

TEST_F(GlassSync, NinePanesTravelInTwoBytesAndTheBrokenNinthLeavesTheJoinersLevel) {
    nine_panes();
    ASSERT_EQ(glass_pane_count(), 9);
    player *joiner = world_sync_start();
    ASSERT_TRUE(joiner);
    glass_weapon_hit(panes[8]->faces.first, {17, 1.5f, 1.5f}, {1, 0, 0});
    glass_process_broken();
    multi_send_pregame_glass(joiner);
    const uint8_t *b = joiner->net->reliable;
    ASSERT_EQ(joiner->net->reliable_count, 3 + 2);
    EXPECT_EQ(b[0], MULTI_MSG_PREGAME_GLASS);
    std::vector<bool> intact(9, true);
    intact[8] = false;
    const net_bytes bits = pregame_glass_payload(intact);
    EXPECT_EQ(net_bytes(b + 3, b + 5), bits);
    EXPECT_EQ(bits, (net_bytes{0xFF, 0x00}));

    // The joiner's level, every pane whole.
    nine_panes();
    multi_set_server(false);
    for (const net_bytes &forged : {net_bytes{0xFF}, net_bytes{0xFF, 0x00, 0x00}, net_bytes{}})
        world_sync_feed(multi_handle_pregame_glass, MULTI_MSG_PREGAME_GLASS, forged);
    EXPECT_EQ(multi_get_drop_counts().malformed, 3u);
    world_sync_feed(multi_handle_pregame_glass, MULTI_MSG_PREGAME_GLASS, bits);
    for (int i = 0; i < 9; i++)
        EXPECT_EQ(panes[size_t(i)]->faces.first == nullptr, i == 8) << "pane " << i;
}

} // namespace
