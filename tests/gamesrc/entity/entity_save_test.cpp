// Entity records of the save image: a round trip into a freshly made level
// whose entities have other handles (the fix-ups put the right ones back),
// the fields the record keeps and the ones it drops on purpose, hidden and
// unsaved entities, entities brought from another level, and a record that
// restoring leaves as it was.
#include "gamesrc/ai/ai_restore.h"
#include "gamesrc/entity/entity_save.h"
#include "gamesrc/object/obj_save.h"
#include "gamesrc/player/player.h"
#include "gamesrc/player/player_save.h"
#include "gamesrc/save_restore/save_bytes.h"
#include "gamesrc/save_restore/save_image.h"
#include "gamesrc/save_restore/save_pack.h"
#include "tests/gamesrc/entity/weapon_fixture.h"
#include "tools/solid_builder/solid_builder.h"

namespace {

// Each test builds entities under uids it picks itself and saves them into plain byte buffers.
// Those that restore first empty the level with obj_delete_all, so whatever they check afterwards
// has to come from the buffers. The uid ties a record to an entity across that gap, because
// handles change when entities are made again. Pending handle fix-ups live outside the fixture, so
// they are cleared on both sides of a test.
class EntitySave : public Weapons {
  protected:
    void SetUp() override {
        Weapons::SetUp();
        entity_save_install();
        use_level(sb_make_box_room({-20, -5, -20}, {20, 10, 20}));
        // A fix-up left pending by an earlier test would otherwise be resolved against this test's
        // entities.
        obj_save_clear_handle_fixups();
    }
    void TearDown() override {
        obj_save_clear_handle_fixups();
        Weapons::TearDown();
    }

    static entity *with_uid(const char *cls, int32_t uid, const vector &pos) {
        entity *e = make(cls, pos);
        if (e) e->uid = uid;
        return e;
    }
    // Gives null for an unknown uid, for an object of another type and for an entity already
    // marked dead, so a deleted entity counts as absent. The type test has to come before the
    // cast.
    static entity *by_uid(int32_t uid) {
        object *o = obj_find_by_uid(uid);
        return o && o->type == OBJ_ENTITY && !(o->flags & OF_DEAD) ? static_cast<entity *>(o)
                                                                   : nullptr;
    }
};

TEST_F(EntitySave, ARoundTripKeepsTheRecordsFieldsAndFixesItsHandles) {
    entity *g = with_uid("gunner", 100, {2, 1, 3});
    entity *a = with_uid("gunner", 200, {-4, 0, 1});
    entity *b = with_uid("soldier", 300, {5, 1, -7});
    entity *hidden = with_uid("gunner", 400, {0, 0, 0});
    with_uid("gunner", 500, {1, 0, 1});
    obj_hide(hidden);
    g->life = 37.5f;
    ai_add_weapon(g->ai, SHOTGUN, -1);
    g->ai.weapon = SHOTGUN;
    g->ai.clip[SHOTGUN] = 5;
    g->ai.ammo[0] = 77;
    // 37 - 32 = 5, so a 32-bit mask would put both types on one bit. Opposite values make such a
    // clash show in one of the two checks after the load.
    g->ai.has_weapon[37] = 0;
    g->ai.has_weapon[5] = 1;
    // The order matters: a then b is expected back, although b's replacement is made before a's.
    varray_push(g->ai.attackers, a->handle);
    varray_push(g->ai.attackers, b->handle);
    g->ai.target = b->handle;
    g->ai.mode = AI_MODE_WAITING;
    g->flags |= EF_RELOADING;
    g->motion.angles = {0.1f, 0.2f, 0.3f};
    g->motion.move_velocity = {0, -1, 2};

    // Zeroed because the whole buffer, including the slots that stay unused, is compared after the
    // restore.
    uint8_t records[8 * ENTITY_SAVE_RECORD_SIZE] = {};
    uint8_t uids[8 * 4] = {};
    int hidden_count = 0;
    const int n = entity_save_all(records, 8, uids, 8, &hidden_count);
    // Five entities exist: 100, 200, 300 and 500 fill records, while the hidden 400 adds only its
    // uid to the second buffer.
    ASSERT_EQ(n, 4);
    ASSERT_EQ(hidden_count, 1);
    EXPECT_EQ(save_get_int(uids), 400);
    const std::vector<uint8_t> saved(records, records + sizeof records);

    // The level again, its entities made in another order: new handles.
    const int32_t old_handle = g->handle;
    // Copied now, since g and b must not be read once the level is emptied.
    const vector g_pos = g->pos, b_pos = b->pos;
    obj_delete_all();
    // All are remade at the origin, so a matching position can only come from a record. 500 is
    // left out and 600 added to cover both kinds of mismatch.
    entity *hidden2 = with_uid("gunner", 400, {0, 0, 0});
    entity *b2 = with_uid("soldier", 300, {0, 0, 0});
    entity *g2 = with_uid("gunner", 100, {0, 0, 0});
    entity *a2 = with_uid("gunner", 200, {0, 0, 0});
    entity *extra = with_uid("gunner", 600, {0, 0, 0});
    // If handles came out the same, a stored handle could look right without any fix-up.
    ASSERT_NE(g2->handle, old_handle);
    entity_restore_all(records, n, uids, hidden_count);
    // Runs after all the records are restored, since one record can refer to an entity whose own
    // record comes later.
    save_resolve_handle_fixups();

    EXPECT_TRUE(vector_distance(g2->pos, g_pos) < 0.01f);
    EXPECT_FLOAT_EQ(g2->life, 37.5f);
    EXPECT_EQ(g2->ai.weapon, SHOTGUN);
    EXPECT_EQ(g2->ai.clip[SHOTGUN], 5);
    EXPECT_EQ(g2->ai.ammo[0], 77);
    // Weapon types 5 and 37 are owned apart, not folded on one bit.
    EXPECT_TRUE(g2->ai.has_weapon[5]);
    EXPECT_FALSE(g2->ai.has_weapon[37]);
    ASSERT_EQ(g2->ai.attackers.count, 2);
    EXPECT_EQ(g2->ai.attackers[0], a2->handle);
    EXPECT_EQ(g2->ai.attackers[1], b2->handle);
    EXPECT_EQ(g2->ai.target, b2->handle);
    EXPECT_EQ(g2->ai.mode, AI_MODE_WAITING);
    const physics_angles &ang = g2->motion.angles;
    EXPECT_TRUE(vector_nearly_equal(vector{ang.pitch, ang.heading, ang.roll}, {0.1f, 0.2f, 0.3f}));
    EXPECT_TRUE(vector_nearly_equal(g2->motion.move_velocity, {0, -1, 2}));
    // A reload in progress is lost; the next shot counts as a second late.
    EXPECT_FALSE(g2->flags & EF_RELOADING);
    EXPECT_NEAR(timestamp_time_since(g2->last_shot_timer), 1000, 1);
    EXPECT_TRUE(vector_distance(b2->pos, b_pos) < 0.01f);

    // The entity's own flags, which hold the EF_ bits, hide the base class member, so the OF_ bits
    // need the object:: qualifier.
    EXPECT_TRUE(hidden2->object::flags & OF_HIDDEN);
    EXPECT_FALSE(hidden2->object::flags & OF_DEAD);
    EXPECT_TRUE(extra->object::flags & OF_DEAD) << "one the save does not know goes";
    EXPECT_EQ(by_uid(500), nullptr) << "one of the save the level lacks is not made";
    EXPECT_EQ(std::vector<uint8_t>(records, records + sizeof records), saved)
        << "restoring leaves the save image as it was";
}

TEST_F(EntitySave, AnEntityBroughtFromAnotherLevelIsMadeAgain) {
    entity *visitor = with_uid("soldier", 900, {-3, 1, 8});
    const vector at = visitor->pos;
    visitor->flags2 |= EF2_FROM_OTHER_LEVEL;
    visitor->life = 12.0f;
    uint8_t record[ENTITY_SAVE_RECORD_SIZE];
    entity_save_record(visitor, record);
    obj_delete_all();

    // With a hidden count of 0 there are no uids to read, so null is passed for them.
    entity_restore_all(record, 1, nullptr, 0);
    entity *back = by_uid(900);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->class_index, entity_find_class("soldier"));
    EXPECT_TRUE(vector_distance(back->pos, at) < 0.01f);
    EXPECT_FLOAT_EQ(back->life, 12.0f);

    // Without the mark, a record with no entity of the level is ignored.
    save_put32(record + 468, 0);
    // A record begins with its uid. 901 is new, so the entity 900 just restored cannot match it.
    save_put32(record, 901);
    entity_restore_all(record, 1, nullptr, 0);
    EXPECT_EQ(by_uid(901), nullptr);
}

TEST_F(EntitySave, ThePlayersPartBringsItsBodyBackAndABadClassRefusesTheLoad) {
    player *p = player_create(true);
    ASSERT_NE(p, nullptr);
    local_player = p;
    const matrix m = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    entity *e = player_create_entity(p, entity_find_class("gunner"), {3, 1, 2}, m, -1);
    ASSERT_NE(e, nullptr);
    e->life = 33.0f;
    p->view_fov = 70.0f;
    p->weapon_order[0] = SHOTGUN;
    p->flags |= 0x8;
    const vector at = e->pos;
    uint8_t part[SAVE_PLAYER_PART_SIZE];
    ASSERT_TRUE(player_save_part(p, part));
    uint8_t records[4 * ENTITY_SAVE_RECORD_SIZE];
    int hidden = 0;
    ASSERT_EQ(entity_save_all(records, 4, nullptr, 0, &hidden), 1);
    // The player's body is saved among the ordinary records, under a reserved uid by which it is
    // found again.
    EXPECT_EQ(save_get_int(records), ENTITY_SAVE_PLAYER_UID);

    obj_delete_all();
    // Values unlike the saved ones, so the later checks prove that the load wrote them.
    p->view_fov = 90.0f;
    p->weapon_order[0] = -1;
    uint8_t bad[SAVE_PLAYER_PART_SIZE];
    std::copy(part, part + sizeof part, bad);
    // Only the copy is altered; the intact part serves for the second attempt, on the same player.
    bad[60] = 250;
    EXPECT_FALSE(player_restore_part(p, bad, records));
    EXPECT_EQ(player_get_entity(p), nullptr);

    ASSERT_TRUE(player_restore_part(p, part, records));
    entity *back = player_get_entity(p);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(vector_distance(back->pos, at) < 0.01f);
    EXPECT_FLOAT_EQ(back->life, 33.0f);
    EXPECT_FLOAT_EQ(p->view_fov, 70.0f);
    EXPECT_EQ(p->weapon_order[0], SHOTGUN);
    // The bit was set before saving and the test never clears it, so the restore has to drop it.
    EXPECT_FALSE(p->flags & 0x8);
    EXPECT_EQ(obj_find_by_uid(ENTITY_SAVE_PLAYER_UID), back);
    obj_delete_all();
    player_delete_all();
}

TEST_F(EntitySave, AFullLevelBlockKeepsWhatFitsAndSaysWhatWasLeftOut) {
    for (int i = 0; i < 5; ++i)
        with_uid("gunner", 10 + i, {float(i), 0, 0});
    uint8_t records[3 * ENTITY_SAVE_RECORD_SIZE];
    uint8_t uids[4];
    // Starts at -1 so that the 0 expected below shows the count was written even with nothing
    // hidden.
    int hidden = -1;
    EXPECT_EQ(entity_save_all(records, 3, uids, 1, &hidden), 3);
    EXPECT_EQ(hidden, 0);
    // The third record holds uid 10 + 2 = 12, so with room for three the entities made last, 13
    // and 14, are the ones without a record.
    EXPECT_EQ(save_get_int(records + 2 * ENTITY_SAVE_RECORD_SIZE), 12);
}

} // namespace
