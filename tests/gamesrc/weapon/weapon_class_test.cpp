// Weapon classes: every key of "weapons.tbl" and its default, the keys that
// follow others, the player's cycle and preference lists, netgame values,
// the derived fast-shot flags, the fixed types and the table's errors.
#include "gamesrc/entity/weapon_class.h"

#include "gamesrc/entity/class_fx.h"
#include "gamesrc/gamewide/game.h"
#include "tests/support/class_tables.h"
#include "tests/support/entity_probes.h"

#include <cmath>

namespace {

using namespace class_tables;

// Base for the tests below. Each one builds the text of "weapons.tbl" from small entries and reads
// it with read(), then looks at the classes through w(). The effect tables are fakes, so the
// numbers expected for clips, emitters and glares come from there.
class Weapons : public ClassTables {
  protected:
    void SetUp() override {
        ClassTables::SetUp();
        fake_effect_tables();
    }
    void TearDown() override {
        // The difficulty is global and one test changes it, so it is put back to 1 here even when
        // an assertion in that test has failed.
        game_set_difficulty(1);
        ClassTables::TearDown();
    }
    // Replaces the whole table on each call, so nothing from an earlier read in the same test is
    // expected to stay. The second argument fills the secondary section, whose weapons follow the
    // primary ones in numbering.
    void read(const std::string &primaries, const std::string &secondaries = "") {
        tables["weapons.tbl"] = weapons_tbl(primaries, secondaries);
        mount_and_read();
    }
    // An unknown name is reported as a failure and then answered with an empty class, so the
    // checks that follow fail too instead of reading through a null pointer. The reference points
    // at the live class and shows later changes to it.
    const weapon_info &w(const char *name) {
        const weapon_info *info = entity_weapon_class_get(weapon_lookup(name));
        EXPECT_NE(info, nullptr) << name;
        static const weapon_info none{};
        return info ? *info : none;
    }
};

// These four keys are read for a weapon flagged "player_wep" and belong together. In an entry
// without the flag, a cycle position is left unread and stops the reader.
std::string player_keys(int cycle, int pref) {
    return "$Cycle Position: " + std::to_string(cycle) +
           "\n$Pref Position: " + std::to_string(pref) +
           "\n$Fine Aim Region Size: 0.5\n$Fine Aim Region Size SS: 0.5\n";
}

// The entry with text put in before the first line starting with key.
std::string with(std::string entry, const std::string &key, const std::string &text) {
    // The key has to occur in the entry: if it does not, find() gives npos and insert() throws.
    // The entry is a copy, so one base text can serve for many variants.
    entry.insert(entry.find(key), text);
    return entry;
}

// Swaps the first occurrence of line for by. As above, text that is not found makes the call
// throw, so a changed base entry shows up as an error and not as a test of the unmodified text.
std::string replaced(std::string entry, const std::string &line, const std::string &by) {
    entry.replace(entry.find(line), line.size(), by);
    return entry;
}

// Every key, the branches taken.
const char *const full_weapon = R"($Name: "full"
$Display Name: "Full Gun"
$Y3D Filename: "rocket.yfx"
$Flags: ("player_wep" "alt_fire")
$Flags2: ("flame" "has_pilot_flame")
$Cycle Position: 5
$Pref Position: 7
$Fine Aim Region Size: 0.5
$Fine Aim Region Size SS: 0.6
$Weapon Type: "HEAVY"
$Weapon Icon: "icon.tga"
$Damage Type: "explosive"
$3rd Person Y3D: "tp.y3m"
$3rd Person Muzzle Flash Glare: "flash"
$1st Person Mesh: "fp_gun"
$1st person FOV: 70
$Splitscreen FOV: 60
$1st Person offset: <0.1, -0.2, 0.3>
$1st Person offset SS: <0.2, -0.3, 0.4>
$1st person muzzle flash bitmap: ""
$1st person muzzle flash radius: 0.2
$1st person alt muzzle flash bitmap: ""
$1st person alt muzzle flash radius: 0.3
$Silencer Y3D: "silencer.y3m"
$Spark YFX: "sparks.yfx"
+State: "idle" "fp_idle.zqa"
+State: "run" "fp_run.zqa"
+State: "loop_fire" ""
+Action: "fire" "fp_fire.zqa" "voice_one"
+Action: "reload" "" "voice_two"
$Bitmap Filename: "bolt.tga"
$Head Radius: 0.05
+Length: 1.5
+Tail Radius: 0.02
$HUD Icon Filename: ""
$HUD Reticle Filename: ""
$HUD Zoomed Reticle Filename: ""
$HUD Locked Reticle Filename: ""
$PS2 Selection Icon Filemame: "ps2.tga"
$Collision Radius: 0.25
$Max Ammo: 20 30
$Ammo Type: "rounds"
$AI Attack Range: 40 50
$Clip Size: 5 6
$Clip Reload Time: 3
$Clip Drain Time: 0.5
$Mass: 2
$Velocity: 60
$Velocity Multi: 80
$Fire Wait: 1.5
$Alt Fire Wait: 0.75
$Num Projectiles: 2
$Spread Degrees: 1
$Spread Degrees Multi: 2
$AI Spread Degrees: 3 4
$Alt Spread Degrees: 5
$Alt Spread Degrees Multi: 6
$AI Alt Spread Degrees: 7 8
$Start Sound: "voice_one"
$Start Delay: 0.4
$Stop Sound: "voice_two"
$Burst Mode: true
+Burst Count: 4
+Burst Delay: 0.1
+Burst Launch Sound: "a.wav" 5.0 1.0
+Burst Alt Fire: false
$Damage: 100
$Damage Multi: 80
$Alt Damage: 120
$Alt Damage Multi: 90
$AI Damage Scale: 0.5 0.7
$Lifetime: 4
$Lifetime Multi: 3
$Homing: true
+Turn Time: 0.5
+View Cone: 60
+Scanning Range: 100
+Wakeup Time: 0.2
$Launch: "voice_one"
$Alt Launch: "voice_two"
$Silent Launch: "voice_one"
$Underwater Launch: "voice_two"
$Launch Fail: "voice_one"
$Fly Sound: ""
$Zoom Sound: "" 1.0 1.0
$Impact Delay: 0.1
$Impact Delay: 0.2
$Alt Impact Delay: 0.3
$Impact Sound: "Rock" "step_rock"
$Impact Sound: "metal underwater" "step_metal"
$Impact Sound: "Custard" "voice_one"
$Near Miss Sound: "voice_one"
$Near Miss Underwater: "voice_two"
$Delvecut Sound: "voice_one"
$Impact Yclips: ("boom" "puff")
$Impact Yclips Radius: (2.0 0.5)
$Impact Decal: "scorch.tga" 1 2
$Trail emitter: "smoke"
$Damage Radius: 6
$Damage Radius Multi: 5
+Crater Radius: 1.5
$Sticky: true
+Stick Sound: "Metal" "b.wav" 4.0 1.0
+Embedded Y3D Filename: "stuck.yfx"
$Glow: true
+Inner Radius: 1
+Outer Radius: 3
+Color: {255, 0, 51}
$Muzzle Flash Light: true
+Inner Radius: 2
+Outer Radius: 4
+Color: {0, 255, 0}
$Drill Time: 1
$Drill Range: 2
$Drill Charge: 3
$Scorch Bitmap: ""
$Scorch Size: <1, 2, 3>
$Glass Decal Bitmap: ""
$Glass Decal Size: <4, 5, 6>
$Shells Ejected:
+Y3D: "shell.y3m"
+Base Dir: <3, 4, 0>
+Eject Velocity: 2
+Custom Sound Set: "brass"
+Primary Pause Time Before Eject: 0.3
$Clips Ejected:
+Y3D: "clip.y3m"
+Drop Pause Time: 0.6
+Custom Sound Set: "brass"
$Camera Shake:
+Distance: 0.2
+Time: 0.4
$Tracers: true
+Tracer Frequency: 3
+Tracer Effect: "tracer.yfx"
$Piercing: true
+Piercing Power: 0.7
+Ricochet Angle: 60
+Ricochet Bitmap: ""
+Ricochet Size: <0.1, 0.2, 0.3>
$Thrust Lifetime: 1.5
$Reload Zero Drain: 0.25
)";

TEST_F(Weapons, EveryKeyFillsItsField) {
    // Sound is started before the table is read, so that the sound names in it can be turned into
    // the numbers foley_find returns below.
    start_sound();
    read(full_weapon);
    const weapon_info &f = w("full");
    // Both are looked up by name because the numbers depend on the sound table. The two differ, so
    // a field filled from the wrong key can be told apart.
    const int one = foley_find("voice_one"), two = foley_find("voice_two");
    EXPECT_STREQ(f.display_name.c_str(), "Full Gun");
    EXPECT_STREQ(f.mesh_file.c_str(), "rocket.yfx");
    EXPECT_EQ(f.mesh_kind, 3);
    // The mask keeps the part of the word that "$Flags:" fills here. Homing, sticky, burst and
    // others share the word but are set by their own keys and lie above it, so without the mask
    // the comparison would fail.
    EXPECT_EQ(f.flags & 0x7FFFFF, WIF_PLAYER_WEP | WIF_ALT_FIRE);
    EXPECT_EQ(f.flags2 & 0x3FF, WIF2_FLAME | WIF2_HAS_PILOT_FLAME);
    EXPECT_EQ(f.cycle_position, 5);
    EXPECT_EQ(f.pref_position, 7);
    EXPECT_EQ(f.fine_aim_region_size, 0.5f);
    EXPECT_EQ(f.fine_aim_region_size_ss, 0.6f);
    EXPECT_EQ(f.category, WEAPON_CATEGORY_HEAVY);
    EXPECT_STREQ(f.weapon_icon.c_str(), "icon.tga");
    EXPECT_EQ(f.damage_type, DAMAGE_EXPLOSIVE);
    EXPECT_STREQ(f.tp_mesh_file.c_str(), "tp.y3m");
    // The number is the index of "flash" in the fake glare table. The text itself is not kept in
    // this field.
    EXPECT_EQ(f.tp_muzzle_glare, 3);
    EXPECT_STREQ(f.fp_mesh_file.c_str(), "fp_gun");
    EXPECT_EQ(f.fp_fov, 70.0f);
    EXPECT_EQ(f.fp_fov_ss, 60.0f);
    EXPECT_EQ(f.fp_offset.z, 0.3f);
    EXPECT_EQ(f.fp_offset_ss.x, 0.2f);
    EXPECT_EQ(f.fp_muzzle_flash_radius, 0.2f);
    EXPECT_EQ(f.fp_alt_muzzle_flash_radius, 0.3f);
    EXPECT_STREQ(f.silencer_mesh_file.c_str(), "silencer.y3m");
    EXPECT_STREQ(f.spark_effect_file.c_str(), "sparks.yfx");
    // Entries without a motion are dropped, an action's sound with it.
    ASSERT_EQ(f.state_count, 2);
    EXPECT_STREQ(f.states[1].name.c_str(), "run");
    EXPECT_EQ(f.states[1].anim, 0);
    ASSERT_EQ(f.action_count, 1);
    EXPECT_STREQ(f.actions[0].anim_file.c_str(), "fp_fire.zqa");
    EXPECT_EQ(f.actions[0].sound, one);
    EXPECT_EQ(f.head_radius, 0.05f);
    // No flag in the table asks for a tail: the "+Length:" key switches it on.
    EXPECT_TRUE(f.flags & WIF_HAS_TAIL);
    EXPECT_EQ(f.tail_length, 1.5f);
    EXPECT_FLOAT_EQ(f.tail_radius, 0.02f);
    EXPECT_EQ(f.hud_icon, -1);
    // A file name is given for this key, yet the field stays at -1. The key is accepted, so its
    // line does not stop the reader.
    EXPECT_EQ(f.selection_icon, -1);
    EXPECT_EQ(f.collision_radius, 0.25f);
    // Where a key takes two numbers, index 0 is the single-player value and index 1 the one for
    // netgames. This holds for the other pairs below as well.
    EXPECT_EQ(f.max_ammo[1], 30);
    EXPECT_EQ(f.ammo_type, ammo_lookup("rounds"));
    EXPECT_EQ(f.ai_attack_range[1], 50.0f);
    EXPECT_EQ(f.clip_size[0], 5);
    EXPECT_EQ(f.clip_reload_time, 3.0f);
    EXPECT_EQ(f.clip_drain_time, 0.5f);
    EXPECT_EQ(f.mass, 2.0f);
    EXPECT_EQ(f.velocity, 60.0f);
    EXPECT_EQ(f.velocity_multi, 80.0f);
    EXPECT_EQ(f.fire_wait, 1.5f);
    EXPECT_EQ(f.alt_fire_wait, 0.75f);
    EXPECT_EQ(f.num_projectiles, 2);
    EXPECT_EQ(f.spread[1], 2.0f);
    EXPECT_EQ(f.ai_spread[1], 4.0f);
    EXPECT_EQ(f.alt_spread[0], 5.0f);
    EXPECT_EQ(f.alt_spread[1], 6.0f);
    EXPECT_EQ(f.ai_alt_spread[0], 7.0f);
    EXPECT_EQ(f.start_sound, one);
    EXPECT_EQ(f.start_delay, 0.4f);
    EXPECT_EQ(f.stop_sound, two);
    EXPECT_EQ(f.burst_count, 4);
    EXPECT_EQ(f.burst_delay, 0.1f);
    // This key describes a sound file directly and does not name a foley entry, so there is no
    // number to compare with. Zero or more means that the sound was registered.
    EXPECT_GE(f.burst_launch_sound, 0);
    // The burst key sets one of two flags: "+Burst Alt Fire: false" picks the primary fire, true
    // the alternate one.
    EXPECT_TRUE(f.flags & WIF_BURST) << "bursts on primary fire";
    EXPECT_FALSE(f.flags & WIF_BURST_ALT);
    EXPECT_EQ(f.damage_multi, 80.0f);
    EXPECT_EQ(f.alt_damage, 120.0f);
    EXPECT_EQ(f.alt_damage_multi, 90.0f);
    EXPECT_EQ(f.ai_damage_scale[1], 0.7f);
    // The second lifetime has a key of its own, "$Lifetime Multi:", but ends up in the same
    // two-element array as the first.
    EXPECT_EQ(f.lifetime[1], 3.0f);
    EXPECT_TRUE(f.flags & WIF_HOMING);
    EXPECT_EQ(f.turn_time, 0.5f);
    EXPECT_EQ(f.view_cone, 60.0f);
    EXPECT_EQ(f.scanning_range, 100.0f);
    EXPECT_EQ(f.wakeup_time, 0.2f);
    EXPECT_EQ(f.launch_sound, one);
    EXPECT_EQ(f.alt_launch_sound, two);
    EXPECT_EQ(f.silent_launch_sound, one);
    EXPECT_EQ(f.underwater_launch_sound, two);
    EXPECT_EQ(f.launch_fail_sound, one);
    EXPECT_EQ(f.fly_sound, -1);
    EXPECT_EQ(f.zoom_sound, -1);
    // The key has no index: its first appearance fills element 0 and its second element 1.
    EXPECT_EQ(f.impact_delay[1], 0.2f);
    EXPECT_EQ(f.alt_impact_delay[0], 0.3f);
    // The alternate key appears once only, so its second element keeps 0 and does not copy the
    // first.
    EXPECT_EQ(f.alt_impact_delay[1], 0.0f);
    EXPECT_EQ(f.impact_sounds[MATERIAL_ROCK], foley_find("step_rock"));
    // The word "underwater" after the material sends the sound to a second array. The check after
    // the next shows that the dry sound for metal is not filled along with it.
    EXPECT_EQ(f.underwater_impact_sounds[MATERIAL_METAL], foley_find("step_metal"));
    EXPECT_EQ(f.impact_sounds[MATERIAL_METAL], -1);
    EXPECT_EQ(f.impact_sounds[MATERIAL_DEFAULT], one) << "an unknown material is the default";
    EXPECT_EQ(f.near_miss_sound, one);
    EXPECT_EQ(f.near_miss_underwater_sound, two);
    EXPECT_EQ(f.crater_sound, one);
    ASSERT_EQ(f.impact_yclip_count, 2);
    // "boom" is in the fake clip table under 9 and "puff" is not, so that one gets -1. It still
    // takes up a place and keeps its name, which leaves the radii lined up with the clips by
    // index.
    EXPECT_EQ(f.impact_yclips[0], 9);
    EXPECT_EQ(f.impact_yclips[1], -1);
    EXPECT_STREQ(f.impact_yclip_names[1].c_str(), "puff");
    EXPECT_EQ(f.impact_yclip_radius[1], 0.5f);
    EXPECT_EQ(f.trail_emitter, 4);
    EXPECT_EQ(f.damage_radius, 6.0f);
    EXPECT_EQ(f.damage_radius_multi, 5.0f);
    EXPECT_EQ(f.crater_radius, 1.5f);
    EXPECT_TRUE(f.flags & WIF_STICKY);
    // As with the burst sound, the file is given in the entry itself, so all that can be asked is
    // that some number was assigned.
    EXPECT_GE(f.stick_sounds[MATERIAL_METAL], 0);
    EXPECT_STREQ(f.embedded_mesh_file.c_str(), "stuck.yfx");
    // No key gives the intensity: switching the light on sets it to 1, and a class without the
    // light has 0.
    EXPECT_EQ(f.glow.intensity, 1.0f);
    EXPECT_EQ(f.glow.outer_radius, 3.0f);
    // Colours are written as 0 to 255 and stored as fractions: 51 / 255 = 0.2, and the green of
    // the light below is 255 / 255 = 1.
    EXPECT_FLOAT_EQ(f.glow.blue, 0.2f);
    EXPECT_EQ(f.muzzle_flash_light.inner_radius, 2.0f);
    EXPECT_EQ(f.muzzle_flash_light.green, 1.0f);
    EXPECT_EQ(f.drill_time, 1.0f);
    EXPECT_EQ(f.drill_range, 2.0f);
    EXPECT_EQ(f.drill_charge, 3.0f);
    EXPECT_EQ(f.scorch_size.z, 3.0f);
    EXPECT_EQ(f.glass_decal_size.x, 4.0f);
    EXPECT_STREQ(f.shell_mesh_file.c_str(), "shell.y3m");
    // The direction <3, 4, 0> has length 5, so it becomes <0.6, 0.8, 0>. The speed is kept apart
    // in the eject velocity, and the length written in the table has no effect.
    EXPECT_FLOAT_EQ(f.shell_base_dir.x, 0.6f) << "normalised";
    EXPECT_FLOAT_EQ(f.shell_base_dir.y, 0.8f);
    EXPECT_EQ(f.shell_eject_velocity, 2.0f);
    EXPECT_EQ(f.shell_sound_set, material_find("brass"));
    // Needed next to the check before it, which would also pass if the set were unknown and both
    // sides were null.
    EXPECT_NE(f.shell_sound_set, nullptr);
    EXPECT_EQ(f.shell_eject_pause, 0.3f);
    EXPECT_STREQ(f.clip_mesh_file.c_str(), "clip.y3m");
    EXPECT_EQ(f.clip_drop_pause, 0.6f);
    EXPECT_EQ(f.clip_sound_set, f.shell_sound_set);
    EXPECT_TRUE(f.flags & WIF_CAMERA_SHAKE);
    EXPECT_EQ(f.camera_shake_time, 0.4f);
    EXPECT_TRUE(f.flags & WIF_TRACERS);
    EXPECT_EQ(f.tracer_frequency, 3);
    EXPECT_STREQ(f.tracer_effect_file.c_str(), "tracer.yfx");
    EXPECT_TRUE(f.flags & WIF_PIERCING);
    EXPECT_EQ(f.piercing_power, 0.7f);
    // The angle is stored as its cosine, and cos 60° is 0.5. Compare it with a cosine and not with
    // degrees. The tolerance allows for rounding in the conversion.
    EXPECT_NEAR(f.ricochet_cos, 0.5f, 1e-6f);
    EXPECT_EQ(f.ricochet_size.y, 0.2f);
    EXPECT_EQ(f.thrust_lifetime, 1.5f);
    EXPECT_EQ(f.reload_zero_drain, 0.25f);
    // None of these has a key in the table. After reading they must be -1 and not 0, because 0
    // would be a valid index.
    for (int32_t prop : {f.fp_weapon_prop, f.fp_silencer_prop, f.fp_thruster_prop,
                         f.fp_shell_eject_prop, f.fp_clip_eject_prop, f.tp_muzzle_prop})
        EXPECT_EQ(prop, -1);
}

TEST_F(Weapons, OptionalKeysLeftOutKeepTheirDefaults) {
    // Two entries from the same minimal text. The first names an ammo type that does not exist;
    // the second gives only the netgame damage, to show which values are copied from it.
    read(replaced(weapon_entry("gun"), "$Ammo Type: \"rounds\"", "$Ammo Type: \"darts\"") +
         with(weapon_entry("multi"), "$Lifetime:", "$Damage Multi: 7\n"));
    const weapon_info &g = w("gun");
    EXPECT_STREQ(g.display_name.c_str(), "gun");
    EXPECT_EQ(g.mesh_kind, 0);
    EXPECT_EQ(g.flags2, 0u);
    EXPECT_EQ(g.cycle_position, -1);
    EXPECT_EQ(g.pref_position, -1);
    EXPECT_EQ(g.fine_aim_region_size, 0.65f);
    // Without the split-screen key, the size is the same as the normal one.
    EXPECT_EQ(g.fine_aim_region_size_ss, 0.65f);
    EXPECT_EQ(g.category, WEAPON_CATEGORY_NONE);
    EXPECT_EQ(g.tp_muzzle_glare, -1);
    EXPECT_EQ(g.fp_fov, 90.0f);
    EXPECT_EQ(g.fp_muzzle_flash_bitmap, -1);
    EXPECT_EQ(g.fp_alt_muzzle_flash_bitmap, -1) << "no sprite, not bitmap 0";
    EXPECT_EQ(g.bitmap, -1);
    EXPECT_EQ(g.ammo_type, -1) << "an ammo type nobody has";
    EXPECT_EQ(g.clip_size[0], 0);
    EXPECT_EQ(g.clip_reload_time, 2.0f);
    EXPECT_EQ(g.clip_drain_time, 1.0f);
    // Values left out follow their single-player or primary counterpart: 50 is the entry's own
    // velocity, and the 0.5 below is its fire wait. A default of 0 here would leave netgame shots
    // standing still.
    EXPECT_EQ(g.velocity_multi, 50.0f);
    EXPECT_EQ(g.alt_fire_wait, 0.5f);
    EXPECT_EQ(g.num_projectiles, 1);
    EXPECT_EQ(g.spread[1], 0.0f);
    EXPECT_EQ(g.ai_damage_scale[0], 1.0f);
    // A scale has to default to 1 and not to 0, or computer-controlled shooters would do no
    // damage.
    EXPECT_EQ(g.ai_damage_scale[1], 1.0f);
    EXPECT_EQ(g.damage_multi, 10.0f);
    EXPECT_EQ(g.alt_damage, 10.0f);
    EXPECT_EQ(g.lifetime[1], 2.0f);
    // Unlike velocity and damage, this is expected to be 0 here.
    EXPECT_EQ(g.damage_radius_multi, 0.0f);
    EXPECT_EQ(g.crater_radius, 0.0f);
    EXPECT_EQ(g.glow.intensity, 0.0f);
    EXPECT_EQ(g.muzzle_flash_light.intensity, 0.0f);
    EXPECT_TRUE(string_is_empty(g.shell_mesh_file));
    EXPECT_EQ(g.shell_sound_set, nullptr);
    // Each of these bits belongs to a block or key that the minimal entry leaves out, so one
    // turning up would mean a block was entered without being asked for.
    EXPECT_EQ(g.flags & (WIF_HOMING | WIF_STICKY | WIF_BURST | WIF_TRACERS | WIF_PIERCING |
                         WIF_CAMERA_SHAKE | WIF_HAS_TAIL),
              0u);
    // All three per-material arrays are checked in full, since 0 is a valid sound number and an
    // element left at 0 would play the wrong sound.
    for (int m = 0; m < MATERIAL_COUNT; ++m)
        EXPECT_TRUE(g.impact_sounds[m] == -1 && g.underwater_impact_sounds[m] == -1 &&
                    g.stick_sounds[m] == -1)
            << m;
    EXPECT_EQ(g.range, 100.0f) << "velocity x lifetime";
    // The alternate multiplayer damage follows the multiplayer damage.
    EXPECT_EQ(w("multi").alt_damage, 10.0f);
    // The value comes from the netgame damage of 7 and not from the alternate damage of 10, so the
    // copying goes within the same game mode.
    EXPECT_EQ(w("multi").alt_damage_multi, 7.0f);
}

TEST_F(Weapons, KeysThatFollowOthersAndLinesTheReaderDrops) {
    // A minimal entry without "player_wep" and without a bitmap. The refused cases below are each
    // this text with one line added or repeated.
    const std::string base = weapon_entry("w");
    // Accepted: a bitmap name of four characters is none and reads no radius;
    // "+Burst Alt Fire:" true bursts the alternate fire.
    read(replaced(base, "$Bitmap Filename: \"\"", "$Bitmap Filename: \"a.tg\"") +
         with(weapon_entry("b"), "$Damage:",
              "$Burst Mode: true\n+Burst Count: 2\n+Burst Delay: 0.1\n"
              "+Burst Launch Sound: \"\"\n+Burst Alt Fire: yes\n") +
         with(weapon_entry("off"), "$Damage:", "$Burst Mode: false\n"));
    EXPECT_EQ(w("w").bitmap, -1);
    EXPECT_EQ(w("w").head_radius, 0.0f);
    // Together with the full weapon, which has false here, this shows that the key moves the burst
    // from one fire to the other and does not add to it.
    EXPECT_TRUE(w("b").flags & WIF_BURST_ALT);
    EXPECT_FALSE(w("b").flags & WIF_BURST);
    EXPECT_EQ(w("b").burst_count, 2);
    // With the mode off, the entry has no burst sub-keys at all and still reads to its end, so
    // they are only looked for when it is on.
    EXPECT_FALSE(w("off").flags & (WIF_BURST | WIF_BURST_ALT));

    // Refused: each line left unread fails at the next key the reader needs.
    const struct {
        // Each added line depends on something missing: a cycle position on "player_wep", a head
        // radius on a bitmap. A third impact delay finds both places taken. The reader does not
        // skip such a line but stops at it while looking for the key named beside it.
        std::string entry;
        const char *expected;
    } cases[] = {
        {with(base, "$Damage Type:", "$Cycle Position: 1\n"), "\\$Damage Type:"},
        {with(base, "$Collision Radius:", "$Head Radius: 0.1\n"), "\\$Collision Radius:"},
        {with(base,
              "$Impact Yclips:", "$Impact Delay: 0.1\n$Impact Delay: 0.2\n$Impact Delay: 0.3\n"),
         "\\$Impact Yclips:"},
        {with(base, "$Collision Radius:", "+Action: \"a\" \"a.zqa\" \"\"\n"),
         "\\$Collision Radius:"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected);
        // The read runs in a child process, so the exit does not end the tests and the classes
        // here stay as they were. The expected text is a regular expression, which is why the
        // dollar signs are escaped.
        EXPECT_DEATH(read(c.entry), std::string("Expected \"") + c.expected + "\"");
    }
}

TEST_F(Weapons, PlayerWeaponsFillTheCycleAndPreferenceLists) {
    // Numbers follow the order in the table, primaries first: pistol 0, rifle 1, turret gun 2,
    // vehicle gun 3. The vehicle gun repeats the pistol's positions on purpose, and the read must
    // not report a duplicate.
    read(weapon_entry("pistol", "(\"player_wep\")",
                      player_keys(3, 0) + "$Weapon Type: \"semi-auto\"\n$Weapon Icon: \"\"\n") +
             weapon_entry("rifle", "(\"player_wep\")", player_keys(31, 2)) +
             weapon_entry("turret gun"),
         weapon_entry("vehicle gun", "(\"player_wep\")", player_keys(3, 0)));
    EXPECT_EQ(weapon_cycle[3].weapon_type, 0);
    EXPECT_EQ(weapon_cycle[3].category, WEAPON_CATEGORY_SEMI_AUTO);
    // Position 31 is the highest one accepted. The first error case below uses 32.
    EXPECT_EQ(weapon_cycle[31].weapon_type, 1);
    EXPECT_EQ(weapon_pref[0], 0);
    EXPECT_EQ(weapon_pref[2], 1);
    int used = 0;
    for (int i = 0; i < WEAPON_CYCLE_SLOTS; ++i)
        used += (weapon_cycle[i].weapon_type >= 0) + (weapon_pref[i] >= 0);
    // Two player weapons with one place in each list make four. The turret gun has no positions
    // and adds nothing.
    EXPECT_EQ(used, 4) << "a secondary weapon takes no place even with the same positions";
    // Equal to the number of primary weapons, so the type at this index is already the first
    // secondary one, as the next two checks show at 2 and 3.
    EXPECT_EQ(weapon_secondary_start, 3);
    EXPECT_FALSE(entity_weapon_class_is_secondary(2));
    EXPECT_TRUE(entity_weapon_class_is_secondary(3));
    EXPECT_EQ(w("vehicle gun").is_secondary, 1);

    // Each table breaks one rule and keeps the others: the duplicate cycle pair has different
    // preferences, and the duplicate preference pair different cycle positions. The message then
    // shows which check caught it.
    const struct {
        std::string table;
        const char *message;
    } cases[] = {
        {weapon_entry("a", "(\"player_wep\")", player_keys(32, 0)),
         "Invalid cycle position in weapons.tbl!"},
        {weapon_entry("a", "(\"player_wep\")", player_keys(4, 0)) +
             weapon_entry("b", "(\"player_wep\")", player_keys(4, 1)),
         "Duplicate cycle positions in weapons.tbl!"},
        {weapon_entry("a", "(\"player_wep\")", player_keys(0, -1)),
         "Invalid pref position in weapons.tbl!"},
        {weapon_entry("a", "(\"player_wep\")", player_keys(0, 9)) +
             weapon_entry("b", "(\"player_wep\")", player_keys(1, 9)),
         "Duplicate pref positions in weapons.tbl!"},
    };
    for (const auto &c : cases)
        EXPECT_DEATH(read(c.table), c.message);
}

TEST_F(Weapons, NetgamesSwitchEveryPairAndTheDifficulty) {
    read(full_weapon);
    // A reference to the class itself, so it sees the values change in place when the calls below
    // switch them. A copy would go on showing the old ones.
    const weapon_info &f = w("full");
    // Gathers the values in use into one list, so a whole switch is compared at once. The order
    // here must match the two lists below, and a new pair has to be added to all three.
    auto current = [&] {
        return std::vector<float>{
            float(f.max_ammo_cur), f.ai_attack_range_cur, float(f.clip_size_cur),
            f.spread_cur,          f.alt_spread_cur,      f.ai_spread_cur,
            f.ai_alt_spread_cur,   f.ai_damage_scale_cur, f.damage_radius_cur,
            f.lifetime_cur,        f.velocity_cur};
    };
    const std::vector<float> single = {20, 40, 5, 1, 5, 3, 7, 0.5f, 6, 4, 60};
    const std::vector<float> multi = {30, 50, 6, 2, 6, 4, 8, 0.7f, 5, 3, 80};
    EXPECT_EQ(current(), single);
    // Set to something other than 0 first, so that the forced value and the later return can both
    // be seen.
    game_set_difficulty(2);
    weapon_apply_multi_values();
    EXPECT_EQ(current(), multi);
    // A netgame runs at difficulty 0 whatever the player chose. The choice is remembered and comes
    // back as 2 when the single-player values are applied.
    EXPECT_EQ(game_get_difficulty(), 0);
    EXPECT_EQ(f.range, 240.0f) << "the range stays the single-player one";
    // The netgame damage of this weapon is 80, but switching does not bring it into the damage
    // field.
    EXPECT_EQ(f.damage, 100.0f) << "damage is chosen at each hit";
    weapon_apply_single_values();
    EXPECT_EQ(current(), single);
    EXPECT_EQ(game_get_difficulty(), 2);
}

TEST_F(Weapons, FastShotsAreDerivedFromSpeedFlagsAndWaits) {
    // A shot is fast from a speed of 100: 99.9 gets no flag even with short waits. A fast shot
    // also counts as single if its wait is short, with 0.25 still in and 0.26 out, or if the
    // weapon is semi-automatic whatever the wait. Continuous fire rules this out, separately for
    // primary and alternate fire.
    const struct {
        const char *flags;
        const char *velocity, *fire_wait, *alt_wait;
        uint32_t want;
    } cases[] = {
        {"()", "99.9", "0.1", "0.1", 0},
        {"()", "100", "0.25", "0.26", WIF2_FAST | WIF2_FAST_SINGLE},
        {"(\"semi_automatic\")", "150", "1", "1",
         WIF2_FAST | WIF2_FAST_SINGLE | WIF2_FAST_SINGLE_ALT},
        {"(\"continuous_fire\")", "200", "0.1", "0.1", WIF2_FAST | WIF2_FAST_SINGLE_ALT},
        {"(\"alt_continuous_fire\" \"semi_automatic\")", "200", "1", "1",
         WIF2_FAST | WIF2_FAST_SINGLE},
    };
    std::string table;
    // Numbers the names w0, w1 and so on. The same number is the class's index, since the entries
    // are read in order, and the last loop uses it to find each expected value.
    int n = 0;
    for (const auto &c : cases) {
        std::string e = weapon_entry("w" + std::to_string(n++), c.flags);
        e = replaced(e, "$Velocity: 50", std::string("$Velocity: ") + c.velocity);
        // The alternate wait goes in directly after the primary one, as part of the same
        // replacement, because the reader takes the keys in a fixed order.
        e = replaced(e, "$Fire Wait: 0.5",
                     std::string("$Fire Wait: ") + c.fire_wait + "\n$Alt Fire Wait: " + c.alt_wait);
        table += e;
    }
    // All cases share a single table and a single read, so flags left over from one entry to the
    // next would show up too.
    read(table);
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(entity_weapon_class_get(i)->flags2 &
                      (WIF2_FAST | WIF2_FAST_SINGLE | WIF2_FAST_SINGLE_ALT),
                  cases[i].want)
            << i;
}

TEST_F(Weapons, FixedTypesAndLookups) {
    // The numbers run through both sections: gun is 0, Shotgun 1 and the secondary drill 2. Index
    // 3 is therefore the first one past the end.
    read(weapon_entry("gun") + weapon_entry("Shotgun"), weapon_entry("drill"));
    EXPECT_EQ(weapon_lookup("SHOTGUN"), 1);
    EXPECT_EQ(weapon_lookup("bow"), -1);
    EXPECT_EQ(entity_weapon_class_get(3), nullptr);
    // Turns a type fixed in the code into its place in the table that was read. A fixed type the
    // table lacks gets -1, so the value has to be checked before it is used as an index.
    EXPECT_EQ(weapon_fixed_type[WEAPON_SHOTGUN], 1);
    EXPECT_EQ(weapon_fixed_type[WEAPON_DRILL], 2) << "names ignore case";
    EXPECT_EQ(weapon_fixed_type[WEAPON_HEAP], -1);
    // These names are part of the code and do not depend on the table, which has neither of the
    // two weapons here.
    EXPECT_STREQ(weapon_fixed_name(WEAPON_HANDGUN_12MM), "12mm handgun");
    EXPECT_STREQ(weapon_fixed_name(WEAPON_SEA_CREATURE_ATTACK), "Sea Creature Attack");
}

TEST_F(Weapons, PlayerWeaponsPageInTheirImpactClips) {
    // The fake is a lambda without captures, so what it records has to be static. It keeps its
    // contents between runs of the test and is emptied first.
    static std::vector<int> paged;
    paged.clear();
    effect_fakes.yclip_page_in = [](int type) { paged.push_back(type); };
    const std::string clips = "$Impact Yclips: (\"boom\" \"unknown\")";
    // Two weapons with the same clips, of which only the gun belongs to the player. "unknown" is
    // in no clip table and becomes -1, which must not be handed on as a clip number.
    read(replaced(weapon_entry("gun", "(\"player_wep\")", player_keys(0, 0)), "$Impact Yclips: ()",
                  clips) +
         replaced(weapon_entry("turret"), "$Impact Yclips: ()", clips));
    weapon_page_in_player_weapons();
    EXPECT_EQ(paged, std::vector<int>{9}) << "known clips of player weapons only";
    // Asked for by number, the turret's clips do page in, although it is not a player weapon: the
    // player check sits in the call above. Index 7 is past the table and adds nothing, so 9
    // appears just twice.
    weapon_page_in_yclips(1);
    weapon_page_in_yclips(7);
    EXPECT_EQ(paged, (std::vector<int>{9, 9}));
}

TEST_F(Weapons, TableErrorsEndTheProgram) {
    const std::string base = weapon_entry("w");
    std::string many, states, actions;
    // The loop runs up to and including the limit, so it makes exactly one type too many. Each has
    // its own name, so the count is what the reader objects to.
    for (int i = 0; i <= MAX_WEAPON_TYPES; ++i)
        many += weapon_entry("w" + std::to_string(i));
    // Four states where three fit, and below it thirteen actions where twelve fit: each is one
    // over the limit, the smallest input that must be refused.
    for (int i = 0; i < 4; ++i)
        states += "+State: \"idle\" \"i.zqa\"\n";
    for (int i = 0; i < 13; ++i)
        actions += "+Action: \"fire\" \"f.zqa\" \"\"\n";
    const struct {
        std::string table;
        const char *message;
    } cases[] = {
        {many, "Too many weapon types in weapons.tbl!"},
        {with(base, "$Bitmap Filename:", states), "more than 3 \\+State: entries"},
        {with(base, "$Bitmap Filename:", actions), "more than 12 \\+Action: entries"},
        {replaced(base, "$Impact Yclips: ()", "$Impact Yclips: (\"a\" \"b\" \"c\" \"d\")"),
         "more than 3 impact yclips"},
        {replaced(base, "$Flags: ()", "$Flags: (\"laser\")"), "a valid flag name"},
    };
    // All of these end the program instead of dropping the extra or unknown entry, so a faulty
    // table cannot start a game with part of its contents. The plus signs in the messages are
    // escaped for the pattern.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_DEATH(read(c.table), c.message);
    }
    // The table is removed and the files are mounted without being read, so that the read, and
    // with it the exit, happens inside the death test and not in this process.
    tables.erase("weapons.tbl");
    mount();
    EXPECT_DEATH(read_all(), "Unable to open weapons.tbl");
}

} // namespace
