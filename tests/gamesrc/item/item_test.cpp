// Item classes and item objects: the table's keys and defaults, its errors,
// level items' counts and respawn times, respawning, the dropped-item limit
// and the fade, and the 80-byte saved records with the level's items.
#include "gamesrc/save_restore/save_bytes.h"
#include "gamesrc/save_restore/save_pack.h"
#include "gamesrc/entity/entity_damage.h"
#include "tests/gamesrc/item/item_fixture.h"
#include "ysdk/parse/parse.h"
#include "ysdk/timer/timestamp.h"

#include <limits>

namespace {

TEST_F(Items, TheTableGivesEveryKeyItsFieldAndDefault) {
    ASSERT_EQ(item_class_count, 10);
    const item_info &kit = *item_class_get(cls("medical kit"));
    EXPECT_STREQ(*kit.pickup_msg_single, "Medical kit");
    EXPECT_EQ(kit.pickup_msg_wa_single, nullptr);
    EXPECT_EQ(kit.count_multi, 25) << "no $Count Multi: the same count in a netgame";
    EXPECT_EQ(kit.respawn_ms, 30000);
    EXPECT_EQ(kit.pickup_sound, -1);
    EXPECT_EQ(kit.mesh_kind, MESH_KIND_STATIC);
    EXPECT_EQ(kit.pickup_fn, item_pickup_health);
    EXPECT_EQ(item_class_get(cls("Suit Repair"))->pickup_fn, item_pickup_armour);
    EXPECT_EQ(item_class_get(cls("Multi Super Health"))->pickup_fn, item_pickup_powerup);
    EXPECT_EQ(item_class_get(cls("Multi Super Health"))->flags, IIF_SPINS_IN_MULTI);
    EXPECT_EQ(item_class_get(cls("Crate"))->flags, IIF_NO_PICKUP);

    const item_info &ammo = *item_class_get(cls("Rifle Ammo"));
    EXPECT_EQ(ammo.ammo_for, RIFLE);
    EXPECT_EQ(ammo.gives_weapon, -1);
    EXPECT_EQ(ammo.count_cur, 20);
    item_set_counts_multi();
    EXPECT_EQ(ammo.count_cur, 40);
    item_set_counts_single();
    EXPECT_EQ(ammo.count_cur, 20);
    EXPECT_EQ(item_class_get(cls("Keycard"))->ammo_for, -1) << "an unknown weapon is none";

    EXPECT_EQ(item_class_for_weapon(RIFLE), cls("Rifle"));
    EXPECT_EQ(item_class_for_ammo(RIFLE), cls("Rifle Ammo"));
    EXPECT_EQ(item_class_for_ammo(-1), -1);
    EXPECT_EQ(item_lookup_type("nothing"), -1);
}

TEST_F(Items, AMissingTableOrOneTooManyClassesEndsTheProgram) {
    tables.erase("items.tbl");
    mount();
    EXPECT_DEATH(item_read_table(), "Unable to open items.tbl");
    std::string many = "#Items\n";
    for (int i = 0; i <= MAX_ITEM_CLASSES; ++i)
        many += "$Class Name: \"c" + std::to_string(i) +
                "\"\n$HUD Msg Name: XSTR(-1, \"c\")\n$Y3D Filename: \"\"\n$Y3D Type: "
                "\"static\"\n$Count: 1\n$Respawn Time: 0\n$Flags: ()\n";
    tables["items.tbl"] = many + "#End\n";
    mount();
    EXPECT_DEATH(item_read_table(), "96 item classes");
}

TEST_F(Items, LevelItemsTakeTheirCountsAndRespawnTimesByGame) {
    const matrix m = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const int ammo = cls("Rifle Ammo");
    item *a = item_create_placed(ammo, "a", 7, {0, 1, 0}, m, 0);
    EXPECT_EQ(a->count, 7);
    EXPECT_EQ(a->respawn_ms, -1) << "0 s: gone at its first pickup";
    EXPECT_TRUE(a->item_flags & ITEM_PLACED);
    EXPECT_EQ(item_create_placed(ammo, "b", 7, {0, 1, 0}, m, 12)->respawn_ms, 12000);
    EXPECT_EQ(item_create_placed(ammo, "c", 7, {0, 1, 0}, m, -1)->respawn_ms, -1000);
    // Seconds past the clock's reach are held to it.
    EXPECT_EQ(item_create_placed(ammo, "e", 7, {0, 1, 0}, m, INT32_MAX)->respawn_ms,
              TIMESTAMP_HALF - 1);
    EXPECT_EQ(item_create_placed(ammo, "f", 7, {0, 1, 0}, m, INT32_MIN)->respawn_ms,
              -(TIMESTAMP_HALF - 1));

    play(SERVER);
    item_set_counts_multi();
    item *d = item_create_placed(ammo, "d", 7, {0, 1, 0}, m, -1);
    EXPECT_EQ(d->count, 40) << "a netgame takes the class's count";
    EXPECT_EQ(d->respawn_ms, 30000) << "-1 in a netgame: the class's time";
    item_set_counts_single();

    // A netgame client makes no items of its own.
    netgame_mode.is_server = false;
    EXPECT_EQ(item_create_placed(ammo, "e", 7, {0, 1, 0}, m, 5), nullptr);
    EXPECT_EQ(drop("Rifle Ammo"), nullptr);
    EXPECT_NE(item_create(ammo, "", 1, -1, {0, 1, 0}, m, -1, false, true), nullptr);
    EXPECT_EQ(item_create(item_class_count, "", 1, -1, {0, 1, 0}, m, -1, false, true), nullptr);
}

TEST_F(Items, ATakenItemGoesStaysOrComesBackAfterItsTime) {
    entity *e = bare_body();
    item *once = drop("Keycard", {0, 1, 0}, -1, -1);
    item *stays = drop("Keycard", {0, 1, 0}, -1, 0);
    item *back = drop("Keycard", {0, 1, 0}, -1, 30000);
    for (item *it : {once, stays, back})
        item_touch(it, e, false, false);
    EXPECT_TRUE(once->flags & OF_DEAD);
    EXPECT_TRUE(visible(stays));
    EXPECT_TRUE(back->flags & OF_HIDDEN);

    advance(29999);
    item_respawn_do_frame();
    EXPECT_TRUE(back->flags & OF_HIDDEN);
    advance(1);
    item_respawn_do_frame();
    EXPECT_TRUE(visible(back));

    // An item hidden by other means has no timer and stays hidden.
    obj_hide(stays);
    advance(100000);
    item_respawn_do_frame();
    EXPECT_TRUE(stays->flags & OF_HIDDEN);
}

TEST_F(Items, TheOldestDroppedItemBeyondTheLimitFadesAndGoes) {
    std::vector<item *> dropped;
    for (int i = 0; i < 7; ++i) {
        ::level.level_time = float(10 - i); // the last made is the oldest
        item *it = drop("Rifle Ammo");
        it->item_flags |= ITEM_DROPPED;
        dropped.push_back(it);
    }
    // Items of the level never count.
    item *placed = drop("Rifle Ammo");
    placed->item_flags |= ITEM_DROPPED | ITEM_PLACED;
    placed->created_time = -5;

    advance(1499);
    item_expire_do_frame();
    EXPECT_FALSE(dropped[6]->item_flags & ITEM_FADING) << "not before the check";
    advance(1);
    item_expire_do_frame();
    EXPECT_TRUE(dropped[6]->item_flags & ITEM_FADING);
    EXPECT_FALSE(placed->item_flags & ITEM_FADING);
    EXPECT_EQ(std::count_if(dropped.begin(), dropped.end(),
                            [](item *it) { return it->item_flags & ITEM_FADING; }),
              1);
    // Six left that do not fade: within the limit.
    advance(1500);
    item_expire_do_frame();
    EXPECT_EQ(std::count_if(dropped.begin(), dropped.end(),
                            [](item *it) { return it->item_flags & ITEM_FADING; }),
              1);

    frametime = 0.6f;
    obj_type_table[OBJ_ITEM].move(dropped[6]);
    EXPECT_FALSE(dropped[6]->flags & OF_DEAD);
    obj_type_table[OBJ_ITEM].move(dropped[6]);
    EXPECT_TRUE(dropped[6]->flags & OF_DEAD) << "a second of fade";
}

TEST_F(Items, SavedRecordsComeBackToTheLevelsItems) {
    item *kept = drop("Medical Kit", {3, 1, 4});
    kept->uid = 11;
    item *gone = drop("Rifle", {-6, 2, 5});
    gone->uid = 12;
    item *carried = drop("Keycard");
    carried->uid = 13;
    carried->flags |= OF_PERSISTENT;
    obj_hide(kept);
    timestamp_set(kept->respawn_timer, 5000);
    ::level.level_time = 42.5f;
    gone->created_time = 17.25f;
    gone->fade = 0.5f;
    gone->item_flags = ITEM_DROPPED | ITEM_FADING;

    uint8_t records[4 * ITEM_SAVE_RECORD_SIZE] = {};
    ASSERT_EQ(item_save_all(records, 4), 2) << "an item carried on is not saved";
    EXPECT_EQ(save_get_int(records + 60), 5000);
    EXPECT_EQ(save_get_int(records + ITEM_SAVE_RECORD_SIZE + 76), cls("Rifle"));
    const std::vector<uint8_t> before(records, records + sizeof records);

    // The level comes again: the kit from the file, an item the save does
    // not know, and the rifle made in play is missing.
    obj_delete_all();
    item *kit = drop("Medical Kit", {0, 1, 0});
    kit->uid = 11;
    item *unknown = drop("Medical Kit");
    unknown->uid = 14;
    item *keep = drop("Keycard");
    keep->uid = 15;
    keep->flags |= OF_PERSISTENT;
    item_restore_all(records, 2);

    EXPECT_TRUE(vector_distance(kit->pos, {3, 1, 4}) < 0.01f);
    EXPECT_NEAR(timestamp_time_left(kit->respawn_timer), 5000, 1);
    EXPECT_TRUE(unknown->flags & OF_DEAD);
    EXPECT_FALSE(keep->flags & OF_DEAD) << "one carried on stays";
    item *remade = item_find_by_uid(12);
    ASSERT_NE(remade, nullptr);
    EXPECT_EQ(remade->class_index, cls("Rifle"));
    EXPECT_TRUE(vector_distance(remade->pos, {-6, 2, 5}) < 0.01f);
    // Its own words come back too, not only the object's.
    EXPECT_FLOAT_EQ(remade->created_time, 17.25f);
    EXPECT_FLOAT_EQ(remade->fade, 0.5f);
    EXPECT_EQ(remade->item_flags, ITEM_DROPPED | ITEM_FADING);
    EXPECT_EQ(std::vector<uint8_t>(records, records + sizeof records), before);

    // A record of a class the table no longer has makes nothing.
    save_put32(records + 76, 99);
    save_put32(records, 77);
    item_restore_all(records, 1);
    EXPECT_EQ(item_find_by_uid(77), nullptr);
}

// A saved fade is what is left of a second: a record with more fades out
// in that second, and no number is no fade left. Far beyond, its alpha
// overflowed the integer it is drawn with.
TEST_F(Items, ASavedFadeIsHeldWithinTheSecondAFadeLasts) {
    const struct {
        float saved, restored;
    } cases[] = {
        {0.25f, 0.25f},
        {1e10f, 1.0f},
        {std::numeric_limits<float>::max(), 1.0f},
        {-3.0f, 0.0f},
        {std::numeric_limits<float>::quiet_NaN(), 0.0f},
        {std::numeric_limits<float>::infinity(), 0.0f},
    };
    for (const auto &c : cases) {
        item *it = drop("Rifle Ammo");
        it->uid = 21;
        it->item_flags |= ITEM_DROPPED | ITEM_FADING;
        uint8_t record[ITEM_SAVE_RECORD_SIZE] = {};
        ASSERT_EQ(item_save_all(record, 1), 1);
        save_put_float(record + 64, c.saved);
        item_restore_all(record, 1);
        EXPECT_EQ(it->fade, c.restored) << c.saved;
        frametime = 0.6f;
        obj_type_table[OBJ_ITEM].move(it);
        obj_type_table[OBJ_ITEM].move(it);
        EXPECT_TRUE(it->flags & OF_DEAD) << c.saved << ": gone within a second";
        obj_delete_all();
    }
}

TEST_F(Items, AMoverMarksTheItemsItCarriesUntakable) {
    entity *e = bare_body();
    e->life = 10;
    item *kit = drop("Medical Kit");
    obj_item_set_no_pickup(kit, true);
    item_touch(kit, e, false, false);
    EXPECT_TRUE(visible(kit));
    obj_item_set_no_pickup(kit, false);
    item_touch(kit, e, false, false);
    EXPECT_FALSE(visible(kit));
}

} // namespace

TEST_F(Items, ADyingBodyDropsItsItemOnTheFloorOnlyWhenItCarriedAWeapon) {
    for (const bool armed : {false, true}) {
        entity *e = make("gunner", {2, 0.9f, 2});
        e->pos = {2, 0.9f, 2};
        e->ai.height = 1.8f;
        for (uint8_t &w : e->ai.has_weapon)
            w = 0;
        e->ai.weapon = e->ai.alt_weapon = -1;
        if (armed) e->ai.has_weapon[RIFLE] = 1;
        e->drop_item_class = cls("Medical Kit");
        e->life = -1;
        entity_start_dying(e);
        const item *dropped = nullptr;
        for (object *o = obj_type_first(OBJ_ITEM); o; o = obj_type_next(o))
            if (static_cast<item *>(o)->class_index == cls("Medical Kit"))
                dropped = static_cast<item *>(o);
        ASSERT_EQ(dropped != nullptr, armed);
        if (!dropped) continue;
        EXPECT_TRUE(dropped->item_flags & ITEM_DROPPED);
        EXPECT_NEAR(dropped->pos.y, 0.05f, 0.02f) << "a kit lies just above the floor";
        EXPECT_EQ(dropped->count, item_class_get(cls("Medical Kit"))->count_cur);
    }
}
