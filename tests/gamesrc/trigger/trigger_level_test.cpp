// Triggers in a level: the chunk's records by file version, damaged chunks,
// links turned into handles, the elevator delay against the level's rooms,
// and the records of the save image.
#include "g_solid/solid.h"
#include "gamesrc/object/obj_save.h"
#include "gamesrc/save_restore/save_pack.h"
#include "tests/support/local_players.h"
#include "tests/support/player_heads.h"
#include "tests/support/owned_solid.h"
#include "tests/support/script_world.h"
#include "tools/byte_builder.h"
#include "tools/level_writer.h"
#include "tools/solid_builder/solid_builder.h"
#include "ysdk/net/net_wire.h"
#include "ysdk/yfile/yfile_record.h"
#include "ysdk/yfile/yfile_stream.h"

#include <cstring>

namespace {

class TriggerChunk : public ScriptWorld {
  protected:
    static bool read(const zql_bytes &body, int version) {
        yfile_stream s;
        yfile_stream_init_memory(s, body.data(), (int)body.size(), "triggers");
        yfile_stream_set_version(s, version);
        yrec_clear_error();
        return level_read_triggers(s) && !s.error && s.position == s.size;
    }
    static bool read(const std::vector<zql_trigger> &triggers, int version = 180) {
        return read(zql_triggers_body(triggers, version), version);
    }
};

// One sphere record of a version-180 file laid out by hand.
TEST_F(TriggerChunk, RecordLayout) {
    byte_builder b;
    auto str = [&](const std::string &s) {
        b.u16((uint16_t)s.size());
        b.bytes(s.data(), s.size());
    };
    b.i32(1);
    b.i32(42);   // uid
    str("gate"); // script name
    b.u8(1);     // dropped
    b.i32(0);    // sphere
    b.f32(2.5f); // reset time in seconds
    b.i32(3);    // max activations
    b.u8(1);     // use key
    str("");     // key item
    b.u8(0);     // weapon
    b.u8(2);     // mode
    b.u8(1);     // use-linked
    b.u8(0);     // auto
    b.u8(1);     // vehicle rider
    b.vec({1, 2, 3});
    b.f32(4.0f);   // radius
    b.i32(7);      // elevator room
    b.i32(-1);     // attachment
    b.i32(-1);     // required clutter
    b.u8(1);       // starts disabled
    b.f32(-1.0f);  // switch return
    b.f32(0.75f);  // inside time
    b.i32(0x1234); // team
    b.i32(1);
    b.i32(900);
    ASSERT_TRUE(read(b.b, 180)) << yrec_error();
    trigger *t = trigger_find_by_uid(42);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->name.c_str(), "gate");
    EXPECT_EQ(t->reset_time, 2500);
    EXPECT_EQ(t->max_activations, 3);
    EXPECT_EQ(t->flags,
              TRIGGER_USE_KEY | TRIGGER_USE_LINKED | TRIGGER_VEHICLE_RIDER | TRIGGER_DISABLED);
    EXPECT_EQ(t->activation_mode, TRIGGER_MODE_LINKED);
    EXPECT_FLOAT_EQ(t->radius, 4.0f);
    EXPECT_FLOAT_EQ(t->pos.z, 3.0f);
    EXPECT_EQ(t->elevator_room_id, 7);
    EXPECT_FLOAT_EQ(t->switch_return_time, -1.0f);
    EXPECT_FLOAT_EQ(t->inside_time, 0.75f);
    EXPECT_EQ(t->team, 0x34);
    ASSERT_EQ(t->links.count, 1);
    EXPECT_EQ(t->links.data[0], 900);
}

// A box of a version-100 file: the reset time in whole milliseconds, no key
// item, elevator, one-way byte or later fields; a shape beyond box is read
// whole and makes nothing.
TEST_F(TriggerChunk, OldBoxAndUnknownShape) {
    zql_trigger b;
    b.uid = 5;
    b.shape = 1;
    b.reset_time = 0.999f;
    b.size = {2, 3, 4};
    b.pos = {0, 1, 0};
    b.one_way = true;
    b.elevator_room = 9;
    b.key_item = "keycard";
    b.links = {1, 2};
    zql_trigger odd;
    odd.uid = 6;
    odd.shape = 2;
    zql_trigger last;
    last.uid = 7;
    for (int version : {100, 180}) {
        SCOPED_TRACE(version);
        SetUp();
        ASSERT_TRUE(read({b, odd, last}, version)) << yrec_error();
        trigger *t = trigger_find_by_uid(5);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->shape, TRIGGER_BOX);
        EXPECT_EQ(t->reset_time, 999);
        EXPECT_FLOAT_EQ(t->box_size.x, 2.0f);
        EXPECT_FLOAT_EQ(t->box_size.y, 3.0f);
        EXPECT_FLOAT_EQ(t->box_size.z, 4.0f);
        EXPECT_EQ(t->one_way, version >= 109);
        EXPECT_EQ(t->elevator_room_id, version >= 104 ? 9 : -1);
        EXPECT_EQ(trigger_find_by_uid(6), nullptr);
        EXPECT_NE(trigger_find_by_uid(7), nullptr);
        TearDown();
    }
}

TEST_F(TriggerChunk, DamagedChunksAreRefusedWithAText) {
    zql_trigger neg;
    neg.shape = -1;
    EXPECT_FALSE(read({neg}));
    EXPECT_NE(std::string(yrec_error()).find("Unrecognized trigger type"), std::string::npos);
    EXPECT_EQ(trigger_count(), 0);

    byte_builder many;
    many.b = zql_triggers_body({zql_trigger{}}, 180);
    many.word(0, 5000);
    EXPECT_FALSE(read(many.b, 180));
    EXPECT_NE(std::string(yrec_error()).find("triggers"), std::string::npos) << yrec_error();

    zql_trigger links;
    links.links = {1};
    zql_bytes huge = zql_triggers_body({links}, 180);
    wire_put_u32(huge.data() + huge.size() - 8, 1u << 29); // the link count, before the link
    EXPECT_FALSE(read(huge, 180));
    EXPECT_NE(std::string(yrec_error()).find("links"), std::string::npos) << yrec_error();

    zql_trigger lost;
    lost.radius = std::nanf("");
    EXPECT_FALSE(read({lost}));
    EXPECT_NE(std::string(yrec_error()).find("not a number"), std::string::npos) << yrec_error();
}

TEST_F(TriggerChunk, LinksAttachmentAndClutterBecomeHandles) {
    object *door = thing(OBJ_MOVER, 300);
    object *host = thing(OBJ_CLUTTER, 301);
    zql_trigger t;
    t.uid = 1;
    t.links = {300, 6001};
    t.attachment = 301;
    zql_trigger needs;
    needs.uid = 2;
    needs.mode = TRIGGER_MODE_ANY;
    needs.required_clutter = 999;
    ASSERT_TRUE(read({t, needs}));
    trigger_resolve_links();
    trigger *a = trigger_find_by_uid(1);
    EXPECT_EQ(a->links.data[0], door->handle);
    EXPECT_EQ(a->links.data[1], 6001);
    EXPECT_EQ(a->attachment, host->handle);
    // Its clutter never existed: it never fires.
    EXPECT_FALSE(trigger_can_activate(trigger_find_by_uid(2), player(9), false));
}

// The save image's records: written in list order, restored by uid; a
// trigger without one is gone, unless the block was full.
TEST_F(TriggerChunk, SaveRecords) {
    OwnedSolid solid(sb_make_box_room({0, 0, 0}, {10, 10, 10}));
    level.solid = solid;
    object *who = player(77);
    trigger_create_info info;
    info.pos = {5, 5, 5};
    trigger *a = make_trigger(info, 1);
    trigger *b = make_trigger(info, 2);
    trigger *c = make_trigger(info, 3);
    a->activation_count = 3;
    a->last_activation_time = 4.5f;
    a->flags = TRIGGER_DISABLED | TRIGGER_USE_KEY;
    a->delayed_activator = who->handle;
    timestamp_set(a->switch_return, 1200);

    uint8_t block[TRIGGER_SAVE_MAX_RECORDS * TRIGGER_SAVE_RECORD_SIZE];
    ASSERT_EQ(trigger_save(block, TRIGGER_SAVE_MAX_RECORDS), 3);
    EXPECT_EQ(wire_get_u32(block + 0), 1u);
    EXPECT_EQ(wire_get_u32(block + 12), 3u);
    float last;
    std::memcpy(&last, block + 16, 4);
    EXPECT_EQ(last, 4.5f);
    EXPECT_EQ(wire_get_u32(block + 20), TRIGGER_DISABLED | TRIGGER_USE_KEY);
    EXPECT_EQ((int32_t)wire_get_u32(block + 24), 77);
    EXPECT_EQ((int32_t)wire_get_u32(block + 28), 1200);
    EXPECT_EQ((int32_t)wire_get_u32(block + 32), -1);
    EXPECT_EQ(wire_get_u32(block + 36), 2u) << "the next record";

    a->activation_count = 0;
    a->flags = 0;
    a->delayed_activator = -1;
    obj_set_pos(a, {1, 1, 1});
    advance(200);
    trigger_restore(block, 2, 2);
    EXPECT_FALSE(c->object::flags & OF_DEAD) << "a full block keeps the unsaved";
    trigger_restore(block, 2, TRIGGER_SAVE_MAX_RECORDS);
    save_resolve_handle_fixups();
    EXPECT_EQ(a->activation_count, 3);
    EXPECT_EQ(a->flags, TRIGGER_DISABLED | TRIGGER_USE_KEY);
    EXPECT_EQ(a->delayed_activator, who->handle);
    EXPECT_EQ(timestamp_time_left(a->switch_return), 1200);
    EXPECT_NEAR(a->pos.x, 5.0f, 0.01f);
    EXPECT_FALSE(b->object::flags & OF_DEAD);
    EXPECT_TRUE(c->object::flags & OF_DEAD);
    trigger_restore(block, 0, TRIGGER_SAVE_MAX_RECORDS);
    EXPECT_TRUE(a->object::flags & OF_DEAD) << "a slot without records deletes them all";
    obj_save_clear_handle_fixups();
}

// An elevator shaft between a lower and an upper floor: a call from a floor
// the car is not at waits a second, then 50 ms more in which the shaft's
// state turns, then fires; a call from where the car is fires at once.
class Elevator : public ScriptWorld {
  protected:
    enum { LOWER, SHAFT, UPPER };
    g_solid *solid = nullptr;
    object *walker = nullptr;
    player_head the_player; // the local player, walking

    void SetUp() override {
        ScriptWorld::SetUp();
        const sb_box boxes[] = {{{0, 0, 0}, {4, 4, 4}, LOWER},
                                {{4, 0, 0}, {6, 8, 4}, SHAFT},
                                {{6, 4, 0}, {10, 8, 4}, UPPER}};
        solid = sb_make_rooms(boxes, 3);
        for (g_room *r : solid->rooms)
            r->id = 10 + r->index;
        level.solid = solid;
        walker = player(1);
        the_player.entity_handle = walker->handle;
        tests_set_local_players({as_player(the_player)});
    }
    void TearDown() override {
        tests_clear_local_players();
        ScriptWorld::TearDown();
        g_solid_delete(solid, 1);
    }
    g_room *room(int i) { return solid->rooms.data[i]; }
    trigger *call_button(int32_t uid, std::vector<int32_t> links = {6001}) {
        trigger_create_info info;
        info.radius = 100;
        info.elevator_room_id = 10 + SHAFT;
        return make_trigger(info, uid, links);
    }
    void frame(int ms) {
        advance(ms);
        trigger_do_frame();
    }
};

TEST_F(Elevator, CallFromTheOtherFloorWaits) {
    trigger *t = call_button(100);
    walker->room = room(LOWER);
    room(LOWER)->file_bytes[1] = 1;
    room(SHAFT)->derived = 1;
    EXPECT_TRUE(trigger_try_activate(t, walker, false));
    EXPECT_FALSE(trigger_try_activate(t, walker, false)) << "already called";
    frame(999);
    frame(1);
    frame(49);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(room(SHAFT)->derived, 1);
    frame(1);
    EXPECT_EQ(room(SHAFT)->derived, 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"sound 6001 on"}));
    EXPECT_EQ(t->delayed_activator, -1);
}

TEST_F(Elevator, CallFromWhereTheCarIsFiresAtOnce) {
    trigger *t = call_button(100);
    walker->room = room(LOWER);
    room(LOWER)->file_bytes[1] = 0;
    room(SHAFT)->derived = 1;
    EXPECT_TRUE(trigger_try_activate(t, walker, false));
    EXPECT_EQ(calls.size(), 1u);
}

// Standing in the shaft, the floor compared is the one beyond the car's
// portals; a car in a room of one portal always waits.
TEST_F(Elevator, CallFromInsideTheShaft) {
    object *car = thing(OBJ_MOVER, 50);
    car->room = room(SHAFT);
    trigger *t = call_button(100, {car->handle});
    walker->room = room(SHAFT);
    room(LOWER)->file_bytes[1] = room(UPPER)->file_bytes[1] = 1;
    room(SHAFT)->derived = 0;
    trigger_try_activate(t, walker, false);
    EXPECT_EQ(calls.size(), 1u) << "floors differ from the shaft's state: at once";

    trigger_do_frame();
    advance(1);
    car->room = room(LOWER);
    room(LOWER)->file_bytes[1] = 0;
    EXPECT_TRUE(trigger_try_activate(t, walker, false));
    EXPECT_EQ(calls.size(), 1u) << "waits";
    EXPECT_GE(t->delayed_activation.value, 0);
}

TEST_F(Elevator, ASecondButtonWaitsForTheFirstCall) {
    trigger *first = call_button(100);
    trigger *second = call_button(101);
    walker->room = room(LOWER);
    room(LOWER)->file_bytes[1] = 1;
    room(SHAFT)->derived = 1;
    EXPECT_TRUE(trigger_try_activate(second, walker, false));
    EXPECT_FALSE(trigger_try_activate(first, walker, false));
}

} // namespace
