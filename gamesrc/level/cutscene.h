#pragma once

// Cutscenes: films in the engine, played shot by shot from the level's
// cameras, each camera possibly gliding along a Bezier path through four
// path nodes and turning to follow an object while the world keeps running.
// The level file brings the cameras (chunk 0x400), the path nodes (0x5000),
// the cutscenes with their shots (0x4000) and the paths (0x6000). This is
// the films' data and what other modules ask of them; a Cutscene event
// plays one (event/cutscene_player.h).

#include <cstdint>
#include <string>

#include "ysdk/math/curve.h"
#include "ysdk/math/matrix.h"
#include "ysdk/math/vector.h"
#include "ysdk/timer/timestamp.h"

struct yfile_stream;

constexpr int CUTSCENE_MAX_SHOTS = 64;
constexpr int CUTSCENE_MAX_PATH_NODES = 64;
constexpr int CUTSCENE_MAX_PATHS = 32;
// Milliseconds of play per second of shot time.
constexpr float CUTSCENE_MS_PER_SECOND = 982.7238f;

struct cutscene_camera {
    int32_t uid = 0;
    vector pos{0, 0, 0};
    matrix orient{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
};

struct cutscene_path_node {
    int32_t uid = 0;
    vector pos{0, 0, 0};
};

struct cutscene_path {
    std::string name;
    bezier curve;
};

struct cutscene_shot {
    int32_t camera_uid = -1;
    float start_delay = 0, travel_time = 0, end_hold = 0; // seconds
    int32_t look_at_uid = -1;
    int32_t fire_uid = -1; // a trigger, event or mover set off as the shot starts
    std::string path_name;
};

struct cutscene {
    int32_t uid = 0;
    int32_t shot_count = 0;
    cutscene_shot shots[CUTSCENE_MAX_SHOTS];
    int32_t shot_index = 0;
    int32_t camera_index = -1;
    timestamp shot_timer, path_start_timer, path_end_timer;
    const cutscene_path *path = nullptr;
    vector camera_pos{0, 0, 0};
    matrix camera_orient{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    float path_time = 0;
    bool moving = false;
    bool hide_player = false;
    float fov = 90.0f;
};

// Every camera, node, path and cutscene freed, none playing; the player
// (event/cutscene_player.h) stops a film before.
void cutscene_free_all();

bool level_read_chunk_5000(yfile_stream &s);
bool level_read_chunk_4000(yfile_stream &s);
bool level_read_cutscenes(yfile_stream &s);

// A camera of the cameras chunk (camera/level_cameras.h) a film may shoot
// from, and the one at an index cutscene_find_camera gave (null outside).
void cutscene_add_camera(const cutscene_camera &c);
const cutscene_camera *cutscene_get_camera(int index);

// The film playing, which the player sets and drives; null when none.
void cutscene_set_playing(cutscene *c);
cutscene *cutscene_current();

// The music a film plays on the level of that file name, or null.
const char *cutscene_music(const char *level_name);
bool cutscene_is_playing();
const vector &cutscene_get_camera_pos();
const matrix &cutscene_get_camera_orient();

cutscene *cutscene_find(int32_t uid);
int cutscene_find_camera(int32_t uid);
const cutscene_path *cutscene_find_path(const char *name);
int cutscene_find_path_node(int32_t uid);
