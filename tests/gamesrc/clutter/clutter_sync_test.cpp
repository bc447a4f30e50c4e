// Props in a netgame: the server tells its clients of every level prop that
// goes and tells a joiner which are gone; a client plays the death the
// server saw, and refuses bits that do not fit its own props.
#include "gamesrc/multi_net/multi.h"
#include "gamesrc/multi_game/multi_world.h"
#include "gamesrc/object/obj_damage.h"
#include "gamesrc/player/player.h"
#include "tests/gamesrc/clutter/props_fixture.h"
#include "tests/support/world_sync.h"
#include "tools/net_world.h"
#include "tests/support/particle_probes.h"

namespace {

// The Props world as a server with one joined client. The kill hook is set after Props::SetUp
// because that clears clutter_hook, and Props::TearDown clears it again, so no later test sends
// through it.
class ClutterSync : public Props {
  protected:
    player *joiner = nullptr;

    void SetUp() override {
        Props::SetUp();
        joiner = world_sync_start();
        ASSERT_TRUE(joiner);
        clutter_hook.send_kill = multi_send_clutter_kill;
    }
    void TearDown() override {
        world_sync_stop();
        Props::TearDown();
    }

    // Ten lamps as the level places them.
    std::vector<obj_handle> level_lamps() {
        // Made with the level flag on, the lamps take the alive bits in the order they are
        // created: lamp i has bit i.
        std::vector<obj_handle> out;
        for (int i = 0; i < 10; i++)
            out.push_back(clutter_create(clutter_find_class("lamp"), "", -1,
                                         {float(i) - 5.0f, 0, 2}, identity_matrix, true)
                              ->handle);
        return out;
    }
};

TEST_F(ClutterSync, TheFourthAndTenthOfTenPropsGoneTravelAsF701AndAJoinerKeepsOnlyTheirRemains) {
    std::vector<obj_handle> lamps = level_lamps();
    // Read before the damage, since the handle no longer leads to the lamp once it is gone.
    const int32_t uid3 = obj_from_handle(lamps[3])->uid;
    for (int i : {3, 9})
        obj_apply_damage(lamps[static_cast<size_t>(i)], 100, -1, DAMAGE_EXPLOSIVE, nullptr, -1,
                         false);
    frames(3);
    // Taking the messages also empties the queue, so the next take holds the update alone.
    std::vector<world_sync_msg> kills = world_sync_take(joiner);
    ASSERT_EQ(kills.size(), 2u);
    EXPECT_EQ(kills[0].type, MULTI_MSG_CLUTTER_KILL);
    EXPECT_EQ(kills[0].payload, clutter_kill_payload(uid3, DAMAGE_EXPLOSIVE));
    multi_send_clutter_update(joiner);
    std::vector<world_sync_msg> update = world_sync_take(joiner);
    ASSERT_EQ(update.size(), 1u);
    // Ten props alive are the bits 0x3FF. Without bit 3 the low byte is 0xFF - 0x08 = 0xF7;
    // without bit 9 the high byte is 0x03 - 0x02 = 0x01.
    EXPECT_EQ(update[0].payload, clutter_update_payload(10, {0xF7, 0x01}));

    // The joiner's level: the same props, none gone yet.
    for (object *o = obj_type_first(OBJ_CLUTTER); o; o = obj_type_next(o))
        o->flags |= OF_DEAD;
    // OF_DEAD only marks the props; the object update removes them. The level init after it starts
    // the level indices over, so that the new lamps get bits 0 to 9 again.
    frames(1);
    clutter_level_init();
    multi_set_server(false);
    lamps = level_lamps();
    const net_bytes forged[] = {
        clutter_update_payload(11, {0xF7, 0x01}),       // another count than the level's
        clutter_update_payload(10, {0xF7}),             // bits cut short
        clutter_update_payload(10, {0xF7, 0x01, 0x00}), // bits left over
        clutter_update_payload(4000, {0xF7, 0x01}),     // more than a level holds
    };
    for (const net_bytes &p : forged)
        world_sync_feed(multi_handle_clutter_update, MULTI_MSG_CLUTTER_UPDATE, p);
    // Each forged message is counted and refused whole: all ten lamps still stand after a frame.
    EXPECT_EQ(multi_get_drop_counts().malformed, std::size(forged));
    frames(1);
    EXPECT_EQ(clutter_of_class("lamp"), 10);

    world_sync_feed(multi_handle_clutter_update, MULTI_MSG_CLUTTER_UPDATE, update[0].payload);
    frames(1);
    for (size_t i = 0; i < lamps.size(); i++)
        EXPECT_EQ(alive(lamps[i]), i != 3 && i != 9) << "lamp " << i;
    // The update carries bits but no kind of blow, so both lamps leave their broken class,
    // although an explosive death seen live leaves none.
    EXPECT_EQ(clutter_of_class("lamp_broken"), 2);
    EXPECT_EQ(particle_live_count(PARTICLE_POOL_DIRECT), 0) << "no effects for the past";
}

TEST_F(ClutterSync, AClientPlaysTheDeathTheServerSawByItsBlow) {
    multi_set_server(false);
    struct {
        int damage_type;
        int shards;
        int corpses;
    } cases[] = {
        {DAMAGE_BULLET, CLUTTER_SHARDS, 1},
        {DAMAGE_EXPLOSIVE, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.damage_type);
        // Starts the particles afresh, so that glass from the case before is not counted.
        particle_level_init(solid);
        clutter *lamp = make("lamp", {1, 0, 1});
        const obj_handle h = lamp->handle;
        // A kill names its prop by uid. One that matches no prop here must leave the lamp
        // untouched.
        world_sync_feed(multi_handle_clutter_kill, MULTI_MSG_CLUTTER_KILL,
                        clutter_kill_payload(12345, c.damage_type));
        frames(1);
        EXPECT_TRUE(alive(h)) << "another uid";
        world_sync_feed(multi_handle_clutter_kill, MULTI_MSG_CLUTTER_KILL,
                        clutter_kill_payload(lamp->uid, c.damage_type));
        frames(1);
        EXPECT_EQ(particle_live_count(PARTICLE_POOL_DIRECT), c.shards);
        // The first frame after the kill shows the glass; four more, 132 ms, carry the lamp past
        // the 75 ms until its corpse takes its place.
        frames(4);
        EXPECT_FALSE(alive(h));
        EXPECT_EQ(clutter_of_class("lamp_broken"), c.corpses);
        // Clears the corpse as well, so that the next case counts its own broken lamps from zero.
        for (object *o = obj_type_first(OBJ_CLUTTER); o; o = obj_type_next(o))
            o->flags |= OF_DEAD;
        frames(1);
    }
}

} // namespace
