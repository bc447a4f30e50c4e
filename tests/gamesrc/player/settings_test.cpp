// players.cfg: a file written field by field by the fixture writer comes
// back byte for byte; the defaults of a new player; other versions, short
// files and a failed write leave the settings and the old file alone; the
// values the reader mends.
#include "gamesrc/gamewide/game.h"
#include "gamesrc/player/player_settings.h"
#include "tests/gamesrc/player/player_fixture.h"
#include "tools/file_writer.h"
#include "tools/players_cfg_writer.h"
#include "ysdk/console/console.h"
#include "ysdk/gr/gr.h"
#include "ysdk/sound/snd.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

namespace {

using namespace player_fixture;

// Round-trips the settings file through the real reader and writer inside a temporary root folder.
// A test builds bytes from a set of fields, puts them on disk and reads them into the local
// player, then checks the live state or writes it out again and compares bytes. Some settings live
// outside the player (sound group volumes, gamma, difficulty, blood), so the fixture sets them
// before a test and resets them after it. The base fixture must be set up first and torn down
// last, because the player and the root folder come from it.
class Settings : public PlayerWorld {
  protected:
    // Kept beside a flag because an unset variable and an empty one differ: TearDown has to remove
    // the variable again if it was not there before.
    std::string old_root;
    bool had_root = false;

    void SetUp() override {
        PlayerWorld::SetUp();
        if (const char *r = std::getenv("CINDRATH_ROOT")) {
            had_root = true;
            // Copied into a string, since the setenv below may invalidate the pointer that getenv
            // returned.
            old_root = r;
        }
        setenv("CINDRATH_ROOT", root.path().c_str(), 1);
        console_set_dedicated(false);
        // The default character sits at row 3.
        entity_mp_characters_clear();
        // Three filler rows put enviro_corwin at index 3, the number that unusual() stores and the
        // tests expect. A row added before it would shift them all.
        for (const char *name : {"a", "b", "c", "enviro_corwin"}) {
            multi_character row;
            std::snprintf(row.name, sizeof row.name, "%s", name);
            entity_mp_character_add(row);
        }
        player_settings_defaults(me());
        // ANewPlayerWritesTheBuiltInSettings never sets the volumes in its expected fields, so it
        // depends on all three groups being at 1 here.
        for (int g = 0; g < 3; ++g)
            snd_set_group_volume(g, 1.0f);
        gr_set_gamma(1.0f);
        game_set_difficulty(1);
        game_set_blood(true);
    }
    void TearDown() override {
        if (had_root)
            setenv("CINDRATH_ROOT", old_root.c_str(), 1);
        else
            unsetenv("CINDRATH_ROOT");
        game_set_difficulty(0);
        game_set_blood(true);
        gr_set_gamma(1.0f);
        for (int g = 0; g < 3; ++g)
            snd_set_group_volume(g, 1.0f);
        PlayerWorld::TearDown();
    }
    std::string path() const { return root.path() + "/players.cfg"; }
    // A failed ASSERT returns only from this helper. The test is marked as failed but runs on with
    // whatever file is there.
    void put(const std::vector<uint8_t> &bytes) {
        ASSERT_TRUE(file_write(path(), bytes.data(), bytes.size()));
    }
    // A file that cannot be opened gives an empty vector, so a missing file fails a byte
    // comparison instead of stopping the test. Binary mode keeps the bytes untranslated.
    std::vector<uint8_t> file(const std::string &name = "players.cfg") const {
        std::ifstream in(root.path() + "/" + name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // A null line becomes an empty string, because building a std::string from a null pointer is
    // undefined.
    static std::string console_line() {
        const char *line = console_ring_line(0, nullptr);
        return line ? line : "";
    }
};

// A file whose every field differs from the defaults.
players_cfg_fields unusual() {
    players_cfg_fields f;
    f.header_name = f.name = "Ash Varro";
    f.volumes[0] = 0.5f;
    f.volumes[1] = 0.25f;
    f.volumes[2] = 0.75f;
    f.difficulty = 2;
    f.blood = 0;
    // Stays at the default character's row: the mending test shows that another number, such as 7,
    // is turned back into 3, which would break the byte-for-byte round trip.
    f.character = 3;
    f.perf_preset = 2;
    f.perf_a = 7;
    f.perf_b = -4;
    f.options = 0x0A5A5;
    f.unit = 0.25f;
    f.gamma = 1.5f;
    // The first seven places run backwards, 6, 5, 4 down to 0, and the other 25 are -1 for no
    // weapon.
    for (int i = 0; i < 32; ++i)
        f.weapon_order[i] = static_cast<int16_t>(i < 7 ? 6 - i : -1);
    f.sensitivity = 0.35f;
    f.option_byte = 5;
    // Differs from the 35 controls of a new player, so the short-file test can tell whether any of
    // this file was taken.
    f.num_controls = 40;
    // The two patterns mix every combination. Control 0 has a button but no key, 1 has key 3 and
    // no button, 3 has neither, and 5 has key 7 with button 1.
    for (int i = 0; i < 128; ++i) {
        f.bindings[i][0] = static_cast<int16_t>(i % 3 ? 2 + i : -1);
        f.bindings[i][2] = static_cast<int16_t>(i % 5 ? -1 : i % 4);
    }
    f.bindings[100][1] = 88; // beyond the controls defined, kept all the same
    f.axes[0] = 0x3;         // enabled, inverted, mouse x
    // Enabled by bit 0, not inverted as bit 1 is clear, and 0x5 >> 2 = 1 is the axis number. In
    // the 0x3 above the same shift gives 0.
    f.axes[2] = 0x5;
    return f;
}

// The byte comparison at the end finds any field that is lost or altered between reading and
// writing. The checks in between show that the values really reached the player, the sound groups,
// the renderer and the game rules.
TEST_F(Settings, AFileReadAndWrittenAgainIsTheSameBytes) {
    const std::vector<uint8_t> bytes = players_cfg_build(unusual());
    ASSERT_EQ(bytes.size(), size_t(PLAYERS_CFG_SIZE));
    put(bytes);
    ASSERT_TRUE(players_cfg_read(me()));

    EXPECT_STREQ(me()->name, "Ash Varro");
    EXPECT_FLOAT_EQ(snd_get_group_volume(1), 0.25f);
    EXPECT_EQ(game_get_difficulty(), 2);
    EXPECT_FALSE(game_get_blood());
    EXPECT_FLOAT_EQ(gr_gamma, 1.5f);
    EXPECT_EQ(me()->weapon_order[0], 6);
    const control_config &c = me()->settings.controls;
    EXPECT_EQ(c.num_controls, 40);
    EXPECT_EQ(c.controls[100].key2, 88);
    EXPECT_EQ(c.mouse_axes[0].inverted, 1);
    EXPECT_TRUE(me()->options[PLAYER_OPT_AUTO_SWITCH] == 0);

    ASSERT_TRUE(players_cfg_write(me()));
    EXPECT_EQ(file(), bytes);
    EXPECT_FALSE(std::filesystem::exists(path() + ".tmp"));
}

// The expected file is partly copied from the live state, which proves the layout, and the literal
// checks at the end pin some of the defaults themselves. Fields not set here, such as the second
// keys in column 1, rely on the builder's own defaults, so a changed built-in setting may need
// changing there too.
TEST_F(Settings, ANewPlayerWritesTheBuiltInSettings) {
    player_set_name(me(), "Default");
    ASSERT_TRUE(players_cfg_write(me()));
    players_cfg_fields f;
    f.header_name = "Default";
    f.character = 3;
    f.difficulty = game_get_difficulty();
    f.gamma = gr_gamma;
    const control_config &c = me()->settings.controls;
    f.num_controls = static_cast<uint8_t>(c.num_controls);
    for (int i = 0; i < 128; ++i) {
        f.bindings[i][0] = c.controls[i].key1;
        f.bindings[i][2] = c.controls[i].mouse_button;
    }
    for (int i = 0; i < 32; ++i)
        f.weapon_order[i] = static_cast<int16_t>(weapon_pref[i]);
    EXPECT_EQ(file(), players_cfg_build(f));
    // The 28 fixed controls and one per weapon-cycle slot.
    EXPECT_EQ(c.num_controls, 28 + 7);
    EXPECT_EQ(c.controls[CONTROL_FORWARD].key1, 17);
    EXPECT_EQ(c.controls[CONTROL_NEXT_WEAPON].mouse_button, CONTROL_WHEEL_DOWN);
    // Weapon slot controls are indexed by weapon type, counted from CONTROL_WEAPON_SLOT_0.
    EXPECT_STREQ(c.controls[CONTROL_WEAPON_SLOT_0 + int(DRILL)].name.c_str(), "Drill");
}

// Both rounds share one folder. In the second, the players.cfg.old of the first is already there
// and must be replaced, since the two files differ in their version.
TEST_F(Settings, OtherVersionsAreSetAsideAndTheDefaultsStay) {
    for (uint8_t version : {uint8_t(25), uint8_t(27)}) {
        SCOPED_TRACE(int(version));
        players_cfg_fields f = unusual();
        f.version = version;
        const std::vector<uint8_t> bytes = players_cfg_build(f);
        put(bytes);
        // Reset in each round. The file holds Ash Varro, so a name still reading Default shows
        // that nothing was taken from it.
        player_set_name(me(), "Default");
        EXPECT_FALSE(players_cfg_read(me()));
        EXPECT_STREQ(me()->name, "Default");
        EXPECT_NE(console_line().find("version"), std::string::npos) << console_line();
        EXPECT_FALSE(std::filesystem::exists(path()));
        EXPECT_EQ(file("players.cfg.old"), bytes) << "another build's file is kept";
        ASSERT_TRUE(players_cfg_write(me()));
        // The version is the first byte of the file, and the header's name follows it at byte 1.
        EXPECT_EQ(file()[0], PLAYERS_CFG_VERSION);
    }
}

TEST_F(Settings, AShortFileLeavesEverySettingAsItWas) {
    const std::vector<uint8_t> whole = players_cfg_build(unusual());
    // 33 bytes is one version byte plus 31 characters and their terminator. The last size lacks a
    // single byte, so a reader that applied fields as it went would already have changed the name
    // and the control count.
    for (size_t size : {size_t(0), size_t(20), size_t(33), whole.size() - 1}) {
        SCOPED_TRACE(size);
        put({whole.begin(), whole.begin() + static_cast<long>(size)});
        player_set_name(me(), "Default");
        EXPECT_FALSE(players_cfg_read(me()));
        EXPECT_STREQ(me()->name, "Default");
        EXPECT_EQ(me()->settings.controls.num_controls, 35);
        EXPECT_NE(console_line().find("short"), std::string::npos) << console_line();
    }
}

// A saved header name survives when the player's name matches it but for case. A really different
// name replaces it, here one of 31 characters to show that a long name is not cut.
TEST_F(Settings, TheHeaderKeepsItsNameWhenOnlyTheCaseDiffers) {
    players_cfg_fields f = unusual();
    f.header_name = "ASH VARRO";
    put(players_cfg_build(f));
    ASSERT_TRUE(players_cfg_read(me()));
    ASSERT_TRUE(players_cfg_write(me()));
    const std::vector<uint8_t> bytes = file();
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&bytes[1])), "ASH VARRO");
    player_set_name(me(), "abcdefghijklmnopqrstuvwxyz01234"); // 31 characters
    ASSERT_TRUE(players_cfg_write(me()));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&file()[1])),
              "abcdefghijklmnopqrstuvwxyz01234");
}

TEST_F(Settings, TheReaderMendsWhatWouldHarmTheGame) {
    // Plain function pointers are enough, as none of the lambdas captures anything.
    struct mend {
        const char *what;
        void (*change)(players_cfg_fields &);
        bool (*check)(const player &);
    } cases[] = {
        {"unit above 1", [](players_cfg_fields &f) { f.unit = 1.5f; },
         [](const player &p) { return p.settings.unit == 1.0f; }},
        {"negative unit", [](players_cfg_fields &f) { f.unit = -0.5f; },
         [](const player &p) { return p.settings.unit == 0.0f; }},
        {"unit not a number",
         [](players_cfg_fields &f) { f.unit = std::numeric_limits<float>::quiet_NaN(); },
         [](const player &p) { return p.settings.unit == 0.0f; }},
        {"axis word of all bits but two", [](players_cfg_fields &f) { f.axes[1] = 0xFFFFFFFC; },
         [](const player &p) {
             // 0xFFFFFFFC has bits 0 and 1 clear, so the axis is neither enabled nor inverted. The
             // bits above them are all ones and must be read as signed, giving -1 and not a huge
             // index.
             const mouse_axis_binding &a = p.settings.controls.mouse_axes[1];
             return a.enabled == 0 && a.inverted == 0 && a.axis == -1;
         }},
        {"more controls than the list holds", [](players_cfg_fields &f) { f.num_controls = 200; },
         [](const player &p) { return p.settings.controls.num_controls == CONTROL_MAX; }},
        {"a weapon type no table has", [](players_cfg_fields &f) { f.weapon_order[2] = 999; },
         [](const player &p) { return p.weapon_order[2] == -1; }},
        {"sensitivity not a number",
         [](players_cfg_fields &f) { f.sensitivity = std::numeric_limits<float>::infinity(); },
         [](const player &p) { return p.settings.controls.mouse_sensitivity == 0.2f; }},
        {"another multiplayer character", [](players_cfg_fields &f) { f.character = 7; },
         [](const player &p) { return p.multi_character == 3; }},
    };
    // Each case spoils one field of an otherwise good file. The read must still succeed, since a
    // bad value is mended and does not cause the file to be refused.
    for (const mend &m : cases) {
        SCOPED_TRACE(m.what);
        players_cfg_fields f = unusual();
        m.change(f);
        put(players_cfg_build(f));
        ASSERT_TRUE(players_cfg_read(me()));
        EXPECT_TRUE(m.check(*me()));
    }
    // A gamma that is not a number keeps the one in use.
    gr_set_gamma(1.2f);
    players_cfg_fields f = unusual();
    // The 1.2 in use is neither the 1.0 of SetUp nor the 1.5 of unusual(), so no other source
    // could make the last check pass.
    f.gamma = std::numeric_limits<float>::quiet_NaN();
    put(players_cfg_build(f));
    ASSERT_TRUE(players_cfg_read(me()));
    EXPECT_FLOAT_EQ(gr_gamma, 1.2f);
}

TEST_F(Settings, AFailedWriteKeepsTheOldFileAndSaysSo) {
    const std::vector<uint8_t> bytes = players_cfg_build(unusual());
    put(bytes);
    // The temporary file cannot be made: a folder has its name.
    std::filesystem::create_directory(path() + ".tmp");
    // With another name in memory, a write that did reach players.cfg would change its bytes and
    // be noticed.
    player_set_name(me(), "Someone Else");
    EXPECT_FALSE(players_cfg_write(me()));
    EXPECT_NE(console_line().find("could not be written"), std::string::npos) << console_line();
    EXPECT_EQ(file(), bytes);
}

} // namespace
