/*
 * Holds what one event of a given type carries beyond the common part: settings from the level
 * file side by side with state that changes in play. Code picks the class by the event's type
 * number and casts down to it, so type and class must agree with the table in event_types.cpp. Few
 * types replace a virtual here; many are acted on from outside by a switch over the type, as in
 * event_world.cpp. Of the running state, event_save.cpp stores only selected fields of five types.
 * In sound, handle, motion and clip fields, -1 stands for none.
 */
#pragma once

// The classes of the event types that have one: each adds its fields, set
// from the level record by its creator (event_read.cpp), and replaces the
// operations its type acts with. The other types are plain events.

#include "gamesrc/event/event.h"

struct event_play_sound : event {
    string sound_name, off_sound_name;
    // The loaded sound, kept apart from sound_handle, which is the one playing instance that can
    // be stopped or moved.
    int32_t sound = -1;
    int32_t sound_handle = -1;
    // A min_distance of 0 plays the sound everywhere, otherwise at the event. A duration of 0 sets
    // no stop timer.
    float min_distance = 0.0f, duration = 0.0f;
    // Set while the process step has to look after the sound; a sound spoken by an entity does not
    // set it.
    bool playing = false;
    timestamp stop_timer;
    // Above 0, the entity with this uid says the sound in place of the event.
    int32_t speaker_uid = 0;
};

struct event_slay_object : event {
    int32_t death_state = -1;
};

struct event_goto : event {
    bool move_flag = false, run = false, path_flag_a = false, path_flag_b = false;
};

struct event_goto_player : event {
    bool run = false;
};

// Types whose one field is a number from the record.
struct event_value : event {
    int32_t value = 0;
};
struct event_look_at : event_value {};
struct event_shoot_once : event_value {};
struct event_set_friendliness : event_value {};
struct event_set_light_state : event_value {};
struct event_attack : event_value {};
// Turn-on disguises the player (value: the kind), turn-off ends it.
struct event_go_undercover : event_value {
    void turn_on() override;
    void turn_off() override;
};
struct event_countdown_begin : event_value {};

struct event_explode : event {
    // Only the value 1 cuts a crater, and only if the event lies in a room.
    int32_t crater = 0;
    string yclip_name;
    int32_t yclip = -1;
    float strength = 0.0f, radius = 0.0f;
};

struct event_play_animation : event {
    int32_t anim = -1;
    bool is_state = false, hold = false;
};

struct event_play_custom_animation : event {
    string anim_name;
    int32_t loop = 0;
    int32_t anim = -1; // motion index, set after load
    int32_t hold = 0;
};

// Starts the cutscene with its uid.
struct event_cutscene : event {
    void turn_on() override;
};

struct event_heal : event {
    int32_t amount = 0;
    bool also_player = false;
};
struct event_armor : event_heal {};

struct event_message : event {
    int32_t text_sound = -1;
    int32_t text_index = 0;
    string text;
    int32_t duration = 0;
    bool persona_message = false;
    int32_t speaker_uid = 0;
    int32_t voice_handle = -1;
};

struct event_when_dead : event {
    bool fired = false, any = false;
};

struct event_continuous_damage : event {
    int32_t damage_per_second = 0, damage_type = 0;
};

struct event_shake_player : event {
    float strength = 0.0f, duration = 0.0f;
};

struct event_give_item_to_player : event {
    int32_t item_type = -1;
};

struct event_cyclic_timer : event {
    // running, interval_timer and fire_count are saved; interval, unlimited and max_count come
    // from the level file again.
    bool running = false;
    float interval = 0.0f;
    bool unlimited = false;
    int32_t max_count = 0;
    timestamp interval_timer;
    int32_t fire_count = 0;
};

struct event_switch_model : event {
    string mesh_name;
};

struct event_load_level : event {
    string level_name;
    bool player_only = false;
};

struct event_spawn_object : event {
    int32_t object_type = -1; // 0 entity, 1 item, 4 clutter
    int32_t class_index = -1;
    // The value 1 turns spawned clutter into debris at once. It has no effect on entities and
    // items.
    int32_t debris = 0;
    float debris_life = 0.0f;
};

struct event_make_invulnerable : event {
    float duration = 0.0f;
    timestamp invulnerable_timer;
};

struct event_follow_waypoints : event {
    int32_t path_mode = 0;
    string group_name;
    bool move_flag = false, run = false;
};

struct event_switch : event {
    int32_t state = 0; // 0 on, otherwise off
    // Compared with switch_count before each switching, unless unlimited is set.
    int32_t max_switches = 0;
    string sound_name;
    bool unlimited = false;
    // Counts completed switchings; a refused one is not added.
    int32_t switch_count = 0;
    int32_t sound = -1;
    int32_t mode = 0; // 0 toggle, 1 never to state 1, 2 never to state 0
};

struct event_swap_textures : event {
    int32_t texture_index_1 = 0, texture_index_2 = 0;
    string texture_name_1, texture_name_2;
};

struct event_set_ai_mode : event {
    int32_t mode = 0;
};

struct event_goal_create : event {
    int32_t initial = 0, count = 0;
    bool global = false;
};

struct event_goal_check : event {
    string goal_name;
    int32_t threshold = 0;
};

struct event_goal_set : event {
    string goal_name;
};

struct event_set_liquid_depth : event {
    float depth = 0.0f, time = 0.0f;
};

struct event_music_start : event {
    string music_name;
    bool loop = false;
};

struct event_music_stop : event {
    float fade_time = 0.0f;
};

struct event_set_gravity : event {
    float gravity = 0.0f;
};

struct event_alarm_siren : event {
    // Can be true while siren_handle is -1, after a load or a failed start; the process step then
    // tries to play the siren.
    bool sounding = false;
    int32_t siren_handle = -1;
};

struct event_alarm : event {
    void turn_on() override;
    void turn_off() override;
};

struct event_monitor_state : event {
    float refresh = 0.0f;
    int32_t camera_uid = 0;
    bool cycle = false;
};

struct event_unhide : event {
    timestamp poll_timer;
    bool unhide_pending = false, hide_pending = false;
};

struct event_fog_state : event {};
struct event_detach : event {};

struct event_skybox_state : event {
    // Copied to the level's sky axis at turn-on, with sky_value as its speed.
    char sky_code = 0;
    float sky_value = 0.0f;
};

struct event_black_out_player : event {
    bool player_flag_a = false, player_flag_b = false;
    float time = 0.0f;
};

struct event_modify_rotating_mover : event {
    // Says which way percent changes the speed of the linked movers.
    bool increase = false;
    float percent = 0.0f;
};

struct event_enable_navpoint : event {};

struct event_play_yclip : event {
    string yclip_name;
    int32_t yclip = -1;
    float scale = 0.0f;
};

struct event_endgame : event {};
struct event_mover_pause : event {};

struct event_when_countdown_reaches : event {
    bool armed = false, fired = false;
    int32_t seconds = 0;
};

struct event_display_fullscreen_image : event {
    int32_t bitmap = -1;
};

struct event_when_life_reaches : event {
    bool fired = false;
    int32_t threshold = 0;
};
struct event_when_armor_reaches : event_when_life_reaches {};

struct event_reverse_mover : event {
    // The direction a mover must be travelling in to be reversed, not the one it ends up with.
    bool forward = false;
};
