#pragma once

// Entity classes: every entity is an instance of a class of "entity.tbl",
// read once at start-up into a fixed table whose index is the class index.
// A class names the mesh, physical constants, movement mode, weapons,
// sounds, animations with their footstep triggers, collision spheres, skins
// and behaviour flags. Prop points, eye offsets and collision spheres come
// from the class's mesh the first time an entity of the class is made, and
// stay in the class.

#include "gamesrc/entity/weapon_class.h"
#include "gamesrc/object/movemode.h"
#include "gamesrc/object/obj_damage_type.h"
#include "gamesrc/object/obj_use.h"
#include "gamesrc/object/phys_entity.h"
#include "ysdk/math/vector.h"
#include "ysdk/strings/string.h"

#include <cstdint>
#include <memory>

struct parse_ctx;
struct physics_info;
struct ymesh;

constexpr int MAX_ENTITY_CLASSES = 75;
constexpr int ENTITY_NUM_STATES = 23;
constexpr int ENTITY_NUM_ACTIONS = 45;
constexpr int ENTITY_MAX_TRIGGERS = 2;
constexpr int ENTITY_MAX_WEAPON_PROPS = 2;
constexpr int ENTITY_MAX_THRUSTERS = 32;
constexpr int ENTITY_THRUSTER_NAME_LEN = 32;
constexpr int ENTITY_MAX_CORONAS = 8;
constexpr int ENTITY_MAX_EMITTERS = 2;
constexpr int ENTITY_MAX_SPHERES = 8;
constexpr int ENTITY_SPHERE_NAME_LEN = 24;
constexpr int ENTITY_MAX_SKINS = 10;
constexpr int ENTITY_MAX_LODS = 4;
constexpr int ENTITY_CLIMB_SURFACES = 3;

// Class "$Flags:" (bits 0..27 in table order) and the reader's own bits.
enum : uint32_t {
    ECF_WALK = 1u << 0,
    ECF_FLY = 1u << 1,
    ECF_CLIMB = 1u << 2,
    ECF_HOLDS_WEAPONS = 1u << 3,
    ECF_SENTIENT = 1u << 4,
    ECF_ALT_FIRE = 1u << 5,
    ECF_WATER_ONLY = 1u << 6,
    ECF_LINKED_PRIMARIES = 1u << 7,
    ECF_SWIM = 1u << 8,
    ECF_APC = 1u << 9,
    ECF_SUB = 1u << 10,
    ECF_FIGHTER = 1u << 11,
    ECF_DRILLER = 1u << 12,
    ECF_TURRET = 1u << 13,
    ECF_MOUSELOOK = 1u << 14,
    ECF_CRUSHER = 1u << 15,
    ECF_MEDIC = 1u << 16,
    ECF_HUMANOID = 1u << 17,
    ECF_NO_COLLIDE = 1u << 18,
    ECF_COLLIDE_CORPSE = 1u << 19,
    ECF_IS_CAMERA = 1u << 20,
    ECF_CUSTOM_CORPSE = 1u << 21,
    ECF_JEEP = 1u << 22,
    ECF_AMBIENT = 1u << 23,
    ECF_ENVIROSUIT = 1u << 24,
    ECF_NANO_SHIELD = 1u << 25,
    ECF_SLIPPERY = 1u << 26,
    ECF_FIRE_OUTSIDE_RANGE = 1u << 27,
    ECF_PROPS_RESOLVED = 1u << 29,
    ECF_MESH_DATA_DONE = 1u << 30,
};

// Class "$Flags2:" (bits 0..7), and the two bits the level reader sets on a
// class (they have no table names).
enum : uint32_t {
    ECF2_COLLIDE_PLAYER = 1u << 0,
    ECF2_COLLIDE_ENTITY = 1u << 1,
    ECF2_MERC = 1u << 2,
    ECF2_MUTANT = 1u << 3,
    ECF2_IGNORE_FIRE = 1u << 4,
    ECF2_DROOLS_SLIME = 1u << 5,
    ECF2_LINKED_EYE = 1u << 6,
    ECF2_TANKBOT = 1u << 7,
    ECF2_EXACT_AIM = 1u << 8,
    ECF2_STORY_CHARACTER = 1u << 9,
};

// Looping state animations ("+State:"), by index.
enum entity_state : int32_t {
    ES_STAND,
    ES_ATTACK_STAND,
    ES_WALK,
    ES_ATTACK_WALK,
    ES_RUN,
    ES_ATTACK_RUN,
    ES_FLEE_RUN,
    ES_FLAIL_RUN,
    ES_CROUCH,
    ES_ATTACK_CROUCH,
    ES_ATTACK_CROUCH_WALK,
    ES_ATTACK_LEAN_LEFT,
    ES_ATTACK_LEAN_RIGHT,
    ES_COWER,
    ES_FREEFALL,
    ES_ON_TURRET,
    ES_CORPSE_CARRY_STAND,
    ES_CORPSE_CARRY_WALK,
    ES_SWIM_STAND,
    ES_SWIM_WALK,
    ES_JEEP_DRIVE,
    ES_JEEP_GUN,
    ES_CUSTOM,
};

// One-shot action animations ("+Action:"), by index.
enum entity_action : int32_t {
    EA_CORPSE_DROP,
    EA_CORPSE_CARRY,
    EA_FIRE_STAND,
    EA_ALT_FIRE_STAND,
    EA_FIRE_CROUCH,
    EA_DEATH_GENERIC,
    EA_DEATH_BLAST_FORWARD,
    EA_DEATH_BLAST_BACKWARD,
    EA_DEATH_HEAD_FORWARD,
    EA_DEATH_HEAD_BACKWARD,
    EA_DEATH_HEAD_NEUTRAL,
    EA_DEATH_CHEST_FORWARD,
    EA_DEATH_CHEST_BACKWARD,
    EA_DEATH_CHEST_NEUTRAL,
    EA_DEATH_LEG_LEFT,
    EA_DEATH_LEG_RIGHT,
    EA_DEATH_CROUCH,
    EA_SIDESTEP_LEFT,
    EA_SIDESTEP_RIGHT,
    EA_ROLL_LEFT,
    EA_ROLL_RIGHT,
    EA_LAND,
    EA_FLINCH_STAND,
    EA_FLINCH_ATTACK_STAND,
    EA_FLINCH_CHEST,
    EA_FLINCH_BACK,
    EA_FLINCH_LEG_LEFT,
    EA_FLINCH_LEG_RIGHT,
    EA_IDLE_TO_READY,
    EA_READY_TO_IDLE,
    EA_IDLE_1,
    EA_IDLE_2,
    EA_IDLE_3,
    EA_IDLE_4,
    EA_ROCK_DROP,
    EA_ROCK_PICKUP,
    EA_DEATH_STILL_1,
    EA_DEATH_STILL_2,
    EA_DEATH_STILL_3,
    EA_RELOAD,
    EA_UNHOLSTER,
    EA_SPEAK,
    EA_SPEAK_SHORT,
    EA_HEAL_LIGHT_1,
    EA_HIT_ALARM,
};

// "$Attack Style:"
enum : int32_t {
    ATTACK_STYLE_NONE = 0,
    ATTACK_STYLE_EVASIVE = 1,
    ATTACK_STYLE_STAND_GROUND = 2,
    ATTACK_STYLE_DIRECT = 3,
};

struct footstep_trigger {
    string name; // "footstep_left" or "footstep_right"
    float time = 0.0f;
};

// One state or action of a class list.
struct anim_def {
    string name;        // an entity_state or entity_action name
    string file;        // motion file
    int32_t sound = -1; // foley entry of an action
    int32_t trigger_count = 0;
    footstep_trigger triggers[ENTITY_MAX_TRIGGERS];
};

struct collision_sphere_def {
    float radius = -1.0f; // -1: keep the mesh's
    float factor_single = 1.0f;
    float factor_multi = 1.0f;
    float spring_constant = -1.0f; // -1: none
    float spring_length = 0.0f;
    char name[ENTITY_SPHERE_NAME_LEN + 1] = {};
};

struct class_sphere {
    float radius = 0.0f;
    float factor = 1.0f; // the damage factor in use
    float factor_single = 1.0f;
    float factor_multi = 1.0f;
    float spring_constant = -1.0f;
    float spring_length = 0.0f;
    vector centre{0, 0, 0};   // mesh space
    int32_t mesh_sphere = -1; // -1: the single sphere of a mesh without any
};

template <int N> struct class_index_list {
    int32_t count = 0;
    int32_t items[N] = {};
};

template <int N> struct class_sphere_list {
    int32_t count = 0;
    class_sphere items[N];
};

// The movement values (max_vel, acceleration, max_rot_vel,
// rot_acceleration, death_sound) sit in the base the physics reads.
struct entity_info : entity_motion_class {
    string name;
    string mesh_file;
    string debris_file;
    string corpse_mesh_file;
    int32_t corpse_emitter = -1;
    float corpse_emitter_lifetime = -1.0f;
    string move_mode_name;
    string helmet_mesh_file;
    float collision_radius = 0.0f;
    float life = 0.0f; // below 0: invulnerable
    float envirosuit = 0.0f;
    float collision_damage_given = 0.0f;
    float slow_factor = 1.0f;
    float fast_factor = 1.0f;
    float mass = 0.0f;
    vector eye_min_phb{0, 0, 0}; // radians
    vector eye_max_phb{0, 0, 0};
    int32_t default_primary = -1;
    int32_t default_secondary = -1;
    int32_t default_melee = -1;
    int32_t mesh_kind = 1; // 1 static, 2 character, 3 effect
    uint8_t material = 0;
    vector eye_offset{0, 0, 0};
    vector crouch_eye_offset{0, 0, 0};
    uint8_t allowed_weapons[MAX_WEAPON_TYPES] = {};
    int32_t muzzle_prop = -1;
    int32_t led_prop = -1;
    int32_t primary_muzzle_glare = -1;
    int32_t fly_sound = -1;
    string fly_sound_file;
    float fly_sound_min_dist = 0.0f;
    float fly_sound_volume = 0.0f;
    int32_t attach_sound = -1;
    int32_t detach_sound = -1;
    int32_t rotate_sound = -1;
    int32_t jump_sound = -1;
    int32_t impact_death_sound = -1;
    int32_t headlamp_on_sound = -1;
    int32_t headlamp_off_sound = -1;
    int32_t engine_rev_fwd_sound = -1;
    int32_t engine_rev_back_sound = -1;
    int32_t move_sound = -1;
    int32_t land_sounds[MATERIAL_COUNT];
    int32_t startle_sound = -1;
    int32_t low_pain_sounds = -1;
    int32_t med_pain_sounds = -1;
    int32_t squash_sounds = -1;
    int32_t footstep_sounds[MATERIAL_COUNT];
    int32_t climb_footstep_sounds[ENTITY_CLIMB_SURFACES];
    int32_t crawl_footstep_sound = -1;
    float min_fly_sound_volume = 0.0f;
    int32_t use_type = 0;
    float use_radius = 0.0f;
    class_index_list<ENTITY_MAX_WEAPON_PROPS> primary_props;
    class_index_list<ENTITY_MAX_WEAPON_PROPS> secondary_props;
    class_index_list<ENTITY_MAX_WEAPON_PROPS> primary_weapon_props;
    class_index_list<ENTITY_MAX_WEAPON_PROPS> secondary_weapon_props;
    int32_t eye_prop = -1;
    class_index_list<ENTITY_MAX_THRUSTERS> thruster_props;
    char thruster_fx_names[ENTITY_MAX_THRUSTERS][ENTITY_THRUSTER_NAME_LEN] = {};
    int32_t thruster_count = 0;
    class_index_list<ENTITY_MAX_CORONAS> corona_props;
    class_index_list<ENTITY_MAX_CORONAS> corona_glares;
    class_index_list<ENTITY_MAX_CORONAS> headlamp_glares;
    int32_t helmet_prop = -1;
    int32_t shell_eject_prop = -1;
    int32_t hand_left_prop = -1;
    int32_t hand_right_prop = -1;
    int32_t persona = -1;
    int32_t explode_anim = -1;
    float explode_anim_radius = 0.0f;
    vector explode_offset{0, 0, 0};
    class_index_list<ENTITY_MAX_EMITTERS> emitters;
    float blind_pursuit_time = 0.0f;
    int32_t attack_style = ATTACK_STYLE_NONE;
    uint32_t flags = 0;
    uint32_t flags2 = 0;
    string warmup_fx_name;
    float movement_radius = 0.0f;
    int32_t force_launch_sound = -1;
    int32_t state_count = 0;
    int32_t action_count = 0;
    std::unique_ptr<anim_def[]> states;  // ENTITY_NUM_STATES, from the first "+State:"
    std::unique_ptr<anim_def[]> actions; // ENTITY_NUM_ACTIONS, from the first "+Action:"
    float fov_cos = 0.0f;
    int32_t weapon_state_counts[MAX_WEAPON_TYPES] = {};
    int32_t weapon_action_counts[MAX_WEAPON_TYPES] = {};
    std::unique_ptr<anim_def[]> weapon_states[MAX_WEAPON_TYPES];
    std::unique_ptr<anim_def[]> weapon_actions[MAX_WEAPON_TYPES];
    int32_t sphere_def_count = 0;
    collision_sphere_def sphere_defs[ENTITY_MAX_SPHERES];
    class_sphere_list<ENTITY_MAX_SPHERES> spheres;        // standing
    class_sphere_list<ENTITY_MAX_SPHERES> crouch_spheres; // crouched
    float crouch_drop = 0.0f;
    float unholster_delay = 0.0f;
    int32_t skin_count = 0;
    obj_skin skins[ENTITY_MAX_SKINS];
    int32_t lod_count = 0;
    float lod_distances[ENTITY_MAX_LODS] = {};
    string cockpit_fx_name;
    int32_t corpse_carry_prop = -1;
    int32_t spine_lower_bone = -1;
    int32_t spine_upper_bone = -1;
    int32_t head_bone = -1;
    float body_temperature = 0.0f;
    float damage_factors[DAMAGE_NUM_TYPES];
    float spine_adjustments[MAX_WEAPON_TYPES] = {};
};

extern entity_info entity_classes[MAX_ENTITY_CLASSES];
extern int entity_class_count;

// Start-up, after the weapon classes and personas: reads the classes, and
// empties the entity list and loads the module's resources (entity.cpp);
// entity_shutdown runs at exit.
void entity_init();
// Reads "entity.tbl": a missing table, a malformed class or a name the
// class may not leave undefined ends the program. Classes past the 75th
// are not read.
void entity_read_table();
// Reads the next class into slot entity_class_count: 0, or -1 at the end.
int entity_parse_class(parse_ctx &ctx);
// Exit: empties every class and frees its lists.
void entity_shutdown();

entity_info *entity_class_get(int index);
// First class (in table order) of that name, case ignored; -1 when none.
int entity_find_class(const char *name);
int entity_attack_style_from_name(const char *name);
// Index of a state (0..22) or action (0..44) name, case ignored; -1.
int entity_state_from_name(const char *name);
int entity_action_from_name(const char *name);
const char *entity_state_name(int state);
const char *entity_action_name(int action);
// Mesh kind of a class mesh file name: ".yfx" 3, a character 2, else 1.
int entity_mesh_kind_from_file(const char *name);
// The class's movement mode; a name that is no mode gives mode 0.
move_mode *entity_class_move_mode(const entity_info &c);

// Prop points of a class, read from a mesh of it: false without a mesh.
// Ends the program when the class names more thrusters than the mesh has,
// or another number of coronas.
bool entity_class_read_props(entity_info &c, ymesh *mesh, bool humanoid);
// Resolves the prop points of an entity's class and mesh class once: a
// class whose mesh another class provides (a multiplayer character) is read
// from its own mesh loaded for the purpose. Tried again until it succeeds.
void entity_class_resolve_props(entity_info &c, entity_info &mesh_class, ymesh *mesh);
// Once per class: eye offsets and collision spheres from the entity's posed
// mesh, standing and, when it can crouch, crouched. The motions are the
// entity's "stand" and crouch motions (-1 none; "attack_crouch" stands in
// for a missing "crouch"). With body, the entity's physics spheres are
// rebuilt from the standing spheres. netgame picks the damage factors.
void entity_class_init_mesh_data(entity_info &c, ymesh *mesh, int stand_motion, int crouch_motion,
                                 physics_info *body, bool netgame);
// Every class sphere's factor back to its single-player value.
void entity_class_reset_sphere_factors();

// A skin texture's team variant: base + "r.tga"/"b.tga" for a mip texture,
// base + "_red.tga"/"_blue.tga" otherwise (base: the name less 4).
void entity_team_texture_name(char *out, int size, const char *texture, bool blue);
// The variant when its file exists, else the texture itself.
void entity_team_texture(const char *texture, bool blue, string &out);
