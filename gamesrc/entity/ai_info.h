#pragma once

// The AI record every entity carries, players' bodies included: the weapon
// inventory and ammunition, bursts and delayed launches (used by every
// entity), the mode, target and timers of a computer-controlled one, and
// the per-frame inputs handed to the physics. Also the weapon readiness and
// unholster cycle and the small helpers the AI modes share.

#include "gamesrc/entity/ammo.h"
#include "gamesrc/entity/weapon_class.h"
#include "g_solid/nav.h"
#include "ysdk/containers/varray.h"
#include "ysdk/math/vector.h"
#include "ysdk/timer/timestamp.h"

#include <cstdint>

struct entity;
struct object;
struct player;

// The path record every AI carries: at most four points of a route over the
// level's nav nodes, the search's own start and goal nodes, the waypoint
// list being walked and the steering of the current frame.
constexpr int AI_PATH_MAX_POINTS = 4;

struct ai_path {
    int32_t num_points = 0;
    g_nav_node *points[AI_PATH_MAX_POINTS] = {};
    int32_t prev_point = -1;
    int32_t cur_point = -1;
    g_nav_node start_node;
    g_nav_node goal_node; // its neighbours: the real nodes nearest the destination
    g_nav_node *nav_a = nullptr;
    g_nav_node *nav_b = nullptr;
    int32_t waypoint_list = -1;
    int32_t waypoint_index = 0;
    int32_t waypoint_reverse = 0;
    uint32_t waypoint_flags = 0;
    int32_t owner = -1; // object handle of the entity
    timestamp hold_timer;
    vector hold_look_point{0, 0, 0};
    int32_t wait_mover = -1;
    int32_t save_byte = 0;
    vector start_pos{0, 0, 0};
    float lateral_offset = 0.0f;
    uint8_t at_point = 1;
    vector destination{0, 0, 0};
    uint8_t has_target = 0;
    vector steer_target{0, 0, 0};
};

// Waypoint list rules (waypoint_flags).
enum : uint32_t {
    AI_WAYPOINTS_LOOP = 0x1,
    AI_WAYPOINTS_PING_PONG = 0x2,
    AI_WAYPOINTS_ONE_MORE = 0x4,
};

// No route: no points, no indices, no hold, no mover to wait for.
void ai_path_reset(ai_path &p);
int ai_path_clear(ai_path &p);

// The AI flags word.
enum : uint32_t {
    AI_FLAG_WEAPON_READY = 0x1,
    AI_FLAG_READYING = 0x2,
    AI_FLAG_RELAXING = 0x4,
    AI_FLAG_FACE_TARGET = 0x8,
    AI_FLAG_PICKING_UP = 0x10,
    AI_FLAG_DROPPING = 0x20,
    AI_FLAG_PLAYERS_ONLY = 0x80,
    AI_FLAG_UNHOLSTER_ACTION = 0x100,
    AI_FLAG_UNHOLSTER_DELAY = 0x200,
    AI_FLAG_SCAN_LEFT = 0x400,
    AI_FLAG_IGNORE_NOISE = 0x800,
    AI_FLAG_ALWAYS_SEES_TARGET = 0x1000,
    AI_FLAG_ALT_FIRE = 0x2000,
    AI_FLAG_CROUCH_TOGGLE = 0x4000,
    AI_FLAG_HOLD_FIRE = 0x8000,
    AI_FLAG_DISGUISED = 0x10000,
    AI_FLAG_SEE_ALL_ONCE = 0x20000,
    AI_FLAG_LOS_FROM_EYE = 0x40000,
    AI_FLAG_TURRET_HEAD = 0x100000,
    AI_FLAG_ALARM_HIT = 0x200000,
    AI_FLAG_QUIET_SENTRY = 0x400000,
    AI_FLAG_SEEKING_ITEM = 0x800000,
    AI_FLAG_WANTS_COVER = 0x1000000,
    AI_FLAG_GOING_TO_COVER = 0x2000000,
    AI_FLAG_NEAR_TARGET = 0x8000000,
    AI_FLAG_TARGET_PLAYER_ON_ARRIVAL = 0x10000000,
    AI_FLAG_AUTO_TURRET = 0x20000000,
    AI_FLAG_BUSY = 0x40000000,
};

// The AI's modes.
enum : int32_t {
    AI_MODE_INERT = 1,
    AI_MODE_WAITING = 2,
    AI_MODE_ATTACK = 3,
    AI_MODE_WAYPOINTS = 4,
    AI_MODE_COLLECT = 5,
    AI_MODE_INVESTIGATE = 6,
    AI_MODE_FLEE = 7,
    AI_MODE_LOOK_AT = 8,
    AI_MODE_SHOOT_AT = 9,
    AI_MODE_FOLLOW_PLAYER = 10,
    AI_MODE_WATCH_MOTION = 11,
    AI_MODE_GET_LINE_OF_SIGHT = 12,
    AI_MODE_ON_TURRET = 13,
    AI_MODE_TURRET_GUNNER = 13,
    AI_MODE_HEAL = 14,
    AI_MODE_SENTRY = 15,
    AI_MODE_ALARM = 16,
    AI_MODE_PANIC = 17,
};

// Submodes; 2, 3 and 11 belong to the attack mode.
enum : int32_t {
    AI_SUBMODE_NONE = 0,
    AI_SUBMODE_ON_PATH = 1,
    AI_SUBMODE_SEARCH = 4,
    AI_SUBMODE_APPROACH = 5,
    AI_SUBMODE_CARRY = 6,
    AI_SUBMODE_DROP = 7,
    AI_SUBMODE_SCAN = 8,
    AI_SUBMODE_FIRE = 9,
    AI_SUBMODE_USE_ALARM = 10,
    AI_SUBMODE_PATH_PENDING = 12,
};

// The weapon type every AI falls back on.
constexpr int AI_DEFAULT_WEAPON = 3;

struct ai_info {
    ::entity *entity = nullptr;
    int32_t weapon = -1;
    int32_t alt_weapon = -1;
    int32_t ammo[MAX_AMMO_TYPES] = {};
    int32_t clip[MAX_WEAPON_TYPES] = {};
    uint8_t has_weapon[MAX_WEAPON_TYPES] = {};
    uint8_t weapon_on[MAX_WEAPON_TYPES] = {};
    varray<int32_t> attackers; // object handles
    timestamp next_shot_timer;
    timestamp next_alt_shot_timer;
    timestamp launch_timers[2];
    uint8_t fire_latch = 0;
    timestamp weapon_off_timer;
    timestamp path_retry_timer;
    timestamp submode_timer;
    timestamp lost_sight_timer;
    timestamp los_timer;
    int32_t los_stance = 0;
    timestamp flee_timer;
    timestamp panic_timer;
    timestamp action_timer;
    timestamp burst_timer;
    int32_t burst_left = 0;
    timestamp alt_burst_timer;
    int32_t alt_burst_left = 0;
    int32_t muzzle_prop = 0;
    int32_t muzzle_index = 0;
    timestamp unholster_action_timer;
    timestamp unholster_delay_timer;
    int32_t aux_a = 0;
    int32_t mode = 0;
    int32_t default_mode = 0;
    int32_t mode_time = 0;
    int32_t mode_arg1 = -1, mode_arg2 = -1;
    timestamp visibility_timer;
    float target_seen_time = 0.0f;
    uint8_t target_visible = 0;
    uint8_t target_eye_visible = 0;
    uint8_t friend_in_fire_line = 0;
    timestamp watch_fire_timer;
    timestamp watch_still_timer;
    timestamp scan_timer;
    int32_t scan_left = 0, scan_right = 0;
    int32_t submode = 0;
    int32_t default_submode = 0;
    int32_t submode_time = 0;
    int32_t target = -1;
    vector target_set_pos{0, 0, 0};
    timestamp target_set_timer;
    int32_t look_at = -1;
    int32_t shoot_at = -1;
    timestamp search_timer;
    timestamp danger_timer;
    int32_t aux_b = -1;
    ai_path path;
    vector turn_input{0, 0, 0};
    vector move_input{0, 0, 0};
    int32_t frame_input_a = 0, frame_input_b = 0;
    // A player's mouse look this frame (mouse x and y, for a mouselook
    // body), turned by the physics as extra heading and pitch.
    float mouse_x = 0.0f, mouse_y = 0.0f;
    timestamp collect_timer;
    vector drop_point{0, 0, 0};
    int32_t attack_style = 0;
    timestamp fire_delay_timer;
    int32_t waypoint_list = -1;
    int32_t waypoint_mode = 0;
    int32_t turret_uid = -1;
    timestamp hold_fire_timer;
    timestamp sighting_timer;
    int32_t carried_corpse = -1;
    float heal_pool = 200.0f;
    timestamp heal_timer;
    int32_t sentry_leader = -1;
    int32_t alarm_event = -1;
    timestamp cower_timer;
    timestamp aux_timer;
    timestamp hum_timer;
    timestamp waypoints_again_timer;
    timestamp timeout_line_timer;
    timestamp flee_speech_timer;
    timestamp look_point_timer;
    vector look_point{0, 0, 0};
    timestamp evade_timer;
    timestamp evade_phase_timer;
    vector move_request{0, 0, 0};
    float last_turn_time = 0.0f, last_move_time = 0.0f, last_fire_time = 0.0f;
    int32_t evade_phase = 0;
    float radius = 0.0f;
    float height = 0.0f;
    uint8_t fixed_range_on = 0;
    float fixed_range = 15.0f;
    uint32_t flags = 0;
    // The level designer's values a to e of a placed entity, kept for the
    // AI modes that read them.
    int32_t placed_values[5] = {0, 0, 0, -1, -1};
    // Set by creation: 1 for a player's body of a mouselook class.
    uint8_t mouselook = 0;
};

// ---- module globals
extern timestamp ai_noise_timer;
extern float ai_noise_radius; // loudest heard in the current period
extern timestamp ai_alert_voice_timer;
extern timestamp ai_fight_line_timer;
extern uint8_t ai_paused;
extern uint8_t ai_fire_enabled;
extern uint8_t ai_ignore_players;
extern uint32_t ai_time_counter;
extern const int32_t ai_search_interval[4];
// Next entry of the lateral offset table; never reset.
extern int32_t ai_lateral_offset_counter;
// A bot that killed a body goes to the weapon it dropped: the killer's
// handle (-1 none) and the point.
extern int32_t ai_pending_goto_handle;
extern vector ai_pending_goto_point;

// ---- the bots' small questions and requests
bool entity_ai_in_netgame_or_split();
// A bot going to cover does not crouch.
bool ai_cover_allowed(const ai_info &ai);
// A handle below 0 asks nothing.
void ai_pending_goto_set(int32_t handle, const vector &point);
void ai_pending_goto_clear();

// ---- record life
// Once at creation: 0 (touching nothing else) when the handle names no
// entity, else the mode start time in whole seconds.
int ai_info_reset(ai_info &ai, int32_t entity_handle, bool is_player);
void ai_info_free(ai_info &ai);
void ai_set_default_mode(ai_info &ai, int mode, int submode);
void ai_set_holstered(ai_info &ai);
void ai_level_init();

// ---- weapons and ammunition (types 0..63)
bool ai_has_weapon(const ai_info &ai, int w);
// amount -1: the default load. An owned weapon gets nothing.
void ai_add_weapon(ai_info &ai, int w, int amount);
void ai_remove_weapon(ai_info &ai, int w);
// The hit marks on a player's first-person riot shield freed, as when the
// body loses the shield.
void player_free_shield_hits(player *p);
void ai_remove_weapon_and_ammo(ai_info &ai, int w);
bool ai_weapon_has_ammo(const ai_info &ai, int w);
void ai_give_default_weapon(ai_info &ai);
int ai_weapon_pref_rank(ai_info &ai);
bool ai_choose_weapon(ai_info &ai, bool force);

// ---- readiness and firing support
bool ai_weapon_ready(const ai_info &ai);
void ai_set_weapon_ready(ai_info &ai);
void ai_clear_weapon_ready(ai_info &ai);
bool ai_unholster_pending(const ai_info &ai);
bool ai_unholster_done(const ai_info &ai);
bool ai_is_unholstering(const ai_info &ai);
void ai_unholster(ai_info &ai);
void ai_ready_weapon(ai_info &ai);
void ai_relax_weapon(ai_info &ai);
void ai_update_weapon_timers(ai_info &ai);
void ai_burst_step(ai_info &ai);
void ai_launch_delayed_projectiles(ai_info &ai);
void ai_stop_special_action(ai_info &ai);
bool ai_special_action_playing(const ai_info &ai);
bool ai_fire_action_time_left(const ai_info &ai);
void ai_stop_firing(ai_info &ai);
// The lift of a grenade throw over horizontal distance d (|dx| + |dz|)
// with the random step r (-4..4): the eye's up is added over this.
float entity_ai_grenade_arc_divisor(float d, int r);

// ---- shared operations
bool ai_get_target_pos(const ai_info &ai, vector &out);
void ai_get_aim_point(const ai_info &ai, object *target, vector &out);
float ai_weapon_range(const ai_info &ai, bool primary);
float ai_max_range(const ai_info &ai);
bool ai_is_armed(const ai_info &ai);
bool ai_is_melee_only(const ai_info &ai);
void ai_add_move_request(ai_info &ai, const vector &direction, float factor);
void ai_set_target_pos(ai_info &ai, const vector &point);
