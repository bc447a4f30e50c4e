// Loading and closing level files: the sample level whole, the header and
// chunk rules, and damaged files refused with a message and a clean close.
#include <cstring>
#include <filesystem>
#include <random>
#include <set>

#include "gamesrc/gamewide/game_constants.h"
#include "gamesrc/gamewide/localize.h"
#include "g_solid/g_decal.h"
#include "gamesrc/level/cutscene.h"
#include "gamesrc/gameplay/level_file.h"
#include "gamesrc/level/level_regions.h"
#include "gamesrc/multi_rules/multi_respawn.h"
#include "gamesrc/level/level_light.h"
#include "gamesrc/level/level_props.h"
#include "gamesrc/zq/switches.h"
#include "ysdk/os/cmdline.h"
#include "tests/gamesrc/level/level_fixture.h"
#include "tools/images/image_writers.h"
#include "tools/levels/sample_level.h"
#include "tools/effects/sample_effects.h"
#include "tools/characters/sample_figure.h"
#include "tools/meshes/sample_meshes.h"
#include "ysdk/ca/character.h"
#include "ysdk/ca/motion.h"
#include "ysdk/geom/anim_fx.h"
#include "ysdk/geom/anim_fx_light.h"
#include "ysdk/mesh/mesh.h"
#include "ysdk/gr/gr.h"
#include "ysdk/gr/gr_light.h"
#include "tests/support/gameplay_probes.h"
#include "tests/support/level_probes.h"
#include "tests/support/runnable.h"

namespace {

using LevelFile = LevelRoot;

// Shared by the tests that load the sample level from a written file and from the runnable root. A
// failed ASSERT returns only from this helper, not from the calling test, so the two null checks
// stand ahead of the lines that read through level.solid. The counts mirror what
// sample_level_describe() puts in the level and must change along with it.
void expect_sample_level_loaded() {
    ASSERT_TRUE(level_is_loaded());
    ASSERT_NE(level.solid, nullptr);
    EXPECT_STREQ(level.title, "Quarry");
    EXPECT_STREQ(level.caption1, "The old quarry");
    EXPECT_STREQ(level.current_file_name, SAMPLE_LEVEL_NAME);
    EXPECT_EQ(level.file_version, 180);
    // Six rooms of air, the pillar standing in the hall and the window pane
    // across the corridor.
    EXPECT_EQ(level.solid->rooms.count, 8);
    EXPECT_EQ(level.solid->detail_rooms.count, 2);
    EXPECT_GE(level.solid->portals.count, 5);
    EXPECT_EQ(level.has_sky_room, 1);
    EXPECT_TRUE(level_has_liquid_room());
    EXPECT_NE(level_find_room_by_id(1), nullptr);
    EXPECT_EQ(level.lights.count, 6);
    EXPECT_NE(level_find_light(SAMPLE_UID_CORRIDOR_SPOT), nullptr);
    EXPECT_EQ(level_find_light(2001), nullptr); // the dropped chunk's light
    EXPECT_EQ(gr_lights.count, 2) << "the lamps' lights of the 3-D layer";
    EXPECT_EQ(level.crater_regions.count, 4);
    EXPECT_EQ(level.default_hardness, 40);
    EXPECT_FLOAT_EQ(level.fog_far, 120.0f);
    EXPECT_EQ(level_group_count(), 3);
    EXPECT_EQ(level_group_find("YARD_LIGHTS"), 1);
    // The guard's patrol over the nav points from the hall to the yard.
    EXPECT_EQ(level_group_find("guard_patrol"), 2);
    EXPECT_EQ(level.solid->path_nodes.count, 8);
    // The film at the start, the yard's wind.
    EXPECT_EQ(cutscene_count(), 1);
    EXPECT_EQ(cutscene_path_count(), 1);
    EXPECT_EQ(cutscene_camera_count(), 2);
    EXPECT_EQ(level_region_count(), 1);
}

TEST_F(LevelFile, TheSampleLevelLoadsAndClosesWithoutLeavingAnything) {
    write_level(SAMPLE_LEVEL_NAME, sample_level_describe());
    // The second round repeats the load in the same process, so state that a close left behind
    // would show up either in the counts or in the footprint compared with the one in `before`.
    for (int round = 0; round < 2; round++) {
        ASSERT_EQ(level_load(SAMPLE_LEVEL_NAME, ""), 0) << gameplay_level_load_error();
        expect_sample_level_loaded();
        EXPECT_STREQ(gameplay_level_load_error(), "");
        level_close();
        EXPECT_FALSE(level_is_loaded());
        EXPECT_EQ(level_footprint_now(), before);
    }
    // A level still loaded is closed before the next one.
    write_level("box.zql", one_room_level());
    ASSERT_EQ(level_load(SAMPLE_LEVEL_NAME, ""), 0);
    ASSERT_EQ(level_load("box.zql", ""), 0);
    // Six faces and no lights are the box's own figures. The sample has six lights, so any carried
    // over from it would make the second count fail.
    EXPECT_EQ(level.solid->faces.count, 6);
    EXPECT_EQ(level.lights.count, 0);
}

TEST_F(LevelFile, TexturesGetMipLevelsOnlyWhileALevelIsLoaded) {
    // The renderer's page-in calls, as the game installs them.
    struct renderer_services {
        // Tied to a local object so that the empty services are put back on every way out of the
        // test, including the early return of a failed ASSERT.
        renderer_services() { gr_install(); }
        ~renderer_services() { bm_set_services(bm_services{}); }
    } installed;
    tga_fixture wall;
    wall.width = wall.height = 64;
    // Three bytes a pixel, 64 * 64 * 3 = 12288 in all, every one the same grey value. Only the
    // size of the picture matters to the mip count below.
    wall.pixels.assign(64 * 64 * 3, 0x80);
    std::vector<uint8_t> bytes = tga_fixture_bytes(wall);
    put("rock_wall01.tga", bytes.data(), bytes.size());
    write_level("box.zql", one_room_level());
    yfile_add_path_type("", ".tga", true);
    // An earlier test's stand-in for the missing wall would be found by name.
    bm_close();
    bm_init();
    ASSERT_EQ(level_load("box.zql", ""), 0) << gameplay_level_load_error();
    EXPECT_TRUE(bm_get_mipmapping());
    int mips = 0;
    bm_get_info(bm_find("rock_wall01.tga"), nullptr, nullptr, nullptr, &mips);
    // The full chain halves each side until one pixel is left: 64, 32, 16, 8, 4, 2, 1, which makes
    // seven levels with the full-size one counted.
    EXPECT_EQ(mips, 7) << "64 x 64 down to 1 x 1";
    level_close();
    EXPECT_FALSE(bm_get_mipmapping());
}

TEST_F(LevelFile, TheSampleLevelInOlderLayoutsLoadsWithTheirDefaults) {
    // Each row is the same level written in an older layout, with the counts that layout can still
    // carry. Going down the rows, detail rooms go first, then liquids, then the sky room. At
    // version 66 the light count rises instead, to the sample's six plus the editor-only one. The
    // crater regions are not in the table because all four survive in each of these versions.
    const struct {
        int version;
        int rooms, detail_rooms, lights;
        bool sky, liquid;
    } cases[] = {{162, 8, 2, 6, true, true},
                 {112, 8, 0, 6, true, true}, // no detail rooms yet
                 {82, 8, 0, 6, true, false}, // no liquids yet
                 // Old files make their editor-only light as well.
                 {66, 8, 0, 7, false, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.version);
        write_level("old.zql", sample_level_describe(c.version));
        ASSERT_EQ(level_load("old.zql", ""), 0) << gameplay_level_load_error();
        EXPECT_EQ(level.solid->rooms.count, c.rooms);
        EXPECT_EQ(level.solid->detail_rooms.count, c.detail_rooms);
        EXPECT_EQ(level.lights.count, c.lights);
        EXPECT_EQ(level.has_sky_room != 0, c.sky);
        EXPECT_EQ(level_has_liquid_room(), c.liquid);
        EXPECT_EQ(level.crater_regions.count, 4);
        level_close();
        EXPECT_EQ(level_footprint_now(), before);
    }
}

TEST_F(LevelFile, TheSampleLevelLoadsFromTheRunnableRoot) {
    std::string game = CINDRATH_BINARY_DIR "/game";
    SKIP_UNLESS(std::filesystem::exists(game + "/levels1.ypp"), "the runnable root is not built");
    // The file system is started again on the built game directory, so the level has to come from
    // there and not from the files other tests write into the fixture's root.
    yfile_shutdown();
    yfile_init(game.c_str(), true);
    // An empty name loads the game's first level: the sample.
    std::snprintf(game_first_level_filename, sizeof game_first_level_filename, "%s",
                  SAMPLE_LEVEL_NAME);
    // The empty name is replaced by game_first_level_filename, which therefore has to be filled in
    // before this call. The helper also compares level.current_file_name with the sample's name,
    // so the level must record the name it really loaded and not the empty one passed in.
    ASSERT_EQ(level_load("", ""), 0) << gameplay_level_load_error();
    expect_sample_level_loaded();
}

TEST_F(LevelFile, TheDeathmatchLevelsHaveRespawnPointsAndNoFilm) {
    write_level(SAMPLE_DM_LEVEL_NAMES[0], sample_dm_level_describe(0));
    ASSERT_EQ(level_load(SAMPLE_DM_LEVEL_NAMES[0], ""), 0) << gameplay_level_load_error();
    EXPECT_EQ(multi_respawn_point_count(), 4);
    EXPECT_EQ(cutscene_count(), 0);
    EXPECT_EQ(level.crater_regions.count, 4);
    level_close();
    // Respawn points are checked on their own as well as through the footprint: closing must empty
    // the list, or the next level would start with this one's four points.
    EXPECT_EQ(multi_respawn_point_count(), 0);
    EXPECT_EQ(level_footprint_now(), before);
}

TEST_F(LevelFile, TheFlagLevelHasRespawnPointsForEachTeam) {
    write_level(SAMPLE_CTF_LEVEL_NAME, sample_ctf_level_describe());
    ASSERT_EQ(level_load(SAMPLE_CTF_LEVEL_NAME, ""), 0) << gameplay_level_load_error();
    // An ASSERT, because the lines below index points 0 and 3 and need all four to exist.
    ASSERT_EQ(multi_respawn_point_count(), 4);
    EXPECT_EQ(multi_respawn_point_get(0)->team, 0);
    EXPECT_EQ(multi_respawn_point_get(3)->team, 1);
    level_close();
}

TEST_F(LevelFile, DecalsFindTheRoomOfTheirCentreOrOfACorner) {
    g_decal_init();
    // Against the room's far wall (z = 8), its depth along z.
    zql_decal inside, by_corner, nowhere, old;
    // Four decals cover the outcomes. `inside` has its centre on the wall. `by_corner` has its
    // centre at z = 9.3, outside the room, but half its depth of 3 reaches back to 9.3 - 1.5 =
    // 7.8, which is short of the wall at 8. `nowhere` lies at x = 30, clear of the room with all
    // its corners. `old` is placed like `inside` and differs only in its alpha.
    inside.pos = {4, 2, 8};
    inside.texture = "rock_wall01.tga";
    by_corner = inside;
    by_corner.pos = {4, 2, 9.3f}; // the centre beyond the room, its back face in it
    by_corner.depth = 3;
    nowhere = inside;
    nowhere.pos = {30, 2, 4};
    old = inside;
    old.alpha = 7; // version 94 has none: 255
    for (int version : {180, 94}) {
        SCOPED_TRACE(version);
        zql_level lv = one_room_level(version);
        lv.chunks.push_back(
            {ZQL_DECALS, zql_decals_body({inside, by_corner, nowhere, old}, version)});
        write_level("decals.zql", lv);
        ASSERT_EQ(level_load("decals.zql", ""), 0) << gameplay_level_load_error();
        int count = 0;
        const g_decal *d = g_decal_get_list(&count);
        // Four decals were written and `nowhere` is dropped without failing the load, which leaves
        // three. The exact count is also what allows the two steps along `next` below.
        ASSERT_EQ(count, 3);
        const g_decal *last = d->next->next; // in creation order
        // The third decal in the list is `old`. The file holds its alpha from version 95 on, so
        // 180 gives back the 7, while 94 has no such field and the decal gets 255.
        EXPECT_EQ(last->alpha, version >= 95 ? 7 : 255);
        level_close();
    }
    zql_decal bad = inside;
    bad.texture = "sign.xyz";
    zql_level lv = one_room_level();
    lv.chunks.push_back({ZQL_DECALS, zql_decals_body({bad}, 180)});
    write_level("bad.zql", lv);
    // A decal outside the rooms is merely dropped, but one whose texture cannot be used refuses
    // the whole level, and the message names the decals chunk by its id.
    expect_refused("bad.zql", "chunk 0x1000");
    g_decal_shutdown();
}

// Needs no fixture, since it looks only at the list of uids and loads no level. A set's insert
// reports false in `second` when the value is already there, which is how a repeated uid is caught
// and named.
TEST(SampleLevelUids, EveryPlacedUidIsDistinct) {
    const std::vector<int32_t> uids = sample_level_uids();
    std::set<int32_t> seen;
    for (int32_t uid : uids)
        EXPECT_TRUE(seen.insert(uid).second) << "uid " << uid << " is placed twice";
    // These two lookups keep the test from passing on an empty or incomplete list, in which no uid
    // could repeat.
    EXPECT_TRUE(seen.count(SAMPLE_UID_GUARD));
    EXPECT_TRUE(seen.count(SAMPLE_UID_FIRST_ITEM + 11));
}

TEST_F(LevelFile, VersionsOutsideTheRangeAreRefused) {
    // Both limits are tried from both sides: 40 and 180 are the last versions accepted, 39 and 181
    // the first ones refused.
    for (int v : {39, 40, 180, 181}) {
        SCOPED_TRACE(v);
        write_level("v.zql", one_room_level(v));
        if (v == 39 || v == 181) {
            expect_refused("v.zql", "version " + std::to_string(v) + " is outside 40..180");
        } else {
            ASSERT_EQ(level_load("v.zql", ""), 0) << gameplay_level_load_error();
            EXPECT_EQ(level.solid->faces.count, 6);
            level_close();
        }
    }
}

TEST_F(LevelFile, TitlesNamingAStringTableEntryAreLookedUp) {
    localize_add_string("Hall of twelve", 12);
    // A title of the form XSTR(n) is replaced by string n of the table. Number 12 was added just
    // above. A negative number and one with no entry both show "?" and still let the level load. A
    // number in brackets without the XSTR prefix is ordinary text and stays as it is.
    const struct {
        const char *stored, *shown;
    } cases[] = {{"XSTR(12)", "Hall of twelve"},
                 {"XSTR(-1)", "?"},
                 {"XSTR(9000)", "?"},
                 {"Plain (12)", "Plain (12)"}};
    for (const auto &c : cases) {
        zql_level lv = one_room_level();
        lv.title = c.stored;
        write_level("t.zql", lv);
        ASSERT_EQ(level_load("t.zql", ""), 0) << gameplay_level_load_error();
        EXPECT_STREQ(level.title, c.shown);
        level_close();
    }
    // Older files have no title; a long one keeps its first 255 characters.
    write_level("old.zql", one_room_level(169));
    ASSERT_EQ(level_load("old.zql", ""), 0);
    EXPECT_STREQ(level.title, "<untitled>");
    zql_level lv = one_room_level();
    lv.title = std::string(300, 'x');
    write_level("long.zql", lv);
    ASSERT_EQ(level_load("long.zql", ""), 0) << gameplay_level_load_error();
    // The 300 characters are cut to 255 and the load still succeeds: an overlong title is
    // shortened, not refused.
    EXPECT_EQ(std::strlen(level.title), 255u);
}

TEST_F(LevelFile, ALevelMadeForAnotherModLoadsOnlyUnderThatMod) {
    zql_level lv = one_room_level();
    lv.mod = "redsky";
    write_level("mod.zql", lv);
    // With no mod option given the level is refused. The option set below spells the name in
    // capitals, so the later success also shows that the comparison ignores case.
    expect_refused("mod.zql", "made for the mod \"redsky\"");
    char name[] = "REDSKY";
    zq_opt_mod.found = true;
    zq_opt_mod.argument = name;
    // EXPECT and not ASSERT, so that a failure still reaches the lines at the end that take the
    // mod option back.
    EXPECT_EQ(level_load("mod.zql", ""), 0) << gameplay_level_load_error();
    // A level of no mod loads under any.
    write_level("any.zql", one_room_level());
    EXPECT_EQ(level_load("any.zql", ""), 0) << gameplay_level_load_error();
    zq_opt_mod.found = false;
    // The option is global and its argument points into the local array `name`, so it has to be
    // cleared before the test returns and the array goes away.
    zq_opt_mod.argument = nullptr;
}

TEST_F(LevelFile, StaticMeshesTheLevelNamesAreLoadedFirst) {
    zql_bytes crate = y3m_build(sample_mesh_set().at("crate.y3m"));
    write_bytes("crate.y3m", crate);
    zql_level lv = one_room_level();
    // The list goes in front of the geometry, and is read there, unlike the lights of
    // ChunksBeforeTheGeometryAreNotReadAsContents. It also makes the list chunks[0], which the
    // later cases rely on when they swap its body.
    lv.chunks.insert(lv.chunks.begin(), {ZQL_STATIC_MESHES, zql_preload_body({"crate.y3m"})});
    write_level("meshes.zql", lv);
    ASSERT_EQ(level_load("meshes.zql", ""), 0) << gameplay_level_load_error();
    EXPECT_TRUE(mesh_is_loaded("crate.y3m"));
    // A mesh that cannot be loaded fails the load, not the program.
    lv.chunks[0].body = zql_preload_body({"crate.y3m", "missing.y3m"});
    write_level("missing.zql", lv);
    // crate.y3m comes first in the list and loads, so the message has to name the entry that
    // failed and not just the list.
    expect_refused("missing.zql",
                   "Failed to load a Y3D specified in the level resource! (missing.y3m)");
    // So does one naming a texture the bitmap manager could not load.
    write_bytes("odd.y3m", y3m_build(y3m_file_of({y3m_simple_submesh(
                               "odd", {y3m_box_batch({0, 0, 0}, {1, 1, 1}, 0)}, "odd.xyz")})));
    lv.chunks[0].body = zql_preload_body({"odd.y3m"});
    write_level("odd.zql", lv);
    expect_refused("odd.zql", "Failed to load a Y3D specified in the level resource! (odd.y3m)");
}

TEST_F(LevelFile, CharactersAndMotionsTheLevelNamesAreLoadedFirst) {
    std::string error;
    ASSERT_TRUE(figure_write(root.path(), &error)) << error;
    // figure_write puts its files straight into the root directory, and mount() follows before the
    // load that needs them. The effects test does the same after its direct file_write calls.
    mount();
    zql_level lv = one_room_level();
    lv.chunks.insert(lv.chunks.begin(), {ZQL_MOTIONS, zql_preload_body({"figure_walk.zqa"})});
    // Inserted last but at the front, so the order is now characters, motions, geometry. The
    // replacements below depend on that: chunks[0] is the character list and chunks[1] the motion
    // list.
    lv.chunks.insert(lv.chunks.begin(), {ZQL_CHARACTERS, zql_preload_body({"figure.y3c"})});
    write_level("cast.zql", lv);
    ASSERT_EQ(level_load("cast.zql", ""), 0) << gameplay_level_load_error();
    EXPECT_TRUE(character_is_loaded("figure"));
    const motion_slot *walk = motion_cache_find("figure_walk");
    ASSERT_NE(walk, nullptr);
    // Having a slot in the cache is not enough; the motion counts as loaded only when the slot
    // also holds its data.
    EXPECT_NE(walk->data, nullptr);
    // A missing motion leaves the load going; a missing character fails it,
    // not the program.
    lv.chunks[1].body = zql_preload_body({"figure_fly.zqa"});
    write_level("nofly.zql", lv);
    EXPECT_EQ(level_load("nofly.zql", ""), 0) << gameplay_level_load_error();
    lv.chunks[0].body = zql_preload_body({"nobody.y3c"});
    write_level("nobody.zql", lv);
    // The motion list still names the missing figure_fly.zqa here, yet the reason given is the
    // character, the one of the two that stops a load.
    expect_refused("nobody.zql", "the character nobody.y3c cannot be loaded");
    motion_cache_init();
    character_unload_all();
}

TEST_F(LevelFile, EffectsTheLevelNamesAreLoadedAndSceneLightsStartFree) {
    // Emptied first so that the count of one effect after the load is exact, whatever earlier
    // tests left in the cache.
    anim_fx_free_all();
    anim_fx_module_init();
    write_bytes("sparks.yfx", yfx_build(sample_effect_set().at("sparks.yfx")));
    zql_level lv = one_room_level();
    lv.chunks.insert(lv.chunks.begin(), {ZQL_EFFECTS, zql_preload_body({"sparks.yfx"})});
    write_level("effects.zql", lv);
    // One scene light is taken before the load, so the count of zero afterwards shows that loading
    // a level gives the lights back. Without it the count would be zero whether or not the load
    // did anything.
    ASSERT_GE(scene_light_create({0, 0, 0}, 1, 10, 1, 1, 1), 0);
    ASSERT_EQ(level_load("effects.zql", ""), 0) << gameplay_level_load_error();
    ASSERT_EQ(anim_fx_cache_count(), 1);
    EXPECT_STREQ(anim_fx_cache_get(0)->name, "sparks.yfx");
    EXPECT_EQ(scene_light_count_used(), 0);
    // An effect that cannot be loaded fails the load, not the program.
    lv.chunks[0].body = zql_preload_body({"missing.yfx"});
    write_level("nofx.zql", lv);
    expect_refused("nofx.zql",
                   "Failed to load a YFX specified in the level resource! (missing.yfx)");
    // Past what the effect cache holds, the list refuses its level too.
    anim_fx_free_all();
    const zql_bytes sparks = yfx_build(sample_effect_set().at("sparks.yfx"));
    std::vector<std::string> names;
    // The `<=` makes one name more than the cache holds: with 200 places the names run from fx0 to
    // fx200, and fx200 is the one refused. Each file is really written, so the failure comes from
    // the full cache and not from a missing file. The contents are all alike, and each name still
    // takes a place of its own.
    for (int i = 0; i <= ANIM_FX_CACHE_SIZE; i++) {
        names.push_back("fx" + std::to_string(i) + ".yfx");
        ASSERT_TRUE(file_write(root.path() + "/" + names.back(), sparks.data(), sparks.size()));
    }
    mount();
    lv.chunks[0].body = zql_preload_body(names);
    write_level("manyfx.zql", lv);
    expect_refused("manyfx.zql",
                   "Failed to load a YFX specified in the level resource! (fx200.yfx)");
    EXPECT_EQ(anim_fx_cache_count(), ANIM_FX_CACHE_SIZE);
    anim_fx_free_all();
}

// A chunk with a single light, at its defaults apart from the uid, so that a test can tell from
// the light count or the uid whether the chunk was read. The version must be that of the level it
// is added to, because the layout of a light depends on it.
zql_chunk lights_chunk(int version, int32_t uid) {
    zql_light l;
    l.uid = uid;
    return {ZQL_LIGHTS, zql_lights_body({l}, version)};
}

TEST_F(LevelFile, AChunkOfIdZeroEndsTheFileFromVersion114) {
    for (int v : {113, 114}) {
        zql_level lv = one_room_level(v);
        // The builder's own end marker is left out so that the zero chunk added next is the only
        // thing that could end the file early. In version 113 it is passed over with its eight
        // bytes and the light behind it is read; in version 114 reading stops at it and the light
        // never appears.
        lv.end_marker = false;
        lv.chunks.push_back({0, zql_bytes(8, 0)});
        lv.chunks.push_back(lights_chunk(v, 5));
        write_level("z.zql", lv);
        ASSERT_EQ(level_load("z.zql", ""), 0) << gameplay_level_load_error();
        EXPECT_EQ(level.lights.count, v == 113 ? 1 : 0) << v;
        level_close();
    }
}

TEST_F(LevelFile, ChunksBeforeTheGeometryAreNotReadAsContents) {
    zql_level lv = one_room_level();
    // After both insertions the order is 0x600, the light with uid 7, the geometry, then the light
    // with uid 8. Only what follows the geometry becomes contents, so one light with uid 8 must
    // remain.
    lv.chunks.insert(lv.chunks.begin(), lights_chunk(180, 7));
    lv.chunks.insert(lv.chunks.begin(), {0x600, zql_bytes(12, 0xAB)}); // events, skipped
    lv.chunks.push_back(lights_chunk(180, 8));
    write_level("order.zql", lv);
    ASSERT_EQ(level_load("order.zql", ""), 0) << gameplay_level_load_error();
    ASSERT_EQ(level.lights.count, 1);
    EXPECT_EQ(level.lights[0]->uid, 8);
}

// The level record holds the file's player start; a level without one starts
// at the origin, not where the level before it did.
TEST_F(LevelFile, ThePlayerStartComesFromTheFile) {
    write_level(SAMPLE_LEVEL_NAME, sample_level_describe());
    write_level("box.zql", one_room_level());
    ASSERT_EQ(level_load(SAMPLE_LEVEL_NAME, ""), 0) << gameplay_level_load_error();
    EXPECT_TRUE(vector_nearly_equal(level.player_start_pos, SAMPLE_PLAYER_START));
    // A copy, because vector_normalize changes its argument and the loaded orientation holds unit
    // vectors, whereas the sample's facing need not have length one.
    vector facing = SAMPLE_PLAYER_FACING;
    vector_normalize(facing);
    EXPECT_TRUE(vector_nearly_equal(level.player_start_orient.fvec, facing));
    EXPECT_NEAR(level.player_start_orient.uvec.y, 1.0f, 1e-5f);
    // Loaded without closing the sample first, so a start position kept from it would show in the
    // two checks below.
    ASSERT_EQ(level_load("box.zql", ""), 0) << gameplay_level_load_error();
    EXPECT_TRUE(vector_nearly_equal(level.player_start_pos, {0, 0, 0}));
    EXPECT_TRUE(vector_nearly_equal(level.player_start_orient.fvec, {0, 0, 1}));
    level_close();
}

// Damaged copies of a small level: each refused with its reason.
TEST_F(LevelFile, DamagedFilesAreRefusedWithTheirReasonAndCloseCleanly) {
    zql_level good = one_room_level();
    good.info_first = true; // so that a file cut short still has its info block
    // The properties go in front, which fixes the order used below: 0 properties, 1 geometry, 2
    // lights, 3 groups.
    good.chunks.insert(good.chunks.begin(), {ZQL_PROPERTIES, zql_properties_body({}, 180)});
    good.chunks.push_back(lights_chunk(180, 3));
    good.chunks.push_back({ZQL_GROUPS, zql_groups_body({{"g", {1, 2}, {}}}, 180)});
    const zql_bytes bytes = zql_build(good);
    // Offsets of the chunk headers within the built file. A header is eight bytes, the id and then
    // the size, so +4 reaches the size and +8 the start of the body, which for the lights is their
    // count.
    const size_t geometry_at = zql_chunk_offset(good, 1), lights_at = zql_chunk_offset(good, 2);

    // Takes the bytes by value, so each case damages its own copy and `bytes` stays whole for the
    // next one.
    auto patch32 = [](zql_bytes b, size_t at, uint32_t v) {
        std::memcpy(&b[at], &v, 4);
        return b;
    };
    zql_level no_geometry = good;
    no_geometry.chunks.erase(no_geometry.chunks.begin() + 1);
    zql_level long_lights = good;
    long_lights.chunks[2].body.push_back(0);
    zql_level short_lights = good;
    short_lights.chunks[2].body.pop_back();
    // The size in the header is made to agree with the shortened body. The damage then has to be
    // noticed while the light itself is read, not by comparing chunk sizes with the file.
    short_lights.chunks[2].size_field = (int64_t)short_lights.chunks[2].body.size();
    zql_solid crowded = one_room_solid();
    crowded.faces.resize(30001);
    zql_level too_many_faces = one_room_level();
    // chunks[0] is the geometry here, because one_room_level() has no properties chunk in front of
    // it as `good` does.
    too_many_faces.chunks[0].body = zql_solid_body(crowded, 180);
    zql_level short_start = one_room_level(), long_start = one_room_level();
    zql_bytes start = zql_player_start_body({1, 2, 3}, zql_identity);
    // The short copy is taken before the extra byte is pushed on. One body thus serves both cases,
    // one byte under the right length and one byte over it.
    short_start.chunks.push_back({ZQL_PLAYER_START, zql_bytes(start.begin(), start.end() - 1)});
    start.push_back(0);
    long_start.chunks.push_back({ZQL_PLAYER_START, start});
    // A prop linking more lights than any level has, and a bolt emitter and
    // a 3-D-layer light cut short.
    zql_clutter prop;
    prop.class_name = "crate";
    prop.light_links.assign(5000, 1);
    zql_level many_links = one_room_level();
    many_links.chunks.push_back({ZQL_CLUTTER, zql_clutter_body({prop}, 180)});
    zql_level short_bolt = one_room_level(), short_layer_light = one_room_level();
    zql_bytes bolt = zql_bolts_body({zql_bolt{}}, 180);
    short_bolt.chunks.push_back({ZQL_BOLT_EMITTERS, zql_bytes(bolt.begin(), bolt.end() - 2)});
    zql_bytes layer = zql_layer_lights_body({zql_layer_light{}}, 180);
    short_layer_light.chunks.push_back(
        {ZQL_LAYER_LIGHTS, zql_bytes(layer.begin(), layer.end() - 1)});

    // `why` is only a part of the expected message, chosen to show which rule refused the file.
    // The cut at lights_at + 5 leaves five of a header's eight bytes, while the one at geometry_at
    // + 200 ends within the geometry's body. A light count of 0x40000000 must be refused by
    // comparing it with the bytes left in the chunk.
    const struct {
        const char *name;
        zql_bytes file;
        const char *why;
    } cases[] = {
        {"empty", {}, "cannot be read"},
        {"short header", zql_bytes(bytes.begin(), bytes.begin() + 6), "too short"},
        {"magic", patch32(bytes, 0, 0x12345678), "magic 0x12345678"},
        {"info offset", patch32(bytes, 16, 0x7FFFFFF0), "info block offset"},
        {"chunk size", patch32(bytes, geometry_at + 4, 0x10000000), "file has"},
        {"chunk size past one", patch32(bytes, lights_at + 4, 0xFFFFFFFF), "file has"},
        {"cut in a chunk header", zql_bytes(bytes.begin(), bytes.begin() + (long)lights_at + 5),
         "inside a chunk header"},
        {"cut in the geometry", zql_bytes(bytes.begin(), bytes.begin() + (long)geometry_at + 200),
         "chunk 0x100"},
        {"no geometry", zql_build(no_geometry), "no level geometry"},
        {"lights too long", zql_build(long_lights), "1 bytes of the chunk are left unread"},
        {"lights too short", zql_build(short_lights), "chunk 0x300"},
        {"light count", patch32(bytes, lights_at + 8, 0x40000000), "need more bytes"},
        {"faces beyond the pool", zql_build(too_many_faces), "the face pool has room for"},
        {"player start too short", zql_build(short_start), "chunk 0x70000"},
        {"player start too long", zql_build(long_start), "1 bytes of the chunk are left unread"},
        {"a prop's light links", zql_build(many_links), "links 5000 lights"},
        {"bolt emitter too short", zql_build(short_bolt), "inside the bolt emitter"},
        {"3-D-layer light too short", zql_build(short_layer_light),
         "inside the light of the 3-D layer"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        write_bytes("bad.zql", c.file);
        expect_refused("bad.zql", c.why);
    }
    // A file that does not exist gets a message of its own, different from the "cannot be read" of
    // the empty file above.
    expect_refused("missing.zql", "there is no such level; levels are read from the level packs");
}

// Seeded random damage to the sample level: whatever the bytes, the load
// ends (either way) and the close leaves nothing behind.
TEST_F(LevelFile, ThousandMutationsOfTheSampleLevelNeverCrashOrLeak) {
    const zql_bytes sample = zql_build(sample_level_describe());
    // The fixed seed gives the same damage on every run, so the index printed with a failure is
    // enough to find the mutation again. All draws come from one sequence, so adding or reordering
    // an edit changes every mutation after it.
    std::mt19937 rng(20);
    int loaded = 0;
    for (int i = 0; i < 1000; i++) {
        zql_bytes b = sample;
        int edits = 1 + (int)(rng() % 6);
        for (int e = 0; e < edits; e++) {
            size_t at = rng() % b.size();
            switch (rng() % 5) {
            case 0: // a flipped bit
                b[at] ^= (uint8_t)(1u << (rng() % 8));
                break;
            case 1: // a random byte
                b[at] = (uint8_t)rng();
                break;
            case 2: // an extreme number
                // Within the last three bytes a four-byte number would run past the end, so the
                // edit is left out there. The last of the extremes is a NaN when read as a float,
                // for fields where a large integer would prove little.
                if (at + 4 <= b.size()) {
                    const uint32_t extremes[] = {0, 0xFFFFFFFF, 0x7FFFFFFF, 0x80000000, 0x7FC00000};
                    std::memcpy(&b[at], &extremes[rng() % 5], 4);
                }
                break;
            case 3: // cut short
                b.resize(at);
                break;
            default: // bytes lost from the middle
                // Removes 1 to 16 bytes, held to the end of the file: with 100 bytes, at = 95 and
                // a draw of 15, the range ends at min(100, 111) = 100 and five bytes go.
                b.erase(b.begin() + (long)at,
                        b.begin() + (long)std::min(b.size(), at + 1 + rng() % 16));
                break;
            }
            // A cut at offset 0 empties the file, and the next edit would then take a remainder by
            // zero. This leaves the loop of edits, not the mutation: the empty file is still given
            // to the load.
            if (b.empty()) break;
        }
        if (level_load_bytes("m.zql", b.data(), b.size()) == 0) loaded++;
        // Called after a refused load as well, since a load that stopped halfway must also be
        // cleared away completely.
        level_close();
        ASSERT_EQ(level_footprint_now(), before) << "mutation " << i;
    }
    // Some damage misses everything that matters.
    EXPECT_GT(loaded, 0);
}

} // namespace
