// The level's text table, the material tables and the named groups.
#include "g_solid/nav.h"
#include "g_solid/solid.h"
#include "gamesrc/gamewide/localize.h"
#include "gamesrc/level/level_text.h"
#include "gamesrc/level/material.h"
#include "tests/gamesrc/level/level_fixture.h"
#include "tests/support/neutral_materials.h"
#include "tests/support/sound_root.h"
#include "tools/wave_writer.h"
#include "ysdk/sound/ds.h"
#include "ysdk/sound/snd.h"
#include "ysdk/sound/sound.h"
#include "ysdk/yfile/yfile_stream.h"

namespace {

using LevelTables = LevelRoot;

// Writes small text tables into the test root, or group chunks into memory, and checks what the
// loaders make of them: level lines by index and language, materials by texture prefix, hit sounds
// by pair of materials, and groups by name. material_init needs materials.tbl and foley.tbl in
// place, and for hit sounds also the wave files and a started sound system, so the tests prepare
// these first. A bad table ends the program, which is why those cases run as death tests.
const char *const text_tbl = R"(// the level's lines
0 "none" En: "Mind the gap" Gr: "Vorsicht, Spalt" Fr: "Attention"
/* one text for all */ 5 "abcd" "Same everywhere"
63 "none"
En: "Last" Gr: "Letzte" Fr: "Derniere"
)";

TEST_F(LevelTables, LevelTextInTheSelectedLanguage) {
    write_table("strings.tbl", "#Strings\n#End\n");
    // The table's name comes from the level's: cave.zql looks for cave_text.tbl.
    write_table("cave_text.tbl", text_tbl);
    // English comes last on purpose: the final check expects the English "Last" to be still
    // loaded.
    for (int language : {LANGUAGE_GERMAN, LANGUAGE_ENGLISH}) {
        localize_init(language);
        level_text_init();
        ASSERT_TRUE(level_text_load("cave.zql"));
        const char *text = nullptr;
        // Not a value the table could give here, so the -1 below must have been written by the
        // call.
        int sound = 99;
        ASSERT_TRUE(level_text_get(0, &text, &sound));
        EXPECT_STREQ(text, language == LANGUAGE_GERMAN ? "Vorsicht, Spalt" : "Mind the gap");
        EXPECT_EQ(sound, -1);
        ASSERT_TRUE(level_text_get(5, &text, &sound));
        EXPECT_STREQ(text, "Same everywhere");
        EXPECT_EQ(sound, -1); // a name shorter than five characters
        ASSERT_TRUE(level_text_get(63, &text, &sound));
        EXPECT_STREQ(text, language == LANGUAGE_GERMAN ? "Letzte" : "Last");
        // Index 1 has no line in the table but lies within 0 to 63, so the call succeeds with an
        // empty text.
        ASSERT_TRUE(level_text_get(1, &text, &sound));
        EXPECT_STREQ(text, "");
    }
    const char *text = "x";
    int sound = 7;
    // 64 is one past the last index: the call fails and empties the text, but leaves the sound
    // number alone.
    EXPECT_FALSE(level_text_get(64, &text, &sound));
    EXPECT_STREQ(text, "");
    EXPECT_EQ(sound, 7);
    // A level without a table keeps the texts of the one before.
    EXPECT_FALSE(level_text_load("other.zql"));
    ASSERT_TRUE(level_text_get(63, &text, &sound));
    EXPECT_STREQ(text, "Last");
}

TEST_F(LevelTables, AnIndexOutsideTheTableEndsTheProgram) {
    // In this style the child process runs the test again from its start, so the table is written
    // there as well.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    write_table("bad_text.tbl", "64 \"none\" \"too far\"\n");
    EXPECT_DEATH(level_text_load("bad.zql"), "Invalid index in level text tbl");
}

// Rock has two prefixes, and Metal's is in capitals to show that case does not matter. The hit
// sound table gives the number of sounds for a pair. Only one half is filled in: the 3 in row
// Metal, column Rock serves both orders of the pair.
const char *const materials_tbl = R"(#Materials
$name: "Rock"
$bitmap prefix: "rock"
$bitmap prefix: "stone"
$elasticity: 0.2
$friction: 0.8
$density: 2.5
$bouyancy: 0
$traction: 1
$debris bitmap: "rock01.tga"
$name: "Metal"
$bitmap prefix: "METAL"
$elasticity: 0.5
$friction: 0.4
$density: 7.5
$bouyancy: 0
$traction: 0.9
$debris bitmap: "none"
$name: "Default"
$elasticity: 0.3
$friction: 0.6
$density: 1
$bouyancy: 0
$traction: 1
$debris bitmap: ""
#End
#Material Hit Sounds
"Default" "Rock" "Metal" "Flesh" "Water" "Lava" "Solid" "Sand" "Ice" "Glass"
"Default" 0 0 0 0 0 0 0 0 0 0
"Rock" 0 1 0 0 0 0 0 0 0 0
"Metal" 0 3 0 0 0 0 0 0 0 0
"Flesh" 0 0 0 0 0 0 0 0 0 0
"Water" 0 0 0 0 0 0 0 0 0 0
"Lava" 0 0 0 0 0 0 0 0 0 0
"Solid" 0 0 0 0 0 0 0 0 0 0
"Sand" 0 0 0 0 0 0 0 0 0 0
"Ice" 0 0 0 0 0 0 0 0 0 0
"Glass" 0 0 0 0 0 0 0 0 0 0
)";

// The number after the material is how many sounds follow, each a file name with two values.
// "gravel" has no sounds at all, yet is still a set that can be found.
const char *const foley_with_sets = R"(#Entity Sounds
#End
#Custom Sound Sets
$name: "Crate"
+sound: "all" 1 "box.wav" 3 1
+sound: "metal" 2 "box.wav" 3 1 "box.wav" 4 0.5
$name: "gravel"
#End
)";

class Materials : public LevelRoot {
  protected:
    void SetUp() override {
        LevelRoot::SetUp();
        // Another fixture of this program may have left stand-in values.
        material_values_stand_in(nullptr);
    }
    void TearDown() override {
        snd_game_close();
        LevelRoot::TearDown();
    }
    // Only writes the files; each test calls material_init itself, so that start_sound can run in
    // between.
    void tables(const char *foley) {
        write_table("materials.tbl", materials_tbl);
        write_table("foley.tbl", foley);
        ASSERT_TRUE(write_sound_project(root.path()));
    }
    // Call it after tables and before material_init, so that the hit sounds can be found while the
    // materials load. The wave names follow from the table: both material names with "_hit_"
    // between them and a number from 1 up to the pair's count, here three for Rock with Metal and
    // one for Rock with Rock.
    void start_sound() {
        for (const char *name : {"Rock_hit_Metal1.wav", "Rock_hit_Metal2.wav",
                                 "Rock_hit_Metal3.wav", "Rock_hit_Rock1.wav", "box.wav"}) {
            zql_bytes wave =
                wave_build(wave_tone(11025, 300, 0.05, 0.5), 1, 11025, WAVE_CODEC_PCM8);
            put(name, wave.data(), wave.size());
        }
        yfile_add_path_type("", ".ypp .bty .wav", true);
        ds_set_output(PLAT_AUDIO_LOOPBACK, 44100);
        ASSERT_EQ(snd_game_init(nullptr, 22050, 16, 2, false, false, false, false), 0);
    }
};

TEST_F(Materials, TexturesTakeTheMaterialOfTheirPrefix) {
    tables(minimal_foley_table);
    material_init();
    // The prefix is the text before the first underscore and must match whole. "rockwall" has no
    // underscore, "_rock" has an empty prefix and "sand" is in no material's list, so all three
    // get the default.
    const struct {
        const char *texture;
        int material;
    } cases[] = {{"rock_wall01.tga", MATERIAL_ROCK},    {"Stone_x.tga", MATERIAL_ROCK},
                 {"metal_floor.tga", MATERIAL_METAL},   {"rockwall.tga", MATERIAL_DEFAULT},
                 {"sand_ground.tga", MATERIAL_DEFAULT}, {"_rock.tga", MATERIAL_DEFAULT}};
    for (const auto &c : cases)
        EXPECT_EQ(material_from_texture_name(c.texture), c.material) << c.texture;
    int bm = bm_load("metal_plate.tga", -1, true);
    EXPECT_EQ(material_from_bitmap(bm), MATERIAL_METAL);
    EXPECT_EQ(bm_get_user_byte(bm), MATERIAL_METAL); // kept with the bitmap
    // -1 stands for no bitmap.
    EXPECT_EQ(material_from_bitmap(-1), MATERIAL_DEFAULT);

    EXPECT_FLOAT_EQ(material_get_density(MATERIAL_METAL), 7.5f);
    EXPECT_FLOAT_EQ(material_get_friction(42), 0.6f); // beyond the list: Default's
    EXPECT_FLOAT_EQ(material_get_elasticity(MATERIAL_DEFAULT), 0.3f);
    // A start value that no call here gives back: 1 and 0 below show that the count is written
    // with a bitmap and without one.
    int frames = -1;
    EXPECT_STREQ(bm_get_filename(material_get_debris_bitmap(MATERIAL_ROCK, &frames)), "rock01.tga");
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(material_get_debris_bitmap(MATERIAL_METAL, &frames), -1);
    EXPECT_EQ(frames, 0);
    // Glass has no entry under #Materials in this table, so its name is known without one; an
    // unknown name gives the default instead of an error.
    EXPECT_EQ(material_name_to_index("gLaSs"), MATERIAL_GLASS);
    EXPECT_EQ(material_name_to_index("mud"), MATERIAL_DEFAULT);
    // Without sound there are no hit sounds.
    EXPECT_EQ(material_hit_sound(MATERIAL_ROCK, MATERIAL_METAL, 1.0f), -1);
}

TEST_F(Materials, HitSoundsOfAPairGoFromStrongToWeak) {
    tables(foley_with_sets);
    start_sound();
    material_init();
    // Strength 1 picks the first of the three sounds, 0.5 the second and 0 the last.
    int first = material_hit_sound(MATERIAL_ROCK, MATERIAL_METAL, 1.0f);
    ASSERT_GE(first, 0);
    EXPECT_STREQ(sound_get_name(first), "Rock_hit_Metal1.wav");
    // The pair is given the other way round and still finds the Rock_hit_Metal files.
    EXPECT_STREQ(sound_get_name(material_hit_sound(MATERIAL_METAL, MATERIAL_ROCK, 0.0f)),
                 "Rock_hit_Metal3.wav");
    EXPECT_STREQ(sound_get_name(material_hit_sound(MATERIAL_ROCK, MATERIAL_METAL, 0.5f)),
                 "Rock_hit_Metal2.wav");
    // A strength above 1 is treated like 1.
    EXPECT_EQ(material_hit_sound(MATERIAL_ROCK, MATERIAL_METAL, 3.0f), first);
    // With a single sound for the pair, even the weakest hit gets the first.
    EXPECT_STREQ(sound_get_name(material_hit_sound(MATERIAL_ROCK, MATERIAL_ROCK, 0.0f)),
                 "Rock_hit_Rock1.wav");
    // The table has 0 for this pair and the next, which gives -1, no sound.
    EXPECT_EQ(material_hit_sound(MATERIAL_ICE, MATERIAL_GLASS, 0.5f), -1);
    EXPECT_EQ(material_hit_sound(MATERIAL_DEFAULT, MATERIAL_DEFAULT, 0.5f), -1);

    const foley_entry *crate = material_find("CRATE");
    ASSERT_NE(crate, nullptr);
    EXPECT_TRUE(crate->all);
    // The "all" line sets the flag and keeps its sounds at index 0; the "metal" line has its own
    // count beside it.
    EXPECT_EQ(crate->counts[0], 1);
    EXPECT_EQ(crate->counts[MATERIAL_METAL], 2);
    EXPECT_STREQ(sound_get_name(crate->sounds[MATERIAL_METAL][1]), "box.wav");
    // Places after the last listed sound hold -1.
    EXPECT_EQ(crate->sounds[MATERIAL_METAL][2], -1);
    ASSERT_NE(material_find("gravel"), nullptr);
    EXPECT_EQ(material_find("sand"), nullptr);
}

// Each step supplies what the step before lacked, so the next error is reached: no materials.tbl,
// then no foley.tbl, then a set with five sounds where four are the limit.
TEST_F(Materials, TableErrorsEndTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(material_init(), "Unable to open materials.tbl");
    write_table("materials.tbl", materials_tbl);
    EXPECT_DEATH(material_init(), "Unable to open foley.tbl");
    write_table("foley.tbl", "#Custom Sound Sets\n$name: \"x\"\n+sound: \"all\" 5 \"a.wav\" 1 1 "
                             "\"a.wav\" 1 1 \"a.wav\" 1 1 \"a.wav\" 1 1 \"a.wav\" 1 1\n#End\n");
    EXPECT_DEATH(material_init(), "No more than 4!");
}

// The bytes of a group chunk depend on the version, so body and stream get the same one, and the
// reader must end exactly at the end of the body.
class Groups : public LevelRoot {
  protected:
    bool read(const std::vector<zql_group> &groups, int version) {
        zql_bytes body = zql_groups_body(groups, version);
        yfile_stream s;
        yfile_stream_init_memory(s, body.data(), (int)body.size(), "test");
        yfile_stream_set_version(s, version);
        return level_groups_read(s) && s.position == s.size;
    }
};

TEST_F(Groups, GroupsAreFoundByNameInAnyCase) {
    ASSERT_TRUE(read({{"Patrol", {4, 5, 6}, {}}, {"guards", {9}, {}}}, 180));
    EXPECT_EQ(level_group_count(), 2);
    // The index found is the group's place in the chunk, counted from 0.
    EXPECT_EQ(level_group_find("PATROL"), 0);
    EXPECT_EQ(level_group_find("Guards"), 1);
    EXPECT_EQ(level_group_find("nobody"), -1);
    EXPECT_EQ(level_group_get(0)->members[2], 6);
}

TEST_F(Groups, WaypointsOfOldFilesBecomeAChainOfNavPoints) {
    // The waypoints become nodes in the solid's path_nodes, so a solid must exist before the
    // groups are read.
    level.solid = g_solid_new();
    // The member list is empty: the three members expected below come from the waypoints alone.
    zql_group path{"path", {}, {{{0, 0, 0}, 1}, {{5, 0, 0}, 1}, {{5, 0, 5}, 1}}};
    ASSERT_TRUE(read({path}, 139));
    const level_group *g = level_group_get(0);
    ASSERT_EQ(g->count, 3);
    // A member is the index of its node in path_nodes, so the third waypoint gives 2.
    EXPECT_EQ(g->members[2], 2);
    const varray<g_nav_node *> &nodes = level.solid->path_nodes;
    ASSERT_EQ(nodes.count, 3);
    EXPECT_FLOAT_EQ(nodes[2]->pos.z, 5.0f);
    // The chain is open: an end has one neighbour. The middle node has two, the one before it
    // first and then the one after it.
    EXPECT_EQ(nodes[0]->neighbours.count, 1);
    EXPECT_EQ(nodes[1]->neighbours.count, 2);
    EXPECT_EQ(nodes[1]->neighbours[0], nodes[0]);
    EXPECT_EQ(nodes[1]->neighbours[1], nodes[2]);
    EXPECT_EQ(nodes[2]->neighbours[0], nodes[1]);
}

TEST_F(Groups, GroupsAndMembersBeyondTheTableAreSkipped) {
    // One group more than the table's 32. The sixth also gets 129 members, one more than a group
    // can hold.
    std::vector<zql_group> many(33, zql_group{"g", {1}, {}});
    many[5].members.assign(129, 7);
    // Marks the last place that is kept, so that the check below shows the members up to it were
    // stored in order.
    many[5].members[127] = 8;
    // The read succeeds although groups 7 to 33 are not stored, so the stream must still be left
    // at the end of the body.
    ASSERT_TRUE(read(many, 180));
    // The sixth group's 129th member ends the chunk's reading.
    EXPECT_EQ(level_group_count(), 6);
    EXPECT_EQ(level_group_get(5)->count, 128);
    EXPECT_EQ(level_group_get(5)->members[127], 8);
    // With the long member list gone nothing stops the reading early, and the table's own limit
    // shows: 33 groups are written and 32 kept.
    many[5].members = {1};
    ASSERT_TRUE(read(many, 180));
    EXPECT_EQ(level_group_count(), 32);
}

} // namespace
