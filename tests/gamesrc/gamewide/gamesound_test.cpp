// The game's sound tables: sounds.tbl entries become their own numbers,
// foley.tbl sets with their materials, and the fatal table errors.
#include "gamesrc/gamewide/gamesound.h"

#include "tests/gamesrc/gamewide/table_root.h"
#include "tests/support/sound_root.h"
#include "tools/wave_writer.h"
#include "ysdk/sound/ds.h"
#include "ysdk/sound/snd.h"
#include "ysdk/sound/sound.h"
#include "tests/support/gamewide_probes.h"

namespace {

// Holds the special cases: text before the first $Name:, an empty sound name, sets without
// $Sounds:, and a material in capitals. The sound names must match the waves packed in SetUp.
const char *const foley_tbl = R"(#Entity Sounds
junk before the first entry
$Name: "steps"
$Sounds: 2
$Material: "rock"
$Sound: "a.wav" 4.0 0.9
$Sound: "" 1.0 1.0
$Name: "climb"
$Material: "LADDER"
$Sound: "b.wav" 2.0 1.0
$Name: "fence"
$Material: "chain fence"
$Sound: "c.wav" 2.0 1.0
#End
)";

class GameSound : public TableRoot {
  protected:
    std::vector<pack_item> tables;

    // Packs three short waves. A table row naming any other file, such as "missing.wav", finds
    // nothing to load.
    void SetUp() override {
        TableRoot::SetUp();
        ASSERT_TRUE(write_sound_project(root.path()));
        std::vector<pack_item> waves;
        for (const char *name : {"a.wav", "b.wav", "c.wav"})
            waves.push_back(
                {name, wave_build(wave_tone(11025, 400, 0.1, 0.5), 1, 11025, WAVE_CODEC_PCM8)});
        ASSERT_TRUE(pack_write(root.path() + "/audio.ypp", waves));
    }
    void TearDown() override {
        // Sound is closed before the base class shuts down the file system, the reverse of the
        // order in which they were started.
        snd_game_close();
        TableRoot::TearDown();
    }
    // Mounts the tables and starts sound (or not) on the loopback device.
    void start(const std::string &sounds, const std::string &foley, bool with_sound = true) {
        // foley.tbl is packed each time, but an empty sounds text leaves sounds.tbl out
        // altogether.
        std::vector<pack_item> items = {table_pack_item("foley.tbl", foley)};
        if (!sounds.empty()) items.push_back(table_pack_item("sounds.tbl", sounds));
        ASSERT_TRUE(pack_write(root.path() + "/tables.ypp", items));
        // The file system is started again so that it finds the pack just written; the path type
        // is added after that, and sound comes last because it needs both the files and the chosen
        // output.
        yfile_shutdown();
        yfile_init(root.path().c_str(), true);
        yfile_add_path_type("", ".ypp .bty", true);
        ds_set_output(PLAT_AUDIO_LOOPBACK, 44100);
        if (with_sound) {
            ASSERT_EQ(snd_game_init(nullptr, 22050, 16, 2, false, false, false, false), 0);
        }
    }
};

TEST_F(GameSound, EntriesBecomeTheirOwnNumbersAndFoleySetsTheirMaterials) {
    start("#Sounds Start\n\"b.wav\" 5 1 1\n\"a.wav\" 2 0.5 1\n#Sounds End\n", foley_tbl);
    gamesound_init();
    // Numbers follow the rows of sounds.tbl, not the alphabet or the order in the pack: "b.wav" is
    // row 0 and "a.wav" row 1.
    EXPECT_STREQ(sound_get_name(0), "b.wav");
    EXPECT_STREQ(sound_get_name(1), "a.wav");

    // Set names are found whatever their case; the table has "steps".
    const int steps = foley_find("STEPS");
    ASSERT_GE(steps, 0);
    EXPECT_EQ(foley_sound_count(steps), 2);
    EXPECT_EQ(foley_get_sound(steps, 0), 1) << "a.wav is sound 1 already";
    EXPECT_EQ(foley_get_sound(steps, 1), -1) << "an empty reference";
    EXPECT_EQ(foley_get_sound(steps, 2), -1);
    EXPECT_EQ(foley_get_material(steps), 1);

    const int climb = foley_find("climb");
    EXPECT_EQ(foley_sound_count(climb), 1) << "no $Sounds: means one";
    EXPECT_EQ(foley_get_material(climb), 1) << "a ladder sounds like rock";
    // The set holds one sound, so the random choice can only be "b.wav", number 0.
    EXPECT_EQ(foley_random_sound(climb), 0);
    EXPECT_EQ(foley_get_material(foley_find("fence")), 2);
    EXPECT_EQ(foley_find(""), -1);
    EXPECT_EQ(foley_find("nothing"), -1);
    EXPECT_EQ(foley_random_sound(99), -1);
}

TEST_F(GameSound, WithoutSoundOnlyTheFoleyTableIsRead) {
    start("#Sounds Start\n\"b.wav\" 5 1 1\n#Sounds End\n", foley_tbl, false);
    gamesound_init();
    EXPECT_FALSE(snd_is_enabled());
    EXPECT_EQ(foley_entry_count(), 3);
    // The count comes from the table and stays 1, even though the sound itself has no number.
    EXPECT_EQ(foley_sound_count(foley_find("climb")), 1);
    EXPECT_EQ(foley_get_sound(foley_find("climb"), 0), -1) << "without sound none registers";
}

TEST_F(GameSound, TableErrorsEndTheProgram) {
    // In this style the child runs the test program anew up to the death test instead of going on
    // from a copy of this process, which suits code that may start threads. The sound start is
    // therefore inside the tested block.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char *const out_of_step = "sound handle does not match gamesound enum";
    // Each row of sounds.tbl must get its own row number. A missing file does not get one, "A.WAV"
    // is the same sound as "a.wav" and gets 0 instead of 1, and a sound loaded early takes 0, so
    // that "a.wav" gets 1.
    const struct {
        const char *sounds, *foley, *message;
        bool early_row;
    } cases[] = {
        {"#Sounds Start\n\"a.wav\" 1 1 1\n\"missing.wav\" 1 1 1\n#Sounds End\n", foley_tbl,
         out_of_step, false},
        {"#Sounds Start\n\"a.wav\" 1 1 1\n\"A.WAV\" 1 1 1\n#Sounds End\n", foley_tbl, out_of_step,
         false},
        {"#Sounds Start\n\"a.wav\" 1 1 1\n#Sounds End\n", foley_tbl, out_of_step, true},
        {"", "#Entity Sounds\n$Name: \"x\"\n$Material: \"lava\"\n$Sound: \"a.wav\" 1 1\n#End\n",
         "\"lava\" is not a recognized material type!", false},
    };
    for (const auto &c : cases) {
        EXPECT_DEATH(
            {
                start(c.sounds, c.foley);
                if (c.early_row) snd_load("b.wav", 1, 1, 1);
                gamesound_init();
            },
            c.message);
    }
    // An empty pack has neither table, and sound is not started here; the foley table is required
    // even so.
    EXPECT_DEATH(
        {
            ASSERT_TRUE(pack_write(root.path() + "/tables.ypp", {}));
            yfile_shutdown();
            yfile_init(root.path().c_str(), true);
            gamesound_init();
        },
        "Unable to open foley.tbl");
}

} // namespace
