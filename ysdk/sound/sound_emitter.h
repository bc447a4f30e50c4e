#pragma once

// Positional sound emitters: a sound at a point or along a segment,
// re-evaluated at its own interval of real time, started when it becomes
// audible and stopped or muted when it fades, with pan and Doppler pitch
// following the listener. 128 emitters, at most 16 sounding at once.

#include "ysdk/math/vector.h"
#include "ysdk/timer/timestamp.h"

constexpr int SOUND_MAX_EMITTERS = 128;
constexpr int SOUND_MAX_PLAYING_EMITTERS = 16;

enum : int {
    SOUND_EMITTER_ACTIVE = 1,
    SOUND_EMITTER_PAUSED = 2,
    SOUND_EMITTER_SEGMENT = 4,
    SOUND_EMITTER_LOOPING = 8,
};

struct sound_emitter {
    int next = -1, prev = -1;
    int sound = -1;
    int channel = -1;
    float volume = 0.0f;
    float pan = 0.0f;
    int last_frequency = 0;
    int base_frequency = 0;
    vector position{0, 0, 0};
    vector velocity{0, 0, 0};
    int interval = 0;
    timestamp_real timer;
    int flags = 0;
    vector start{0, 0, 0}, end{0, 0, 0};
};

void sound_emitter_init();
void sound_emitter_close();
int sound_emitter_create(int sound, int interval, bool looping);
int sound_emitter_create_line(int sound, const vector &start, const vector &end, int interval,
                              bool looping);
int sound_emitter_destroy(int emitter, int fade_ms);
void sound_emitter_destroy_all();
void sound_emitter_move(int emitter, const vector *position, const vector *velocity, float scale);
void sound_emitter_update(int emitter, const vector &position, const vector *velocity, float scale);
void sound_emitter_pause(int emitter);
void sound_emitter_unpause(int emitter);
void sound_emitter_set_frequency(int emitter, int hz);
int sound_emitter_get_frequency(int emitter);
int sound_emitter_get_channel(int emitter);
bool sound_emitter_is_playing(int emitter);
int sound_emitter_playing_count();
const sound_emitter *sound_emitter_get(int emitter);
