#pragma once

// Entities: every character, creature, vehicle, turret and player's body is
// a world object of type OBJ_ENTITY whose record carries its class, its AI,
// its animation slots and the state of its weapons, sounds and effects.
// entity_create makes one from a class of "entity.tbl" with every field at
// its starting value; entity_delete releases what it owns. Live entities
// are kept in creation order.

#include "gamesrc/entity/ai_info.h"
#include "gamesrc/entity/entity_names.h"
#include "gamesrc/entity/net_motion_record.h"
#include "gamesrc/object/entity_head.h"
#include "gamesrc/object/object.h"
#include "gamesrc/object/phys_entity.h"
#include "ysdk/containers/varray.h"
#include "ysdk/gr/gr.h"
#include "ysdk/math/matrix.h"
#include "ysdk/math/vector.h"
#include "ysdk/timer/timestamp.h"

#include <cstddef>
#include <cstdint>

struct base_character;
struct particle_emitter;
struct player;
struct ymesh;

// One animation slot: a motion of the entity's mesh and where it came from.
struct anim_ref {
    int32_t motion = -1; // -1 none
    int32_t index = -1;  // position in the class list it was found in
    int32_t sound = -1;  // foley entry of an action
    int32_t extra = -1;
};

// A boarding point of a host.
struct seat {
    int32_t prop = -1;     // interface prop point on the host's mesh
    int32_t occupant = -1; // object handle
};

struct nano_shield {
    float saved_max_vel = 0.0f;
    ymesh *fx = nullptr;
};

// entity_create's flags.
enum : int32_t {
    ECREATE_PLAYER = 0x1,
    ECREATE_HIDDEN = 0x2,
    ECREATE_NO_PLAYER_COLLIDE = 0x4,
    ECREATE_NETGAME = 0x8,
};

constexpr int ENTITY_MAX_HELD_CLUTTER = 2;

// The flag words, the player, the eye, the movement record, the seats, the
// vehicle mark and the nano shield the object system reads sit in the head.
struct entity : entity_head {
    int32_t class_index = -1;
    entity_info *mesh_class = nullptr;
    ai_info ai;
    int32_t fly_sound_loop = -1;
    int32_t pain_sound = -1;
    int32_t move_sound = -1;
    timestamp engine_sound_timer;
    int32_t engine_sound = -1;
    int32_t one_shot_sound = -1;
    int32_t death_action = -1;
    int32_t flinch_action = -1;
    int32_t drop_item_class = -1;
    timestamp flinch_timer;
    int32_t forced_state = -1;
    int32_t corpse_action = -1;
    float fov_cos = -1.0f;
    int32_t engine_rev_sound = -1;
    ymesh *warmup_fx = nullptr;
    ymesh *cockpit_fx = nullptr;
    int32_t shock_sound = -1;
    vector vehicle_drift{0, 0, 0};
    float shake_amplitude = 0.0f;
    float shake_time = 0.0f;
    timestamp shake_timer;
    int32_t speed_state = 1; // 0 walk, 1 run, 2 fast
    varray<ymesh *> thruster_fx;
    anim_ref state_anims[ENTITY_NUM_STATES];
    anim_ref action_anims[ENTITY_NUM_ACTIONS];
    anim_ref state_anims_base[ENTITY_NUM_STATES];
    anim_ref action_anims_base[ENTITY_NUM_ACTIONS];
    anim_ref *weapon_state_anims[MAX_WEAPON_TYPES] = {};  // 23 each, or null
    anim_ref *weapon_action_anims[MAX_WEAPON_TYPES] = {}; // 45 each, or null
    int32_t fidget_action = -1;
    int32_t event_action_motion = -1;
    timestamp muzzle_flash_timer;
    timestamp idle_timer;
    timestamp shell_eject_timer;
    int32_t muzzle_light = -1;
    int32_t state = 0;
    int32_t next_state = -1;
    float state_blend_time = 0.0f;
    float state_blend_elapsed = 0.0f;
    timestamp reload_timer, clip_drop_timer, zero_drain_timer;
    int32_t reload_clip_ammo = 0, reload_reserve_ammo = 0, reload_weapon = -1;
    float handgun_spread_factor = 1.0f;
    vector spawn_forward{0, 0, 1};
    float drill_angle = 0.0f, drill_speed = 0.0f;
    timestamp drill_timer;
    int32_t drill_sound = -1;
    int32_t youfired = -1;
    // The split-screen entity table's slot the entity holds, -1 none.
    int32_t split_slot = -1;
    void *burn = nullptr;
    varray<vector> sphere_world_pos;
    int32_t climb_state = 0;
    const struct climb_region *climb_region = nullptr;
    int32_t mouth_prop = -1;
    particle_emitter *breath_emitter = nullptr;
    timestamp last_shot_timer;
    int32_t voice_sound = -1;
    float lip_sync_time = 0.0f;
    timestamp voice_timer;
    ymesh *helmet_mesh = nullptr;
    timestamp collide_timer;
    varray<object *> corona_glares;
    int32_t tracer_countdown = 0;
    uint32_t weapon_toggles = 0, silencer_toggles = 0;
    int32_t killer_handle = -1;
    int32_t riot_shield = -1;
    int32_t jeep_gun_prop = -1;
    timestamp pain_timer;
    int32_t held_clutter[ENTITY_MAX_HELD_CLUTTER] = {-1, -1};
    float aim_blend = 0.0f;
    int32_t death_spawn = -1;
    int32_t drill_craters = 0;
    int32_t hit_sound = -1;
    int32_t mp_character = -1;
    int32_t glow_light = -1;
    ymesh *respawn_fx = nullptr;
    // The motion a netgame entity's updates bring; none outside a netgame.
    net_motion *net_record = nullptr;
};

// ---- module state
extern int entity_count;
// The local player's body; the player module sets it.
extern entity *entity_local_player;
// Entities whose voice plays this frame.
extern int entity_voice_count;
// The module's bitmaps (-1 when missing), the "Sub Hit" foley entry, the
// nano shield's clips (-1 until first needed), the shared jeep gun.
extern int entity_red_flare_bitmap, entity_green_flare_bitmap;
extern int entity_invuln_bitmap, entity_damage_bitmap;
extern int entity_sub_hit_foley;
extern int entity_nano_small_hit_clip, entity_nano_big_hit_clip, entity_nano_destroy_clip;
extern ymesh *entity_jeep_gun_mesh;
extern int entity_jeep_gun_muzzle_prop;

// Start-up: the hooks the object system and the particles keep for
// entities. Called once by the seams registry.
void entity_install();

// Makes an entity of a class; null when the class index is out of range
// or the object cannot be made. create_flags: ECREATE_*.
entity *entity_create(int class_index, const char *name, int32_t parent, const vector &pos,
                      const matrix &orient, int create_flags, int mp_character);
// The same by class name: a name no class has refuses with a console line.
entity *entity_create_named(const char *class_name, const char *name, int32_t parent,
                            const vector &pos, const matrix &orient, int create_flags,
                            int mp_character);
// The entity's own part of obj_delete.
void entity_delete(entity *e);

// The live entities in creation order.
entity *entity_first();
entity *entity_next(const entity *e);

// The state and action slots from a class's lists (the animation class of
// a multiplayer character, else the entity's), with their footstep
// triggers; the base tables take a copy.
void entity_load_anims(entity *e, const entity_info &anim_class);
// The weapon-specific slots of each weapon type the class lists, and their
// release.
void entity_load_weapon_anims(entity *e, const entity_info &c, const entity_info &anim_class);
void entity_free_weapon_anims(entity *e);
// Characters are known by their file name without its extension.
void entity_character_name(const char *file, char *base, size_t size);
// The base character a body of the mesh class wears, loaded (or found) with
// every motion of the animation class a body registers, before any body is
// made; null when the class has no character or it does not load. *loaded:
// whether this call loaded it.
base_character *entity_preload_character(const entity_info &mesh_class,
                                         const entity_info &anim_class, bool *loaded);
// Index of the first entry of that name in a class list (case ignored), -1.
int entity_class_find_anim(const anim_def *list, int count, const char *name);
// Every record that holds the handle lets go of it: seats, riders' hosts,
// the AI's target, look-at, shoot-at, attackers and leaders.
void entity_forget_handle(int32_t handle);

// The class's thruster effects and coronas, added to the entity's.
void entity_create_thrusters(entity *e, const entity_info &c);
void entity_create_coronas(entity *e, const entity_info &c);
// Seats from the mesh: "interface_1", "interface_2", ... until one is
// missing.
void entity_find_seats(entity *e);
// The entity's class (never null for a live entity).
entity_info *entity_class_of(const entity *e);
