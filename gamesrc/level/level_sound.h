#pragma once

// Level sounds: looping ambient sounds the level file places (chunk 0x500),
// keyed by uid. Each starts at level start, at once or after its start
// delay, and links of events and triggers switch it off and on by uid (off
// keeps it looping at volume 0). The delayed start is stepped in every
// in-game frame, not only in a split-screen one, so that a delay starts the
// sound in any game.

#include <cstdint>

#include "ysdk/math/vector.h"
#include "ysdk/timer/timestamp.h"

struct yfile_stream;

struct level_sound {
    int32_t uid = 0;
    int32_t sound = -1;
    int32_t slot = -1; // of the playing looping sound, -1 while not playing
    vector pos{0, 0, 0};
    char file_name[64] = {};
    float min_distance = 1.0f, volume = 1.0f, rolloff = 1.0f;
    int32_t start_delay = 0; // ms after the level start
    timestamp start_timer;   // running while a delayed start is pending
};

void level_sounds_init();
// Level init: every sound silenced and freed.
void level_sounds_level_init();
// The uid, or -1 when the sound cannot be registered (sound off, no file).
int32_t level_sound_create(int32_t uid, const char *file_name, const vector &pos,
                           float min_distance, float volume, float rolloff, int32_t start_delay);
void level_sound_start_all();
void level_sound_update_all();
level_sound *level_sound_find(int32_t uid);
// False when no level sound has the uid.
bool level_sound_set_off(int32_t uid);
bool level_sound_set_on(int32_t uid);
// The chunk: not on a dedicated server, which reads the records and makes
// no sounds.
bool level_read_sounds(yfile_stream &s);
// The scripts' switch of a level sound by uid; false when none has it.
bool level_sound_switch(int32_t uid, bool on);
