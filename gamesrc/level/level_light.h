#pragma once

// Lights the level designer placed: point, spot and tube lights that are
// off, on, or flicker between an on and an off intensity. Each kept light
// owns one light of the geometry library's table and drives it.

#include <cstdint>

#include "ysdk/math/matrix.h"

struct yfile_stream;

enum : int32_t { LEVEL_LIGHT_POINT = 1, LEVEL_LIGHT_SPOT = 2, LEVEL_LIGHT_TUBE = 3 };
enum : int32_t {
    LEVEL_LIGHT_OFF = 1,
    LEVEL_LIGHT_ON = 2,
    LEVEL_LIGHT_FLICKER_OFF = 3, // flickers, starting in the off phase
    LEVEL_LIGHT_FLICKER_ON = 4,
};

constexpr int LEVEL_LIGHT_SCRIPT_SIZE = 64;

struct level_light {
    int32_t uid = -1;
    char script_name[LEVEL_LIGHT_SCRIPT_SIZE] = {};
    vector pos{0, 0, 0};
    matrix orient{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    int32_t kind = LEVEL_LIGHT_POINT;
    int32_t state = LEVEL_LIGHT_ON;
    float r = 1, g = 1, b = 1;
    float radius = 0;
    float spot_inner = 0;  // degrees
    float spot_margin = 0; // outer angle = inner + margin
    float spot_value = 0;
    int32_t option = 0;
    float tube_length = 0;
    float on_intensity = 1, off_intensity = 0;
    float on_time = 0, on_spread = 0, off_time = 0, off_spread = 0;
    uint8_t squared_falloff = 0, cosine_falloff = 0, dynamic = 0, fade = 0;
    uint8_t phase = 0; // 1 in the on phase
    uint8_t on = 1;
    uint8_t kept = 0;
    float phase_timer = 0, phase_elapsed = 0;
    int handle = -1; // slot in the light table
};

// Reads a light chunk: the kept lights (drop false) join the level's list;
// the dropped chunk's records create nothing. False on a damaged record.
bool level_read_lights(yfile_stream &s, bool drop);
void level_light_create(level_light *l);
void level_light_do_frame(level_light *l, float frame_time);
void level_light_set_on(level_light *l, bool on);
void level_light_set_flags(level_light *l, uint32_t flags);
// Releases the light-table light and frees the record.
void level_light_delete(level_light *l);
