// The riot shield in hands: hits mark the shield in the first-person view
// (25 places at most, freed with the shield), and a spent shield leaves
// the local player's hands for the best weapon left, or an AI's hands for
// its class's weapon.
#include "gamesrc/entity/ai_info.h"
#include "gamesrc/clutter/clutter.h"
#include "gamesrc/effects/mesh_decal.h"
#include "gamesrc/entity/entity_frame_hooks.h"
#include "gamesrc/interface/fe_hooks.h"
#include "gamesrc/object/physics.h"
#include "gamesrc/player/player_controls.h"
#include "gamesrc/player/player_fpgun_internal.h"
#include "gamesrc/player/player_frame.h"
#include "tests/gamesrc/player/fpgun_fixture.h"
#include "tests/support/effects_probes.h"
#include "tests/support/player_stand_ins.h"

#include <algorithm>
#include <string>

namespace {

using namespace player_fixture;

constexpr int SHIELD = ROCKETS + 1;

class RiotShield : public FpgunWorld {
  protected:
    static inline std::vector<int> fp_actions;

    void choose_tables() override {
        FpgunWorld::choose_tables();
        std::string &w = tables["weapons.tbl"];
        std::string shield = weapon("riot shield", SHIELD, SHIELD, "close combat", 0, 0, "rounds");
        fpgun_fixture::insert_all(shield, "$Bitmap Filename:", fpgun_fixture::fp_keys);
        w.insert(w.find("#End"), shield);
    }
    void SetUp() override {
        FpgunWorld::SetUp();
        mesh_decal_init();
        player_frame_install();
        fp_actions.clear();
        // The view's own, but for the actions it plays.
        fpgun_view_stand_in(nullptr);
        STAND_IN_SET(fpgun_view_play_action, [](player *, int a) { fp_actions.push_back(a); });
    }
    void TearDown() override {
        clutter_hook = {};
        entity_frame_hook = {};
        fe_hook = {};
        FpgunWorld::TearDown();
    }
    // A shield prop carried by e at the origin, as the entity frame makes it.
    static object *carried_by(entity *e) {
        obj_create_info info;
        object *o = obj_create(OBJ_WEAPON, 0, e->handle, info, 0, nullptr);
        if (o) e->riot_shield = o->handle;
        return o;
    }
    static int marks() {
        return int(std::count_if(std::begin(me()->fp_shield_hits), std::end(me()->fp_shield_hits),
                                 [](void *h) { return h != nullptr; }));
    }
    static void hold_shield() {
        give(SHIELD, 0);
        player_set_current_weapon(me(), SHIELD);
        ASSERT_EQ(body()->ai.weapon, SHIELD);
        ASSERT_NE(me()->fp_mesh, nullptr);
    }
};

TEST_F(RiotShield, HitsMarkTheShieldInTheHandInItsFirstFreePlaces) {
    ASSERT_EQ(weapon_fixed_type[WEAPON_RIOT_SHIELD], SHIELD);
    hold_shield();
    object *shield = carried_by(body());
    ASSERT_NE(shield, nullptr);
    // The top of the sample gun, in the shield's frame.
    collide_info hit;
    hit.pos = {0, 0.05f, 0.18f};
    hit.normal = {0, 1, 0};
    clutter_hook.player_shield_hit(me(), shield, &hit, true);
    ASSERT_EQ(marks(), 1);
    const mesh_decal *d = static_cast<const mesh_decal *>(me()->fp_shield_hits[0]);
    EXPECT_NE(d->polys, nullptr);
    EXPECT_EQ(d->bitmap, fpgun_shield_hit_bitmap());
    EXPECT_EQ(fp_actions, std::vector<int>{FPGUN_CUSTOM_START}) << "the hand flinches";

    // A hit beside the gun marks nothing and takes no place.
    collide_info miss = hit;
    miss.pos = {1, 1, 1};
    clutter_hook.player_shield_hit(me(), shield, &miss, true);
    EXPECT_EQ(marks(), 1);

    // Marks fill the places in order until the decals' pools run dry; a
    // hit that finds none left takes no place.
    for (int i = 0; i < 2 * PLAYER_SHIELD_HITS; ++i)
        clutter_hook.player_shield_hit(me(), shield, &hit, false);
    const int made = marks();
    EXPECT_GT(made, 1);
    EXPECT_LE(made, PLAYER_SHIELD_HITS);
    for (int i = 0; i < made; ++i)
        EXPECT_NE(me()->fp_shield_hits[i], nullptr) << i;
    EXPECT_EQ(mesh_decal_free_count(), MESH_DECAL_COUNT - made) << "no decal lost";
    EXPECT_EQ(fp_actions.size(), 2u) << "only the hits that leave the shield whole flinch";

    // A place freed is the next one taken.
    mesh_decal_free(static_cast<mesh_decal *>(me()->fp_shield_hits[0]));
    me()->fp_shield_hits[0] = nullptr;
    clutter_hook.player_shield_hit(me(), shield, &hit, true);
    EXPECT_NE(me()->fp_shield_hits[0], nullptr);
    player_free_shield_hits(me());
    EXPECT_EQ(mesh_decal_free_count(), MESH_DECAL_COUNT);
}

TEST_F(RiotShield, ASpentShieldLeavesThePlayersHandsAndAnAIsForTheirWeapons) {
    give(RIFLE, 30);
    hold_shield();
    object *shield = carried_by(body());
    collide_info hit;
    hit.pos = {0, 0.05f, 0.18f};
    hit.normal = {0, 1, 0};
    clutter_hook.player_shield_hit(me(), shield, &hit, true);
    ASSERT_EQ(marks(), 1);
    // No break to play in this content: the shield goes at once.
    clutter_hook.shield_lost(body(), shield);
    EXPECT_FALSE(fpgun_shield_breaking());
    EXPECT_EQ(body()->riot_shield, -1);
    EXPECT_FALSE(body()->ai.has_weapon[SHIELD]);
    run(FPGUN_SWITCH_DELAY_MS + 50);
    EXPECT_EQ(body()->ai.weapon, RIFLE) << "the best weapon left";
    EXPECT_EQ(marks(), 0) << "the marks go with the shield";

    entity *guard = make("miner1", {5, 0, 0});
    ASSERT_NE(guard, nullptr);
    ai_add_weapon(guard->ai, SHIELD, -1);
    guard->ai.weapon = SHIELD;
    object *its = carried_by(guard);
    clutter_hook.shield_lost(guard, its);
    EXPECT_EQ(guard->riot_shield, -1);
    EXPECT_FALSE(guard->ai.has_weapon[SHIELD]);
    EXPECT_EQ(guard->ai.weapon, RIFLE) << "its class's weapon, not a new shield";
}

} // namespace
