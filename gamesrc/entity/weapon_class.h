#pragma once

// Weapon classes: every weapon carried by a player, an AI, a vehicle or a
// turret is one entry of "weapons.tbl", read at start-up into a fixed table;
// the index is the weapon type used everywhere else. Values that differ in a
// netgame are read in pairs and the active one is copied into a "_cur" field
// when a netgame starts or stops.

#include "gamesrc/level/material.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/math/vector.h"
#include "ysdk/strings/string.h"

#include <cstdint>

struct g_room;
struct ymesh;

constexpr int MAX_WEAPON_TYPES = 64;
constexpr int WEAPON_MAX_STATES = 3;
constexpr int WEAPON_MAX_ACTIONS = 12;
constexpr int WEAPON_MAX_IMPACT_YCLIPS = 3;
constexpr int WEAPON_CYCLE_SLOTS = 32;

// "$Flags:" names are bits 0..22; bits 23..31 are set by the reader (25 never).
enum : uint32_t {
    WIF_ALT_FIRE = 1u << 0,
    WIF_CONTINUOUS_FIRE = 1u << 1,
    WIF_ALT_CONTINUOUS_FIRE = 1u << 2,
    WIF_FLICKERS = 1u << 3,
    WIF_THRUSTER = 1u << 4,
    WIF_MELEE = 1u << 5,
    WIF_REMOTE_CHARGE = 1u << 6,
    WIF_PLAYER_WEP = 1u << 7,
    WIF_ALT_ZOOM = 1u << 8,
    WIF_UNDERWATER = 1u << 9,
    WIF_FROM_EYE = 1u << 10,
    WIF_INFRARED = 1u << 11,
    WIF_GRAVITY = 1u << 12,
    WIF_FIXED_MUZ_FLASH = 1u << 13,
    WIF_ALT_LOCK = 1u << 14,
    WIF_SILENT = 1u << 15,
    WIF_TORPEDO = 1u << 16,
    WIF_DRILL = 1u << 17,
    WIF_DETONATOR = 1u << 18,
    WIF_ALT_CUSTOM_MODE = 1u << 19,
    WIF_SEMI_AUTOMATIC = 1u << 20,
    WIF_AUTOAIM = 1u << 21,
    WIF_PS2_FP_FULL_CLIP = 1u << 22,
    WIF_HOMING = 1u << 23,
    WIF_STICKY = 1u << 24,
    WIF_HAS_TAIL = 1u << 26,
    WIF_BURST = 1u << 27,     // primary fire in bursts
    WIF_BURST_ALT = 1u << 28, // alternate fire in bursts
    WIF_CAMERA_SHAKE = 1u << 29,
    WIF_TRACERS = 1u << 30,
    WIF_PIERCING = 1u << 31,
};

// "$Flags2:" names are bits 0..9; bits 10..12 are derived at start-up.
enum : uint32_t {
    WIF2_PIERCES_ALL = 1u << 0,
    WIF2_RANDOM_BMP_ORIENT = 1u << 1,
    WIF2_CYCLE_ALPHA = 1u << 2,
    WIF2_NO_FIRE_THROUGH = 1u << 3,
    WIF2_NO_WORLD_COLLIDE = 1u << 4,
    WIF2_UNDEVIATING = 1u << 5,
    WIF2_FLAME = 1u << 6,
    WIF2_HAS_SCANNER = 1u << 7,
    WIF2_DAMAGE_SELF = 1u << 8,
    WIF2_HAS_PILOT_FLAME = 1u << 9,
    WIF2_FAST = 1u << 10,            // launch speed 100 or more
    WIF2_FAST_SINGLE = 1u << 11,     // fast single primary shots
    WIF2_FAST_SINGLE_ALT = 1u << 12, // fast single alternate shots
};

// "$Weapon Type:"
enum : int32_t {
    WEAPON_CATEGORY_NONE = -1,
    WEAPON_CATEGORY_CLOSE_COMBAT = 0,
    WEAPON_CATEGORY_SEMI_AUTO = 1,
    WEAPON_CATEGORY_HEAVY = 2,
    WEAPON_CATEGORY_EXPLOSIVE = 3,
};

// Weapon classes that code treats specially, found by name at start-up.
enum weapon_fixed : int {
    WEAPON_ROCKET_LAUNCHER,
    WEAPON_REMOTE_CHARGE,
    WEAPON_REMOTE_CHARGE_DETONATOR,
    WEAPON_SNIPER_RIFLE,
    WEAPON_HANDGUN_12MM,
    WEAPON_MACHINE_PISTOL,
    WEAPON_MACHINE_PISTOL_SPECIAL,
    WEAPON_GRENADE,
    WEAPON_RIOT_SHIELD,
    WEAPON_RIOT_STICK,
    WEAPON_FLAMETHROWER,
    WEAPON_SHOTGUN,
    WEAPON_RAIL_GUN,
    WEAPON_ASSAULT_RIFLE,
    WEAPON_HEAVY_MACHINE_GUN,
    WEAPON_SHOULDER_CANNON,
    WEAPON_SCOPE_ASSAULT_RIFLE,
    WEAPON_UNDERCOVER_HANDGUN,
    WEAPON_APC_MINIGUN,
    WEAPON_APC_ROCKET,
    WEAPON_FIGHTER_MINIGUN,
    WEAPON_FIGHTER_ROCKET,
    WEAPON_JEEP_GUN,
    WEAPON_DRILL,
    WEAPON_TORPEDO,
    WEAPON_HEAP,
    WEAPON_VAUSS,
    WEAPON_SEA_CREATURE_ATTACK,
    WEAPON_NUM_FIXED,
};
// Their weapon types, -1 for a name the table lacks.
extern int weapon_fixed_type[WEAPON_NUM_FIXED];

struct weapon_light {
    float inner_radius = 0.0f;
    float outer_radius = 0.0f;
    float intensity = 0.0f; // 1.0 on, 0 off
    float red = 0.0f, green = 0.0f, blue = 0.0f;
};

// A first-person state or action and its motion.
struct weapon_fp_anim {
    string name;
    string anim_file;
    int32_t anim = 0;   // motion on the first-person mesh, 0 until loaded
    int32_t sound = -1; // foley; actions only
};

struct weapon_info {
    string name;
    string display_name;
    string mesh_file;      // the projectile's
    int32_t mesh_kind = 0; // 0 none, 1 static mesh, 3 effect mesh
    string embedded_mesh_file;
    int32_t ammo_type = -1;
    string tp_mesh_file;
    ymesh *tp_mesh = nullptr;
    int32_t tp_muzzle_prop = -1;
    int32_t tp_grip_prop = -1;
    int32_t tp_muzzle_glare = -1;
    string fp_mesh_file;
    ymesh *fp_mesh = nullptr;
    vector fp_offset{0, 0, 0};
    vector fp_offset_ss{0, 0, 0};
    bm_handle fp_muzzle_flash_bitmap = -1;
    float fp_muzzle_flash_radius = 0.0f;
    bm_handle fp_alt_muzzle_flash_bitmap = -1;
    float fp_alt_muzzle_flash_radius = 0.0f;
    float fp_fov = 0.0f;
    float fp_fov_ss = 0.0f;
    int32_t num_projectiles = 1;
    int32_t clip_size[2] = {0, 0}; // single, multi
    int32_t clip_size_cur = 0;
    float clip_reload_time = 2.0f;
    float clip_drain_time = 1.0f;
    bm_handle bitmap = -1;
    int32_t trail_emitter = -1;
    float head_radius = 0.0f;
    float tail_radius = 0.0f;
    float tail_length = 0.0f;
    int32_t is_secondary = 0;
    float collision_radius = 0.0f;
    float lifetime_cur = 0.0f;
    float lifetime[2] = {0, 0};
    float mass = 0.0f;
    float velocity_cur = 0.0f;
    float velocity_multi = 0.0f;
    float velocity = 0.0f;
    float range = 0.0f; // velocity x lifetime, single-player values
    float fire_wait = 0.0f;
    float alt_fire_wait = 0.0f;
    float spread[2] = {0, 0};
    float spread_cur = 0.0f;
    float alt_spread[2] = {0, 0};
    float alt_spread_cur = 0.0f;
    float ai_spread[2] = {0, 0};
    float ai_spread_cur = 0.0f;
    float ai_alt_spread[2] = {0, 0};
    float ai_alt_spread_cur = 0.0f;
    float damage = 0.0f;
    float damage_multi = 0.0f;
    float alt_damage = 0.0f;
    float alt_damage_multi = 0.0f;
    float ai_damage_scale[2] = {1, 1};
    float ai_damage_scale_cur = 1.0f;
    float turn_time = 0.0f;
    float view_cone = 0.0f;
    float scanning_range = 0.0f;
    float wakeup_time = 0.0f;
    float drill_time = 0.0f;
    float drill_range = 0.0f;
    float drill_charge = 0.0f;
    float crater_radius = 0.0f;
    float impact_delay[2] = {0, 0};
    float alt_impact_delay[2] = {0, 0};
    int32_t launch_sound = -1;
    int32_t alt_launch_sound = -1;
    int32_t silent_launch_sound = -1;
    int32_t underwater_launch_sound = -1;
    int32_t launch_fail_sound = -1;
    int32_t fly_sound = -1;
    int32_t impact_sounds[MATERIAL_COUNT];
    int32_t underwater_impact_sounds[MATERIAL_COUNT];
    int32_t stick_sounds[MATERIAL_COUNT];
    int32_t near_miss_sound = -1;
    int32_t near_miss_underwater_sound = -1;
    int32_t crater_sound = -1;
    int32_t start_sound = -1;
    float start_delay = 0.0f;
    int32_t stop_sound = -1;
    float damage_radius_cur = 0.0f;
    float damage_radius = 0.0f;
    float damage_radius_multi = 0.0f;
    weapon_light glow;
    weapon_light muzzle_flash_light;
    bm_handle hud_icon = -1;
    bm_handle hud_reticle = -1;
    bm_handle hud_zoomed_reticle = -1;
    bm_handle hud_locked_reticle = -1;
    int32_t zoom_sound = -1;
    int32_t max_ammo[2] = {0, 0};
    int32_t max_ammo_cur = 0;
    uint32_t flags = 0;
    uint32_t flags2 = 0;
    int32_t tracer_frequency = 0;
    float piercing_power = 0.0f;
    float ricochet_cos = -1.0f;
    bm_handle ricochet_bitmap = -1;
    vector ricochet_size{0, 0, 0};
    float thrust_lifetime = 0.0f;
    int32_t state_count = 0;
    int32_t action_count = 0;
    weapon_fp_anim states[WEAPON_MAX_STATES];
    weapon_fp_anim actions[WEAPON_MAX_ACTIONS];
    int32_t burst_count = 0;
    float burst_delay = 0.0f;
    int32_t burst_launch_sound = -1;
    int32_t impact_yclip_count = 0;
    int32_t impact_yclips[WEAPON_MAX_IMPACT_YCLIPS] = {-1, -1, -1};
    string impact_yclip_names[WEAPON_MAX_IMPACT_YCLIPS];
    float impact_yclip_radius[WEAPON_MAX_IMPACT_YCLIPS] = {0, 0, 0};
    bm_handle scorch_bitmap = -1;
    vector scorch_size{0, 0, 0};
    bm_handle glass_decal_bitmap = -1;
    vector glass_decal_size{0, 0, 0};
    int32_t fp_shell_eject_prop = -1;
    vector shell_base_dir{0, 0, 0};
    float shell_eject_velocity = 0.0f;
    string shell_mesh_file;
    const foley_entry *shell_sound_set = nullptr;
    float shell_eject_pause = 0.0f;
    int32_t fp_clip_eject_prop = -1;
    string clip_mesh_file;
    float clip_drop_pause = 0.0f;
    const foley_entry *clip_sound_set = nullptr;
    float reload_zero_drain = 0.0f;
    float camera_shake_distance = 0.0f;
    float camera_shake_time = 0.0f;
    string silencer_mesh_file;
    ymesh *silencer_mesh = nullptr;
    int32_t fp_silencer_prop = -1;
    string spark_effect_file;
    ymesh *spark_effect = nullptr;
    int32_t fp_thruster_prop = -1;
    float ai_attack_range[2] = {0, 0};
    float ai_attack_range_cur = 0.0f;
    int32_t fp_weapon_prop = -1;
    int32_t selection_icon = -1;
    int32_t category = WEAPON_CATEGORY_NONE;
    string weapon_icon;
    int32_t damage_type = -1;
    int32_t cycle_position = -1;
    int32_t pref_position = -1;
    float fine_aim_region_size = 0.65f;
    float fine_aim_region_size_ss = 0.65f;
    string tracer_effect_file;
    ymesh *tracer_effect = nullptr;
};

// The player's weapon cycle, filled from the primary section.
struct weapon_cycle_slot {
    int32_t weapon_type = -1;
    int32_t spare_a = 0; // the player code's own
    int32_t spare_b = 0;
    int32_t category = WEAPON_CATEGORY_NONE;
};

extern weapon_info weapon_info_table[MAX_WEAPON_TYPES];
extern int weapon_count;
// Type of the first entry of the secondary section.
extern int weapon_secondary_start;
extern weapon_cycle_slot weapon_cycle[WEAPON_CYCLE_SLOTS];
extern int32_t weapon_pref[WEAPON_CYCLE_SLOTS];
// Bitmap of underwater bubbles, -1 when it could not be loaded.
extern bm_handle weapon_bubble_bitmap;

// Start-up, after the ammo types (from weapon_init): reads the table,
// derives the fast flags, finds the fixed types; weapon_free_all runs at exit.
void entity_weapon_class_init();
// Reads "weapons.tbl"; table errors end the program.
void weapon_read_table();
// The record of a type, null outside the classes read.
weapon_info *entity_weapon_class_get(int type);
// Degrees: a player's spread, or an AI's scaled by the difficulty; the
// alternate values for alternate fire or a continued burst of it.
float weapon_get_spread(bool is_player, int type, bool continuation, bool alternate);
// First class of that name (case ignored), -1 when none has it.
int weapon_lookup(const char *name);
// The index of a first-person state or action of that name (case ignored)
// in the type's list; -1 when it has none.
int weapon_find_fp_anim(int type, const char *name, bool is_state);
bool entity_weapon_class_is_secondary(int type);
// Copy the single-player (multiplayer) member of every pair into its
// current field. The multi form sets the difficulty to 0; the single form
// gives back the level that was set before it.
void weapon_apply_single_values();
void weapon_apply_multi_values();
// Level start: the impact clips of every player weapon are paged in; the
// level reader does one class's for each entity's weapon.
void weapon_page_in_player_weapons();
void weapon_page_in_yclips(int type);
// Sets the derived WIF2_FAST* bits of every class.
void weapon_derive_flags();
// Exit: frees the meshes the classes hold and empties their strings.
void weapon_free_all();

// How long a body's reload of the weapon lasts (its table's clip reload
// time, in the reload's own units); 0 for no weapon.
int entity_weapon_class_get_reload_ms(int type);

// ---- the third-person mesh and its props (-1 when the mesh lacks the
// prop; looked up again next time)
ymesh *weapon_get_3p_mesh(int type);
int weapon_get_3p_grip_prop(int type);
int weapon_get_3p_muzzle_prop(int type);
// The prop cache of a class: a miss stays -1 and is looked up again.
int entity_weapon_class_cached_prop(int32_t &cache, ymesh *mesh, const char *name);

// ---- effects
// Every impact clip of the class; pos may be null.
void weapon_play_impact_yclips(int type, g_room *room, const vector *pos, const vector &hit,
                               const vector &normal, int32_t shooter);
// One rising bubble of the bubble bitmap, fading from white.
void entity_weapon_class_bubble(const vector &at, const vector &velocity, float radius,
                                float growth, g_room *room, int32_t owner);
// Thirty bubbles at a point (a shot leaving a muzzle under water).
void weapon_bubble_burst(const vector &point, g_room *room);
