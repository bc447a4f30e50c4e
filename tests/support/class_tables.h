#pragma once

// A root holding the game's class tables ("movemodes.tbl", "ammo.tbl",
// "weapons.tbl", "personas.tbl", "entity.tbl") beside the sound and material
// tables they name, each a small fixture a test may replace before reading
// them in start-up order. With sound, every foley wave is a short tone, so
// foley entries hold real sound ids.

#include "gamesrc/entity/class_fx.h"
#include "gamesrc/entity/entity_names.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/level/material.h"
#include "gamesrc/weapon/weapon_obj.h"
#include "tests/support/sound_root.h"
#include "tests/support/stand_ins.h"
#include "tests/support/table_pack.h"
#include "tests/support/temp_dir.h"
#include "tools/wave_writer.h"
#include "ysdk/sound/ds.h"
#include "ysdk/sound/snd.h"
#include "ysdk/yfile/yfile.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace class_tables {

// Rock and metal footsteps, a chain-fence climb (material 2), a glass
// climb (no climb surface), voices of one and of two sounds.
inline const char *const foley_tbl = R"(#Entity Sounds
$Name: "step_rock"
$Material: "rock"
$Sound: "a.wav" 4.0 1.0
$Name: "step_metal"
$Material: "metal"
$Sound: "b.wav" 4.0 1.0
$Name: "climb_fence"
$Material: "chain fence"
$Sound: "c.wav" 4.0 1.0
$Name: "climb_glass"
$Material: "glass"
$Sound: "c.wav" 4.0 1.0
$Name: "voice_one"
$Sound: "d.wav" 4.0 1.0
$Name: "voice_two"
$Sounds: 2
$Sound: "a.wav" 4.0 1.0
$Sound: "b.wav" 4.0 1.0
#End
#Custom Sound Sets
$name: "brass"
+sound: "all" 1 "a.wav" 4.0 1.0
#End
)";

inline const char *const movemodes_tbl = R"(#movement modes
$name: "none"
$move x ref: "none"
$move y ref: "none"
$move z ref: "none"
$rot x ref: "none"
$rot y ref: "none"
$rot z ref: "none"
$name: "run"
$move x ref: "body"
$move y ref: "none"
$move z ref: "body"
$rot x ref: "eye-obj"
$rot y ref: "body-obj"
$rot z ref: "none"
#end
)";

inline const char *const ammo_tbl = "#Ammo\n$Name: \"rounds\"\n$HUD Icon Filename: \"\"\n#End\n";

// The least a weapon entry needs, named name and given flags and cycle
// keys (put right after "$Flags:").
inline std::string weapon_entry(const std::string &name, const std::string &flags = "()",
                                const std::string &after_flags = "") {
    return "$Name: \"" + name + "\"\n$Y3D Filename: \"\"\n$Flags: " + flags + "\n" + after_flags +
           "$Damage Type: \"bullet\"\n$Bitmap Filename: \"\"\n$Collision Radius: 0.1\n"
           "$Max Ammo: 10 20\n$Ammo Type: \"rounds\"\n$AI Attack Range: 5 6\n$Mass: 1\n"
           "$Velocity: 50\n$Fire Wait: 0.5\n$Damage: 10\n$Lifetime: 2\n$Homing: false\n"
           "$Launch: \"\"\n$Fly Sound: \"\"\n$Impact Yclips: ()\n$Impact Yclips Radius: ()\n"
           "$Damage Radius: 0\n$Sticky: false\n$Glow: false\n";
}

inline std::string weapons_tbl(const std::string &primaries, const std::string &secondaries = "") {
    return "#Primary Weapons\n" + primaries + "#End\n#Secondary Weapons\n" + secondaries + "#End\n";
}

inline const char *const personas_tbl = "#Personas\n#End\n";

// The least an entity class needs; extra goes right before "$Num Skins:".
inline std::string entity_class(const std::string &name, const std::string &mesh = "box.y3m",
                                const std::string &extra = "") {
    return "$Name: \"" + name + "\"\n$Y3D Filename: \"" + mesh +
           "\"\n$Movemode: \"run\"\n$Mass: 50\n$Material: \"Flesh\"\n$Flags: ()\n"
           "$Collision Radius: 0.5\n$Collision Damage Given: 0\n$FOV: 90\n$Envirosuit: 0\n"
           "$Life: 100\n$Max Vel: 5\n$Acceleration: 10\n$Max Rot Vel: 2\n"
           "$Rot Acceleration: 4\n$Allowed Weapons: ()\n$Default Primary: \"\"\n"
           "$Default Secondary: \"\"\n$Attack Style: \"none\"\n$Blind Pursuit Time: 0\n"
           "$FlySnd: \"\"\n$Min FlySnd Volume: 0\n" +
           extra + "$Num Skins: 0\n";
}

inline std::string entity_tbl(const std::string &classes) {
    return "#Entity Classes\n" + classes + "#End\n";
}

inline const char *const silenced_handgun_items_tbl =
    "#Items\n$Class Name: \"silenced 12mm handgun\"\n$HUD Msg Name: XSTR(-1, \"Handgun\")\n"
    "$Y3D Filename: \"\"\n$Y3D Type: \"static\"\n$Count: 12\n$Respawn Time: 0\n$Flags: ()\n"
    "#End\n";

// The class tables of a root that has no classes at all but the item the
// start demands (the entity table last).
inline std::vector<pack_item> empty_class_tables() {
    return {table_pack_item("movemodes.tbl", "#movement modes\n#end\n"),
            table_pack_item("ammo.tbl", "#Ammo\n#End\n"),
            table_pack_item("weapons.tbl", weapons_tbl("")),
            table_pack_item("personas.tbl", personas_tbl),
            table_pack_item("items.tbl", silenced_handgun_items_tbl),
            table_pack_item("entity.tbl", entity_tbl(""))};
}

} // namespace class_tables

class ClassTables : public testing::Test {
  protected:
    temp_dir root{"cindrath_classes"};
    std::map<std::string, std::string> tables = {
        {"foley.tbl", class_tables::foley_tbl},
        {"materials.tbl", minimal_materials_table},
        {"movemodes.tbl", class_tables::movemodes_tbl},
        {"ammo.tbl", class_tables::ammo_tbl},
        {"weapons.tbl", class_tables::weapons_tbl(class_tables::weapon_entry("gun"))},
        {"personas.tbl", class_tables::personas_tbl},
        {"entity.tbl", class_tables::entity_tbl(class_tables::entity_class("thing"))},
    };
    bool sound_started = false;

    // The effect lookups fake_effect_tables puts in place of the effect
    // modules' own; a test may fake one more.
    static inline class_fx_lookups effect_fakes{};

    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        effect_fakes = {};
        yfile_shutdown();
        yfile_init(root.path().c_str(), false);
    }
    void TearDown() override {
        if (sound_started) snd_game_close();
        stand_in_set<const class_fx_lookups>("class_fx_lookups", nullptr);
        yfile_shutdown();
    }

    // The effect tables' lookups, as their modules install them: emitters
    // "smoke" 4 and "sparks" 7, glares "flash" 3, "lamp" 2 and "muzzle" 5,
    // the clip "boom" 9.
    static void fake_effect_tables() {
        effect_fakes.emitter_find_type = [](const char *n) {
            return std::string(n) == "smoke" ? 4 : std::string(n) == "sparks" ? 7 : -1;
        };
        effect_fakes.glare_find_class = [](const char *n) {
            const std::string s = n;
            return s == "flash" ? 3 : s == "lamp" ? 2 : s == "muzzle" ? 5 : -1;
        };
        effect_fakes.yclip_lookup = [](const char *n) { return std::string(n) == "boom" ? 9 : -1; };
        stand_in_set<const class_fx_lookups>("class_fx_lookups", &effect_fakes);
    }

    // Writes the table pack (and any extra files into the root) and starts
    // the file system on it.
    void mount(const std::vector<pack_item> &extra_tables = {}) {
        std::vector<pack_item> items = extra_tables;
        for (const auto &[name, text] : tables)
            items.push_back(table_pack_item(name, text));
        std::string error;
        ASSERT_TRUE(pack_write(root.path() + "/tables.ypp", items, &error)) << error;
        yfile_shutdown();
        yfile_init(root.path().c_str(), true);
        yfile_add_path_type("", ".ypp .bty .y3m .y3c .zqa .tga", true);
    }

    // Sound on the loopback device, with the fixture's waves.
    void start_sound() {
        ASSERT_TRUE(write_sound_project(root.path()));
        std::vector<pack_item> waves;
        for (const char *name : {"a.wav", "b.wav", "c.wav", "d.wav"})
            waves.push_back(
                {name, wave_build(wave_tone(11025, 300, 0.05, 0.5), 1, 11025, WAVE_CODEC_PCM8)});
        ASSERT_TRUE(pack_write(root.path() + "/audio.ypp", waves));
        mount();
        ds_set_output(PLAT_AUDIO_LOOPBACK, 44100);
        ASSERT_EQ(snd_game_init(nullptr, 22050, 16, 2, false, false, false, false), 0);
        sound_started = true;
    }

    // The readers in start-up order, up to and including the entity classes.
    void read_all() {
        gamesound_init();
        material_init();
        movemode_read_table();
        ammo_init();
        weapon_init();
        persona_read_table();
        entity_init();
    }

    void mount_and_read() {
        mount();
        read_all();
    }
};
