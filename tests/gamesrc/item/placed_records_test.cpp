// The level's entity and item records: written in the layout of each file
// version and read back into entities and items with every placed value,
// records of unknown classes read through, damaged chunks refused.
#include <algorithm>
#include <cmath>

#include "gamesrc/entity/ai_info.h"
#include "gamesrc/level/level_groups.h"
#include "gamesrc/item/level_placed.h"
#include "tests/gamesrc/item/item_fixture.h"
#include "tests/support/chunk_read.h"
#include "tools/level_writer.h"
#include "ysdk/timer/timestamp.h"
#include "ysdk/yfile/yfile_record.h"
#include "ysdk/yfile/yfile_stream.h"

namespace {

// Writes entity and item records in the layout of a chosen file version, reads them back through
// the level readers and looks the results up by uid. The writer and the reader are given the same
// version, since the layout depends on it. Objects are cleared between versions so that a uid
// found belongs to the round just read. Records of unknown classes stand between known ones, which
// shows that the reader steps over exactly their length. The damaged bodies are made by altering
// good ones.
class PlacedRecords : public Items {
  protected:
    // The uid search covers objects of every type, so the type is checked before the cast. A
    // missing uid and an object of another type both give nullptr.
    static entity *placed_entity(int32_t uid) {
        object *o = obj_find_by_uid(uid);
        return o && o->type == OBJ_ENTITY ? static_cast<entity *>(o) : nullptr;
    }
    // A gunner with a value in every field the reader keeps.
    static zql_entity full_gunner() {
        zql_entity e;
        e.uid = 77;
        e.class_name = "gunner";
        e.pos = {3, 0, 4};
        e.team = 2;
        // Wider than a byte on purpose: only the low eight bits arrive, 0x1FE becoming 0xFE in
        // aux_byte.
        e.parent_byte = 0x1FE;
        e.ai_a = 11;
        e.ai_b = 12;
        e.ai_c = 13;
        e.ai_d = 14;
        e.ai_e = 15;
        e.alarm_event = 321;
        e.waypoint_group = "patrol";
        // Stored as text and read back as waypoint mode 2.
        e.waypoint_mode = "ping pong";
        e.ignore_noise = 1;
        e.always_sees = 1;
        e.unholster = 1;
        // Above the class's 100, so the reader's clamp shows.
        e.life = 500;
        e.armor = 5;
        e.fov_degrees = 90;
        e.primary = "Shotgun";
        e.secondary = "grenade";
        e.carried_item = "Keycard";
        e.ai_mode_code = 2;
        // The stored code is not the style itself: 2 comes back as attack_style 3.
        e.attack_code = 2;
        e.skins = {{"red", 1}};
        e.flag_bytes[0] = 1;  // entity flag 0x100000
        e.flag_bytes[13] = 1; // second flag 0x200
        // The switch and its value go together: with it on, fixed_range becomes 7.5 from version
        // 158; older layouts leave it at 15.
        e.custom_on = 1;
        e.custom_value = 7.5f;
        return e;
    }
};

TEST_F(PlacedRecords, EntitiesTakeEveryPlacedValueInEachFileLayout) {
    // Read before the entities, which refer to "patrol" by name. It is read once, since clearing
    // the objects in the loop leaves the groups alone.
    ASSERT_TRUE(read_chunk(level_groups_read, zql_groups_body({{"patrol", {1, 2}, {}}}, 180), 180));
    zql_entity stranger = full_gunner();
    stranger.uid = 78;
    stranger.class_name = "nobody"; // read through, placing nothing
    zql_entity second = full_gunner();
    second.uid = 79;
    // Tests the lower clamp: -5 becomes 0 in the layouts that store a life, and the class's 100
    // stays in the older ones.
    second.life = -5;
    second.primary = second.secondary = "none";
    second.ai_mode_code = 0;
    second.attack_code = 0;
    second.custom_on = 0;
    second.unholster = 0;
    // The versions lie on both sides of the points where fields were added, so a field read too
    // early or too late shifts everything after it and fails the round.
    const struct {
        int version;
        float life;     // of the first gunner: clamped to the class's 100, or its own
        int mode;       // code 2 from version 64, inert before
        bool has_flags; // fields from version 130 and 168
        float fixed_range;
    } cases[] = {
        {40, 100, AI_MODE_INERT, false, 15.0f},
        {63, 100, AI_MODE_INERT, false, 15.0f}, // no AI mode code nor life yet
        {102, 100, AI_MODE_WAYPOINTS, false, 15.0f},
        {130, 100, AI_MODE_WAYPOINTS, false, 15.0f},
        {158, 100, AI_MODE_WAYPOINTS, true, 7.5f},
        {180, 100, AI_MODE_WAYPOINTS, true, 7.5f}, // last: the checks after the loop
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.version);
        // Without this the gunner of the previous version would still answer to uid 77 and hide a
        // record that was not placed.
        obj_close();
        obj_init();
        ASSERT_TRUE(read_chunk(level_read_entities,
                               zql_entities_body({full_gunner(), stranger, second}, c.version),
                               c.version))
            << yrec_error();
        EXPECT_EQ(obj_find_by_uid(78), nullptr);
        entity *e = placed_entity(77);
        ASSERT_NE(e, nullptr);
        EXPECT_FLOAT_EQ(e->life, c.life);
        EXPECT_EQ(e->team, 2);
        EXPECT_EQ(e->aux_byte, 0xFE);
        EXPECT_EQ(e->ai.placed_values[0], 11);
        EXPECT_EQ(e->ai.default_mode, c.mode);
        EXPECT_EQ(e->ai.waypoint_list, level_group_find("patrol"));
        EXPECT_EQ(e->ai.waypoint_mode, 2);
        EXPECT_EQ(e->ai.has_weapon[SHOTGUN], 1);
        EXPECT_EQ(e->ai.has_weapon[GRENADE], 1);
        EXPECT_EQ(e->drop_item_class, cls("Keycard"));
        EXPECT_FLOAT_EQ(e->ai.fixed_range, c.fixed_range);
        EXPECT_EQ((e->flags & 0x100000) != 0, c.version >= 127);
        // Needs both conditions: version 158 has has_flags set for the sake of other fields but
        // does not store this flag yet, so of these rows only 180 expects it.
        EXPECT_EQ((e->flags2 & 0x200) != 0, c.has_flags && c.version >= 168);
        // Placed holstered (from version 70): the unholster is still to come.
        EXPECT_EQ(ai_unholster_pending(e->ai), c.version >= 70);
        // Before version 70 the gunner counts as having its weapon out already, so exactly one of
        // pending and done holds in each layout.
        EXPECT_EQ(ai_unholster_done(e->ai), c.version < 70);
        EXPECT_EQ(e->ai.unholster_delay_timer.value, -1);
        entity *b = placed_entity(79);
        ASSERT_NE(b, nullptr) << "the record after an unknown class";
        EXPECT_FLOAT_EQ(b->life, c.version >= 102 ? 0.0f : 100.0f);
        // Both weapon names are "none", which must leave the whole array empty and not be looked
        // up as a weapon.
        EXPECT_EQ(std::count(b->ai.has_weapon, b->ai.has_weapon + MAX_WEAPON_TYPES, 1), 0);
        EXPECT_EQ(b->ai.default_mode, AI_MODE_INERT);
        EXPECT_FALSE(ai_unholster_pending(b->ai));
    }
    // The newest layout, read last, keeps the rest too.
    entity *e = placed_entity(77);
    EXPECT_FLOAT_EQ(e->armor, 5.0f);
    // The placed angle is the full width of view, while the stored cosine is of half of it: 90
    // degrees gives 45, or 0.7853982 radians.
    EXPECT_NEAR(e->fov_cos, std::cos(0.7853982f), 1e-5f);
    EXPECT_EQ(e->ai.placed_values[4], 15);
    EXPECT_EQ(e->ai.alarm_event, 321);
    EXPECT_EQ(e->ai.attack_style, 3);
    EXPECT_TRUE(e->ai.flags & AI_FLAG_IGNORE_NOISE);
    EXPECT_TRUE(e->ai.flags & AI_FLAG_ALWAYS_SEES_TARGET);
    EXPECT_TRUE(e->flags2 & 0x1) << "field 46 is set by default";
}

TEST_F(PlacedRecords, ItemsTakeTheirCountRespawnAndUid) {
    zql_item kit, ammo, stranger;
    kit.uid = 501;
    kit.class_name = "Medical Kit";
    kit.count = 3;
    kit.pos = {1, 0, 1};
    kit.parent_byte = 0x102;
    ammo.uid = 502;
    // Written in lower case although the class is "Rifle Ammo": the item is still found, so the
    // class lookup ignores case.
    ammo.class_name = "rifle ammo";
    ammo.respawn_seconds = 30;
    stranger.uid = 503;
    stranger.class_name = "nothing";
    zql_item forever = ammo; // seconds that overflowed once turned into ms
    forever.uid = 504;
    // Times 1000 this does not fit in 32 bits. The reader holds the result at TIMESTAMP_HALF - 1,
    // where 30 seconds simply becomes 30000.
    forever.respawn_seconds = INT32_MAX;
    // The item records are checked in the newest layout and an old one, with the same expectations
    // for both.
    for (int version : {180, 66}) {
        SCOPED_TRACE(version);
        obj_close();
        obj_init();
        ASSERT_TRUE(read_chunk(level_read_items,
                               zql_items_body({kit, stranger, ammo, forever}, version), version))
            << yrec_error();
        ASSERT_NE(item_find_by_uid(504), nullptr);
        EXPECT_EQ(item_find_by_uid(504)->respawn_ms, TIMESTAMP_HALF - 1);
        item *k = item_find_by_uid(501), *a = item_find_by_uid(502);
        ASSERT_NE(k, nullptr);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(k->count, 3);
        EXPECT_EQ(k->respawn_ms, -1) << "0 s: never";
        EXPECT_EQ(k->aux_byte, 2);
        EXPECT_EQ(a->respawn_ms, 30000);
        EXPECT_EQ(obj_find_by_uid(503), nullptr);
    }
}

// A reader has to use up its chunk exactly: one byte missing and one byte too many are both
// refused.
TEST_F(PlacedRecords, DamagedChunksAreRefused) {
    zql_bytes entities = zql_entities_body({full_gunner()}, 180);
    zql_bytes items = zql_items_body({zql_item{}}, 180);
    zql_bytes huge = items;
    // The top byte of the little-endian count at the start of the body. One item becomes
    // 0x40000001, over a thousand million, with the bytes of a single record behind it.
    huge[3] = 0x40; // a count no chunk could hold
    const struct {
        const char *name;
        // Both readers share this signature, so one table can hold entity and item bodies alike.
        bool (*reader)(yfile_stream &);
        zql_bytes body;
    } cases[] = {
        {"entity cut short", level_read_entities, zql_bytes(entities.begin(), entities.end() - 1)},
        {"entity with bytes left", level_read_entities,
         [&] {
             zql_bytes b = entities;
             b.push_back(0);
             return b;
         }()},
        {"item cut short", level_read_items, zql_bytes(items.begin(), items.end() - 1)},
        {"item count", level_read_items, huge},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(read_chunk(c.reader, c.body, 180));
    }
}

} // namespace
