#pragma once

// The loaded level: its one record and the small questions other modules
// ask of it. A level is asked for by name (level_request_load, in
// gamewide/gameseq.h); loading and closing it are the level file reader's
// (gameplay/level_file.h).

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "g_solid/types.h"
#include "gamesrc/gamewide/level_limits.h"
#include "ysdk/containers/varray.h"
#include "ysdk/math/matrix.h"

struct level_light;
struct crater_region;
struct particle_emitter;
struct bolt_emitter;

// A liquid whose depth glides to a new value.
struct level_depth_timer {
    g_room *room = nullptr;
    float start_depth = 0, current_depth = 0, target_depth = 0;
    float duration = 0, elapsed = 0;
};

constexpr int LEVEL_TITLE_SIZE = 256;

struct level_info {
    int32_t file_version = 0;
    char title[LEVEL_TITLE_SIZE] = {};
    char current_file_name[LEVEL_NAME_SIZE] = {};
    char caption1[LEVEL_TITLE_SIZE] = "none";
    char caption2[LEVEL_TITLE_SIZE] = "none";
    uint8_t fixed_cameras = 0;
    int crater_texture = -1;
    int32_t default_hardness = 0;
    uint8_t ambient[4] = {0, 0, 0, 255};
    uint8_t fog_color[4] = {100, 100, 100, 255};
    float fog_near = 0.0f;
    float fog_far = 100.0f;
    float default_fog_far = 100.0f;
    uint8_t has_sky_room = 0;
    char sky_axis = 'x';
    float sky_speed = 0.0f;
    float sky_angle = 0.0f;
    matrix sky_orient{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    uint32_t checksum = 0;
    char pending_level_name[LEVEL_NAME_SIZE] = {};
    char start_marker[LEVEL_NAME_SIZE] = {};
    // The transition to the level asked for takes the player's body alone,
    // and it stands in the new level where it stood in the old one.
    bool player_only = false;
    int sun_light = -1; // light-table light of the level's sun
    varray<level_light *> lights;
    varray<crater_region *> crater_regions;
    g_solid *solid = nullptr;
    uint32_t flags = 0; // LEVEL_ bits below
    float level_time = 0.0f;
    float play_time = 0.0f;
    float countdown = 0.0f;
    vector player_start_pos{0, 0, 0};
    matrix player_start_orient{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    varray<level_depth_timer *> depth_timers;
    varray<particle_emitter *> particle_emitters; // the level file's own, by uid
    varray<bolt_emitter *> bolt_emitters;
};

constexpr uint32_t LEVEL_LOADED = 0x1;
// The level's countdown ran out; the world step sets it, an event takes it.
constexpr uint32_t LEVEL_COUNTDOWN_EXPIRED = 0x2;

extern level_info level;

// A level or save name into a LEVEL_NAME_SIZE buffer; null is "".
inline void level_copy_name(char *dst, const char *src) {
    std::snprintf(dst, LEVEL_NAME_SIZE, "%s", src ? src : "");
}

// Frees each of a list the level owns, then the list.
template <class T, class F> void level_free_list(varray<T *> &list, F free_one) {
    for (T *item : list)
        free_one(item);
    varray_release(list);
}

// The level solid while a level is loaded, else null.
g_solid *level_solid();

void level_set_current_name(const char *name);
void level_clear_pending_level_name();
bool level_is_loaded();
// The current level's file name is this one (case aside): the story's
// levels that the script and the films treat apart.
bool level_is(const char *file);
level_light *level_find_light(int uid);
// A normal room of the level solid with that id, or null.
g_room *level_find_room_by_id(int id);
bool level_has_liquid_room();
void level_preload_textures();
bool level_is_training(const char *file);

// The sky room's turn about the sky axis by the accumulated angle.
void level_sky_rotate(matrix &sky);
// Per world frame while the sky speed is above 0: advances the sky angle
// and rebuilds the sky orientation.
void level_do_sky();

// Level init: drops every depth transition.
void level_free_timers();
// Per world frame: the depth transitions.
void level_do_timers();
// Starts a liquid depth gliding to target over duration seconds.
void level_add_depth_timer(g_room *room, float target, float duration);
