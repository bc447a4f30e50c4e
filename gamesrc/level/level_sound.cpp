/*
 * Holds the level's looping sounds from the chunk read to the next level init. Reading only
 * registers them; level_sound_start_all then plays those without a delay and sets a timer for the
 * others, which level_sound_update_all starts once it has run out. Switching finds a sound by uid
 * and changes only the volume of its playing slot.
 */
#include "gamesrc/level/level_sound.h"

#include <cstdio>
#include <list>

#include "gamesrc/level/level_records.h"
#include "gamesrc/gamewide/startup.h"
#include "ysdk/os/hook.h"
#include "ysdk/os/stand_in.h"
#include "ysdk/sound/snd.h"
#include "ysdk/timer/timestamp.h"
#include "ysdk/yfile/yfile_record.h"

namespace {

// The uid takes 4 bytes, the position 12, the dropped byte 1, an empty file name 2, and the
// minimum distance and volume 4 each. Version-gated fields do not count.
constexpr int MIN_SOUND_RECORD = 27;

// Being a list, it keeps pointers from level_sound_find valid while further sounds are added.
std::list<level_sound> sounds;

void start(level_sound &ls) {
    ls.slot = snd_add_looping(ls.sound, ls.pos, ls.volume);
}

bool read_sound(yfile_stream &s) {
    const int v = yrec_version(s);
    const int32_t uid = yrec_int(s);
    const vector pos = yrec_vec(s);
    if (v < 67) yrec_skip_string(s);
    yrec_u8(s);
    char file[64];
    yrec_string(s, file, sizeof file);
    const float min_distance = yrec_float(s);
    const float volume = yrec_float(s);
    const float rolloff = yrec_float(s, 103, 1.0f);
    const int32_t delay = yrec_int(s, 103, 0);
    if (yrec_failed(s, "level sound")) return false;
    // The result is not checked: a sound that cannot be loaded is left out, and the level still
    // loads.
    if (!zq_dedicated) level_sound_create(uid, file, pos, min_distance, volume, rolloff, delay);
    return true;
}

STAND_IN(level_sound_switch, decltype(level_sound_switch));

} // namespace

void level_sounds_init() {
    sounds.clear();
}

void level_sounds_level_init() {
    for (level_sound &ls : sounds)
        if (ls.slot >= 0) snd_set_looping_volume(ls.slot, 0.0f);
    sounds.clear();
}

int32_t level_sound_create(int32_t uid, const char *file_name, const vector &pos,
                           float min_distance, float volume, float rolloff, int32_t start_delay) {
    const int sound = snd_load_checked(file_name, min_distance, volume, rolloff);
    if (sound < 0) return -1;
    level_sound ls;
    ls.uid = uid;
    ls.sound = sound;
    ls.pos = pos;
    std::snprintf(ls.file_name, sizeof ls.file_name, "%s", file_name);
    ls.min_distance = min_distance;
    ls.volume = volume;
    ls.rolloff = rolloff;
    ls.start_delay = start_delay;
    sounds.push_back(ls);
    return uid;
}

void level_sound_start_all() {
    for (level_sound &ls : sounds) {
        // A sound already playing is not started twice, but a delay still pending begins anew.
        if (ls.slot >= 0) continue;
        if (ls.start_delay == 0) {
            start(ls);
        } else {
            timestamp_set(ls.start_timer, ls.start_delay);
        }
    }
}

void level_sound_update_all() {
    for (level_sound &ls : sounds) {
        // The position is passed on at every update, so changing ls.pos moves a playing sound.
        if (ls.slot >= 0) snd_set_looping_pos(ls.slot, ls.pos);
        if (ls.start_timer.value == -1 || !timestamp_elapsed(ls.start_timer)) continue;
        // Clearing the timer makes the delayed start happen once only.
        timestamp_reset(ls.start_timer);
        start(ls);
    }
}

level_sound *level_sound_find(int32_t uid) {
    for (level_sound &ls : sounds)
        if (ls.uid == uid) return &ls;
    return nullptr;
}

int level_sound_count() {
    return (int)sounds.size();
}

bool level_sound_set_off(int32_t uid) {
    level_sound *ls = level_sound_find(uid);
    if (!ls) return false;
    snd_set_looping_volume(ls->slot, 0.0f);
    return true;
}

bool level_sound_set_on(int32_t uid) {
    level_sound *ls = level_sound_find(uid);
    if (!ls) return false;
    snd_set_looping_volume(ls->slot, ls->volume);
    return true;
}

bool level_read_sounds(yfile_stream &s) {
    return level_read_records(s, MIN_SOUND_RECORD, "level sounds", read_sound);
}

bool level_sound_switch(int32_t uid, bool on) {
    if (auto fn = STAND_IN_OF(level_sound_switch)) return fn(uid, on);
    return on ? level_sound_set_on(uid) : level_sound_set_off(uid);
}
