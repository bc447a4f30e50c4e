// Entity classes: every key of "entity.tbl" and its default, the flag and
// name tables, the table's errors, and the prop points, eye and collision
// spheres a class takes from the sample figure.
#include "gamesrc/entity/entity_class.h"

#include "gamesrc/entity/class_fx.h"
#include "gamesrc/object/physics.h"
#include "tests/support/class_tables.h"
#include "tools/characters/sample_figure.h"
#include "tools/meshes/sample_meshes.h"
#include "ysdk/ca/ca_anim.h"
#include "ysdk/ca/character.h"
#include "ysdk/geom/ymesh.h"

#include <cmath>

namespace {

using namespace class_tables;

// Radians in a degree. The table gives eye limits in degrees and the class holds them in radians,
// so -45 becomes about -0.785.
constexpr float DEG = 0.017453292f;

class EntityClasses : public ClassTables {
  protected:
    void SetUp() override {
        ClassTables::SetUp();
        // Only "gun" and "rifle" are defined. The tests use "bow" as a weapon that does not exist,
        // so it must not be added here.
        tables["weapons.tbl"] = weapons_tbl(weapon_entry("gun") + weapon_entry("rifle"));
        // A single persona with its sounds left blank, so that "Grunt" in a class can resolve to
        // index 0.
        tables["personas.tbl"] = "#Personas\n$Name: \"grunt\"\n$Alert: \"\"\n$Under Alert: \"\"\n"
                                 "$Cower: \"\"\n$Flee: \"\"\n$Use Key: \"\"\n$Timeout: \"\"\n"
                                 "$Humming: \"\"\n$Fight Single: \"\"\n$Fight Mult: \"\"\n"
                                 "$Panic: \"\"\n#End\n";
        fake_effect_tables();
    }
    // Replaces the whole entity table and reads the tables again. A test may call it more than
    // once, or inside EXPECT_DEATH, where the failing read happens in a child process.
    void read(const std::string &classes) {
        tables["entity.tbl"] = entity_tbl(classes);
        mount_and_read();
    }
    // ASSERT cannot be used in a function that returns a value, so a missing class is reported
    // with EXPECT and an empty one is returned. The test then fails on its checks instead of
    // crashing on a null pointer.
    const entity_info &cls(const char *name) {
        const entity_info *c = entity_class_get(entity_find_class(name));
        EXPECT_NE(c, nullptr) << name;
        static const entity_info none{};
        return c ? *c : none;
    }
};

// Every key once, in the table's order.
const char *const full_class = R"($Name: "full"
$Y3D Filename: "figure.ycm"
$Debris Filename: "debris.y3m"
$LOD Distances: {10, 20, 30, 40, 50}
$Corpse Y3D Filename: "corpse.y3m"
$Corpse Emitter: "smoke"
$Corpse Emitter Lifetime: 4.5
$Movemode: "run"
$Mass: 75
$Material: "metal"
$Flags: ("walk" "humanoid")
$Flags2: ("merc" "tankbot")
$Collision Radius: 0.6
$Collision Damage Given: 3
$Movement Radius: 7
$FOV: 90
$Envirosuit: 25
$Life: -1
$Damage Type Factor: "FIRE" 2.0
$Damage Type Factor: "scalding" 0.5
$Min Relative Eye PHB: <-45, -90, 0>
$Max Relative Eye PHB: <45, 90, 10>
$Max Vel: 6
+slow factor: 0.5
+fast factor: 2
$Acceleration: 12
$Max Rot Vel: 3
$Rot Acceleration: 6
$Allowed Weapons: ("rifle" "bow" "GUN")
$Default Primary: "rifle"
$Default Secondary: "bow"
$Force Launch Sound: "voice_one"
$Default Melee: "gun"
$Primary Muzzle Glare Name: "muzzle"
$Primary Warmup FX: "warm.yfx"
$Thruster YFX 1: "jet.yfx"
$Thruster YFX 2: ""
$Corona (Glare) 1: "lamp" "headlamp"
$Corona (Glare) 2: "" ""
$Corona (Glare) 3: "lamp" "other"
$Helmet Y3D Filename: "helmet.y3m"
$Unholster Delay: 0.5
$Attack Style: "STAND_GROUND"
$Blind Pursuit Time: 4
$Persona: "Grunt"
$FlySnd: "fly.wav" 5.0 0.8
$Min FlySnd Volume: 0.2
$Move Sound: "voice_one"
$Engine Rev Fwd Sound: "voice_two"
$Engine Rev Back Sound: "no such"
$StartleSnd: "voice_one"
$AttachSnd: "voice_two"
$DetachSnd: "voice_one"
$RotateSnd: "voice_two"
$Footstep Sound: "step_rock"
$Footstep Sound: "step_metal"
$Climb Footstep Sounds: "climb_fence"
$Crawl Footstep Sound: "voice_one"
$LandSnd: "step_metal"
$Impact Death Sound: "voice_two"
$JumpSnd: "voice_one"
$HeadLamp On Sound: "voice_two"
$HeadLamp Off Sound: "voice_one"
$Low_Pain Sounds: "voice_two"
$Med_Pain Sounds: "voice_one"
$Squash Sounds: "voice_two"
$DeathSnd: "voice_one"
$Explode Anim: "boom"
$Explode Anim Radius: 3
$Explode Offset: <0, 1, 2>
$emitter: "smoke"
$emitter: "fog"
$emitter: "sparks"
$emitter: "smoke"
+State: "stand" "idle.zqa"
+State: "walk" "walk.zqa"
+Footstep Trigger: 0.2 0.7
+Action: "reload" "reload.zqa" "voice_one"
+Action: "speak" "" "voice_two"
+Weapon Specific: "rifle"
+Spine Adjustment: 0.3
+State: "stand" "rifle_idle.zqa"
+Action: "fire_stand" "rifle_fire.zqa" "voice_one"
$Use: "vehicle"
+radius: 2.5
$Collision Sphere: "head" 2.0 1.5
+radius: 0.3
+spring constant: 100
+spring length: 0.2
$Collision Sphere: "a_sphere_name_of_thirty_characters" 1 1
$Collision Sphere: "s3" 1 1
$Collision Sphere: "s4" 1 1
$Collision Sphere: "s5" 1 1
$Collision Sphere: "s6" 1 1
$Collision Sphere: "s7" 1 1
$Collision Sphere: "s8" 1 1
$Collision Sphere: "s9" 1 1
$Num Skins: 2
$Skin: "red" ("a.tga" "b.tga")
$Skin: "blue" ()
$Cockpit YFX: "cockpit.yfx"
$Body Temperature(F): 98.6
)";

TEST_F(EntityClasses, EveryKeyFillsItsField) {
    read(full_class);
    // The reference points into the class table, so it must not be used after another read.
    const entity_info &c = cls("full");
    const int one = foley_find("voice_one"), two = foley_find("voice_two");
    const int rifle = weapon_lookup("rifle"), gun = weapon_lookup("gun");
    EXPECT_STREQ(c.mesh_file.c_str(), "figure.ycm");
    EXPECT_EQ(c.mesh_kind, 2);
    EXPECT_STREQ(c.debris_file.c_str(), "debris.y3m");
    // The entry lists five distances and four fit; the numbers after the cap are still parsed, or
    // the next key would not be found.
    ASSERT_EQ(c.lod_count, 4) << "the fifth distance is dropped";
    EXPECT_EQ(c.lod_distances[3], 40.0f);
    EXPECT_STREQ(c.corpse_mesh_file.c_str(), "corpse.y3m");
    EXPECT_EQ(c.corpse_emitter, 4);
    EXPECT_EQ(c.corpse_emitter_lifetime, 4.5f);
    EXPECT_STREQ(c.move_mode_name.c_str(), "run");
    EXPECT_EQ(c.mass, 75.0f);
    EXPECT_EQ(c.material, MATERIAL_METAL);
    EXPECT_EQ(c.flags, ECF_WALK | ECF_HUMANOID);
    EXPECT_EQ(c.flags2, ECF2_MERC | ECF2_TANKBOT);
    EXPECT_EQ(c.collision_radius, 0.6f);
    EXPECT_EQ(c.collision_damage_given, 3.0f);
    EXPECT_EQ(c.movement_radius, 7.0f);
    // The table gives the full angle of 90 degrees, and the class keeps the cosine of half of it:
    // cos 45 is 0.7071.
    EXPECT_FLOAT_EQ(c.fov_cos, 0.70710677f);
    EXPECT_EQ(c.envirosuit, 25.0f);
    EXPECT_EQ(c.life, -1.0f);
    // The key may be repeated, one damage type at a time, and the type is found in any case. Types
    // that are not named keep a factor of 1.
    EXPECT_EQ(c.damage_factors[DAMAGE_FIRE], 2.0f);
    EXPECT_EQ(c.damage_factors[DAMAGE_SCALDING], 0.5f);
    EXPECT_EQ(c.damage_factors[DAMAGE_BULLET], 1.0f);
    EXPECT_EQ(c.damage_factors[DAMAGE_SUFFOCATION], 1.0f);
    EXPECT_FLOAT_EQ(c.eye_min_phb.x, -45 * DEG);
    EXPECT_FLOAT_EQ(c.eye_min_phb.y, -90 * DEG);
    EXPECT_FLOAT_EQ(c.eye_max_phb.z, 10 * DEG);
    EXPECT_EQ(c.max_vel, 6.0f);
    EXPECT_EQ(c.slow_factor, 0.5f);
    EXPECT_EQ(c.fast_factor, 2.0f);
    EXPECT_EQ(c.acceleration, 12.0f);
    EXPECT_EQ(c.max_rot_vel, 3.0f);
    EXPECT_EQ(c.rot_acceleration, 6.0f);
    // The list is ("rifle" "bow" "GUN"). The undefined "bow" is passed over without an error and
    // "GUN" finds "gun", so names after an unknown one still count.
    EXPECT_TRUE(c.allowed_weapons[rifle] && c.allowed_weapons[gun]);
    EXPECT_EQ(c.default_primary, rifle);
    EXPECT_EQ(c.default_secondary, -1) << "an undefined weapon";
    EXPECT_EQ(c.force_launch_sound, one);
    EXPECT_EQ(c.default_melee, gun);
    EXPECT_EQ(c.primary_muzzle_glare, 5);
    EXPECT_STREQ(c.warmup_fx_name.c_str(), "warm.yfx");
    // The second thruster has an empty name and still takes a place, which keeps the numbering in
    // line with the points on the mesh.
    ASSERT_EQ(c.thruster_count, 2);
    EXPECT_STREQ(c.thruster_fx_names[0], "jet.yfx");
    EXPECT_STREQ(c.thruster_fx_names[1], "");
    // An empty corona name still counts; only a "headlamp" one is a headlamp.
    ASSERT_EQ(c.corona_glares.count, 3);
    EXPECT_EQ(c.corona_glares.items[1], -1);
    ASSERT_EQ(c.headlamp_glares.count, 1);
    EXPECT_EQ(c.headlamp_glares.items[0], 2);
    EXPECT_STREQ(c.helmet_mesh_file.c_str(), "helmet.y3m");
    EXPECT_EQ(c.unholster_delay, 0.5f);
    EXPECT_EQ(c.attack_style, ATTACK_STYLE_STAND_GROUND);
    EXPECT_EQ(c.blind_pursuit_time, 4.0f);
    EXPECT_EQ(c.persona, 0);
    EXPECT_STREQ(c.fly_sound_file.c_str(), "fly.wav");
    EXPECT_EQ(c.fly_sound, -1) << "registered by each entity, not the table";
    EXPECT_EQ(c.fly_sound_min_dist, 5.0f);
    EXPECT_EQ(c.fly_sound_volume, 0.8f);
    EXPECT_EQ(c.min_fly_sound_volume, 0.2f);
    EXPECT_EQ(c.move_sound, one);
    EXPECT_EQ(c.engine_rev_fwd_sound, two);
    // An unknown name for this sound gives -1. That is gentler than the footstep, climb and
    // landing sounds, where an unknown name ends the program.
    EXPECT_EQ(c.engine_rev_back_sound, -1);
    EXPECT_EQ(c.startle_sound, one);
    EXPECT_EQ(c.attach_sound, two);
    EXPECT_EQ(c.detach_sound, one);
    EXPECT_EQ(c.rotate_sound, two);
    // The key names no material: the slot follows from the foley sound, so "step_rock" lands under
    // rock and "step_metal" under metal. Materials that got no sound stay at -1.
    EXPECT_EQ(c.footstep_sounds[MATERIAL_ROCK], foley_find("step_rock"));
    EXPECT_EQ(c.footstep_sounds[MATERIAL_METAL], foley_find("step_metal"));
    EXPECT_EQ(c.footstep_sounds[MATERIAL_DEFAULT], -1);
    EXPECT_EQ(c.climb_footstep_sounds[2], foley_find("climb_fence"));
    EXPECT_EQ(c.climb_footstep_sounds[0], -1);
    EXPECT_EQ(c.crawl_footstep_sound, one);
    EXPECT_EQ(c.land_sounds[MATERIAL_METAL], foley_find("step_metal"));
    EXPECT_EQ(c.impact_death_sound, two);
    EXPECT_EQ(c.jump_sound, one);
    EXPECT_EQ(c.headlamp_on_sound, two);
    EXPECT_EQ(c.headlamp_off_sound, one);
    EXPECT_EQ(c.low_pain_sounds, two);
    EXPECT_EQ(c.med_pain_sounds, one);
    EXPECT_EQ(c.squash_sounds, two);
    EXPECT_EQ(c.death_sound, one);
    EXPECT_EQ(c.explode_anim, 9);
    EXPECT_EQ(c.explode_anim_radius, 3.0f);
    EXPECT_EQ(c.explode_offset.z, 2.0f);
    // Unknown emitters are skipped, and two are kept.
    ASSERT_EQ(c.emitters.count, 2);
    // The entry lists smoke, fog, sparks and smoke. Fog is unknown and takes no place, so sparks
    // comes second.
    EXPECT_EQ(c.emitters.items[1], 7);

    ASSERT_EQ(c.state_count, 2);
    EXPECT_STREQ(c.states[1].name.c_str(), "walk");
    EXPECT_STREQ(c.states[1].file.c_str(), "walk.zqa");
    // One trigger key with two times makes two named triggers on the state just read, the left
    // foot first.
    ASSERT_EQ(c.states[1].trigger_count, 2);
    EXPECT_STREQ(c.states[1].triggers[0].name.c_str(), "footstep_left");
    EXPECT_EQ(c.states[1].triggers[0].time, 0.2f);
    EXPECT_STREQ(c.states[1].triggers[1].name.c_str(), "footstep_right");
    EXPECT_EQ(c.states[1].triggers[1].time, 0.7f);
    ASSERT_EQ(c.action_count, 1) << "an action without a motion adds nothing";
    // The entry gives reload "voice_one", then a "speak" action with no motion and "voice_two".
    // Speak adds no action, so its sound replaces the one that reload had.
    EXPECT_EQ(c.actions[0].sound, two) << "but its sound goes to the action before";
    EXPECT_EQ(c.actions[1].sound, -1);
    // The arrays of a weapon exist only after a "+Weapon Specific:" for it, so code that uses them
    // must test the pointer first, as the gun's null one shows.
    ASSERT_TRUE(c.weapon_states[rifle] && c.weapon_actions[rifle]);
    EXPECT_FALSE(c.weapon_states[gun]);
    // The states and actions after "+Weapon Specific:" go to the rifle and not to the class, whose
    // own counts above stay at 2 and 1.
    EXPECT_EQ(c.weapon_state_counts[rifle], 1);
    EXPECT_STREQ(c.weapon_states[rifle][0].file.c_str(), "rifle_idle.zqa");
    EXPECT_EQ(c.weapon_action_counts[rifle], 1);
    EXPECT_EQ(c.weapon_actions[rifle][0].sound, one);
    EXPECT_EQ(c.spine_adjustments[rifle], 0.3f);
    EXPECT_EQ(c.use_type, USE_VEHICLE);
    EXPECT_EQ(c.use_radius, 2.5f);

    ASSERT_EQ(c.sphere_def_count, 8) << "the ninth definition is dropped";
    EXPECT_STREQ(c.sphere_defs[0].name, "head");
    // The two numbers of a sphere are the damage factor for a single player game and the one for a
    // netgame, in that order.
    EXPECT_EQ(c.sphere_defs[0].factor_single, 2.0f);
    EXPECT_EQ(c.sphere_defs[0].factor_multi, 1.5f);
    EXPECT_EQ(c.sphere_defs[0].radius, 0.3f);
    EXPECT_EQ(c.sphere_defs[0].spring_constant, 100.0f);
    EXPECT_EQ(c.sphere_defs[0].spring_length, 0.2f);
    EXPECT_STREQ(c.sphere_defs[1].name, "a_sphere_name_of_thirty_") << "24 characters kept";
    // -1 marks a value the table did not give. The mesh's own radius is used for such a sphere
    // later on.
    EXPECT_EQ(c.sphere_defs[1].radius, -1.0f);
    EXPECT_EQ(c.sphere_defs[1].spring_constant, -1.0f);
    ASSERT_EQ(c.skin_count, 2);
    EXPECT_STREQ(c.skins[0].name.c_str(), "red");
    ASSERT_EQ(c.skins[0].texture_count, 2);
    EXPECT_STREQ(c.skins[0].textures[1].c_str(), "b.tga");
    // A skin with an empty list is still a skin and keeps its place in the count, with no
    // textures.
    EXPECT_EQ(c.skins[1].texture_count, 0);
    EXPECT_STREQ(c.cockpit_fx_name.c_str(), "cockpit.yfx");
    EXPECT_FLOAT_EQ(c.body_temperature, 98.6f);
}

TEST_F(EntityClasses, OptionalKeysLeftOutKeepTheirDefaults) {
    read(entity_class("bare"));
    const entity_info &c = cls("bare");
    EXPECT_EQ(c.mesh_kind, 1);
    EXPECT_EQ(c.lod_count, 0);
    EXPECT_EQ(c.corpse_emitter, -1);
    EXPECT_EQ(c.corpse_emitter_lifetime, -1.0f);
    EXPECT_EQ(c.material, MATERIAL_FLESH);
    EXPECT_EQ(c.flags2, 0u);
    EXPECT_EQ(c.movement_radius, 0.0f);
    // A factor of 0 would make a class immune to that damage, so the default has to be 1 for the
    // whole array and not just for the types the table can name.
    for (float f : c.damage_factors)
        EXPECT_EQ(f, 1.0f);
    // The default limits are a quarter turn down and up, 90 degrees in radians, with no turn to
    // the side.
    EXPECT_FLOAT_EQ(c.eye_min_phb.x, -1.5707964f);
    EXPECT_FLOAT_EQ(c.eye_max_phb.x, 1.5707964f);
    EXPECT_EQ(c.eye_max_phb.y, 0.0f);
    EXPECT_EQ(c.slow_factor, 1.0f);
    EXPECT_EQ(c.fast_factor, 1.0f);
    EXPECT_EQ(c.default_primary, -1);
    EXPECT_EQ(c.default_melee, -1);
    EXPECT_EQ(c.primary_muzzle_glare, -1);
    EXPECT_EQ(c.thruster_count, 0);
    EXPECT_EQ(c.corona_glares.count, 0);
    EXPECT_EQ(c.unholster_delay, 0.0f);
    EXPECT_EQ(c.persona, -1);
    // No file name is what marks a class without a fly sound; the sound handle alone cannot, as it
    // is -1 in the full class too.
    EXPECT_TRUE(string_is_empty(c.fly_sound_file));
    for (int32_t s : {c.move_sound, c.startle_sound, c.crawl_footstep_sound, c.jump_sound,
                      c.death_sound, c.force_launch_sound})
        EXPECT_EQ(s, -1);
    EXPECT_EQ(c.impact_death_sound, -1) << "no sound, not the first foley entry";
    // Material 0 is checked as well, since a zeroed array would point at the first foley sound
    // instead of at none.
    for (int m = 0; m < MATERIAL_COUNT; ++m)
        EXPECT_TRUE(c.footstep_sounds[m] == -1 && c.land_sounds[m] == -1) << m;
    EXPECT_EQ(c.explode_anim, -1);
    EXPECT_EQ(c.emitters.count, 0);
    EXPECT_FALSE(c.states || c.actions);
    EXPECT_EQ(c.use_type, USE_NONE);
    EXPECT_EQ(c.sphere_def_count, 0);
    EXPECT_TRUE(string_is_empty(c.cockpit_fx_name));
    EXPECT_EQ(c.body_temperature, 0.0f);
    // The mode is found by name; one that is no mode gives mode 0.
    EXPECT_EQ(entity_class_move_mode(c), movemode_get(MOVEMODE_RUN));
    // Built by hand and not read from a table, because the move mode is looked up from the stored
    // name when it is asked for.
    entity_info odd;
    string_assign_cstr(odd.move_mode_name, "jetpack");
    EXPECT_EQ(entity_class_move_mode(odd), movemode_get(MOVEMODE_NONE));
}

TEST_F(EntityClasses, EachFlagNameSetsItsOwnBit) {
    // The order of the names is the order of the bits: name i must set bit i. A new flag has to go
    // where its bit is, or the loop below fails from there on.
    static const char *const flags[] = {
        "walk",       "fly",           "climb",      "holds_weapons",
        "sentient",   "alt_fire",      "water_only", "linked_primaries",
        "swim",       "apc",           "sub",        "fighter",
        "driller",    "turret",        "mouselook",  "crusher",
        "medic",      "humanoid",      "no_collide", "collide_corpse",
        "is_camera",  "custom_corpse", "jeep",       "ambient",
        "envirosuit", "nano_shield",   "slippery",   "fire_outside_range"};
    static const char *const flags2[] = {"collide_player", "collide_entity", "merc",
                                         "mutant",         "ignore_fire",    "drools slime",
                                         "linked_eye",     "tankbot"};
    // One class per name; the $Flags2 classes carry an empty $Flags list.
    std::string all;
    // The prefixes "f_" and "g_" keep the class names apart. The 10 in the replace is the length
    // of "$Flags: ()", so a change to the entry's default flags text would break it.
    for (const char *f : flags) {
        std::string c = entity_class(std::string("f_") + f);
        c.replace(c.find("$Flags: ()"), 10, std::string("$Flags: (\"") + f + "\")");
        all += c;
    }
    for (const char *f : flags2) {
        std::string c = entity_class(std::string("g_") + f);
        c.replace(c.find("$Flags: ()"), 10, std::string("$Flags: ()\n$Flags2: (\"") + f + "\")");
        all += c;
    }
    read(all);
    // 28 names for the first word and 8 for the second. The count is checked before the loops
    // index the classes.
    ASSERT_EQ(entity_class_count, 36);
    // Classes are stored in table order, so class i belongs to name i, and the $Flags2 classes
    // start at 28.
    for (int i = 0; i < 28; ++i)
        EXPECT_EQ(entity_classes[i].flags, 1u << i) << flags[i];
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(entity_classes[28 + i].flags2, 1u << i) << flags2[i];
    // The loops tie names to bits by position; these two tie names to the constants the game code
    // uses.
    EXPECT_EQ(cls("f_humanoid").flags, ECF_HUMANOID);
    EXPECT_EQ(cls("g_drools slime").flags2, ECF2_DROOLS_SLIME);
}

TEST_F(EntityClasses, ClassesAreFoundFromTextBetweenThemAndTheFirstOfANameWins) {
    std::string table = "stray words before a class\n" + entity_class("one", "one.y3m") +
                        "$Comment: \"more stray text\"\n" + entity_class("ONE", "two.y3m") +
                        entity_class("three", "fx.yfx");
    read(table);
    // The second "ONE" is not rejected. It takes index 1, which is why "Three" is found at 2, but
    // a search by name stops at index 0.
    EXPECT_EQ(entity_class_count, 3);
    EXPECT_EQ(entity_find_class("one"), 0);
    EXPECT_EQ(entity_find_class("Three"), 2);
    EXPECT_EQ(cls("three").mesh_kind, 3);
    EXPECT_EQ(entity_find_class("four"), -1);
    // Past 75 classes the rest is not read.
    std::string many;
    // One class more than fits: the names run from c0 to c75, and c75 is the seventy-sixth.
    for (int i = 0; i < MAX_ENTITY_CLASSES + 1; ++i)
        many += entity_class(std::string("c").append(std::to_string(i)));
    read(many);
    EXPECT_EQ(entity_class_count, MAX_ENTITY_CLASSES);
    EXPECT_EQ(entity_find_class("c75"), -1);
}

TEST_F(EntityClasses, ListQuirksOfTheTable) {
    // A state without a motion adds nothing and its trigger goes to the
    // state before; an empty fly sound has no numbers.
    read(entity_class("q", "box.y3m",
                      "+State: \"stand\" \"idle.zqa\"\n+State: \"walk\" \"\"\n"
                      "+Footstep Trigger: 0.1 0.6\n"));
    const entity_info &q = cls("q");
    // The walk state has no file and is not stored, so the two footstep triggers end up on stand.
    // This works only because a state came before; with none the table is an error.
    ASSERT_EQ(q.state_count, 1);
    EXPECT_EQ(q.states[0].trigger_count, 2);
    EXPECT_EQ(q.states[0].triggers[1].time, 0.6f);
    // Thruster keys are numbered from 1: a lone 2 is not read, and the table
    // stops at the key after it.
    std::string gap = entity_class("t");
    gap.insert(gap.find("$Attack Style:"), "$Thruster YFX 2: \"jet.yfx\"\n");
    // The reader looks for number 1, does not find it and goes on to the next key it requires,
    // where it meets the thruster line. The expected text is a regular expression, so the dollar
    // sign is escaped.
    EXPECT_DEATH(read(gap), "Expected \"\\$Attack Style:\"");
}

TEST_F(EntityClasses, TableErrorsEndTheProgram) {
    // Makes a sound entry and puts the text in front of one key. Keys have to come in the table's
    // order, so the text must go where such a key is allowed, or the read would stop on another
    // error than the one meant.
    auto with = [](const std::string &before, const std::string &text) {
        std::string c = entity_class("bad");
        c.insert(c.find(before), text);
        return c;
    };
    std::string states, thrusters;
    // 24 states are one more than a class holds.
    for (int i = 0; i < 24; ++i)
        states += "+State: \"stand\" \"s.zqa\"\n";
    // 33 thrusters, numbered from 1 without a gap, as the reader would stop at a missing number
    // before it reached the limit of 32.
    for (int i = 1; i <= 33; ++i)
        thrusters += "$Thruster YFX " + std::to_string(i) + ": \"jet.yfx\"\n";
    std::string skins = "$Num Skins: 11\n";
    // Each entry is the smallest one that goes past its limit: 11 skins against 10, 13 textures
    // against 12, and a thruster name of 32 characters against 31. The messages are matched as
    // regular expressions, so the dollar and plus signs in them are escaped.
    const struct {
        std::string entry;
        const char *message;
    } cases[] = {
        {with("$Max Vel:", "$Damage Type Factor: \"cold\" 2\n"),
         "Cannot set damage factor for damage type 'undefined'"},
        {with("$Attack Style:", "$Corona (Glare) 1: \"dim\" \"\"\n"),
         "Invalid Corona in entity.tbl!"},
        {with("$Num Skins:", "$Footstep Sound: \"squelch\"\n"),
         "Invalid name specified for \\$Footstep Sound!"},
        {with("$Num Skins:", "$Climb Footstep Sounds: \"squelch\"\n"),
         "Invalid name specified for \\$Climb Footstep Sounds!"},
        {with("$Num Skins:", "$Climb Footstep Sounds: \"climb_glass\"\n"),
         "Invalid material specified for climb footstep sound type!"},
        {with("$Num Skins:", "$LandSnd: \"squelch\"\n"), "Invalid name specified for \\$LandSnd!"},
        {with("$Num Skins:", "+Weapon Specific: \"bow\"\n"),
         "Entity.tbl parsing error for 'bad'.  Cannot find weapon type 'bow' needed for weapon "
         "specific animations"},
        {with("$Num Skins:", "+Weapon Specific: \"gun\"\n+Weapon Specific: \"GUN\"\n"),
         "a weapon named twice"},
        {with("$Num Skins:", states), "more than 23 \\+State:"},
        {with("$Num Skins:", "+State: \"walk\" \"\"\n+Footstep Trigger: 0.1 0.2\n"),
         "a \\+Footstep Trigger: before"},
        {with("$Num Skins:", "+State: \"walk\" \"w.zqa\"\n+Footstep Trigger: 0.1 0.2\n"
                             "+Footstep Trigger: 0.3 0.4\n"),
         "more than one \\+Footstep Trigger:"},
        {with("$Num Skins:", "+Action: \"speak\" \"\" \"voice_one\"\n"),
         "an \\+Action: sound before"},
        {with("$Attack Style:", thrusters), "more than 32 thrusters"},
        {with("$Attack Style:", "$Thruster YFX 1: \"a_thruster_effect_file_name_.yfx\"\n"),
         "a thruster effect name of more than 31"},
        {[&] {
             std::string c = entity_class("bad");
             // The 13 is the length of "$Num Skins: 0". The number is replaced in place because a
             // second $Num Skins key in the entry would be met as a stray one.
             c.replace(c.find("$Num Skins: 0"), 13, skins);
             return c;
         }(),
         "\\$Num Skins: outside 0..10"},
        {[&] {
             std::string c = entity_class("bad");
             c.replace(c.find("$Num Skins: 0"), 13,
                       "$Num Skins: 1\n$Skin: \"s\" (\"1\" \"2\" \"3\" \"4\" \"5\" \"6\" \"7\" "
                       "\"8\" \"9\" \"10\" \"11\" \"12\" \"13\")");
             return c;
         }(),
         "a skin of more than 12 textures"},
        {[&] {
             std::string c = entity_class("bad");
             c.replace(c.find("$Flags: ()"), 10, "$Flags: (\"walks\")");
             return c;
         }(),
         "a valid flag name"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        // The read ends the child process and leaves this one as it was, so the cases do not
        // affect each other.
        EXPECT_DEATH(read(c.entry), c.message);
    }
    tables.erase("entity.tbl");
    // read() would put the table back, so the files are mounted and read here without it.
    mount();
    EXPECT_DEATH(read_all(), "Unable to open entity.tbl");
}

TEST_F(EntityClasses, NameTables) {
    EXPECT_EQ(entity_state_from_name("STAND"), ES_STAND);
    EXPECT_EQ(entity_state_from_name("custom"), ES_CUSTOM);
    // The plain numbers pin the position in the name table, which a constant would hide if both
    // were moved together.
    EXPECT_EQ(entity_state_from_name("jeep_gun"), 21);
    EXPECT_EQ(entity_state_from_name("dance"), -1);
    EXPECT_EQ(entity_action_from_name("corpse_drop"), EA_CORPSE_DROP);
    EXPECT_EQ(entity_action_from_name("Reload"), 39);
    EXPECT_EQ(entity_action_from_name("hit_alarm"), EA_HIT_ALARM);
    EXPECT_EQ(entity_action_from_name(""), -1);
    EXPECT_STREQ(entity_action_name(EA_HEAL_LIGHT_1), "heal_light_1");
    EXPECT_STREQ(entity_state_name(ES_FREEFALL), "freefall");
    // Unlike states and actions, an unknown attack style gives 0, the same as "none", and not -1.
    const struct {
        const char *name;
        int style;
    } styles[] = {{"none", 0}, {"Evasive", 1}, {"stand_ground", 2}, {"DIRECT", 3}, {"wild", 0}};
    for (const auto &s : styles)
        EXPECT_EQ(entity_attack_style_from_name(s.name), s.style) << s.name;
    // The extension alone decides the kind, in any case. Everything that is not recognised, a name
    // without an extension and the empty name included, counts as a static mesh, kind 1.
    const struct {
        const char *file;
        int kind;
    } kinds[] = {{"a.yfx", 3}, {"a.YFX", 3}, {"a.ycm", 2}, {"a.y3c", 2},
                 {"a.y3m", 1}, {"a", 1},     {"", 1}};
    for (const auto &k : kinds)
        EXPECT_EQ(entity_mesh_kind_from_file(k.file), k.kind) << k.file;
}

// ---- what a class takes from its mesh

class ClassMeshes : public EntityClasses {
  protected:
    ymesh *mesh = nullptr;
    // Motion numbers of the current figure, -1 until figure() has loaded them; -1 is also what the
    // mesh code takes for "no such motion".
    int stand = -1, crouch = -1;

    void SetUp() override {
        EntityClasses::SetUp();
        ca_init();
        std::string error;
        // The sample figure is written as real files under the fixture's root, so it has to be
        // there before a test mounts and reads its tables.
        ASSERT_TRUE(figure_write(root.path(), &error)) << error;
    }
    void TearDown() override {
        // The meshes go first, before the base fixture takes down what they were loaded from. This
        // also covers the figure, which the tests do not free themselves.
        ymesh_shutdown();
        EntityClasses::TearDown();
    }
    // An entity's figure as entity creation leaves it: standing, advanced.
    ymesh *figure(const char *name = "figure") {
        mesh = ymesh_create_character(name);
        auto *c = static_cast<base_character *>(ymesh_get_data(mesh));
        stand = character_load_skeleton(c, "figure_idle", true);
        crouch = character_load_skeleton(c, "figure_crouch", true);
        ymesh_set_state_weight(mesh, stand, 1.0f);
        // The weight alone does not move the bones. One frame has to pass before the prop points
        // and spheres are where the standing pose puts them.
        ymesh_advance(mesh, 1.0f / 30.0f, 0, zero_vector, identity_matrix);
        return mesh;
    }
};

// Three kinds of definition: the head's sets factors and a radius, the calf's sets factors and a
// spring but no radius, and "tail" names no sphere of the figure and must change nothing.
const char *const figure_spheres_def = "$Collision Sphere: \"head\" 2.0 1.5\n+radius: 0.3\n"
                                       "$Collision Sphere: \"calf_r\" 0.5 0.75\n"
                                       "+spring constant: 80\n+spring length: 0.1\n"
                                       "$Collision Sphere: \"tail\" 9 9\n";

TEST_F(ClassMeshes, PropsEyeAndSpheresComeFromTheSampleFigure) {
    std::string human = entity_class("human", "figure.y3c", figure_spheres_def);
    // The humanoid flag is what makes the class look up the head and spine bones and centre its
    // eye, so most checks below depend on it.
    human.replace(human.find("$Flags: ()"), 10, "$Flags: (\"humanoid\")");
    read(human);
    entity_info &c = *entity_class_get(0);
    figure();
    // The class is passed twice because here the entity's own class is also the one whose mesh it
    // wears.
    entity_class_resolve_props(c, c, mesh);
    ASSERT_TRUE(c.flags & ECF_PROPS_RESOLVED);
    const int eye = ymesh_find_prop(mesh, "eye");
    EXPECT_EQ(c.corpse_carry_prop, eye) << "no corpse_carry point: the eye";
    ASSERT_EQ(c.primary_weapon_props.count, 1);
    EXPECT_EQ(c.primary_weapon_props.items[0], ymesh_find_prop(mesh, "primary_weapon_1"));
    EXPECT_EQ(c.secondary_weapon_props.count, 0);
    EXPECT_EQ(c.hand_right_prop, ymesh_find_prop(mesh, "hand_right"));
    EXPECT_GE(c.hand_left_prop, 0);
    EXPECT_EQ(c.muzzle_prop, -1);
    EXPECT_EQ(c.helmet_prop, -1);
    EXPECT_EQ(c.spine_upper_bone, figure_bone_index("spine")) << "a single spine bone";
    // With one spine bone it is taken as the upper one and the lower stays -1, so users must be
    // ready for a missing lower bone.
    EXPECT_EQ(c.spine_lower_bone, -1);
    EXPECT_EQ(c.head_bone, figure_bone_index("head"));

    physics_info body;
    entity_class_init_mesh_data(c, mesh, stand, crouch, &body, false);
    EXPECT_TRUE(c.flags & ECF_MESH_DATA_DONE);
    EXPECT_EQ(c.eye_prop, eye);
    // The eye sits 0.14 over the head's joint, 1.63 up; a humanoid's on its axis.
    EXPECT_NEAR(c.eye_offset.y, 1.77f, 0.02f);
    EXPECT_EQ(c.eye_offset.x, 0.0f);
    EXPECT_EQ(c.eye_offset.z, 0.0f);
    // The count is that of the figure's spheres. Three definitions, one of them matching nothing,
    // neither add nor remove any.
    ASSERT_EQ(c.spheres.count, 7);
    const class_sphere &head = c.spheres.items[0];
    EXPECT_EQ(head.mesh_sphere, 0);
    EXPECT_NEAR(head.centre.y, 1.75f, 0.02f);
    EXPECT_EQ(head.centre.x, 0.0f);
    EXPECT_EQ(head.radius, 0.3f) << "the definition's radius";
    EXPECT_EQ(head.factor, 2.0f);
    EXPECT_EQ(head.factor_multi, 1.5f);
    EXPECT_EQ(c.spheres.items[1].factor, 1.0f) << "no definition names the chest";
    EXPECT_NEAR(c.spheres.items[1].radius, 0.18f, 1e-5f) << "the mesh's radius";
    const class_sphere &calf = c.spheres.items[6];
    EXPECT_EQ(calf.spring_constant, 80.0f);
    EXPECT_EQ(calf.spring_length, 0.1f);
    // The body takes the standing spheres, springs and all.
    ASSERT_EQ(body.spheres.count, 7);
    EXPECT_EQ(body.spheres[0].radius, 0.3f);
    EXPECT_EQ(body.spheres[6].spring, 80.0f);
    // One sphere with a spring, the calf's, is enough to set the flag for the whole body.
    EXPECT_TRUE(body.flags & PF_SPRINGS);
    EXPECT_GT(body.reach, 1.7f);

    // Crouched: the mesh's spheres lower down (the definitions shape the
    // standing ones only), the eye too.
    ASSERT_EQ(c.crouch_spheres.count, 7);
    // The crouch motion has no weight on the figure, so the class must pose the mesh itself to
    // measure this.
    EXPECT_LT(c.crouch_eye_offset.y, c.eye_offset.y - 0.35f);
    EXPECT_LT(c.crouch_spheres.items[0].centre.y, head.centre.y - 0.35f);
    // The standing head got 0.3 and a factor of 2 from its definition; here the mesh's 0.12 and a
    // factor of 1 remain.
    EXPECT_NEAR(c.crouch_spheres.items[0].radius, 0.12f, 1e-5f);
    EXPECT_EQ(c.crouch_spheres.items[0].factor, 1.0f);
    EXPECT_GT(c.crouch_drop, 0.35f);
    EXPECT_LT(c.crouch_drop, 1.0f);

    // A netgame uses the multiplayer factors until the classes are reset.
    entity_class_init_mesh_data(c, mesh, stand, crouch, nullptr, true);
    EXPECT_EQ(c.spheres.items[0].factor, 1.5f);
    entity_class_reset_sphere_factors();
    EXPECT_EQ(c.spheres.items[0].factor, 2.0f);
}

TEST_F(ClassMeshes, AMeshWithoutSpheresOrCrouchGetsTheClassRadius) {
    ASSERT_TRUE(
        y3m_write(root.path() + "/box.y3m",
                  y3m_file_of({y3m_simple_submesh(
                      "box", {y3m_box_batch({0, 0.5f, 0}, {0.5f, 0.5f, 0.5f}, 0)}, "box.tga")})));
    // The box is centred half a unit up and carries no spheres, prop points or motions.
    read(entity_class("box", "box.y3m"));
    entity_info &c = *entity_class_get(0);
    ymesh *box = ymesh_create_static("box.y3m");
    ASSERT_NE(box, nullptr);
    physics_info body;
    entity_class_init_mesh_data(c, box, -1, -1, &body, false);
    EXPECT_EQ(c.eye_prop, -1);
    EXPECT_EQ(c.eye_offset.y, 0.0f);
    ASSERT_EQ(c.spheres.count, 1);
    EXPECT_EQ(c.spheres.items[0].radius, 0.5f);
    // -1 tells that no sphere of the mesh stands behind this one. It sits at the entity's origin,
    // not at the middle of the box, which would be 0.5 up.
    EXPECT_EQ(c.spheres.items[0].mesh_sphere, -1);
    EXPECT_EQ(c.spheres.items[0].centre.y, 0.0f);
    EXPECT_EQ(c.crouch_spheres.count, 0);
    // Without a crouch motion there are no crouch spheres and no drop, so the body keeps its
    // standing shape.
    EXPECT_EQ(c.crouch_drop, 0.0f);
    ASSERT_EQ(body.spheres.count, 1);
    EXPECT_FALSE(body.flags & PF_SPRINGS);
    ymesh_free(box);
}

TEST_F(ClassMeshes, TwoSpineBonesAreOrderedByParent) {
    // The figure's chest renamed a second spine bone (its parent is the
    // spine), or its neck (whose parent is the chest).
    const struct {
        const char *file, *renamed, *as;
        const char *lower, *upper;
    } cases[] = {{"fig_a", "chest", "spine2", "spine", "spine2"},
                 {"fig_b", "neck", "upper_spine", "upper_spine", "spine"}};
    std::string classes;
    for (const auto &k : cases) {
        std::vector<y3c_bone> bones = figure_skeleton();
        // Only the name changes; mesh and spheres are the sample figure's as before.
        for (y3c_bone &b : bones)
            if (b.name == k.renamed) b.name = k.as;
        ASSERT_TRUE(y3m_write(root.path() + "/" + k.file + ".y3c",
                              y3c_file_of(bones, figure_submesh(), figure_spheres())));
        std::string c = entity_class(k.file, std::string(k.file) + ".y3c");
        c.replace(c.find("$Flags: ()"), 10, "$Flags: (\"humanoid\")");
        classes += c;
    }
    read(classes);
    for (const auto &k : cases) {
        SCOPED_TRACE(k.file);
        entity_info &c = *entity_class_get(entity_find_class(k.file));
        ymesh *m = ymesh_create_character(k.file);
        auto *ch = static_cast<base_character *>(ymesh_get_data(m));
        // Reads the points straight from the mesh, without the flag that marks a class as
        // resolved, so the mesh can be freed at once.
        ASSERT_TRUE(entity_class_read_props(c, m, true));
        ASSERT_GE(c.spine_lower_bone, 0);
        EXPECT_STREQ(ch->bones[c.spine_lower_bone].name, k.lower);
        EXPECT_STREQ(ch->bones[c.spine_upper_bone].name, k.upper);
        ymesh_free(m);
    }
}

TEST_F(ClassMeshes, AMultiplayerBodyResolvesItsOwnClassFromItsOwnFile) {
    std::string own = entity_class("own", "figure.ycm");
    own.replace(own.find("$Flags: ()"), 10, "$Flags: (\"humanoid\")");
    read(own + entity_class("body", "figure.y3c") + entity_class("lost", "missing.ycm"));
    entity_info &c = *entity_class_get(entity_find_class("own"));
    entity_info &body = *entity_class_get(entity_find_class("body"));
    entity_info &lost = *entity_class_get(entity_find_class("lost"));
    figure();
    // The entity wears the body class's mesh but keeps its own class. The body's points come from
    // the mesh given, while the own class has to load its own file for its points; both are marked
    // resolved in one call.
    entity_class_resolve_props(c, body, mesh);
    EXPECT_TRUE(c.flags & ECF_PROPS_RESOLVED);
    EXPECT_TRUE(body.flags & ECF_PROPS_RESOLVED);
    // Both classes use the same figure, so the difference comes from the flags alone: each class
    // is read by its own humanoid flag, not by that of the other.
    EXPECT_EQ(c.head_bone, figure_bone_index("head")) << "the own class is humanoid";
    EXPECT_EQ(body.head_bone, -1) << "the body's class is not";
    // A class whose file is missing stays unresolved for the next entity.
    entity_class_resolve_props(lost, body, mesh);
    // Leaving the flag clear is what allows another try; setting it after a failure would keep the
    // class without points for good.
    EXPECT_FALSE(lost.flags & ECF_PROPS_RESOLVED);
}

TEST_F(ClassMeshes, ThrustersAndCoronasMustMatchTheMeshPoints) {
    std::string jet = entity_class("jet", "figure.y3c");
    jet.insert(jet.find("$Attack Style:"), "$Thruster YFX 1: \"jet.yfx\"\n");
    std::string lit = entity_class("lit", "figure.y3c");
    // A corona with an empty name still counts, so this class asks for one while the figure has no
    // point for it.
    lit.insert(lit.find("$Attack Style:"), "$Corona (Glare) 1: \"\" \"\"\n");
    read(jet + lit);
    figure();
    // The classes are taken by index in table order, jet first. The figure has no thruster point,
    // so a single effect is already too many.
    EXPECT_DEATH(entity_class_resolve_props(*entity_class_get(0), *entity_class_get(0), mesh),
                 "Entity \"jet\" has too many thruster effects specified in entity.tbl");
    EXPECT_DEATH(entity_class_resolve_props(*entity_class_get(1), *entity_class_get(1), mesh),
                 "Entity \"lit\" has an incorrect number coronas specified in entity.tbl");
    EXPECT_FALSE(entity_class_read_props(*entity_class_get(0), nullptr, false)) << "no mesh";
}

} // namespace
