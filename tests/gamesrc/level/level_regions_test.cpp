// Push and climbing regions, markers, respawn points and level sounds read
// from their chunks: the shapes' tests by point, old layouts' defaults, the
// save records, markers as events, the respawn table's cap; level sounds
// starting at once or after their delay and switched by uid.
#include "gamesrc/event/event.h"
#include "gamesrc/event/level_markers.h"
#include "gamesrc/event/script_hooks.h"
#include "gamesrc/level/level_regions.h"
#include "gamesrc/level/level_sound.h"
#include "gamesrc/multi_rules/level_respawn.h"
#include "gamesrc/multi_rules/multi_respawn.h"
#include "gamesrc/object/object.h"
#include "tests/support/script_stand_ins.h"
#include "tests/support/script_world.h"
#include "tests/support/sound_root.h"
#include "tests/ysdk/sound/sound_fixture.h"
#include "tools/level_writer.h"
#include "tools/pack_writer.h"
#include "ysdk/sound/snd.h"
#include "ysdk/yfile/yfile.h"
#include "ysdk/yfile/yfile_record.h"
#include "ysdk/yfile/yfile_stream.h"
#include "tests/support/level_probes.h"

#include <cmath>

namespace {

// Writes region, climbing, respawn, marker and sound chunks for a chosen file version, reads them
// from memory and then asks for the results by point, uid or index. A read counts as good only if
// the reader succeeds, the stream has no error and no byte is left over. Regions and respawn
// points outlive a single test, so their fixture clears them; markers need the script world
// because they become event objects; sounds need a running sound system, and the test moves its
// clock by hand.
bool read(bool (*reader)(yfile_stream &), const zql_bytes &body, int version) {
    yfile_stream s;
    yfile_stream_init_memory(s, body.data(), (int)body.size(), "test");
    yfile_stream_set_version(s, version);
    // The record error is kept outside the stream, so one left by a damaged chunk would otherwise
    // still be there for the next read.
    yrec_clear_error();
    return reader(s) && !s.error && s.position == s.size;
}

// Regions and respawn points are not members of the fixture; without this clean-up the next test
// would find those of the last one.
class LevelRegions : public testing::Test {
  protected:
    void TearDown() override {
        level_regions_level_close();
        multi_respawn_points_clear();
    }
};

TEST_F(LevelRegions, EachShapeHoldsItsPointsAndOnlyActiveOnesAreFound) {
    // The four regions stand 10 units apart along x, so a tested point can lie in no more than one
    // of them.
    zql_region sphere, box, turned, flagged;
    sphere.uid = 1;
    sphere.pos = {0, 0, 0};
    sphere.radius = 2;
    box.uid = 2;
    box.shape = 2;
    box.pos = {10, 0, 0};
    box.size = {2, 2, 2};
    turned.uid = 3;
    turned.shape = 3;
    turned.pos = {20, 0, 0};
    // Unturned, this box would reach 2 along x and 1 along z. With its right vector along z it is
    // the other way round, so 1.9 along z is inside and 1.5 along x is outside.
    turned.size = {4, 2, 2};
    // Turned a quarter about the up axis: its width lies along z.
    turned.orient = matrix{vector{0, 0, 1}, vector{0, 1, 0}, vector{-1, 0, 0}};
    flagged.uid = 4;
    flagged.pos = {30, 0, 0};
    // The upper 16 bits hold a number beside the flag bits; the 8 put there is what
    // level_region_scale works from below.
    flagged.flags = LEVEL_REGION_FLAGGED | (8u << 16);
    ASSERT_TRUE(
        read(level_read_regions, zql_regions_body({sphere, box, turned, flagged}, 180), 180))
        << yrec_error();
    ASSERT_EQ(level_region_count(), 4);
    const struct {
        vector p;
        int32_t uid; // 0: none
    } cases[] = {
        {{1.9f, 0, 0}, 1},  {{2, 0, 0}, 0},     // a sphere's surface is outside
        {{11, 1, 1}, 2},    {{11.1f, 0, 0}, 0}, // a box's face is inside
        {{20, 0, 1.9f}, 3}, {{21.5f, 0, 0}, 0}, // the turned box lies along z
        {{30, 0, 0.5f}, 4},
    };
    for (const auto &c : cases) {
        const level_region *r = level_find_region_at_point(c.p);
        // No region found is written as uid 0, a number none of the four regions uses.
        EXPECT_EQ(r ? r->uid : 0, c.uid) << c.p.x << " " << c.p.y << " " << c.p.z;
    }
    // For a box this is the squared distance from centre to corner: half sizes of 1 give 1 + 1 + 1
    // = 3.
    EXPECT_FLOAT_EQ(level_find_region(2)->reach_sq, 3.0f);
    EXPECT_TRUE(level_point_in_flagged_region({30, 0, 0}));
    EXPECT_FALSE(level_point_in_flagged_region({0, 0, 0}));
    // The 8 in the upper flag bits gives 1 - 0.125 * 0.125 = 0.984375; the sphere, which has no
    // such number, stays at 1.
    EXPECT_FLOAT_EQ(level_region_scale(*level_find_region(4)), 1.0f - 0.125f * 0.125f);
    EXPECT_FLOAT_EQ(level_region_scale(*level_find_region(1)), 1.0f);

    // Switched off by a save: not found by point, still by uid; a region
    // without a record keeps its state.
    uint8_t block[LEVEL_REGION_SAVE_MAX * LEVEL_REGION_SAVE_SIZE];
    ASSERT_EQ(level_save_regions(block, LEVEL_REGION_SAVE_MAX), 4);
    // The second argument is the room in the block counted in records, and the return value is how
    // many were written. The first two records are the same as before, so the block can still be
    // used below.
    ASSERT_EQ(level_save_regions(block, 2), 2) << "never beyond the block";
    // Byte 4 of a record holds whether its region is active.
    block[4] = 0; // region 1 off
    // Just one record is handed over, so regions 2 to 4 have none and stay as they were.
    level_restore_regions(block, 1);
    EXPECT_EQ(level_find_region_at_point({0, 0, 0}), nullptr);
    ASSERT_NE(level_find_region(1), nullptr);
    EXPECT_EQ(level_find_region(1)->active, 0);
    EXPECT_EQ(level_find_region(2)->active, 1);

    // A version-102 sphere has no radius of its own: 1.
    level_regions_level_close();
    ASSERT_TRUE(read(level_read_regions, zql_regions_body({sphere}, 102), 102));
    EXPECT_FLOAT_EQ(level_find_region(1)->reach_sq, 1.0f);
}

TEST_F(LevelRegions, ClimbingRegionsOfEveryLayoutAndDamagedChunks) {
    zql_climb_region ladder;
    ladder.pos = {5, 2, 5};
    // The extent is the full size about the centre: 4 high around y = 2 reaches from 0 to 4, so
    // 3.9 is on the ladder and 4.1 is above it.
    ladder.extent = {1, 4, 0.5f};
    ladder.kind = 2;
    for (int version : {180, 95, 66}) {
        SCOPED_TRACE(version);
        level_regions_level_close();
        ASSERT_TRUE(
            read(level_read_climb_regions, zql_climb_regions_body({ladder}, version), version));
        const climb_region *c = level_find_climb_region({5, 3.9f, 5});
        ASSERT_NE(c, nullptr);
        // The version 95 and 66 layouts carry no kind, and the reader gives 1 instead of the 2 set
        // above.
        EXPECT_EQ(c->kind, version >= 96 ? 2 : 1);
        EXPECT_EQ(level_find_climb_region({5, 4.1f, 5}), nullptr);
    }
    // One record of each sort with default fields; its last byte is cut off below, so the record
    // starts well and ends too early.
    zql_bytes regions = zql_regions_body({zql_region{}}, 180);
    zql_bytes sounds = zql_sounds_body({zql_sound{}}, 180);
    zql_bytes markers = zql_markers_body({zql_marker{}}, 180);
    // The last case is a count with no records behind it, which must fail rather than be taken as
    // an empty list.
    const struct {
        const char *name;
        bool (*reader)(yfile_stream &);
        zql_bytes body;
    } damaged[] = {
        {"region cut short", level_read_regions, zql_bytes(regions.begin(), regions.end() - 1)},
        {"sound cut short", level_read_sounds, zql_bytes(sounds.begin(), sounds.end() - 1)},
        {"marker cut short", level_read_markers, zql_bytes(markers.begin(), markers.end() - 1)},
        {"region count", level_read_regions, zql_bytes{0, 0, 0, 0x40}},
    };
    for (const auto &c : damaged) {
        SCOPED_TRACE(c.name);
        // A refusal by the reader, a stream error or a wrong end position would each make this
        // false; the test does not tell them apart.
        EXPECT_FALSE(read(c.reader, c.body, 180));
    }
}

TEST_F(LevelRegions, RespawnPointsBeyondTheTableAreReadAndIgnored) {
    // One more than the table's 32 places. The read must still succeed, so the bytes of the last
    // point are used up although it is not kept.
    std::vector<zql_respawn_point> points(33);
    for (size_t i = 0; i < points.size(); i++) {
        points[i].name = "p" + std::to_string(i);
        points[i].team = (int32_t)i % 2;
        // Cleared in each record, so that a set flag at version 171 can only come from the reader.
        points[i].flags[1] = 0;
    }
    for (int version : {180, 171}) {
        SCOPED_TRACE(version);
        multi_respawn_points_clear();
        ASSERT_TRUE(
            read(level_read_respawn_points, zql_respawn_points_body(points, version), version));
        ASSERT_EQ(multi_respawn_point_count(), MULTI_MAX_RESPAWN_POINTS);
        // The last point kept: index 31 is odd, so its team is 1.
        const multi_respawn_point *p = multi_respawn_point_get(31);
        EXPECT_STREQ(p->name, "p31");
        EXPECT_EQ(p->team, 1);
        EXPECT_EQ(p->flags[1], version < 172) << "before version 172 every flag is set";
    }
}

using LevelMarkers = ScriptWorld;

TEST_F(LevelMarkers, MarkersBecomeDropPointEventsWithTheirPlaceAndName) {
    zql_marker m;
    m.uid = 55;
    m.pos = {1, 2, 3};
    // A turned matrix, so that an orientation left at identity would show: the forward vector is
    // then {-1, 0, 0}.
    m.orient = matrix{vector{0, 0, 1}, vector{0, 1, 0}, vector{-1, 0, 0}};
    m.name = "drop here";
    ASSERT_TRUE(read(level_read_markers, zql_markers_body({m}, 180), 180));
    object *o = obj_find_by_uid(55);
    ASSERT_NE(o, nullptr);
    // The cast on the next line holds only for an event object, so another type has to end the
    // test here.
    ASSERT_EQ(o->type, OBJ_EVENT);
    EXPECT_EQ(static_cast<event *>(o)->type, EVENT_DROP_POINT_MARKER);
    EXPECT_FLOAT_EQ(o->pos.z, 3.0f);
    EXPECT_FLOAT_EQ(o->orient.fvec.x, -1.0f);
    EXPECT_STREQ(o->name.c_str(), "drop here");
}

// SetUp writes the sound project and the pack before it restarts the file system and the sound
// system, as both work from those files. The output is a loopback, so no audio hardware is needed,
// and the clocks are reset so that start delays count from a known time. TearDown drops the
// level's sounds while the sound system is still open and closes the file system last.
class LevelSounds : public LoopbackSound {
  protected:
    void SetUp() override {
        timestamp_clocks_reset();
        ds_set_output(PLAT_AUDIO_LOOPBACK, MIX_RATE);
        ASSERT_TRUE(write_sound_project(
            dir.path(), std::string(minimal_sound_project) +
                            "$Sound: \"hum.wav\"\n$Folder: \"ambient\"\n+Ambient Sound\n"
                            "$Envelope: 0\n$Keyoff Time: 10\n+Looping Sound\n"
                            "+Loop Start: 0\n"));
        ASSERT_TRUE(pack_write(dir.path() + "/audio.ypp",
                               {{"hum.wav", wave_build(wave_tone(22050, 200, 0.5, 0.5), 1, 22050,
                                                       WAVE_CODEC_PCM16)}}));
        yfile_shutdown();
        yfile_init(dir.path().c_str(), true);
        yfile_add_path_type("", ".ypp .bty", true);
        ASSERT_EQ(snd_game_init(nullptr, 22050, 16, 2, false, false, false, false), 0);
        sound_stream_set_manual(true);
        level_sounds_init();
    }
    void TearDown() override {
        level_sounds_level_init();
        script_services = {};
        script_stand_ins_reset();
        snd_game_close();
        sound_stream_set_manual(false);
        yfile_shutdown();
    }
    // Gives the volume of the sound's playing slot, or -1 if the uid is unknown or nothing plays.
    // A volume of 0 therefore still means that it is looping.
    static float slot_volume(int32_t uid) {
        const level_sound *s = level_sound_find(uid);
        return s && s->slot >= 0 ? snd_get_looping(s->slot)->volume : -1.0f;
    }
};

TEST_F(LevelSounds, SoundsStartAtOnceOrAfterTheirDelayAndAnswerLinksByUid) {
    zql_sound now, later, twin, missing;
    now.uid = 1;
    now.file = "hum.wav";
    now.volume = 0.6f;
    later.uid = 2;
    later.file = "hum.wav";
    later.start_delay = 5000;
    // The copy takes uid 1 as well. It is made and counted, but looking up uid 1 gives the first
    // sound, so a volume of 0.3 below would mean that the wrong one had answered.
    twin = now;
    twin.volume = 0.3f; // the same uid: links reach only the first
    missing.uid = 3;
    missing.file = "nothing.wav";
    ASSERT_TRUE(read(level_read_sounds, zql_sounds_body({now, later, twin, missing}, 180), 180));
    EXPECT_EQ(level_sound_count(), 3) << "a sound that cannot be loaded is not made";
    level_sound_start_all();
    EXPECT_FLOAT_EQ(slot_volume(1), 0.6f);
    EXPECT_EQ(level_sound_find(2)->slot, -1);
    // One millisecond short of the delay; the 2 added later make 5001. Moving the clock starts
    // nothing by itself: level_sound_update_all has to run afterwards.
    timestamp_advance_clocks(4999);
    level_sound_update_all();
    EXPECT_EQ(level_sound_find(2)->slot, -1);
    timestamp_advance_clocks(2);
    level_sound_update_all();
    EXPECT_GE(level_sound_find(2)->slot, 0) << "five seconds after the level start";

    // Off keeps it looping at volume 0; on brings back its own volume.
    ASSERT_TRUE(level_sound_switch(1, false));
    // 0 and not -1: the slot is kept while the sound is off.
    EXPECT_FLOAT_EQ(slot_volume(1), 0.0f);
    ASSERT_TRUE(level_sound_switch(1, true));
    EXPECT_FLOAT_EQ(slot_volume(1), 0.6f);
    // Uid 3 names the sound whose file could not be loaded, so there is nothing to switch.
    EXPECT_FALSE(level_sound_set_on(3));

    // Older files have no rolloff or delay: it starts at once.
    level_sounds_level_init();
    ASSERT_TRUE(read(level_read_sounds, zql_sounds_body({later}, 102), 102));
    level_sound_start_all();
    EXPECT_GE(level_sound_find(2)->slot, 0);
}

} // namespace
