// Weapon objects in save games: the 152-byte record field by field, the
// first eight in list order, and projectiles made again from their records,
// sticking to and homing on the same objects once the fix-ups have run.
#include "projectile_fixture.h"

#include "gamesrc/object/obj_save.h"
#include "gamesrc/weapon/weapon_save.h"
#include "tools/weapon_save_writer.h"

#include <cstring>

namespace {

// Adds a buffer for a full save block and a way to state what a record should hold. The tests fill
// the block from live objects or build records with the writer, then compare bytes or restore from
// them.
class WeaponSaves : public Projectiles {
  protected:
    uint8_t block[WEAPON_SAVE_MAX * WEAPON_SAVE_RECORD_SIZE] = {};
    uint8_t count = 0;

    // Copies a live object into the writer's fields. The object refers to others by handle but a
    // record names them by uid, so the caller passes the uids, with -1 for none. The common part
    // keeps its defaults, which is why only the bytes after it can be compared with a saved
    // record.
    static weapon_save_fields fields_of(const weapon_obj *w, int32_t stuck_uid,
                                        int32_t homing_uid) {
        weapon_save_fields f;
        f.type = w->weapon_type;
        f.lifetime_left = w->lifetime_left;
        f.proj_flags = w->proj_flags;
        f.stuck_uid = stuck_uid;
        for (int i = 0; i < 3; ++i) {
            f.stuck_pos[i] = w->stuck_pos[i];
            f.start_pos[i] = w->launch_pos[i];
            // The matrix is laid out row by row, so element [1][2] lands at index 5.
            for (int j = 0; j < 3; ++j)
                f.stuck_orient[3 * i + j] = w->stuck_orient[i][j];
        }
        f.team = static_cast<uint8_t>(w->shooter_team);
        f.homing_uid = homing_uid;
        f.pierce_left = w->pierce_left;
        f.thrust_left = w->thrust_left;
        return f;
    }
};

TEST_F(WeaponSaves, ARecordHoldsTheCommonPartThenEveryFieldInItsPlace) {
    entity *host = standing("post", {10, 0, 10});
    entity *prey = standing("post", {30, 0, 30});
    // Fixed uids make the references in the expected records known in advance.
    host->uid = 500;
    prey->uid = 501;
    cls(SLUG).flags |= WIF_STICKY;
    weapon_obj *s = fire(SLUG, {10, 1.2f, 8}, {0, 0, 1}, -1, WPF_ALT);
    touch(s, host, {10, 1.2f, 9.8f}, {0, 0, -1});
    ASSERT_EQ(s->stuck_to, host->handle);
    s->lifetime_left = 1.25f;
    s->pierce_left = 3.0f;
    s->thrust_left = 0.5f;
    s->shooter_team = 2;
    weapon_obj *m = fire(MISSILE, {20, 2, 20}, {1, 0, 0});
    m->homing_target = prey->handle;

    count = uint8_t(weapon_save_all(block, WEAPON_SAVE_MAX));
    ASSERT_EQ(count, 2);
    obj_save_record common;
    obj_save_pack(s, common);
    // The common part must equal what the object packer makes of the same object, byte for byte.
    EXPECT_EQ(std::memcmp(block, common.bytes, OBJ_SAVE_RECORD_SIZE), 0);
    const std::vector<uint8_t> want = weapon_save_write(fields_of(s, 500, -1));
    // The first 60 bytes are the common part checked above; the remaining 92 belong to the weapon.
    EXPECT_EQ(std::vector<uint8_t>(block + 60, block + 152),
              std::vector<uint8_t>(want.begin() + 60, want.end()));
    // The second record starts at byte 152, so its weapon part runs from 212 up to 304.
    const std::vector<uint8_t> second = weapon_save_write(fields_of(m, -1, 501));
    EXPECT_EQ(std::vector<uint8_t>(block + 152 + 60, block + 2 * 152),
              std::vector<uint8_t>(second.begin() + 60, second.end()));
}

TEST_F(WeaponSaves, RestoredProjectilesStickAndHomeAgainOnceTheFixUpsHaveRun) {
    entity *host = standing("post", {10, 0, 10});
    entity *prey = standing("post", {30, 0, 30});
    cls(SLUG).flags |= WIF_STICKY;
    weapon_obj *s = fire(SLUG, {10, 1.2f, 8}, {0, 0, 1});
    touch(s, host, {10, 1.2f, 9.8f}, {0, 0, -1});
    s->lifetime_left = 1.25f;
    weapon_obj *m = fire(MISSILE, {20, 2, 20}, {1, 0, 0});
    m->homing_target = prey->handle;
    m->pierce_left = 7.0f;
    const vector stuck_pos = s->stuck_pos, missile_at = m->pos;
    // Through the save image's block calls, as the game saves and loads.
    const int saved = weapon_save_all(block, WEAPON_SAVE_MAX);
    // With the originals gone, the two objects counted after loading can only be the restored
    // ones. Host and prey stay alive for the fix-ups to find.
    obj_delete(s);
    obj_delete(m);

    // The order matters: old fix-ups are dropped first, restoring then queues new ones, and only
    // resolving them turns the saved uids into handles.
    obj_save_clear_handle_fixups();
    weapon_restore_all(block, saved);
    save_resolve_handle_fixups();
    ASSERT_EQ(obj_pool_used(OBJ_WEAPON), 2);
    weapon_obj *rs = static_cast<weapon_obj *>(obj_type_first(OBJ_WEAPON));
    weapon_obj *rm = static_cast<weapon_obj *>(obj_type_next(rs));
    EXPECT_EQ(rs->weapon_type, int(SLUG));
    EXPECT_FLOAT_EQ(rs->lifetime_left, 1.25f);
    EXPECT_TRUE(rs->proj_flags & WPF_STUCK);
    EXPECT_EQ(rs->stuck_to, host->handle);
    EXPECT_EQ(rm->homing_target, prey->handle);
    EXPECT_FLOAT_EQ(rm->pierce_left, 7.0f);
    EXPECT_NEAR(vector_distance(rm->pos, missile_at), 0.0f, 0.01f) << "packed in the level box";
    // It follows its host again.
    obj_set_pos(host, {11, 0, 10});
    weapons_do_frame();
    // The expected place is the host's new position plus the offset copied before saving.
    EXPECT_NEAR(vector_distance(rs->pos, vector{11, 0, 10} + stuck_pos), 0.0f, 1e-4f);
}

// Of ten shots the first is persistent and skipped, leaving nine candidates. The block takes the
// first eight of these and the last is dropped.
TEST_F(WeaponSaves, OnlyTheFirstEightAreKeptAndThoseKeptAcrossLevelsAreLeftOut) {
    std::vector<int32_t> uids;
    for (int i = 0; i < 10; ++i) {
        weapon_obj *w = fire(GUN, {5, 2, 5 + float(i)}, {0, 0, 1});
        if (i == 0)
            w->flags |= OF_PERSISTENT;
        else
            uids.push_back(w->uid);
    }
    count = uint8_t(weapon_save_all(block, WEAPON_SAVE_MAX));
    ASSERT_EQ(count, WEAPON_SAVE_MAX);
    for (int i = 0; i < count; ++i) {
        int32_t uid;
        // The uid is the first field of a record. It is copied out because a byte buffer promises
        // no alignment for an int32_t.
        std::memcpy(&uid, block + i * WEAPON_SAVE_RECORD_SIZE, 4);
        EXPECT_EQ(uid, uids[size_t(i)]) << i;
    }
}

TEST_F(WeaponSaves, RecordsOfUnknownClassesAndCountsPastEightAreSkipped) {
    weapon_save_fields good;
    good.type = GUN;
    good.common.pos[0] = good.common.pos[1] = good.common.pos[2] = 20000; // inside the room
    good.lifetime_left = std::nanf("");
    weapon_save_fields bad = good;
    bad.type = 99;
    std::vector<uint8_t> records = weapon_save_write(bad);
    // One bad record and nine good ones follow each other. Only the first eight are read and the
    // bad one uses up a place among them, so seven objects appear.
    for (int i = 1; i < 10; ++i) {
        const std::vector<uint8_t> r = weapon_save_write(good);
        records.insert(records.end(), r.begin(), r.end());
    }
    weapon_restore_all(records.data(), 10);
    EXPECT_EQ(obj_pool_used(OBJ_WEAPON), WEAPON_SAVE_MAX - 1);
    const weapon_obj *w = static_cast<weapon_obj *>(obj_type_first(OBJ_WEAPON));
    ASSERT_NE(w, nullptr);
    EXPECT_FLOAT_EQ(w->lifetime_left, 0.0f) << "a life that is no number reads as none left";
}

} // namespace
