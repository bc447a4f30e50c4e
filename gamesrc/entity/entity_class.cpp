/*
 * Reads the entity classes of entity.tbl into a fixed array, then fills in what only a loaded mesh
 * can tell. entity_read_table calls entity_parse_class until it fails; each call clears the next
 * slot and hands it to read_class, which takes the table's keys in a fixed order. Later,
 * entity_class_resolve_props finds a class's prop points and spine bones, and
 * entity_class_init_mesh_data measures its eye, collision spheres and crouch from a posed mesh.
 * Class flags record that each of these two steps is done. Most bad table data ends in
 * ERROR_FATAL, while indices that may be absent are stored as -1.
 */
#include "gamesrc/entity/entity_class.h"

#include "gamesrc/entity/class_fx.h"
#include "gamesrc/gamewide/class_read.h"
#include "gamesrc/entity/entity_personas.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/level/material.h"
#include "gamesrc/object/physics.h"
#include "ysdk/ca/character.h"
#include "ysdk/geom/ymesh.h"
#include "ysdk/math/constants.h"
#include "ysdk/os/error.h"
#include "ysdk/parse/parse.h"
#include "ysdk/strings/str_util.h"
#include "ysdk/yfile/yfile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

entity_info entity_classes[MAX_ENTITY_CLASSES];
// Counts only the classes completely read. While a class is being parsed it sits in the slot at
// this index, so entity_class_get and entity_find_class do not reach it yet.
int entity_class_count = 0;

namespace {

// Handed to parse_flags_list with the literal count 28, and the result is ORed into the class
// flags. A name added here needs that count changed too, and the order has to stay in step with
// the ECF_ flag bits.
const char *const flag_names[] = {
    "walk",       "fly",           "climb",      "holds_weapons",
    "sentient",   "alt_fire",      "water_only", "linked_primaries",
    "swim",       "apc",           "sub",        "fighter",
    "driller",    "turret",        "mouselook",  "crusher",
    "medic",      "humanoid",      "no_collide", "collide_corpse",
    "is_camera",  "custom_corpse", "jeep",       "ambient",
    "envirosuit", "nano_shield",   "slippery",   "fire_outside_range"};
// Same arrangement as the first list, with the literal count 8 and the second flag word.
const char *const flag2_names[] = {"collide_player", "collide_entity", "merc",       "mutant",
                                   "ignore_fire",    "drools slime",   "linked_eye", "tankbot"};

// The position of a name is its state number: "run" is the fifth name and so state 4, which is
// PLAYER_STATE_RUN, and "jeep_gun" is 21. Moving a name renumbers every state after it.
const char *const state_names[ENTITY_NUM_STATES] = {"stand",
                                                    "attack_stand",
                                                    "walk",
                                                    "attack_walk",
                                                    "run",
                                                    "attack_run",
                                                    "flee_run",
                                                    "flail_run",
                                                    "crouch",
                                                    "attack_crouch",
                                                    "attack_crouch_walk",
                                                    "attack_lean_left",
                                                    "attack_lean_right",
                                                    "cower",
                                                    "freefall",
                                                    "on_turret",
                                                    "corpse_carry_stand",
                                                    "corpse_carry_walk",
                                                    "swim_stand",
                                                    "swim_walk",
                                                    "jeep_drive",
                                                    "jeep_gun",
                                                    "custom"};
// The position of a name is its action number, used in both directions by entity_action_from_name
// and entity_action_name.
const char *const action_names[ENTITY_NUM_ACTIONS] = {"corpse_drop",
                                                      "corpse_carry",
                                                      "fire_stand",
                                                      "alt_fire_stand",
                                                      "fire_crouch",
                                                      "death_generic",
                                                      "death_blast_forward",
                                                      "death_blast_backward",
                                                      "death_head_forward",
                                                      "death_head_backward",
                                                      "death_head_neutral",
                                                      "death_chest_forward",
                                                      "death_chest_backward",
                                                      "death_chest_neutral",
                                                      "death_leg_left",
                                                      "death_leg_right",
                                                      "death_crouch",
                                                      "sidestep_left",
                                                      "sidestep_right",
                                                      "roll_left",
                                                      "roll_right",
                                                      "land",
                                                      "flinch_stand",
                                                      "flinch_attack_stand",
                                                      "flinch_chest",
                                                      "flinch_back",
                                                      "flinch_leg_left",
                                                      "flinch_leg_right",
                                                      "idle_to_ready",
                                                      "ready_to_idle",
                                                      "idle_1",
                                                      "idle_2",
                                                      "idle_3",
                                                      "idle_4",
                                                      "rock_drop",
                                                      "rock_pickup",
                                                      "death_still_1",
                                                      "death_still_2",
                                                      "death_still_3",
                                                      "reload",
                                                      "unholster",
                                                      "speak",
                                                      "speak_short",
                                                      "heal_light_1",
                                                      "hit_alarm"};

// Linear search that ignores case and returns the first match. A null name and an unknown one both
// give -1, so callers need one test for the two.
int name_index(const char *const *names, int count, const char *name) {
    if (!name) return -1;
    for (int i = 0; i < count; ++i)
        if (str_icmp(names[i], name) == 0) return i;
    return -1;
}

// Errors past the limits the class record holds; the table is ours to refuse.
[[noreturn]] void class_error(const entity_info &c, const char *what) {
    // snprintf cuts an overlong class name short instead of overrunning the buffer. Callers count
    // on this function not returning: they go on to index arrays that the failed check was
    // guarding.
    char msg[512];
    std::snprintf(msg, sizeof msg, "Entity.tbl error!  Class '%s' has %s", c.name.c_str(), what);
    ERROR_FATAL(msg);
}

string text(parse_ctx &ctx) {
    return class_read_text(ctx);
}

// A foley name that must exist.
int defined_foley(parse_ctx &ctx, const char *error) {
    const int e = class_read_foley(ctx);
    if (e < 0) ERROR_FATAL(error);
    return e;
}

// An empty name is no weapon; an unknown one too.
int weapon_by_name(const string &name) {
    return string_is_empty(name) ? -1 : weapon_lookup(name.c_str());
}

// Puts a slot into the state that read_class expects. Assigning a fresh record also frees the
// animation lists left from an earlier read of the table, since the slot owns them through
// unique_ptr.
void clear_slot(entity_info &c) {
    c = entity_info{};
    // Foley entries are indices where 0 can be a real sound, so "no sound for this material" has
    // to be -1 and cannot be left to zeroing.
    for (int i = 0; i < MATERIAL_COUNT; ++i)
        c.footstep_sounds[i] = c.land_sounds[i] = -1;
    for (int32_t &s : c.climb_footstep_sounds)
        s = -1;
    // A factor of 1 leaves damage as it is, so a class only needs to list the damage types it
    // treats differently.
    for (float &f : c.damage_factors)
        f = 1.0f;
    // These limits are already in radians. They stand when the table gives no eye limits, and the
    // conversion from degrees in read_class is done only for values it has read.
    c.eye_min_phb = {-HALF_PI, 0, 0};
    c.eye_max_phb = {HALF_PI, 0, 0};
}

std::unique_ptr<anim_def[]> new_list(int size) {
    return std::unique_ptr<anim_def[]>(new anim_def[static_cast<size_t>(size)]);
}

// "+State:" entries and their footstep triggers, into a list of 23.
void read_states(parse_ctx &ctx, entity_info &c, std::unique_ptr<anim_def[]> &list,
                 int32_t &count) {
    // Points at the entry that the next footstep trigger belongs to. It stays valid as entries are
    // added because the list is allocated once at full size and never grows.
    anim_def *last = nullptr;
    while (parse_optional(ctx, "+State:")) {
        // Allocated on the first entry, so a class without any states keeps a null list. For
        // weapon lists the caller has already allocated it.
        if (!list) list = new_list(ENTITY_NUM_STATES);
        const string name = text(ctx);
        const string file = text(ctx);
        // A state with an empty file name takes no slot. Entries are therefore packed in table
        // order, and an index into this list is not a state number; the stored name tells which
        // state an entry is for.
        if (!string_is_empty(file)) {
            if (count >= ENTITY_NUM_STATES) class_error(c, "more than 23 +State: entries");
            last = &list[count++];
            last->name = name;
            last->file = file;
        } else if (count > 0) {
            // Triggers after a state without a motion belong to the entry before.
            last = &list[count - 1];
        }
        while (parse_optional(ctx, "+Footstep Trigger:")) {
            const float left = parse_float(ctx);
            const float right = parse_float(ctx);
            if (!last) class_error(c, "a +Footstep Trigger: before its first state");
            // An entry holds one left and right pair, so a second trigger line is refused instead
            // of silently replacing the first. This also catches a trigger that falls back to an
            // earlier entry which already has its pair.
            if (last->trigger_count != 0)
                class_error(c, "more than one +Footstep Trigger: for a state");
            last->triggers[0] = {"footstep_left", left};
            last->triggers[1] = {"footstep_right", right};
            last->trigger_count = 2;
        }
    }
}

// Every entry starts with sound -1, because index 0 could be a real foley entry.
std::unique_ptr<anim_def[]> new_action_list() {
    std::unique_ptr<anim_def[]> list = new_list(ENTITY_NUM_ACTIONS);
    for (int i = 0; i < ENTITY_NUM_ACTIONS; ++i)
        list[i].sound = -1;
    return list;
}

// "+Action:" entries: the sound goes to the last entry added.
void read_actions(parse_ctx &ctx, entity_info &c, std::unique_ptr<anim_def[]> &list,
                  int32_t &count) {
    while (parse_optional(ctx, "+Action:")) {
        if (!list) list = new_action_list();
        const string name = text(ctx);
        const string file = text(ctx);
        // The sound is read even when the file name is empty, since it is part of the entry's text
        // and the parser must get past it before the next key.
        const int sound = class_read_foley(ctx);
        if (!string_is_empty(file)) {
            if (count >= ENTITY_NUM_ACTIONS) class_error(c, "more than 45 +Action: entries");
            list[count].name = name;
            list[count].file = file;
            ++count;
        }
        // With no action added yet there is no entry to receive the sound, and the index below
        // would be -1. For example, a first +Action: with an empty file name stops here.
        if (count == 0) class_error(c, "an +Action: sound before its first action");
        list[count - 1].sound = sound;
    }
}

// Each block gives one weapon its own states, actions and spine adjustment, in arrays indexed by
// weapon number. The optional adjustment must come before the states, and the states before the
// actions, because the keys are tried in that order.
void read_weapon_specific(parse_ctx &ctx, entity_info &c) {
    while (parse_optional(ctx, "+Weapon Specific:")) {
        const string weapon = text(ctx);
        const int w = weapon_lookup(weapon.c_str());
        // An unknown weapon is fatal here, unlike in the allowed weapons list, because the
        // animations that follow would have no index to be stored under.
        if (w < 0) {
            char msg[600];
            std::snprintf(msg, sizeof msg,
                          "Entity.tbl parsing error for '%s'.  Cannot find weapon type '%s' "
                          "needed for weapon specific animations,\n",
                          c.name.c_str(), weapon.c_str());
            ERROR_FATAL(msg);
        }
        // A non-null state list is the mark that this weapon has been seen. That is why the list
        // is allocated on the next step even if the block turns out to hold no states.
        if (c.weapon_states[w]) class_error(c, "a weapon named twice after +Weapon Specific:");
        c.weapon_states[w] = new_list(ENTITY_NUM_STATES);
        class_optional_float(ctx, "+Spine Adjustment:", c.spine_adjustments[w]);
        read_states(ctx, c, c.weapon_states[w], c.weapon_state_counts[w]);
        c.weapon_actions[w] = new_action_list();
        read_actions(ctx, c, c.weapon_actions[w], c.weapon_action_counts[w]);
    }
}

// Reads numbers up to the closing brace, with commas between them optional. Distances beyond
// ENTITY_MAX_LODS are still parsed, so that the brace is reached, but are dropped.
void read_lod_distances(parse_ctx &ctx, entity_info &c) {
    parse_required(ctx, "{");
    while (!parse_optional(ctx, "}")) {
        const float d = parse_float(ctx);
        if (c.lod_count < ENTITY_MAX_LODS) c.lod_distances[c.lod_count++] = d;
        parse_optional(ctx, ",");
    }
}

void read_thrusters(parse_ctx &ctx, entity_info &c) {
    // Keys are numbered from 1 and the loop ends at the first number not found. A table with
    // thrusters 1 and 3 stops after 1 and leaves the line for 3 unread by this loop.
    for (int n = 1;; ++n) {
        char key[48];
        std::snprintf(key, sizeof key, "$Thruster YFX %d:", n);
        if (!parse_optional(ctx, key)) break;
        const string name = text(ctx);
        if (c.thruster_count >= ENTITY_MAX_THRUSTERS) class_error(c, "more than 32 thrusters");
        // The length test leaves room for the terminating zero, which the strcpy below needs. Both
        // limits are checked before anything is written to the class.
        if (string_length(name) >= ENTITY_THRUSTER_NAME_LEN)
            class_error(c, "a thruster effect name of more than 31 characters");
        std::strcpy(c.thruster_fx_names[c.thruster_count++], name.c_str());
    }
}

// Adds a value only while there is room; anything past N is dropped without an error. Use it only
// where losing the excess is acceptable, and check the count first where it is not.
template <int N> void append(class_index_list<N> &list, int32_t value) {
    if (list.count < N) list.items[list.count++] = value;
}

void read_coronas(parse_ctx &ctx, entity_info &c) {
    for (int n = 1;; ++n) {
        char key[48];
        std::snprintf(key, sizeof key, "$Corona (Glare) %d:", n);
        if (!parse_optional(ctx, key)) break;
        const string name = text(ctx);
        const string marker = text(ctx);
        const int glare = class_fx_glare(name.c_str());
        // A name that is given but unknown is fatal, while an empty name is let through.
        if (!string_is_empty(name) && glare < 0) ERROR_FATAL("Invalid Corona in entity.tbl!");
        // Appended even when the index is negative, so that an unnamed corona still takes its
        // place. entity_class_read_props later requires as many entries here as the mesh has
        // corona_ points.
        append(c.corona_glares, glare);
        if (glare >= 0 && string_equal_cstr(marker, "headlamp")) append(c.headlamp_glares, glare);
    }
}

// Collects settings by sphere name only. They have no effect until entity_class_init_mesh_data
// finds a sphere of that name in the mesh and copies them onto it.
void read_collision_spheres(parse_ctx &ctx, entity_info &c) {
    while (parse_optional(ctx, "$Collision Sphere:")) {
        collision_sphere_def d;
        const string name = text(ctx);
        std::snprintf(d.name, sizeof d.name, "%s", name.c_str());
        d.factor_single = parse_float(ctx);
        d.factor_multi = parse_float(ctx);
        class_optional_float(ctx, "+radius:", d.radius);
        // A spring constant makes its length mandatory, so a sphere never gets a stiffness from
        // the table without the length that goes with it.
        if (parse_optional(ctx, "+spring constant:")) {
            d.spring_constant = parse_float(ctx);
            d.spring_length = class_required_float(ctx, "+spring length:");
        }
        // Definitions past the limit are read to the end and then ignored, which keeps the parser
        // in step with the table.
        if (c.sphere_def_count < ENTITY_MAX_SPHERES) c.sphere_defs[c.sphere_def_count++] = d;
    }
}

void read_skins(parse_ctx &ctx, entity_info &c) {
    parse_required(ctx, "$Num Skins:");
    const int n = parse_int(ctx);
    // Checked before the count is stored, because it is the bound of the loop that writes into the
    // fixed skins array. Zero is allowed and reads no skins.
    if (n < 0 || n > ENTITY_MAX_SKINS) class_error(c, "a $Num Skins: outside 0..10");
    c.skin_count = n;
    for (int i = 0; i < n; ++i) {
        obj_skin &s = c.skins[i];
        parse_required(ctx, "$Skin:");
        parse_string_obj(ctx, s.name, '"', '"');
        std::vector<string> textures;
        parse_string_list(ctx, textures);
        // The list is parsed into a growing vector first, so its size can be tested before any
        // name is copied into the skin's fixed array.
        if (textures.size() > OBJ_SKIN_MAX_TEXTURES)
            class_error(c, "a skin of more than 12 textures");
        s.texture_count = static_cast<int32_t>(textures.size());
        for (size_t t = 0; t < textures.size(); ++t)
            s.textures[t] = textures[t];
    }
}

// Footstep and landing sounds go under their entry's material.
int material_slot(const entity_info &c, int entry) {
    // The result is used directly as an array index, so an entry with no material, or one out of
    // range, must not get past this check.
    const int m = foley_get_material(entry);
    if (m < 0 || m >= MATERIAL_COUNT) class_error(c, "a footstep or landing sound of no material");
    return m;
}

// Reads one class from its name to its body temperature. Keys are tried one after another in this
// order, so an optional key placed elsewhere in the table is not picked up by its own test. A new
// key has to be added at the same point in both the table and this function.
void read_class(parse_ctx &ctx, entity_info &c) {
    parse_required(ctx, "$Name:");
    parse_string_obj(ctx, c.name, '"', '"');
    parse_required(ctx, "$Y3D Filename:");
    parse_string_obj(ctx, c.mesh_file, '"', '"');
    // The kind follows from the file name alone, so it is known before any mesh is loaded.
    c.mesh_kind = entity_mesh_kind_from_file(c.mesh_file.c_str());
    class_optional_text(ctx, "$Debris Filename:", c.debris_file);
    if (parse_optional(ctx, "$LOD Distances:")) read_lod_distances(ctx, c);
    class_optional_text(ctx, "$Corpse Y3D Filename:", c.corpse_mesh_file);
    if (parse_optional(ctx, "$Corpse Emitter:")) {
        c.corpse_emitter = class_fx_emitter(text(ctx).c_str());
        class_optional_float(ctx, "$Corpse Emitter Lifetime:", c.corpse_emitter_lifetime);
    }
    parse_required(ctx, "$Movemode:");
    parse_string_obj(ctx, c.move_mode_name, '"', '"');
    c.mass = class_required_float(ctx, "$Mass:");
    parse_required(ctx, "$Material:");
    c.material = static_cast<uint8_t>(material_name_to_index(text(ctx).c_str()));
    parse_required(ctx, "$Flags:");
    c.flags |= parse_flags_list(ctx, flag_names, 28);
    if (parse_optional(ctx, "$Flags2:")) c.flags2 |= parse_flags_list(ctx, flag2_names, 8);
    c.collision_radius = class_required_float(ctx, "$Collision Radius:");
    c.collision_damage_given = class_required_float(ctx, "$Collision Damage Given:");
    class_optional_float(ctx, "$Movement Radius:", c.movement_radius);
    // Stores the cosine of half the angle, in the form a dot product of two unit directions can be
    // compared with. A field of view of 90 degrees becomes cos(45 degrees), about 0.707, and one
    // of 180 becomes about 0.
    c.fov_cos = std::cos(class_required_float(ctx, "$FOV:") * (3.14159265f / 180.0f) / 2.0f);
    c.envirosuit = class_required_float(ctx, "$Envirosuit:");
    c.life = class_required_float(ctx, "$Life:");
    while (parse_optional(ctx, "$Damage Type Factor:")) {
        const int type = obj_damage_type_from_name(text(ctx).c_str());
        const float factor = parse_float(ctx);
        // A negative type would write in front of the array, so an unknown damage type has to stop
        // the read before the factor is stored.
        if (type < 0)
            ERROR_FATAL("Entity.tbl error!  Cannot set damage factor for damage type 'undefined'!");
        c.damage_factors[type] = factor;
    }
    // The two limits come as a pair: once the minimum is given the maximum is required. The table
    // has degrees, so 45 is stored as about 0.785.
    if (parse_optional(ctx, "$Min Relative Eye PHB:")) {
        parse_vector(ctx, c.eye_min_phb);
        parse_required(ctx, "$Max Relative Eye PHB:");
        parse_vector(ctx, c.eye_max_phb);
        c.eye_min_phb = c.eye_min_phb * DEG_TO_RAD;
        c.eye_max_phb = c.eye_max_phb * DEG_TO_RAD;
    }
    c.max_vel = class_required_float(ctx, "$Max Vel:");
    class_optional_float(ctx, "+slow factor:", c.slow_factor);
    class_optional_float(ctx, "+fast factor:", c.fast_factor);
    c.acceleration = class_required_float(ctx, "$Acceleration:");
    c.max_rot_vel = class_required_float(ctx, "$Max Rot Vel:");
    c.rot_acceleration = class_required_float(ctx, "$Rot Acceleration:");
    parse_required(ctx, "$Allowed Weapons:");
    std::vector<string> allowed;
    parse_string_list(ctx, allowed);
    // Names that match no weapon are skipped without an error. A misspelled weapon here therefore
    // shows up only as one the class is not allowed.
    for (const string &name : allowed)
        if (const int w = weapon_lookup(name.c_str()); w >= 0) c.allowed_weapons[w] = 1;
    parse_required(ctx, "$Default Primary:");
    c.default_primary = weapon_by_name(text(ctx));
    parse_required(ctx, "$Default Secondary:");
    c.default_secondary = weapon_by_name(text(ctx));
    class_optional_foley(ctx, "$Force Launch Sound:", c.force_launch_sound);
    if (parse_optional(ctx, "$Default Melee:")) c.default_melee = weapon_by_name(text(ctx));
    if (parse_optional(ctx, "$Primary Muzzle Glare Name:"))
        c.primary_muzzle_glare = class_fx_glare(text(ctx).c_str());
    class_optional_text(ctx, "$Primary Warmup FX:", c.warmup_fx_name);
    read_thrusters(ctx, c);
    read_coronas(ctx, c);
    class_optional_text(ctx, "$Helmet Y3D Filename:", c.helmet_mesh_file);
    class_optional_float(ctx, "$Unholster Delay:", c.unholster_delay);
    parse_required(ctx, "$Attack Style:");
    c.attack_style = entity_attack_style_from_name(text(ctx).c_str());
    c.blind_pursuit_time = class_required_float(ctx, "$Blind Pursuit Time:");
    if (parse_optional(ctx, "$Persona:")) c.persona = persona_find(text(ctx).c_str());

    // The fly sound is registered by each entity made, not here.
    parse_required(ctx, "$FlySnd:");
    parse_string_obj(ctx, c.fly_sound_file, '"', '"');
    c.fly_sound = -1;
    // The distance and volume belong to the sound name and are read only when there is one. With
    // an empty name the next key must follow directly.
    if (!string_is_empty(c.fly_sound_file)) {
        c.fly_sound_min_dist = parse_float(ctx);
        c.fly_sound_volume = parse_float(ctx);
    }
    c.min_fly_sound_volume = class_required_float(ctx, "$Min FlySnd Volume:");
    class_optional_foley(ctx, "$Move Sound:", c.move_sound);
    class_optional_foley(ctx, "$Engine Rev Fwd Sound:", c.engine_rev_fwd_sound);
    class_optional_foley(ctx, "$Engine Rev Back Sound:", c.engine_rev_back_sound);
    class_optional_foley(ctx, "$StartleSnd:", c.startle_sound);
    class_optional_foley(ctx, "$AttachSnd:", c.attach_sound);
    class_optional_foley(ctx, "$DetachSnd:", c.detach_sound);
    class_optional_foley(ctx, "$RotateSnd:", c.rotate_sound);
    // Each line fills the slot of its sound's own material, so the table does not name the
    // material. Two lines whose sounds share a material leave only the later one.
    while (parse_optional(ctx, "$Footstep Sound:")) {
        const int e = defined_foley(ctx, "Invalid name specified for $Footstep Sound!");
        c.footstep_sounds[material_slot(c, e)] = e;
    }
    while (parse_optional(ctx, "$Climb Footstep Sounds:")) {
        const int e = defined_foley(ctx, "Invalid name specified for $Climb Footstep Sounds!");
        const int m = foley_get_material(e);
        // Climbing sounds have their own, separate limit, so a material that is valid for an
        // ordinary footstep may still be refused here.
        if (m < 0 || m >= ENTITY_CLIMB_SURFACES)
            ERROR_FATAL("Invalid material specified for climb footstep sound type!");
        c.climb_footstep_sounds[m] = e;
    }
    class_optional_foley(ctx, "$Crawl Footstep Sound:", c.crawl_footstep_sound);
    while (parse_optional(ctx, "$LandSnd:")) {
        const int e = defined_foley(ctx, "Invalid name specified for $LandSnd!");
        c.land_sounds[material_slot(c, e)] = e;
    }
    class_optional_foley(ctx, "$Impact Death Sound:", c.impact_death_sound);
    class_optional_foley(ctx, "$JumpSnd:", c.jump_sound);
    class_optional_foley(ctx, "$HeadLamp On Sound:", c.headlamp_on_sound);
    class_optional_foley(ctx, "$HeadLamp Off Sound:", c.headlamp_off_sound);
    class_optional_foley(ctx, "$Low_Pain Sounds:", c.low_pain_sounds);
    class_optional_foley(ctx, "$Med_Pain Sounds:", c.med_pain_sounds);
    class_optional_foley(ctx, "$Squash Sounds:", c.squash_sounds);
    class_optional_foley(ctx, "$DeathSnd:", c.death_sound);
    if (parse_optional(ctx, "$Explode Anim:")) {
        c.explode_anim = class_fx_yclip(text(ctx).c_str());
        class_optional_float(ctx, "$Explode Anim Radius:", c.explode_anim_radius);
        if (parse_optional(ctx, "$Explode Offset:")) parse_vector(ctx, c.explode_offset);
    }
    // An emitter name that gives a negative index is left out of the list, so the list holds only
    // valid indices and can be shorter than the table's.
    while (parse_optional(ctx, "$emitter:")) {
        const int type = class_fx_emitter(text(ctx).c_str());
        if (type >= 0) append(c.emitters, type);
    }

    read_states(ctx, c, c.states, c.state_count);
    read_actions(ctx, c, c.actions, c.action_count);
    read_weapon_specific(ctx, c);
    obj_parse_use(ctx, &c.use_type, &c.use_radius);
    read_collision_spheres(ctx, c);
    read_skins(ctx, c);
    class_optional_text(ctx, "$Cockpit YFX:", c.cockpit_fx_name);
    class_optional_float(ctx, "$Body Temperature(F):", c.body_temperature);
}

// "primary_1", "primary_2", ... while the mesh has them; the first few kept.
template <int N> void numbered_props(ymesh *mesh, const char *prefix, class_index_list<N> &list) {
    // Starts the count afresh, so reading a mesh again replaces the list instead of adding to it.
    // The search ends at the first missing number: with points 1, 2 and 4, only 1 and 2 are found.
    list.count = 0;
    for (int n = 1;; ++n) {
        char name[64];
        std::snprintf(name, sizeof name, "%s%d", prefix, n);
        const int prop = ymesh_find_prop(mesh, name);
        if (prop < 0) break;
        append(list, prop);
    }
}

void find_spine_and_head(entity_info &c, ymesh *mesh) {
    // All three are reset first, so a mesh that is not a character, or that lacks these bones,
    // leaves -1 and no indices from an earlier mesh.
    c.spine_lower_bone = c.spine_upper_bone = c.head_bone = -1;
    const base_character *ch = ymesh_get_type(mesh) == YMESH_CHARACTER
                                   ? static_cast<const base_character *>(ymesh_get_data(mesh))
                                   : nullptr;
    if (!ch) return;
    int spine[2] = {-1, -1}, found = 0;
    for (int b = 0; b < ch->bone_count; ++b) {
        // Matches any bone whose name contains "spine", in lower case, and keeps the first two.
        // Further spine bones are ignored, and the head is likewise the first match.
        if (found < 2 && std::strstr(ch->bones[b].name, "spine")) spine[found++] = b;
        if (c.head_bone < 0 && std::strstr(ch->bones[b].name, "head")) c.head_bone = b;
    }
    // A lone spine bone counts as the upper one, and the lower stays -1.
    if (found == 1) {
        c.spine_upper_bone = spine[0];
    } else if (found == 2) {
        // Bone order in the file does not settle which is lower; the parent link does. If bones 2
        // and 3 match and the parent of 3 is 2, then 2 is lower and 3 upper. In any other case the
        // two are swapped.
        const bool in_order = ch->bones[spine[1]].parent == spine[0];
        c.spine_lower_bone = in_order ? spine[0] : spine[1];
        c.spine_upper_bone = in_order ? spine[1] : spine[0];
    }
}

// The flag comes from the table and the type from the mesh, and both must agree. The spine search
// needs real character bones, whatever the table says.
bool humanoid_character(const entity_info &c, ymesh *mesh) {
    return (c.flags & ECF_HUMANOID) && ymesh_get_type(mesh) == YMESH_CHARACTER;
}

// The mesh's posed collision spheres, at most 8; one of the class radius
// when it has none.
void pose_spheres(const entity_info &c, ymesh *mesh, class_sphere_list<ENTITY_MAX_SPHERES> &out,
                  bool keep_factors) {
    // For such classes every sphere is moved onto the body's vertical axis below, keeping only its
    // height. Turning the body about that axis then does not shift its spheres sideways.
    const bool upright = (c.flags & (ECF_HUMANOID | ECF_MOUSELOOK)) != 0;
    const int n = ymesh_get_num_cspheres(mesh);
    if (n <= 0) {
        out.count = 1;
        out.items[0] = class_sphere{};
        out.items[0].radius = c.collision_radius;
        return;
    }
    out.count = std::min(n, ENTITY_MAX_SPHERES);
    for (int i = 0; i < out.count; ++i) {
        class_sphere &s = out.items[i];
        // With keep_factors only the centre is updated, so the caller must have filled the list
        // beforehand. The crouch pass relies on this: it copies the standing spheres and then
        // moves them.
        if (!keep_factors) s = class_sphere{};
        vector centre{0, 0, 0};
        float radius = 0.0f;
        ymesh_get_csphere(mesh, i, &centre, &radius);
        if (upright) centre.x = centre.z = 0.0f;
        s.centre = centre;
        if (!keep_factors) {
            s.radius = radius;
            s.mesh_sphere = i;
        }
    }
}

// Needs eye_prop to be set already. Without an eye point, or when its transform cannot be had, the
// result is the origin. Humanoids keep only the height, so the eye lies on the vertical axis.
vector eye_of(const entity_info &c, ymesh *mesh) {
    vector eye{0, 0, 0};
    if (c.eye_prop < 0 || !ymesh_get_prop_transform(mesh, c.eye_prop, &eye, nullptr))
        return {0, 0, 0};
    if (c.flags & ECF_HUMANOID) eye.x = eye.z = 0.0f;
    return eye;
}

} // namespace

void entity_read_table() {
    parse_ctx ctx;
    if (parse_open(ctx, "entity.tbl", YFILE_ANY_PATH_TYPE) != 0)
        ERROR_FATAL("Unable to open entity.tbl");
    parse_required(ctx, "#Entity Classes");
    // Reset before the loop, so reading the table again fills the slots from the start. The count
    // rises only after a class has parsed, and any other caller of entity_parse_class has to raise
    // it in the same way.
    entity_class_count = 0;
    while (entity_parse_class(ctx) == 0)
        ++entity_class_count;
}

// Returns 0 when a class was read into the slot at entity_class_count, and -1 at the end of the
// section or when the array is full. It does not change the count itself, so calling it twice
// without raising the count overwrites the same slot.
int entity_parse_class(parse_ctx &ctx) {
    if (!parse_skip_to(ctx, "$Name:", "#End")) {
        parse_skip_to(ctx, "#End", nullptr);
        return -1;
    }
    // Tested before the slot is touched. Classes beyond the limit are left unread and no error is
    // raised.
    if (entity_class_count >= MAX_ENTITY_CLASSES) return -1;
    entity_info &c = entity_classes[entity_class_count];
    clear_slot(c);
    read_class(ctx, c);
    return 0;
}

// Overwriting each record releases the animation lists and strings it owns.
void entity_shutdown() {
    for (int i = 0; i < entity_class_count; ++i)
        entity_classes[i] = entity_info{};
}

// Gives null for any index outside the classes read, including the -1 used for "none". The pointer
// leads into the fixed array, so it stays usable, but its contents change if the table is read
// again.
entity_info *entity_class_get(int index) {
    return index >= 0 && index < entity_class_count ? &entity_classes[index] : nullptr;
}

int entity_find_class(const char *name) {
    return class_find_by_name(entity_classes, entity_class_count, name);
}

// An unknown or null name falls back to no attack style instead of -1, so the result can be stored
// without a check.
int entity_attack_style_from_name(const char *name) {
    static const char *const styles[] = {"none", "evasive", "stand_ground", "direct"};
    const int i = name_index(styles, 4, name);
    return i < 0 ? ATTACK_STYLE_NONE : i;
}

int entity_state_from_name(const char *name) {
    return name_index(state_names, ENTITY_NUM_STATES, name);
}

int entity_action_from_name(const char *name) {
    return name_index(action_names, ENTITY_NUM_ACTIONS, name);
}

// Out of range gives an empty string and not null, so the result can be printed or compared
// directly.
const char *entity_state_name(int state) {
    return state >= 0 && state < ENTITY_NUM_STATES ? state_names[state] : "";
}

const char *entity_action_name(int action) {
    return action >= 0 && action < ENTITY_NUM_ACTIONS ? action_names[action] : "";
}

// Returns 3 for an effect file, 2 for a character and 1 for everything else, which includes a null
// name and a name without an extension. The comparison ignores case.
int entity_mesh_kind_from_file(const char *name) {
    const char *ext = name ? yfile_get_ext(name) : nullptr;
    if (!ext) return 1;
    if (str_icmp(ext, ".yfx") == 0) return 3;
    // Tables name characters ".ycm"; the files themselves are ".y3c".
    if (str_icmp(ext, ".ycm") == 0 || str_icmp(ext, ".y3c") == 0) return 2;
    return 1;
}

// A mode name that is not found yields the MOVEMODE_NONE entry, so a misspelled name in the table
// is not reported here.
move_mode *entity_class_move_mode(const entity_info &c) {
    move_mode *m = movemode_find(c.move_mode_name.c_str());
    return m ? m : movemode_get(MOVEMODE_NONE);
}

// Looks up every named point of the mesh and stores its index, or -1 where the mesh has none. It
// returns false only for a null mesh, and then leaves the class unchanged, so the caller can try
// again later.
bool entity_class_read_props(entity_info &c, ymesh *mesh, bool humanoid) {
    if (!mesh) return false;
    c.corpse_carry_prop = ymesh_find_prop(mesh, "corpse_carry");
    // A body without a point for carrying corpses uses its eye point instead; with neither, the
    // index is -1.
    if (c.corpse_carry_prop < 0) c.corpse_carry_prop = ymesh_find_prop(mesh, "eye");
    numbered_props(mesh, "primary_weapon_", c.primary_weapon_props);
    numbered_props(mesh, "secondary_weapon_", c.secondary_weapon_props);
    numbered_props(mesh, "primary_", c.primary_props);
    numbered_props(mesh, "secondary_", c.secondary_props);
    c.muzzle_prop = ymesh_find_prop(mesh, "muzzle_1");
    c.led_prop = ymesh_find_prop(mesh, "led_1");
    c.helmet_prop = ymesh_find_prop(mesh, "helmet");
    c.shell_eject_prop = ymesh_find_prop(mesh, "shell_eject_1");
    c.hand_left_prop = ymesh_find_prop(mesh, "hand_left");
    c.hand_right_prop = ymesh_find_prop(mesh, "hand_right");
    numbered_props(mesh, "thruster_", c.thruster_props);
    // Each effect needs a point to sit on, so three effects on a model with two thruster points
    // are fatal. Spare points are allowed.
    if (c.thruster_props.count < c.thruster_count) {
        char msg[512];
        std::snprintf(msg, sizeof msg,
                      "Entity \"%s\" has too many thruster effects specified in entity.tbl.  "
                      "Remove some, or add more thruster_n points to the model.",
                      c.name.c_str());
        ERROR_FATAL(msg);
    }
    numbered_props(mesh, "corona_", c.corona_props);
    // Coronas are stricter than thrusters: glares and points are paired by number, so a surplus on
    // either side is fatal.
    if (c.corona_props.count != c.corona_glares.count) {
        char msg[512];
        std::snprintf(msg, sizeof msg,
                      "Entity \"%s\" has an incorrect number coronas specified in entity.tbl.  "
                      "Make sure the number of prop points matches the number of table entries.",
                      c.name.c_str());
        ERROR_FATAL(msg);
    }
    if (humanoid)
        find_spine_and_head(c, mesh);
    else
        c.spine_lower_bone = c.spine_upper_bone = c.head_bone = -1;
    return true;
}

// Handles an entity of class c that wears the mesh of mesh_class, which may be the same class.
// Prop indices hold only for the mesh they were read from, so when the classes differ each one is
// resolved from its own mesh.
void entity_class_resolve_props(entity_info &c, entity_info &mesh_class, ymesh *mesh) {
    if (&mesh_class != &c && !(c.flags & ECF_PROPS_RESOLVED)) {
        // The class's own mesh, for its own points; a file that is missing
        // leaves them for the next entity.
        char base[CHARACTER_NAME_LEN];
        // The base name goes into a fixed buffer, so a file name that would not fit is not
        // resolved here.
        if (string_length(c.mesh_file) < CHARACTER_NAME_LEN) {
            yfile_strip_ext(base, c.mesh_file.c_str());
            if (character_find(base) || character_load(base)) {
                // A temporary instance, made only to read the points and freed straight after. The
                // class keeps indices and no pointer into this mesh.
                ymesh *own = ymesh_create_character(base);
                if (entity_class_read_props(c, own, humanoid_character(c, own)))
                    c.flags |= ECF_PROPS_RESOLVED;
                ymesh_free(own);
            }
        }
    }
    // Points are read once per class. The flag is set only after a successful read, so a failure
    // leaves the work to a later call.
    if (mesh_class.flags & ECF_PROPS_RESOLVED) return;
    if (entity_class_read_props(mesh_class, mesh, humanoid_character(mesh_class, mesh)))
        mesh_class.flags |= ECF_PROPS_RESOLVED;
}

// Measures the class from a live mesh: first as it stands, then in its crouch, then back to
// standing. A negative motion means the class has none. The body, if given, receives the standing
// spheres.
void entity_class_init_mesh_data(entity_info &c, ymesh *mesh, int stand_motion, int crouch_motion,
                                 physics_info *body, bool netgame) {
    c.flags |= ECF_MESH_DATA_DONE;
    if (stand_motion >= 0) ymesh_set_state_weight(mesh, stand_motion, 1.0f);
    c.eye_prop = ymesh_find_prop(mesh, "eye");
    c.eye_offset = eye_of(c, mesh);

    pose_spheres(c, mesh, c.spheres, false);
    const bool can_crouch = crouch_motion >= 0;
    c.crouch_spheres.count = 0;
    // Copied so that the crouch pass, which only moves centres, has radii and mesh sphere numbers
    // to keep.
    if (can_crouch) c.crouch_spheres = c.spheres;
    for (int d = 0; d < c.sphere_def_count; ++d) {
        const collision_sphere_def &def = c.sphere_defs[d];
        const int w = ymesh_find_csphere(mesh, def.name);
        // The mesh's sphere number doubles as an index into the class list, which holds because
        // pose_spheres fills slot i from sphere i. Names the mesh lacks, spheres past the kept
        // ones and the stand-alone class radius sphere must not be matched.
        if (w < 0 || w >= c.spheres.count || c.spheres.items[w].mesh_sphere != w) continue;
        class_sphere &s = c.spheres.items[w];
        s.factor_single = def.factor_single;
        s.factor_multi = def.factor_multi;
        // Zero or less means the table gave no radius, and the one measured from the mesh stays.
        if (def.radius > 0.0f) s.radius = def.radius;
        if (def.spring_constant > 0.0f) {
            s.spring_constant = def.spring_constant;
            s.spring_length = def.spring_length;
        }
        // The factor in use is picked from the pair by game type; both originals are kept, so
        // entity_class_reset_sphere_factors can go back to the single player one.
        s.factor = netgame ? s.factor_multi : s.factor_single;
    }

    if (body) {
        // Emptied first, so the body's spheres match the class's one for one. The bounding radius
        // is computed after the loop because it depends on all of them.
        body->spheres.count = 0;
        for (int i = 0; i < c.spheres.count; ++i) {
            const class_sphere &s = c.spheres.items[i];
            physics_sphere p;
            p.centre = s.centre;
            p.radius = s.radius;
            p.spring = s.spring_constant;
            p.spring_length = s.spring_length;
            varray_push(body->spheres, p);
            if (s.spring_constant > 0.0f) body->flags |= PF_SPRINGS;
        }
        physics_calc_bound_radius(*body);
    }

    c.crouch_drop = 0.0f;
    // Without a crouch motion the drop stays 0 and the crouch sphere list stays empty.
    if (!can_crouch) return;
    static const vector origin{0, 0, 0};
    static const matrix identity{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // The standing state has to go before the crouch gets full weight, or the two would mix. The
    // short advance then poses the mesh, so that the eye and spheres read next are the crouched
    // ones.
    ymesh_stop_all_states(mesh);
    ymesh_set_state_weight(mesh, crouch_motion, 1.0f);
    ymesh_advance(mesh, 0.2f, 0, origin, identity);
    c.crouch_eye_offset = eye_of(c, mesh);
    pose_spheres(c, mesh, c.crouch_spheres, true);
    // Keeps the largest fall of any sphere. Spheres going from heights 1.6 and 0.9 to 1.0 and 0.7
    // drop 0.6 and 0.2, giving 0.6. Starting from 0 means a sphere that rises never makes the drop
    // negative.
    for (int i = 0; i < c.crouch_spheres.count; ++i)
        c.crouch_drop = std::max(c.crouch_drop,
                                 c.spheres.items[i].centre.y - c.crouch_spheres.items[i].centre.y);
    // The mesh belongs to the caller, so it is put back into its standing pose and not left
    // crouched.
    ymesh_stop_all_states(mesh);
    if (stand_motion >= 0) ymesh_set_state_weight(mesh, stand_motion, 1.0f);
    ymesh_advance(mesh, 0.2f, 0, origin, identity);
}

// Undoes the choice made for a net game, for every class read. Only the standing spheres are
// touched.
void entity_class_reset_sphere_factors() {
    for (int i = 0; i < entity_class_count; ++i) {
        entity_info &c = entity_classes[i];
        for (int s = 0; s < c.spheres.count; ++s)
            c.spheres.items[s].factor = c.spheres.items[s].factor_single;
    }
}

// Replaces the last four characters, taken to be an extension, with a team ending. For blue,
// "vest.tga" becomes "vest_blue.tga" and "vest-mip.tga" becomes "vest-mipb.tga". A name shorter
// than four characters loses everything, and a result longer than the buffer is cut off.
void entity_team_texture_name(char *out, int size, const char *texture, bool blue) {
    const size_t n = std::strlen(texture);
    const int stem = static_cast<int>(n >= 4 ? n - 4 : 0);
    const bool mip = str_stristr(texture, "-mip") || str_stristr(texture, "_mip");
    std::snprintf(out, static_cast<size_t>(size), "%.*s%s", stem, texture,
                  mip ? (blue ? "b.tga" : "r.tga") : (blue ? "_blue.tga" : "_red.tga"));
}

void entity_team_texture(const char *texture, bool blue, string &out) {
    char variant[96];
    entity_team_texture_name(variant, sizeof variant, texture, blue);
    yfile f;
    // The team variant is used only if such a file can be located; otherwise the plain texture
    // name is returned, so textures without team versions still work.
    out = yfile_locate(f, variant, -1) ? variant : texture;
}
