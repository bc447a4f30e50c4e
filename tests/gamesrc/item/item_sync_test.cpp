// Items in a netgame as a client mirrors them: made from the server's word
// (hidden while taken), taken and gone or back by the server's decision, and
// forged items refused.
#include "gamesrc/multi_net/multi.h"
#include "gamesrc/multi_game/multi_obj.h"
#include "gamesrc/multi_game/multi_world.h"
#include "gamesrc/player/player.h"
#include "tests/gamesrc/item/item_fixture.h"
#include "tests/support/world_sync.h"
#include "tools/net_world.h"

#include <bit>
#include <limits>

namespace {

class ItemSync : public Items {
  protected:
    player *joiner = nullptr;

    void SetUp() override {
        Items::SetUp();
        joiner = world_sync_start();
        ASSERT_TRUE(joiner);
        play(SERVER);
    }
    void TearDown() override {
        world_sync_stop();
        Items::TearDown();
    }
    // This process is a client from now on.
    static void be_client() { multi_set_server(false); }
    // The client's item standing for a server handle.
    static item *mirror(int32_t server_handle) {
        object *o = multi_obj_from_server_handle(server_handle);
        return o ? item_from_handle(o->handle) : nullptr;
    }
    static item_create_fields rifle_at(int32_t server_handle, int32_t respawn_ms) {
        item_create_fields f;
        f.name = "rifle_1";
        f.item_class = static_cast<uint32_t>(cls("Rifle"));
        f.respawn_ms = respawn_ms;
        f.count = 30;
        f.server_handle = server_handle;
        f.pos[0] = 3;
        return f;
    }
};

TEST_F(ItemSync, AJoinerGetsATakenWeaponHiddenUntilItsRespawn) {
    item *taken = drop("Rifle", {2, 1, 4});
    obj_hide(taken);
    multi_send_item_create(taken, joiner);
    const uint8_t *b = joiner->net->reliable;
    ASSERT_EQ(b[0], MULTI_MSG_ITEM_CREATE);
    net_bytes payload(b + 3, b + 3 + (b[1] | b[2] << 8));
    item_create_fields want;
    want.item_class = static_cast<uint32_t>(cls("Rifle"));
    want.respawn_ms = 30000;
    want.count = taken->count;
    want.server_handle = taken->handle;
    want.shown = 'h';
    want.pos[0] = 2, want.pos[1] = 1, want.pos[2] = 4;
    EXPECT_EQ(payload, item_create_payload(want));

    be_client();
    world_sync_feed(multi_handle_item_create, MULTI_MSG_ITEM_CREATE, payload);
    item *copy = mirror(taken->handle);
    ASSERT_TRUE(copy);
    ASSERT_NE(copy, taken);
    EXPECT_FALSE(visible(copy));
    EXPECT_EQ(copy->class_index, cls("Rifle"));
    EXPECT_EQ(copy->respawn_ms, 30000);
    world_sync_feed(multi_handle_respawn, MULTI_MSG_RESPAWN, respawn_payload(taken->handle));
    EXPECT_TRUE(visible(copy));
}

TEST_F(ItemSync, APickupOnAClientEndsAsTheRespawnTimeAndWeaponsStaySay) {
    be_client();
    struct {
        const char *what;
        int32_t respawn_ms;
        int32_t weapon;
        bool weapons_stay;
        bool visible, dead;
    } cases[] = {
        {"an item that never respawns goes", -1, -1, false, false, true},
        {"a weapon taken hides until it respawns", 30000, RIFLE, false, false, false},
        {"with weapons stay it stays", 30000, RIFLE, true, true, false},
        {"an item nobody took stays", 30000, -1, false, true, false},
    };
    int32_t server_handle = 100;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        netgame.flags = c.weapons_stay ? uint32_t(NETGAME_WEAPONS_STAY) : 0u;
        world_sync_feed(multi_handle_item_create, MULTI_MSG_ITEM_CREATE,
                        item_create_payload(rifle_at(++server_handle, c.respawn_ms)));
        item *it = mirror(server_handle);
        ASSERT_TRUE(it);
        world_sync_feed(multi_handle_item_apply, MULTI_MSG_ITEM_APPLY,
                        item_apply_payload(server_handle, -1, c.weapon, c.weapon < 0 ? -1 : 5,
                                           c.weapon < 0 ? -1 : 17));
        EXPECT_EQ(visible(it), c.visible);
        EXPECT_EQ((it->flags & OF_DEAD) != 0, c.dead);
    }

    // A taker the client knows gets the clip and reserve the server sent.
    netgame.flags = 0;
    entity *e = bare_body();
    multi_server_handle_map_set(7, e->handle);
    world_sync_feed(multi_handle_item_create, MULTI_MSG_ITEM_CREATE,
                    item_create_payload(rifle_at(200, 30000)));
    world_sync_feed(multi_handle_item_apply, MULTI_MSG_ITEM_APPLY,
                    item_apply_payload(200, 7, RIFLE, 5, 17));
    EXPECT_TRUE(e->ai.has_weapon[RIFLE]);
    EXPECT_EQ(e->ai.clip[RIFLE], 5);
    EXPECT_EQ(reserve(e, RIFLE), 17);
    EXPECT_FALSE(visible(mirror(200)));
}

TEST_F(ItemSync, ForgedItemsAreRefusedAndNoneIsMade) {
    be_client();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<item_create_fields> forged(5, rifle_at(300, 30000));
    forged[0].item_class = static_cast<uint32_t>(item_class_count);
    forged[1].server_handle = MULTI_HANDLE_MAP_SIZE;
    forged[2].server_handle = -1;
    forged[3].shown = 'x';
    forged[4].pos[1] = nan;
    for (const item_create_fields &f : forged)
        world_sync_feed(multi_handle_item_create, MULTI_MSG_ITEM_CREATE, item_create_payload(f));
    net_bytes short_one = item_create_payload(rifle_at(300, 30000));
    short_one.pop_back();
    world_sync_feed(multi_handle_item_create, MULTI_MSG_ITEM_CREATE, short_one);
    EXPECT_EQ(multi_get_drop_counts().malformed, forged.size() + 1);
    EXPECT_EQ(item_first(), nullptr);
    // Pickups and respawns of items the client does not have change nothing.
    world_sync_feed(multi_handle_item_apply, MULTI_MSG_ITEM_APPLY,
                    item_apply_payload(300, -1, -1, -1, -1));
    world_sync_feed(multi_handle_respawn, MULTI_MSG_RESPAWN, respawn_payload(0x7FFFFFFF));
    EXPECT_EQ(item_first(), nullptr);
}

} // namespace
