/*
 * Checks the record an object is saved into and how it is read back: rounding, clamping, flags,
 * hidden state, pairs and links between objects. Tests pack a live object with obj_save_pack, or
 * build the bytes from obj_save_fields, and hand them to obj_restore_unpack. Links to a parent or
 * host travel as uids and become handles only when save_resolve_handle_fixups runs after the
 * unpacking. Positions are packed against the level's box, so the fixture keeps a solid in
 * level.solid for the whole test.
 */
#include "object_fixture.h"

#include "g_solid/solid.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/obj_save.h"
#include "tools/obj_save_writer.h"
#include "tools/solid_builder/solid_builder.h"
#include "ysdk/math/quat.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

g_solid *box;

class ObjectSave : public Objects {
  protected:
    void SetUp() override {
        Objects::SetUp();
        box = level.solid = sb_make_box_room({0, 0, 0}, {100, 50, 100});
    }
    // The base closes down while level.solid still points at a live solid; deleting the box first
    // would leave it working over a freed level.
    void TearDown() override {
        Objects::TearDown();
        g_solid_delete(box, 1);
        level.solid = nullptr;
    }
    // Builds a record straight from fields, so a test can hold values that packing does not give,
    // such as a life of 32767 when packing stops at 32760. The copy has no bound of its own: the
    // written bytes have to fit in r.bytes.
    static obj_save_record record(const obj_save_fields &f) {
        obj_save_record r;
        std::vector<uint8_t> bytes = obj_save_write(f);
        std::copy(bytes.begin(), bytes.end(), r.bytes);
        return r;
    }
};

void expect_near(const vector &a, const vector &b, float tol) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

} // namespace

TEST_F(ObjectSave, RecordHoldsTheCommonStateAndRestoresItIntoANewObject) {
    object *parent = make(OBJ_ENTITY);
    object *host = make(OBJ_ENTITY);
    parent->uid = 55;
    host->uid = 66;
    object *o = make(OBJ_CLUTTER);
    o->uid = 1234;
    o->parent_handle = parent->handle;
    o->host_handle = host->handle;
    o->host_tag = 3;
    o->life = 37.5f;
    o->armor = 12.25f;
    o->team = 2;
    o->flags = OF_NO_DAMAGE | OF_RENDER_FLAG;
    physics_info &pi = o->physics_info;
    pi.cur_pos = {25, 10, 75};
    pi.velocity = {1.5f, -2.25f, 3.0f};
    matrix_from_angles(pi.cur_orient, 0.3f, -0.2f, 1.1f);
    pi.ang_momentum = {0.5f, -1.0f, 2.0f};
    // Bit 31 is set along with low bits, so a trip through a narrower field would show.
    pi.flags = 0x80000011u;

    obj_save_record rec;
    obj_save_pack(o, rec);

    // The expected fields are worked out by hand. Life and armour count eighths, 37.5 * 8 = 300
    // and 12.25 * 8 = 98; velocity counts 32nds, -2.25 * 32 = -72.
    obj_save_fields f;
    f.uid = 1234;
    f.parent_uid = 55;
    f.life_x8 = 300;
    f.armor_x8 = 98;
    save_pack_pos(box, pi.cur_pos, f.pos);
    f.velocity_x32[0] = 48;
    f.velocity_x32[1] = -72;
    f.velocity_x32[2] = 96;
    f.team = 2;
    f.host_tag = 3;
    quat q;
    cquat c;
    cquat_from_quat(c, quat_from_matrix(q, pi.cur_orient));
    int16_t orient[4] = {c.x, c.y, c.z, c.w};
    std::copy(orient, orient + 4, f.orient);
    f.flags = OF_NO_DAMAGE | OF_RENDER_FLAG;
    f.host_uid = 66;
    f.ang_momentum[0] = 0.5f;
    f.ang_momentum[1] = -1.0f;
    f.ang_momentum[2] = 2.0f;
    f.physics_flags = 0x80000011u;
    EXPECT_EQ(std::vector<uint8_t>(rec.bytes, rec.bytes + 60), obj_save_write(f));

    // The level is restored with new handles; uids find the parent and host.
    object *r = make(OBJ_CLUTTER);
    // With a mass of 2 the angular momentum of 0.5, -1, 2 has to come back as a rotational
    // velocity of 0.25, -0.5, 1.
    r->physics_info.mass = 2.0f;
    obj_restore_unpack(r, rec);
    // The links wait as uids until this call, so it has to follow the unpacking, with parent and
    // host already in the table.
    save_resolve_handle_fixups();
    EXPECT_EQ(r->uid, 1234);
    EXPECT_EQ(r->parent_handle, parent->handle);
    EXPECT_EQ(r->host_handle, host->handle);
    EXPECT_EQ(r->host_tag, 3);
    EXPECT_EQ(r->life, 37.5f);
    EXPECT_EQ(r->armor, 12.25f);
    EXPECT_EQ(r->team, 2);
    // The record does not hold the last two flags; restoring adds them.
    EXPECT_EQ(r->flags, uint32_t(OF_NO_DAMAGE | OF_RENDER_FLAG | OF_PLACED | OF_ROOM_CHECK));
    // A position has two bytes per axis, so it comes back only close to the original. Its copies
    // in the object must still agree with each other exactly.
    expect_near(r->pos, pi.cur_pos, 0.01f);
    EXPECT_TRUE(vec3_equal(r->pos, r->physics_info.cur_pos));
    EXPECT_TRUE(vec3_equal(r->pos, r->physics_info.goal_pos));
    EXPECT_TRUE(vec3_equal(r->pos, r->last_pos));
    for (int row = 0; row < 3; row++)
        expect_near(r->orient[row], pi.cur_orient[row], 1e-3f);
    EXPECT_TRUE(vec3_equal(r->physics_info.velocity, pi.velocity));
    EXPECT_TRUE(vec3_equal(r->physics_info.ang_momentum, pi.ang_momentum));
    EXPECT_TRUE(vec3_equal(r->physics_info.rot_velocity, vector{0.25f, -0.5f, 1.0f}));
    EXPECT_EQ(r->physics_info.flags, 0x80000011u);
}

TEST_F(ObjectSave, LifeAndArmourAreClampedInTheObjectAndKeptInSteps) {
    // Packing rounds to the nearest eighth: 0.06 * 8 = 0.48 saves as 0, 0.07 * 8 = 0.56 as 1, and
    // 100.0625 * 8 = 800.5 goes up to 801. The limit of 4095 gives 32760, which still fits in 16
    // signed bits.
    struct {
        float life;
        int16_t saved;
        float after;
    } cases[] = {
        {5000.0f, 32760, 4095.0f}, {-5000.0f, -32760, -4095.0f}, {0.06f, 0, 0.06f},
        {0.07f, 1, 0.07f},         {100.0625f, 801, 100.0625f},  {-3.5f, -28, -3.5f},
    };
    for (const auto &t : cases) {
        object *o = make(OBJ_ITEM);
        o->life = o->armor = t.life;
        obj_save_record rec;
        obj_save_pack(o, rec);
        // Life is in bytes 8 and 9, armour in 10 and 11, low byte first. The cast brings back the
        // sign: -28 is stored as E4 FF.
        EXPECT_EQ(int16_t(rec.bytes[8] | rec.bytes[9] << 8), t.saved) << t.life;
        EXPECT_EQ(int16_t(rec.bytes[10] | rec.bytes[11] << 8), t.saved) << t.life;
        // Packing writes the clamped value back into the object but not the rounded one: 0.07
        // stays 0.07, though its record restores as 0.125.
        EXPECT_EQ(o->life, t.after);
        EXPECT_EQ(o->armor, t.after);
        object *r = make(OBJ_ITEM);
        obj_restore_unpack(r, rec);
        EXPECT_EQ(r->life, float(t.saved) / 8.0f);
    }
}

TEST_F(ObjectSave, OnlyBodiesSlowerThan1024AreSavedMoving) {
    // The limit is on the length of the velocity, so 600, 0, 800 is kept although its parts add up
    // to 1400. A speed of 1024 is already too much, as 1024 * 32 = 32768 overflows a signed 16-bit
    // field. Such a body is saved at rest, not slowed to the limit.
    struct {
        vector v;
        int16_t x, y, z;
    } cases[] = {
        {{1500, 0, 0}, 0, 0, 0},
        {{0, -1024, 0}, 0, 0, 0},
        {{600, 0, 800}, 19200, 0, 25600}, // length 1000: kept
        {{1000, 0, -0.04f}, 32000, 0, -1},
    };
    for (const auto &t : cases) {
        object *o = make(OBJ_DEBRIS);
        o->physics_info.velocity = t.v;
        obj_save_record rec;
        obj_save_pack(o, rec);
        EXPECT_EQ(int16_t(rec.bytes[18] | rec.bytes[19] << 8), t.x);
        EXPECT_EQ(int16_t(rec.bytes[20] | rec.bytes[21] << 8), t.y);
        EXPECT_EQ(int16_t(rec.bytes[22] | rec.bytes[23] << 8), t.z);
    }
}

TEST_F(ObjectSave, RestoringARecordSavedVisibleShowsAHiddenObject) {
    obj_type_table[OBJ_CLUTTER].unhide = [](object *) { log.push_back("unhide"); };
    // Both objects start hidden. A record without OF_HIDDEN must call the type's unhide hook once,
    // not merely clear the bit; a record with it must not call the hook.
    for (uint32_t saved : {0u, uint32_t(OF_HIDDEN)}) {
        log.clear();
        object *o = make(OBJ_CLUTTER, {}, OF_HIDDEN);
        obj_save_fields f;
        f.flags = saved;
        obj_restore_unpack(o, record(f));
        EXPECT_EQ(log.size(), saved ? 0u : 1u);
        EXPECT_EQ(o->flags & OF_HIDDEN, saved);
    }
}

// A record that shows a hidden object leaves it as the game's own showing
// does: its pairs made and no longer pending. A mark left pending kept the
// pair code from pairing it again when it changed.
TEST_F(ObjectSave, AnObjectShownByItsRecordIsLeftAsTheGameShowsIt) {
    auto body = [](int type, float reach, uint32_t flags) {
        obj_create_info info;
        info.radius = reach;
        info.physics_flags = PF_PAIRS | PF_WORLD_COLLIDE;
        varray_push(info.spheres, physics_sphere{{0, 0, 0}, reach});
        return obj_create(type, 0, -1, info, flags, nullptr);
    };
    auto partners = [](const object *o) {
        std::vector<object *> out;
        for (obj_pair *p = obj_pair_first_of(o); p; p = obj_pair_next_of(p, o))
            out.push_back(p->a == o ? p->b : p->a);
        return out;
    };
    object *player = body(OBJ_ENTITY, 1.0f, OF_PLAYER);
    object *by_game = body(OBJ_ITEM, 0.3f, OF_HIDDEN);
    object *by_record = body(OBJ_ITEM, 0.3f, OF_HIDDEN);
    // Without the mark at the start, finding it gone after the restore would prove nothing.
    ASSERT_TRUE(by_record->flags & OF_PAIRS_PENDING);
    obj_unhide(by_game);
    obj_save_record rec;
    obj_save_pack(by_game, rec);
    obj_restore_unpack(by_record, rec);
    EXPECT_EQ(by_record->flags, by_game->flags);
    EXPECT_FALSE(by_record->flags & OF_PAIRS_PENDING);
    EXPECT_EQ(partners(by_record), std::vector<object *>{player});
    EXPECT_EQ(partners(by_game), std::vector<object *>{player});

    // Saved hidden, it stays hidden and waits to pair until shown.
    object *still = body(OBJ_ITEM, 0.3f, OF_HIDDEN);
    obj_hide(by_game);
    obj_save_pack(by_game, rec);
    obj_restore_unpack(still, rec);
    EXPECT_EQ(still->flags & (OF_HIDDEN | OF_PAIRS_PENDING),
              uint32_t(OF_HIDDEN | OF_PAIRS_PENDING));
    EXPECT_TRUE(partners(still).empty());
}

// Which objects outlive their level, which body a player plays and whose
// mesh is shared stay the running game's: a record neither sets nor clears
// them. An object restored as persistent outlived its level's close.
TEST_F(ObjectSave, ARecordLeavesTheFlagsTheGameOwns) {
    // The record carries the opposite of the kept flags the object has, so both setting and
    // clearing them from the record would show. OF_NO_DAMAGE proves that other flags are still
    // taken.
    for (uint32_t own : {0u, uint32_t(OBJ_SAVE_KEPT_FLAGS)}) {
        object *o = make(OBJ_ITEM, {}, own);
        obj_save_fields f;
        f.flags = (own ^ OBJ_SAVE_KEPT_FLAGS) | OF_NO_DAMAGE;
        obj_restore_unpack(o, record(f));
        EXPECT_EQ(o->flags & OBJ_SAVE_KEPT_FLAGS, own);
        EXPECT_TRUE(o->flags & OF_NO_DAMAGE);
    }
    // Closing the level deletes what a record called persistent.
    object *o = make(OBJ_ITEM);
    obj_save_fields f;
    f.flags = OF_PERSISTENT;
    obj_restore_unpack(o, record(f));
    const int32_t handle = o->handle;
    obj_level_close();
    EXPECT_EQ(obj_from_handle(handle), nullptr);
}

TEST_F(ObjectSave, OutOfRangeRecordsReadBackClamped) {
    // 32767 / 8 = 4095.875 and -32768 / 8 = -4096 lie just past the limits and come back as 4095
    // and -4095. An all-zero quaternion gives no direction, so the object faces +z. NaN and
    // infinity are zeroed one by one, leaving the 3.
    obj_save_fields f;
    f.life_x8 = 32767;
    f.armor_x8 = -32768;
    f.pos[0] = f.pos[1] = f.pos[2] = 65535;
    f.orient[0] = f.orient[1] = f.orient[2] = f.orient[3] = 0;
    f.ang_momentum[0] = std::numeric_limits<float>::quiet_NaN();
    f.ang_momentum[1] = std::numeric_limits<float>::infinity();
    f.ang_momentum[2] = 3.0f;
    f.parent_uid = 999; // no such object
    f.host_tag = 7;
    object *o = make(OBJ_CORPSE);
    o->physics_info.mass = 0.0f; // no division by it
    obj_restore_unpack(o, record(f));
    save_resolve_handle_fixups();
    EXPECT_EQ(o->life, 4095.0f);
    EXPECT_EQ(o->armor, -4095.0f);
    EXPECT_LE(o->pos.x, box->bbox_max.x);
    EXPECT_LE(o->pos.z, box->bbox_max.z);
    EXPECT_TRUE(vec3_equal(o->orient.fvec, vector{0, 0, 1}));
    EXPECT_TRUE(vec3_equal(o->physics_info.ang_momentum, vector{0, 0, 3}));
    EXPECT_TRUE(vec3_equal(o->physics_info.rot_velocity, vector{0, 0, 0}));
    EXPECT_EQ(o->parent_handle, -1);
    EXPECT_EQ(o->host_handle, -1);
    EXPECT_EQ(o->host_tag, 7);

    // A position outside the level packs as the box corner.
    o->physics_info.cur_pos = {box->bbox_min.x - 10, box->bbox_min.y + 1, box->bbox_min.z + 2};
    obj_save_record rec;
    obj_save_pack(o, rec);
    for (int i = 12; i < 18; i++)
        EXPECT_EQ(rec.bytes[i], 0);
    // One resting a little below the lowest floor, or above the top, by up
    // to half a unit, stays where it is, on the box's face.
    for (float y : {box->bbox_min.y - 0.02f, box->bbox_min.y - 0.5f, box->bbox_max.y + 0.5f}) {
        o->physics_info.cur_pos = {box->bbox_min.x + 1, y, box->bbox_min.z + 2};
        obj_save_pack(o, rec);
        obj_restore_unpack(o, rec);
        EXPECT_NEAR(o->pos.x, box->bbox_min.x + 1, 0.01f) << y;
        EXPECT_NEAR(o->pos.y, std::clamp(y, box->bbox_min.y, box->bbox_max.y), 0.01f) << y;
        EXPECT_NEAR(o->pos.z, box->bbox_min.z + 2, 0.01f) << y;
    }
    obj_save_pack(nullptr, rec);
    obj_restore_unpack(nullptr, rec);
}

// This test is not on the fixture, so it restarts the object table itself and closes it at the
// end.
TEST(ObjectFixups, TurnUidsIntoTheHandlesOfTheRestoredLevel) {
    obj_close();
    obj_init();
    obj_create_info info;
    object *a = obj_create(OBJ_ITEM, 0, -1, info, 0, nullptr);
    a->uid = 12;
    int32_t fields[3] = {5, 5, 5};
    obj_save_clear_handle_fixups();
    save_add_handle_fixup(12, &fields[0]);
    save_add_handle_fixup(-1, &fields[1]);
    save_add_handle_fixup(13, &fields[2]);
    EXPECT_EQ(obj_save_handle_fixup_count(), 3);
    save_resolve_handle_fixups();
    EXPECT_EQ(fields[0], a->handle);
    EXPECT_EQ(fields[1], -1);
    EXPECT_EQ(fields[2], -1);
    obj_save_clear_handle_fixups();
    EXPECT_EQ(obj_save_handle_fixup_count(), 0);
    // Past the list's room a field is cleared at once, never left naming
    // whatever now holds the old slot.
    std::vector<int32_t> many(SAVE_MAX_HANDLE_FIXUPS + 1, 5);
    for (int32_t &f : many)
        save_add_handle_fixup(12, &f);
    EXPECT_EQ(obj_save_handle_fixup_count(), SAVE_MAX_HANDLE_FIXUPS);
    EXPECT_EQ(many.back(), -1);
    // The list keeps addresses into the vector, so it is emptied before the vector goes.
    obj_save_clear_handle_fixups();
    obj_close();
}
