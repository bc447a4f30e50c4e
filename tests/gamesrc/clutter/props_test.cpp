// Props at play: what damage through the object frame does, how each kind
// of prop dies (glass, clip, corpse, debris), the clip throttle of a class,
// skins, the clock hands and the 24-byte save record.
#include "gamesrc/object/obj_damage.h"
#include "tests/gamesrc/clutter/props_fixture.h"
#include "tests/support/clutter_probes.h"
#include "tests/support/particle_probes.h"

namespace {

using namespace props;

constexpr float TURN = 6.2831855f;

class ClutterProps : public Props {
  protected:
    static int particles() { return particle_live_count(PARTICLE_POOL_DIRECT); }
    static void hit(clutter *c, float amount, int type) {
        obj_apply_damage(c->handle, amount, -1, type, nullptr, -1, false);
    }
};

TEST_F(ClutterProps, DamageCountsItsClassFactorAndANegativeLifeNeverDies) {
    clutter *barrel = make("barrel");
    clutter *sw = make("switch");
    ASSERT_TRUE(barrel && sw);
    hit(barrel, 10, DAMAGE_EXPLOSIVE);
    EXPECT_FLOAT_EQ(barrel->life, 10.0f) << "explosive damage counts twice on a barrel";
    hit(barrel, 5, DAMAGE_BULLET);
    EXPECT_FLOAT_EQ(barrel->life, 5.0f);

    EXPECT_FLOAT_EQ(sw->life, 100.0f);
    EXPECT_TRUE(sw->flags & OF_NO_DAMAGE);
    hit(sw, 500, DAMAGE_EXPLOSIVE);
    frames(5);
    EXPECT_TRUE(alive(sw->handle));
    EXPECT_FLOAT_EQ(sw->life, 100.0f);
}

TEST_F(ClutterProps, OnlyTheRiotShieldClassCarriesTheShieldMark) {
    clutter *shield = make("riot_shield");
    clutter *crate = make("crate");
    ASSERT_TRUE(shield && crate);
    EXPECT_TRUE(obj_clutter_is_riot_shield(shield));
    EXPECT_FALSE(obj_clutter_is_riot_shield(crate));
}

// What each death leaves: glass shards, clip particles, debris pieces, a
// corpse prop after 75 ms.
TEST_F(ClutterProps, EachKindOfPropDiesItsOwnWay) {
    struct {
        const char *cls;
        int damage_type;
        int shards_or_clip_particles;
        size_t debris;
        bool corpse;
    } cases[] = {
        // A lamp hit by a bullet or a blow shatters into 16 shards and
        // becomes its broken class; anything else breaks it like any prop.
        {"lamp", DAMAGE_BULLET, CLUTTER_SHARDS, 0, true},
        {"lamp", DAMAGE_BASH, CLUTTER_SHARDS, 0, true},
        {"lamp", DAMAGE_EXPLOSIVE, 0, 0, false},
        // A clip with particles stands for the debris; one without does not.
        {"barrel", DAMAGE_EXPLOSIVE, 4, 0, false},
        {"keg", DAMAGE_BULLET, 0, 1, false},
        {"crate", DAMAGE_FIRE, 0, 1, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.cls) + " by damage type " + std::to_string(c.damage_type));
        particle_level_init(solid);
        debris.clear();
        clutter *p = make(c.cls, {1, 0, 1});
        ASSERT_TRUE(p);
        const obj_handle h = p->handle;
        // Past the class's clip throttle of the case before.
        timestamp_advance_clocks(100);
        hit(p, 100, c.damage_type);
        frames(1);
        EXPECT_EQ(particles(), c.shards_or_clip_particles);
        frames(3);
        EXPECT_FALSE(alive(h));
        EXPECT_EQ(debris.size(), c.debris);
        if (!debris.empty()) {
            EXPECT_EQ(debris[0].dying, h);
            EXPECT_EQ(debris[0].life_ms, CLUTTER_DEBRIS_LIFE_MS);
            EXPECT_FLOAT_EQ(debris[0].speed, 8.0f);
        }
        EXPECT_EQ(clutter_of_class("lamp_broken"), c.corpse ? 1 : 0);
        for (object *o = obj_type_first(OBJ_CLUTTER); o; o = obj_type_next(o))
            o->flags |= OF_DEAD;
        frames(1);
        ASSERT_EQ(clutter_count(), 0);
    }
}

TEST_F(ClutterProps, TheCorpseTakesThePropsPlace75MillisecondsAfterItsDeath) {
    const matrix turned = {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}};
    clutter *lamp = make("lamp", {2, 0, 3}, turned);
    const obj_handle h = lamp->handle;
    hit(lamp, 10, DAMAGE_BULLET);
    frames(1); // dies, shatters and starts the corpse timer
    timestamp_advance_clocks(CLUTTER_CORPSE_DELAY_MS - 34);
    frames(1);
    EXPECT_TRUE(alive(h)) << "74 ms after its death";
    EXPECT_EQ(clutter_of_class("lamp_broken"), 0);
    EXPECT_EQ(particles(), CLUTTER_SHARDS) << "the glass flies once";
    frames(1);
    EXPECT_FALSE(alive(h));
    ASSERT_EQ(clutter_of_class("lamp_broken"), 1);
    object *corpse = obj_type_first(OBJ_CLUTTER);
    EXPECT_EQ(corpse->parent_handle, h);
    EXPECT_TRUE(vector_nearly_equal(corpse->pos, {2, 0, 3}));
    EXPECT_TRUE(vector_nearly_equal(corpse->orient.fvec, turned.fvec));
    EXPECT_EQ(static_cast<clutter *>(corpse)->level_index, -1);
}

TEST_F(ClutterProps, OneClipStartsForAClassInAny50Milliseconds) {
    // Making a prop clears its class's throttle: all are made first.
    clutter *barrels[4];
    for (int i = 0; i < 4; i++)
        barrels[i] = make("barrel", {float(i * 3 - 5), 0, 0});
    hit(barrels[0], 100, DAMAGE_BULLET);
    hit(barrels[1], 100, DAMAGE_BULLET);
    frames(1);
    EXPECT_EQ(particles(), 4) << "two barrels in one frame, one clip";
    // 33 ms later a third barrel dies inside the throttle; the next frame
    // (66 ms) is past it.
    hit(barrels[2], 100, DAMAGE_BULLET);
    frames(1);
    EXPECT_EQ(particles(), 4);
    hit(barrels[3], 100, DAMAGE_BULLET);
    frames(1);
    EXPECT_EQ(particles(), 8);
    EXPECT_TRUE(debris.empty());
}

TEST_F(ClutterProps, ASwitchTogglesBetweenItsFirstTwoSkinsAndTheirGlares) {
    clutter *sw = make("switch");
    ASSERT_EQ(sw->skin, -1);
    // A glare on the switch takes the class of the skin that names one.
    glare *g = glare_create(sw->handle, -1, glare_find_class("lamp"), false);
    ASSERT_TRUE(g);
    clutter_toggle_skin(sw->handle);
    EXPECT_EQ(sw->skin, 0) << "the first toggle of a new prop";
    EXPECT_EQ(g->class_index, glare_find_class("lamp")) << "skin 0 names no glare";
    clutter_toggle_skin(sw->handle);
    EXPECT_EQ(sw->skin, 1);
    EXPECT_EQ(g->class_index, glare_find_class("red"));
    clutter_toggle_skin(sw->handle);
    EXPECT_EQ(sw->skin, 0);
    EXPECT_EQ(clutter_set_skin(sw, "ON"), 1);
    EXPECT_EQ(clutter_set_skin(sw, "dim"), -1);

    clutter *crate = make("crate");
    clutter_toggle_skin(crate->handle);
    EXPECT_EQ(crate->skin, -1) << "a class without two skins";
    clutter_toggle_skin(-1);
}

TEST_F(ClutterProps, ClockHandsTurnOncePerMinuteHourAnd216000Seconds) {
    struct {
        float t;
        float seconds, minutes, hours; // in turns
    } cases[] = {
        {0, 0, 0, 0},
        {15.9f, 15.0f / 60, 15.0f / 3600, 15.0f / 216000},
        {3599, 59.0f / 60, 3599.0f / 3600, 3599.0f / 216000},
        {3600, 0, 0, 3600.0f / 216000},
        {108000, 0, 0, 0.5f},
        {215999, 59.0f / 60, 3599.0f / 3600, 215999.0f / 216000},
        {216000, 0, 0, 0},
    };
    for (const auto &c : cases) {
        float a[3];
        clutter_clock_angles(c.t, a);
        EXPECT_NEAR(a[0], c.seconds * TURN, 1e-5f) << c.t;
        EXPECT_NEAR(a[1], c.minutes * TURN, 1e-5f) << c.t;
        EXPECT_NEAR(a[2], c.hours * TURN, 1e-5f) << c.t;
    }
    // Only props of a clock class make the level's clock list, 32 at most.
    for (int i = 0; i < CLUTTER_MAX_CLOCKS + 2; i++)
        make("clock", {float(i % 10), 1, float(i / 10)});
    make("crate");
    clutter_level_start();
    EXPECT_EQ(clutter_clock_count(), CLUTTER_MAX_CLOCKS);
}

TEST_F(ClutterProps, TheSaveRecordBringsBackPlaceTimersSkinAndHiding) {
    clutter *a = make("switch", {1.5f, 2, -3});
    clutter *b = make("crate", {4, 0, 4});
    clutter *gone = make("crate", {-4, 0, -4});
    clutter *kept = make("crate", {0, 0, 0});
    a->uid = 11;
    b->uid = 12;
    gone->uid = 13;
    kept->uid = 14;
    kept->flags |= OF_PERSISTENT;
    clutter_toggle_skin(a->handle);
    clutter_toggle_skin(a->handle);
    clutter_schedule_kill(a, 2.0f, 7);
    obj_hide(b);

    uint8_t records[4 * CLUTTER_SAVE_RECORD_SIZE] = {};
    ASSERT_EQ(clutter_save(records, 4), 3) << "persistent props are not saved";
    const uint8_t *r = records;
    EXPECT_EQ(r[0] | r[1] << 8 | r[2] << 16 | uint32_t(r[3]) << 24, 11u) << "little-endian uid";
    EXPECT_EQ(r[4], 1) << "skin";
    EXPECT_EQ(records[CLUTTER_SAVE_RECORD_SIZE + 5], 1) << "hidden";
    EXPECT_EQ(r[16], 7) << "kill sound";
    EXPECT_EQ(uint32_t(r[20] | r[21] << 8 | r[22] << 16 | uint32_t(r[23]) << 24), 0xFFFFFFFFu)
        << "an emitter timer not running";

    // The second record names no prop now; the first prop moved a little
    // and lost its skin and timer, the second moved far.
    std::vector<uint8_t> without_gone(records, records + 2 * CLUTTER_SAVE_RECORD_SIZE);
    timestamp_advance_clocks(500);
    const vector near{1.5f + 0.005f, 2, -3};
    obj_set_pos(a, near);
    a->skin = 0;
    timestamp_invalidate(a->kill_timer);
    obj_set_pos(b, {0, 5, 0});
    clutter_restore(without_gone.data(), 2);
    EXPECT_TRUE(vector_nearly_equal(a->pos, near)) << "within 0.01 units the prop stays put";
    EXPECT_EQ(a->skin, 1);
    EXPECT_EQ(a->kill_sound, 7);
    EXPECT_NEAR(float(timestamp_time_left(a->kill_timer)), 2000.0f, 2.0f)
        << "the time left when saved";
    EXPECT_NEAR(b->pos.x, 4, 0.01f);
    EXPECT_NEAR(b->pos.z, 4, 0.01f);
    EXPECT_TRUE(b->flags & OF_HIDDEN);
    EXPECT_TRUE(gone->flags & OF_DEAD) << "a prop without a record dies";
    EXPECT_TRUE(kept->flags & OF_DEAD) << "outside a level transition persistent props are too";

    clutter_restore(nullptr, 0);
    EXPECT_TRUE(a->flags & OF_DEAD);
}

TEST_F(ClutterProps, LevelPropsTakeAliveBitsUntilTheLevelIsFull) {
    for (int i = 0; i < 3; i++)
        clutter_create(clutter_find_class("crate"), "", -1, {float(i), 0, 0}, identity_matrix,
                       true);
    clutter *loose = make("crate");
    EXPECT_EQ(clutter_level_count(), 3);
    EXPECT_EQ(loose->level_index, -1);
    EXPECT_EQ(clutter_alive_bits()[0], 0x7);
    object *second = obj_type_next(obj_type_first(OBJ_CLUTTER));
    second->flags |= OF_DEAD;
    frames(1);
    EXPECT_EQ(clutter_alive_bits()[0], 0x5) << "its bit goes with it";
    EXPECT_EQ(clutter_create(clutter_num_classes, "", -1, {0, 0, 0}, identity_matrix, true),
              nullptr);
    EXPECT_EQ(clutter_level_count(), 3);
}

} // namespace
