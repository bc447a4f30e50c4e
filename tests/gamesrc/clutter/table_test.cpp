// "clutter.tbl": every key of a class, the defaults of a bare one, skins
// and their limits, and the errors that end the program.
#include "tests/gamesrc/clutter/props_fixture.h"

namespace {

using namespace props;

// Feeds hand-written table text to reread and checks what the parser leaves in clutter_classes,
// clutter_num_classes and clutter_riot_shield_class. Classes are reached by name through
// clutter_find_class or by their place in the table. Indices of glares, emitters, sounds and clips
// are compared with their own lookups, so no test relies on the order of those tables. A parse
// error leaves reread as a fatal_error, which the last two tests catch to compare its message.
class ClutterTable : public Props {};

TEST_F(ClutterTable, EveryKeyOfAClassIsRead) {
    // Unknown names are mixed in with known ones on purpose: the second emitter, the use sound and
    // the material have no match, and each must fall back without ending the parse.
    const std::string full =
        "$Class Name: \"big\"\n$Y3D Filename: \"Blast.YFX\"\n$Debris Filename: \"bits.y3m\"\n"
        "$Debris Sound Set: \"tin\"\n$Corpse Class Name: \"crate\"\n$Emitter: \"smoke\"\n"
        "$Emitter: \"no such\"\n$Emitter Life: 2.5\n$Material: \"Nowhere\"\n$Radius: 1.5\n"
        "$Life: 50\n$Damage Type Factor: \"bullet\" 0.5\n$Damage Type Factor: \"Scalding\" 4\n"
        "$Sound: \"hum\"\n$Use Sound: \"no such\"\n$Explode Anim: \"boom\"\n"
        "$Explode Anim Radius: 2\n$Explode Damage: 3\n$Explode Offset: <1, 2, 3>\n"
        "$Glare: \"red\"\n$Rod Glare: \"lamp\"\n"
        "$Flags: ( \"collectable\" \"is_clock\" \"has_alpha\" )\n$Screen Width: 128\n"
        "$Screen Height: 96\n$Use: \"monitor\"\n+radius: 2.5\n$Debris Velocity: 3\n";
    // The bare crate class follows the full one, so the same parse also shows that no value of
    // "big" leaks into the next class.
    reread("clutter.tbl", clutter_tbl(full + clutter_class("crate", "crate.y3m", "-1")));
    ASSERT_EQ(clutter_num_classes, 2);
    const clutter_info &c = clutter_classes[clutter_find_class("BIG")];
    EXPECT_EQ(c.mesh_kind, MESH_KIND_ANIM_FX) << "the extension in any case";
    EXPECT_STREQ(c.debris_file.c_str(), "bits.y3m");
    EXPECT_STREQ(c.debris_sound_set.c_str(), "tin");
    EXPECT_STREQ(c.corpse_class.c_str(), "crate");
    // Each $Emitter line adds an entry, and an unknown name keeps its place as -1 instead of being
    // dropped.
    EXPECT_EQ(c.emitters, (std::vector<int32_t>{emitter_find_type("smoke"), -1}));
    EXPECT_FLOAT_EQ(c.emitter_life, 2.5f);
    EXPECT_EQ(c.material, 0) << "a name no material has";
    EXPECT_FLOAT_EQ(c.radius, 1.5f);
    EXPECT_FLOAT_EQ(c.life, 50.0f);
    EXPECT_FLOAT_EQ(c.damage_factors[DAMAGE_BULLET], 0.5f);
    EXPECT_FLOAT_EQ(c.damage_factors[DAMAGE_SCALDING], 4.0f);
    // A damage type the class does not mention keeps the neutral factor 1, so leaving a line out
    // never makes a prop immune.
    EXPECT_FLOAT_EQ(c.damage_factors[DAMAGE_EXPLOSIVE], 1.0f);
    EXPECT_EQ(c.sound, foley_find("hum"));
    EXPECT_EQ(c.use_sound, -1);
    EXPECT_EQ(c.explode_clip, yclip_lookup("boom"));
    EXPECT_FLOAT_EQ(c.explode_radius, 2.0f);
    EXPECT_FLOAT_EQ(c.explode_damage, 3.0f);
    EXPECT_TRUE(vector_nearly_equal(c.explode_offset, {1, 2, 3}));
    EXPECT_EQ(c.glare, glare_find_class("red"));
    EXPECT_EQ(c.rod_glare, glare_find_class("lamp"));
    EXPECT_EQ(c.flags, CLUTTER_COLLECTABLE | CLUTTER_IS_CLOCK | CLUTTER_HAS_ALPHA);
    EXPECT_EQ(c.screen_width, 128);
    EXPECT_EQ(c.screen_height, 96);
    EXPECT_EQ(c.use_type, USE_MONITOR);
    EXPECT_FLOAT_EQ(c.use_radius, 2.5f);
    EXPECT_FLOAT_EQ(c.debris_velocity, 3.0f);

    // The defaults are not all alike: -1 stands for unset life, radius, clip and glare, while the
    // explosion radius, screen width and debris velocity get usable numbers.
    const clutter_info &bare = clutter_classes[clutter_find_class("crate")];
    EXPECT_EQ(bare.mesh_kind, MESH_KIND_STATIC);
    EXPECT_FLOAT_EQ(bare.emitter_life, -1.0f);
    EXPECT_FLOAT_EQ(bare.radius, -1.0f);
    EXPECT_EQ(bare.explode_clip, -1);
    EXPECT_FLOAT_EQ(bare.explode_radius, 1.0f);
    EXPECT_EQ(bare.glare, -1);
    EXPECT_EQ(bare.screen_width, 64);
    EXPECT_EQ(bare.use_type, USE_NONE);
    EXPECT_FLOAT_EQ(bare.debris_velocity, 8.0f);
    EXPECT_EQ(clutter_riot_shield_class, -1);
    EXPECT_EQ(clutter_find_class("nothing"), -1);
}

TEST_F(ClutterTable, SkinsStopAtTenAndTheirTexturesAtTwelve) {
    std::string skins;
    // With "wide" ahead of them these make twelve skins: "wide" takes slot 0, s0 to s8 take slots
    // 1 to 9, and s9 and s10 are over the limit.
    for (int i = 0; i < 11; i++)
        skins += "$Skin: \"s" + std::to_string(i) + "\" ( \"a.tga\" )\n";
    std::string many = "( ";
    for (int i = 0; i < 14; i++)
        many += "\"t" + std::to_string(i) + ".tga\" ";
    many += ")";
    // The riot_shield class comes after the surplus skins, so it is found at index 1 only if the
    // parser resumes at the right place.
    reread("clutter.tbl", clutter_tbl(clutter_class("panel", "crate.y3m", "1", "( )", "", "",
                                                    "$Debris Velocity: 2\n$Skin: \"wide\" " + many +
                                                        "\n+Glare: \"red\"\n" + skins) +
                                      clutter_class("riot_shield", "crate.y3m", "5")));
    ASSERT_EQ(clutter_num_classes, 2) << "the skins past ten are read past, not taken as classes";
    const clutter_info &c = clutter_classes[0];
    ASSERT_EQ(c.skins.size(), 10u);
    EXPECT_STREQ(c.skins[0].name.c_str(), "wide");
    EXPECT_EQ(c.skins[0].texture_count, OBJ_SKIN_MAX_TEXTURES);
    EXPECT_STREQ(c.skins[0].textures[11].c_str(), "t11.tga");
    // skin_glares runs parallel to skins: one entry for each skin kept, with -1 where no +Glare
    // follows it.
    EXPECT_EQ(c.skin_glares,
              (std::vector<int32_t>{glare_find_class("red"), -1, -1, -1, -1, -1, -1, -1, -1, -1}));
    EXPECT_STREQ(c.skins[9].name.c_str(), "s8");
    EXPECT_EQ(clutter_riot_shield_class, 1);
}

TEST_F(ClutterTable, ErrorsEndTheProgramNamingWhatIsWrong) {
    const std::string bad_type =
        clutter_class("x", "crate.y3m", "1", "( )", "", "$Damage Type Factor: \"laser\" 2\n");
    // $Material is left out. The parser notices at $Life, the third line here and the fourth once
    // the section header stands above it.
    const std::string no_material = "$Class Name: \"x\"\n$Y3D Filename: \"crate.y3m\"\n$Life: 1\n"
                                    "$Flags: ( )\n";
    const std::string bad_flag = clutter_class("x", "crate.y3m", "1", "( \"glows\" )");
    struct {
        std::string text;
        std::string message;
    } cases[] = {
        {clutter_tbl(bad_type),
         "Clutter.tbl error! Cannot set damage factor for damage type 'undefined'!"},
        {clutter_tbl(no_material), "clutter.tbl\", at line #4"},
        {clutter_tbl(bad_flag), "a valid flag name"},
        {"#Clutter\n$Class Name: \"x\"\n", "$Y3D Filename:"},
    };
    for (const auto &c : cases) {
        // Starts empty for each case, so a table that parses without an error fails the search
        // below.
        std::string message;
        try {
            reread("clutter.tbl", c.text);
        } catch (const fatal_error &e) {
            message = e.what();
        }
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
}

TEST_F(ClutterTable, AMissingTableAndAFullTableEndTheProgram) {
    std::string classes;
    // The <= makes one class more than the limit: c0 to c450, which is 451 against 450.
    for (int i = 0; i <= CLUTTER_MAX_CLASSES; i++)
        classes += clutter_class("c" + std::to_string(i), "crate.y3m", "1");
    std::string message;
    try {
        reread("clutter.tbl", clutter_tbl(classes));
    } catch (const fatal_error &e) {
        message = e.what();
    }
    EXPECT_NE(message.find("more than 450 classes"), std::string::npos) << message;

    // Both the stored text and the file on disk go, and reread is then given another table's name,
    // since passing clutter.tbl would supply it again.
    tables.erase("clutter.tbl");
    std::remove((root.path() + "/clutter.tbl").c_str());
    message.clear();
    try {
        reread("other.tbl", "");
    } catch (const fatal_error &e) {
        message = e.what();
    }
    EXPECT_EQ(message, "Unable to open clutter.tbl");
}

} // namespace
