// The level's event chunk: records of every file version read field by
// field, each type's creator filling its fields, the goal list, damaged
// chunks refused with a text, and links turned from uids into handles.
#include "g_solid/solid.h"
#include "gamesrc/entity/entity_class.h"
#include "gamesrc/event/event_types.h"
#include "gamesrc/level/level_navpoints.h"
#include "tests/support/script_world.h"
#include "tools/byte_builder.h"
#include "tools/level_writer.h"
#include "ysdk/yfile/yfile_record.h"
#include "ysdk/yfile/yfile_stream.h"

#include <memory>

namespace {

// Tests describe records as zql_event values, turn them into chunk bytes, read those through
// level_read_events and then look the events up by uid. Nothing here resolves links by itself, so
// after a read they still hold the uids from the file.
class EventChunk : public ScriptWorld {
  protected:
    // Reads a chunk body; true when it was taken and read to its end.
    static bool read(const zql_bytes &body, int version) {
        yfile_stream s;
        yfile_stream_init_memory(s, body.data(), (int)body.size(), "events");
        yfile_stream_set_version(s, version);
        // Cleared first, so that text found in yrec_error() after a failure comes from this read
        // and not from an earlier one.
        yrec_clear_error();
        // Success alone is not enough: a reader that skips a field may still return true, and
        // comparing the position with the size catches the bytes left over.
        return level_read_events(s) && !s.error && s.position == s.size;
    }
    // The same version goes to the writer and to the stream. If they differed, the reader would
    // expect fields the bytes do not have, or miss some they do.
    static bool read(const std::vector<zql_event> &events, int version = 180) {
        return read(zql_events_body(events, version), version);
    }
    // The cast is unchecked: T must be the class made for that record's type. An unknown uid gives
    // null, which most callers use without a test, so a record that made no event shows as a
    // crash.
    template <class T> static T *find(int32_t uid) {
        return static_cast<T *>(event_find_by_uid(uid));
    }
};

zql_event record(int32_t uid, const char *type) {
    zql_event e;
    e.uid = uid;
    e.type = type;
    return e;
}

// One Delay record of a version-60 file laid out by hand: the old string
// after the script name is read and dropped, B2 is not yet in the file.
TEST_F(EventChunk, OldRecordLayout) {
    byte_builder b;
    // Strings are a 16-bit length and then the characters, with no terminator.
    auto str = [&](const std::string &s) {
        b.u16((uint16_t)s.size());
        b.bytes(s.data(), s.size());
    };
    b.i32(1);
    b.i32(77);
    // Lower case here and "Delay" in later tests: both give EVENT_DELAY, as case does not count in
    // type names.
    str("delay");
    b.vec({1, 2, 3});
    str("wait_here");
    str("dropped");
    b.u8(1);
    b.f32(1.5f); // delay
    b.u8(0);     // B1
    b.i32(5);    // I1
    b.i32(6);    // I2
    b.f32(0.25f);
    b.f32(0.5f);
    str("s1");
    str("s2");
    // Two links follow their count. They name no object, which does no harm, since reading keeps
    // them as plain uids.
    b.i32(2);
    b.i32(900);
    b.i32(901);
    ASSERT_TRUE(read(b.b, 60)) << yrec_error();
    event *e = event_find_by_uid(77);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->type, EVENT_DELAY);
    EXPECT_STREQ(e->name.c_str(), "wait_here");
    EXPECT_FLOAT_EQ(e->delay, 1.5f);
    EXPECT_FLOAT_EQ(e->pos.y, 2.0f);
    ASSERT_EQ(e->links.count, 2);
    EXPECT_EQ(e->links.data[1], 901);
}

// Fields by version: the delay from 53, I2 from 58, B2 from 100, the
// orientation of Teleport from 145 and of Alarm from 152, the colour from
// 176. Each file reads to the end of its chunk.
TEST_F(EventChunk, VersionGates) {
    // The forward vector's x is 1 here and 0 in an unturned matrix, so that one number tells
    // whether the orientation came from the file.
    const matrix turned{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}};
    struct row {
        int version;
        bool delay, i2, teleport_turned, alarm_turned;
    };
    // 52, 57 and 99 are the last versions before the gates at 53, 58 and 100; 150 lies between the
    // two orientation gates, and 180 is past them all.
    for (row r : {row{52, false, false, false, false}, row{57, true, false, false, false},
                  row{99, true, true, false, false}, row{150, true, true, true, false},
                  row{180, true, true, true, true}}) {
        SCOPED_TRACE(r.version);
        // The rows reuse uids 1 to 3, so the previous row's events must be gone or a lookup could
        // find a stale one.
        obj_close();
        obj_init();
        event_level_init();
        zql_event tele = record(1, "Teleport"), alarm = record(2, "Alarm");
        tele.orient = alarm.orient = turned;
        zql_event go = record(3, "Goto");
        // Values that differ from the defaults expected below, so a field the version lacks shows
        // as 0 or false.
        go.delay = 2.0f;
        go.b2 = true;
        go.i2 = 1;
        ASSERT_TRUE(read({tele, alarm, go}, r.version)) << yrec_error();
        EXPECT_EQ(find<event>(1)->orient.fvec.x, r.teleport_turned ? 1.0f : 0.0f);
        EXPECT_EQ(find<event>(2)->orient.fvec.x, r.alarm_turned ? 1.0f : 0.0f);
        auto *g = find<event_goto>(3);
        EXPECT_EQ(g->delay, r.delay ? 2.0f : 0.0f);
        EXPECT_EQ(g->path_flag_b, r.i2);
        EXPECT_EQ(g->run, r.version >= 100);
    }
}

TEST_F(EventChunk, CreatorsFillTheirTypesFields) {
    zql_event sw = record(1, "switch");
    // F1 becomes the mode by truncation: 2.9 gives 2, where rounding would give 3.
    sw.i1 = 1, sw.i2 = 4, sw.f1 = 2.9f, sw.b1 = false, sw.s1 = "clank.wav";
    zql_event path = record(2, "Follow_Waypoints");
    path.s1 = "route", path.s2 = "ping pong";
    zql_event ai = record(3, "Set_AI_Mode");
    // The file's mode number is translated and not stored as it is: 4 becomes 11.
    ai.i1 = 4;
    zql_event rot = record(4, "Modify_Rotating_Mover");
    rot.s1 = "INCREASE", rot.f1 = 25;
    zql_event rev = record(5, "Reverse_Mover");
    // I1 of 0 means forward, so the flag is true for a zero field.
    rev.i1 = 0;
    zql_event sky = record(6, "Skybox_State");
    sky.s1 = "y-axis", sky.f1 = 3;
    zql_event slay = record(7, "Slay_Object");
    slay.s1 = "walk";
    ASSERT_TRUE(read({sw, path, ai, rot, rev, sky, slay}));
    auto *s = find<event_switch>(1);
    EXPECT_EQ(s->state, 1);
    EXPECT_EQ(s->max_switches, 4);
    EXPECT_EQ(s->mode, 2);
    EXPECT_FALSE(s->unlimited);
    EXPECT_STREQ(s->sound_name.c_str(), "clank.wav");
    EXPECT_EQ(find<event_follow_waypoints>(2)->path_mode, 2);
    EXPECT_STREQ(find<event_follow_waypoints>(2)->group_name.c_str(), "route");
    EXPECT_EQ(find<event_set_ai_mode>(3)->mode, 11);
    EXPECT_TRUE(find<event_modify_rotating_mover>(4)->increase);
    EXPECT_TRUE(find<event_reverse_mover>(5)->forward);
    EXPECT_EQ(find<event_skybox_state>(6)->sky_code, 'y');
    EXPECT_EQ(find<event_slay_object>(7)->death_state, entity_state_from_name("walk"));
}

TEST_F(EventChunk, LoadLevelNamesEndInZql) {
    struct row {
        const char *given, *kept;
    };
    int32_t uid = 1;
    std::vector<zql_event> records;
    // The ending is added where there is no dot, kept where it is already right, and put in place
    // of .lvl. The short name a.b loses everything before the new ending, not just what follows
    // its dot.
    const row rows[] = {
        {"l2s1", "l2s1.zql"}, {"l2s1.zql", "l2s1.zql"}, {"l2s1.lvl", "l2s1.zql"}, {"a.b", ".zql"}};
    for (const row &r : rows) {
        zql_event e = record(uid++, "Load_Level");
        e.s1 = r.given;
        records.push_back(e);
    }
    ASSERT_TRUE(read(records));
    uid = 1;
    for (const row &r : rows)
        EXPECT_STREQ(find<event_load_level>(uid++)->level_name.c_str(), r.kept) << r.given;
}

// Records that make no event are consumed all the same: an unknown type, a
// spawn of no known kind, an animation that names neither action nor state.
TEST_F(EventChunk, RecordsWithoutAnEventAreSkipped) {
    // With S2 and B2 set the record becomes a different type, EVENT_PLAY_CUSTOM_ANIMATION, which
    // takes its name from S2 and not from S1.
    zql_event custom = record(1, "Play_Animation");
    custom.s1 = "ignored", custom.s2 = "wave_arms", custom.b2 = true;
    zql_event action = record(2, "Play_Animation");
    action.s1 = "corpse_drop";
    zql_event state = record(3, "Play_Animation");
    state.s1 = "walk";
    zql_event nothing = record(4, "Play_Animation");
    nothing.s1 = "juggle";
    zql_event spawn = record(5, "Spawn_Object");
    spawn.s1 = "tree";
    zql_event entity = record(6, "Spawn_Object");
    entity.s1 = "Entity";
    // The unknown type comes first and a plain Delay last: uid 8 can be found only if the records
    // before it were consumed to their exact ends.
    ASSERT_TRUE(read({record(7, "No_Such_Type"), custom, action, state, nothing, spawn, entity,
                      record(8, "Delay")}));
    auto *c = find<event_play_custom_animation>(1);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->type, EVENT_PLAY_CUSTOM_ANIMATION);
    EXPECT_STREQ(c->anim_name.c_str(), "wave_arms");
    EXPECT_EQ(c->loop, 1);
    EXPECT_FALSE(find<event_play_animation>(2)->is_state);
    EXPECT_TRUE(find<event_play_animation>(3)->is_state);
    for (int32_t missing : {4, 5, 7})
        EXPECT_EQ(event_find_by_uid(missing), nullptr) << missing;
    EXPECT_EQ(find<event_spawn_object>(6)->object_type, OBJ_ENTITY);
    EXPECT_NE(event_find_by_uid(8), nullptr);
    // Eight records less uids 4, 5 and 7.
    EXPECT_EQ(event_count(), 5);
}

// Global goals by the script name: a second goal of a name keeps the first's
// value, and the list holds 64.
TEST_F(EventChunk, GoalCreateFillsTheGoalList) {
    std::vector<zql_event> records;
    // Uids start at 100 to stay clear of the two extra records, 1 and 2.
    for (int i = 0; i < 66; i++) {
        zql_event g = record(100 + i, "Goal_Create");
        g.script = "goal" + std::to_string(i);
        g.i2 = i;
        records.push_back(g);
    }
    zql_event again = record(1, "Goal_Create");
    // Goal names match without regard to case, so this meets goal3 and takes its 9, not the 50
    // given here.
    again.script = "GOAL3";
    again.i2 = 50;
    zql_event local = record(2, "Goal_Create");
    local.script = "private";
    // B1 false keeps the goal out of the global list, even though it has a name.
    local.b1 = false;
    records.push_back(again);
    records.push_back(local);
    event_goal_list_clear();
    // Added before the read, goal3 takes one slot and the file's own goal3 takes none. The list
    // thus fills with goal0 to goal63, and goal64 is the first left out.
    event_goal_add("goal3", 3, 9);
    ASSERT_TRUE(read(records));
    EXPECT_EQ(event_goal_count(), EVENT_MAX_GOALS);
    EXPECT_EQ(event_goal_find("goal3")->current, 9);
    EXPECT_EQ(find<event_goal_create>(1)->count, 9);
    EXPECT_EQ(find<event_goal_create>(2)->count, 0);
    EXPECT_EQ(event_goal_find("private"), nullptr);
    EXPECT_EQ(event_goal_find("goal64"), nullptr);
}

TEST_F(EventChunk, DamagedChunksAreRefusedWithAText) {
    zql_event good = record(1, "Delay");
    good.links = {5, 6};
    zql_bytes counted = zql_events_body({good}, 180);
    byte_builder too_many;
    too_many.b = counted;
    // The record count is the first word of the chunk: it now promises 1000 records where one
    // follows.
    too_many.word(0, 1000);
    EXPECT_FALSE(read(too_many.b, 180));
    EXPECT_NE(std::string(yrec_error()).find("events"), std::string::npos) << yrec_error();

    zql_bytes links = counted;
    // The link count sits 12 bytes before the end (two links, the colour).
    byte_builder patch;
    patch.b = links;
    // These are the lowest and highest bytes of the four-byte count, turning 2 into 0x7F0000FF:
    // huge but still positive, so a check for negative counts would not stop it.
    patch.b[links.size() - 16] = 0xFF;
    patch.b[links.size() - 13] = 0x7F;
    EXPECT_FALSE(read(patch.b, 180));
    EXPECT_NE(std::string(yrec_error()).find("links"), std::string::npos) << yrec_error();

    zql_bytes cut = counted;
    // Leaves one byte of the four-byte colour that ends the record.
    cut.resize(cut.size() - 3);
    EXPECT_FALSE(read(cut, 180));

    zql_event lost = record(2, "Delay");
    // The layout stays intact, so only a check of the value itself can refuse this record.
    lost.pos.x = std::nanf("");
    EXPECT_FALSE(read({lost}));
    EXPECT_NE(std::string(yrec_error()).find("not a number"), std::string::npos) << yrec_error();
}

TEST_F(EventChunk, LinksBecomeHandlesAfterLoad) {
    object *door = thing(OBJ_MOVER, 500);
    // Static, so that the lambda below can use it without a capture.
    static object *brush_owner;
    brush_owner = thing(OBJ_MOVER, 600);
    script_movers.find_by_brush_uid = [](int32_t uid) {
        return uid == 601 ? brush_owner->handle : -1;
    };
    // Four nav points; uid 70 is the fourth, and 71 names none.
    level.solid = g_solid_new();
    // The deleter also runs when an ASSERT leaves the test early, and it resets level.solid so
    // that no later code sees a freed pointer.
    std::unique_ptr<g_solid, void (*)(g_solid *)> nav_owner(level.solid, [](g_solid *s) {
        g_solid_delete(s, 1);
        level.solid = nullptr;
    });
    yfile_stream nav_chunk;
    std::vector<zql_navpoint> four(4);
    for (int i = 0; i < 4; i++)
        four[i].uid = 40 + 10 * i;
    zql_bytes points = zql_navpoints_body(four, 180);
    yfile_stream_init_memory(nav_chunk, points.data(), (int)points.size(), "navpoints");
    yfile_stream_set_version(nav_chunk, 180);
    ASSERT_TRUE(level_read_navpoints(nav_chunk));
    zql_event e = record(1, "Delay");
    // One link for each way of resolving: an object's own uid, the uid of a brush that belongs to
    // mover 600, and a sound.
    e.links = {500, 601, 6001};
    zql_event nav = record(2, "Enable_Navpoint");
    nav.links = {71, 70};
    ASSERT_TRUE(read({e, nav}));
    // Must follow the reads, since the links can name only objects and nav points that already
    // exist.
    event_resolve_links();
    event *d = event_find_by_uid(1);
    ASSERT_EQ(d->links.count, 3);
    EXPECT_EQ(d->links.data[0], door->handle);
    EXPECT_EQ(d->links.data[1], brush_owner->handle);
    EXPECT_EQ(d->links.data[2], 6001) << "a level sound keeps its uid";
    event *n = event_find_by_uid(2);
    // The unknown 71 is dropped and 70 moves up into its place. The link holds the nav point's
    // index, 3 for the fourth, and not an object handle.
    ASSERT_EQ(n->links.count, 1);
    EXPECT_EQ(n->links.data[0], 3);
}

} // namespace
