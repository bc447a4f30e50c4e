// Blood pools: growth over a quarter sine, reuse of the oldest when all
// eight lie, wiping by craters, and the save block's records.
#include "gamesrc/entity/blood.h"

#include "g_solid/delvecut.h"
#include "g_solid/g_decal.h"
#include "g_solid/solid.h"
#include "gamesrc/gamewide/game.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/obj_hooks.h"
#include "tests/support/neutral_materials.h"
#include "tools/solid_builder/solid_builder.h"
#include "ysdk/timer/frametime.h"
#include "tests/support/entity_probes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

// Pools are placed on the floor of a bare box room and aged by hand, one call of blood_do_frame at
// a time. The member level hides the global of that name, which is why the global is written with
// a leading :: here.
class Blood : public ::testing::Test {
  protected:
    static inline g_solid *level = nullptr;
    static constexpr uint8_t red[4] = {200, 10, 10, 255};

    void SetUp() override {
        level = sb_make_box_room({-10, 0, -10}, {10, 4, 10});
        obj_services = {};
        material_values_stand_in(&neutral_materials);
        ::level.solid = level;
        blood_level_init();
    }
    void TearDown() override {
        // Pools keep a pointer to their room, so they are dropped before the solid that owns the
        // rooms is deleted.
        blood_level_init();
        obj_services = {};
        material_values_stand_in(&neutral_materials);
        g_solid_delete(level, 1);
        level = ::level.solid = nullptr;
    }
    static blood_pool *pool_at(float x, float duration = 8.0f, float size = 0.5f) {
        return blood_pool_place({x, 0, 0}, {0, 1, 0}, level->rooms.data[0], red, duration, size);
    }
    static void age_all(float seconds) {
        // Pools age by the global frame time, so one call can stand for any number of seconds.
        frametime = seconds;
        blood_do_frame();
    }
};

TEST_F(Blood, APoolGrowsOverAQuarterSineAndStopsAtFullSize) {
    blood_pool *p = pool_at(0);
    EXPECT_NEAR(p->pos.y, 0.01f, 1e-5) << "just above the floor";
    EXPECT_NEAR(p->orient.fvec.y, 1.0f, 1e-5);
    EXPECT_FLOAT_EQ(blood_pool_current_size(p), 0.0f);
    age_all(4.0f);
    // Half of the 8 seconds is half of the quarter sine: sin(pi / 4) x 0.5, about 0.354.
    EXPECT_NEAR(blood_pool_current_size(p), std::sin(std::numbers::pi_v<float> / 4) * 0.5f, 1e-5);
    age_all(4.0f);
    EXPECT_FLOAT_EQ(blood_pool_current_size(p), 0.5f);
    // Long past its duration the size must hold at full, not follow the sine down again.
    age_all(100.0f);
    EXPECT_FLOAT_EQ(blood_pool_current_size(p), 0.5f);
    EXPECT_EQ(blood_active_count(), 1) << "pools never expire";
}

TEST_F(Blood, TheNinthPoolTakesTheOldest) {
    std::vector<blood_pool *> made;
    for (int i = 0; i < BLOOD_MAX_POOLS; i++) {
        made.push_back(pool_at(float(i)));
        // A second between placements gives each pool its own age, so which one is oldest is never
        // a tie.
        age_all(1.0f);
    }
    EXPECT_EQ(blood_active_count(), BLOOD_MAX_POOLS);
    blood_pool *ninth = pool_at(20);
    EXPECT_EQ(ninth, made[0]);
    EXPECT_FLOAT_EQ(ninth->age, 0.0f);
    EXPECT_FLOAT_EQ(ninth->pos.x, 20.0f);
    EXPECT_EQ(blood_active_count(), BLOOD_MAX_POOLS);
    // The reused record starts again at age 0, which leaves the second pool as the oldest.
    EXPECT_EQ(pool_at(21), made[1]);
}

TEST_F(Blood, CratersWipeThePoolsInTheirBoxesAndNearTheirCentre) {
    pool_at(-5);
    pool_at(0);
    pool_at(5);
    blood_remove_in_box({4, -1, -1}, {6, 1, 1});
    EXPECT_EQ(blood_active_count(), 2);
    // The pool at x = -5 lies one unit from this centre, just beyond 0.9.
    blood_remove_near({-4, 0, 0}, 0.9f);
    EXPECT_EQ(blood_active_count(), 2) << "just out of reach";
    // The crater driver's step reaches them once blood is installed.
    const delvecut_services saved = delvecut_hook;
    // Emptied first, so that what runs below is what blood_install put there. The saved hooks go
    // back at the end because they are global.
    delvecut_hook.disturb_area = nullptr;
    blood_install();
    // The radius of 0.75 is smaller than the 0.9 that missed, yet the pool a unit away goes: this
    // step reaches further than the radius it is handed.
    delvecut_hook.disturb_area({-4, 0, 0}, 0.75f, nullptr, nullptr, 0);
    EXPECT_EQ(blood_active_count(), 1);
    delvecut_hook = saved;
}

TEST_F(Blood, SavedPoolsComeBackFullGrownIntoFreeRecordsOnly) {
    for (int i = 0; i < BLOOD_MAX_POOLS; i++)
        pool_at(float(i) - 4.0f, 8.0f, 0.25f);
    uint8_t block[BLOOD_SAVE_RECORDS * BLOOD_SAVE_RECORD_SIZE] = {};
    ASSERT_EQ(blood_save(block, sizeof block), BLOOD_MAX_POOLS);
    // Bytes 14 to 17 of a record carry the pool's colour, checked here at its first and last byte.
    EXPECT_EQ(block[14], 200);
    EXPECT_EQ(block[17], 255);

    blood_level_init();
    // Two fresh pools take two of the eight records, so only six of the eight saved ones fit.
    // Restoring never pushes out a pool that already lies there.
    pool_at(9);
    pool_at(9.5f);
    blood_restore(block, BLOOD_MAX_POOLS);
    EXPECT_EQ(blood_active_count(), BLOOD_MAX_POOLS) << "two saved pools skipped";
    blood_pool *p = blood_first_active();
    // The two fresh pools come first in the active list, so the third is the first one restored,
    // placed at x = 0 - 4.
    p = blood_next_active(blood_next_active(p));
    EXPECT_NEAR(p->pos.x, -4.0f, 0.01f);
    EXPECT_NEAR(p->pos.y, 0.01f, 0.01f);
    EXPECT_NEAR(p->orient.fvec.y, 1.0f, 1e-3);
    EXPECT_EQ(p->light[0], 200);
    EXPECT_EQ(p->room, level->rooms.data[0]);
    // It was placed with a size of 0.25 and had not aged at all, but a restored pool measures 0.5
    // at once.
    EXPECT_FLOAT_EQ(blood_pool_current_size(p), 0.5f);
}

TEST_F(Blood, ASmearLiesWhereTheHitsLineMeetsTheLevelSizedByTheDamage) {
    g_decal_init();
    struct row {
        float damage, lo, hi;
    };
    // Each upper bound is 1.6 times the lower, as in 0.25 and 0.4. From a damage of 125 on the
    // range stays the same. The size varies from one smear to the next, hence five tries for each
    // row.
    const row rows[] = {{20, 0.25f, 0.4f},
                        {50, 0.375f, 0.6f},
                        {100, 0.5f, 0.8f},
                        {125, 0.6f, 0.96f},
                        {400, 0.6f, 0.96f}};
    for (const row &r : rows)
        for (int i = 0; i < 5; i++) {
            g_decal *d = blood_smear(r.damage, {0, 1.0f, 0}, {0, -1, 0});
            ASSERT_NE(d, nullptr) << r.damage;
            EXPECT_NEAR(d->pos.y, 0.0f, 0.02f) << "on the floor";
            EXPECT_GE(d->extent.x, r.lo) << r.damage;
            EXPECT_LT(d->extent.x, r.hi) << r.damage;
            g_decal_delete(d);
        }
    // The start is 2 units above the floor; from 1 unit the same shot left a smear.
    EXPECT_EQ(blood_smear(50, {0, 2.0f, 0}, {0, -1, 0}), nullptr) << "the floor is out of reach";
    g_room *room = level->rooms.data[0];
    room->has_liquid = 1;
    // The surface is at half a unit, so the point on the floor where the line ends is under water.
    room->liquid_depth = 0.5f;
    EXPECT_EQ(blood_smear(50, {0, 1.0f, 0}, {0, -1, 0}), nullptr) << "under the water";
    room->has_liquid = 0;
    game_set_blood(false);
    EXPECT_EQ(blood_smear(50, {0, 1.0f, 0}, {0, -1, 0}), nullptr) << "blood is off";
    // The setting is global and has to be on again for whatever runs next.
    game_set_blood(true);
    g_decal_level_reset();
}

} // namespace
