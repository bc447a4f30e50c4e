#pragma once

// Motions (.zqa): key-framed skeletal clips, optionally with vertex morph
// keys. A file is loaded whole and sampled in place; a cache of slots keys
// them by name without extension, and base characters hold the slots.
// Time is counted in ticks of 1/4800 second.
//
// The file carries no bone count: a motion is checked against a skeleton
// (motion_fits_bones) before anything samples its tracks, and the samplers
// only read tracks that check has passed.

#include "ysdk/math/quat.h"
#include "ysdk/math/vector.h"

#include <cstdint>

constexpr int MOTION_CACHE_SIZE = 800;
constexpr int MOTION_NAME_LEN = 64;
constexpr int MOTION_EVENTS = 2;
constexpr int MOTION_EVENT_NAME_LEN = 16;
constexpr int MOTION_TICKS_PER_SECOND = 4800;
constexpr int MOTION_TICKS_PER_FRAME = 160; // motion events are given in frames at 30 a second
// Words 0..19 and then one track offset per bone.
constexpr int MOTION_HEADER_WORDS = 20;
constexpr int MOTION_TRACK_HEADER = 8;
constexpr int MOTION_ROT_KEY_SIZE = 16;
constexpr int MOTION_POS_KEY_SIZE = 40;
// Header words.
enum : int {
    MOTION_WORD_VERSION = 1,
    MOTION_WORD_START = 4,
    MOTION_WORD_END = 5,
    MOTION_WORD_MORPH_VERTICES = 7,
    MOTION_WORD_MORPH_KEYS = 8,
    MOTION_WORD_RAMP_IN = 9,
    MOTION_WORD_RAMP_OUT = 10,
    MOTION_WORD_MORPH_TABLE = 18,
    MOTION_WORD_MORPH_DATA = 19,
    MOTION_WORD_TRACKS = 20,
};
// Morph keys above this version are quantised to bytes between a minimum
// and a maximum; older ones are plain vectors spread evenly over the clip.
constexpr int MOTION_MORPH_BYTES_AFTER_VERSION = 7;

struct motion_event {
    char name[MOTION_EVENT_NAME_LEN] = {}; // empty: free
    int tick = 0;
};

struct motion_slot {
    char name[MOTION_NAME_LEN] = {}; // as first registered, extension kept; empty: free
    motion_event events[MOTION_EVENTS];
    int size = 0;
    uint8_t owned = 0; // the cache allocated data and frees it
    int references = 0;
    uint8_t *data = nullptr;
    // Bones whose tracks have been checked against the data, and the bone
    // count that was refused (so the refusal is told once).
    int bones_checked = 0;
    int bones_refused = 0;
    bool load_refused = false;
};

void motion_cache_init();
// The slot of that name (compared without extensions or case), else the
// first free slot reserved under it; null when the cache is full or the
// name does not fit.
motion_slot *motion_cache_find(const char *name);
motion_slot *motion_cache_ref(const char *name);
// One reference less; at none (or forced) the owned data is freed and the
// slot becomes free.
void motion_release(motion_slot *slot, bool force);
// Loads the slot's file (its stored name with the extension made ".zqa")
// into buffer (capacity bytes, not owned) or a new allocation. Returns the
// size, or 0 when the slot already has data, the file is missing, does not
// fit the buffer or is damaged (told on the console).
int motion_load(const char *name, uint8_t *buffer = nullptr, int capacity = 0);
// The data, loaded on demand; null when it cannot be had.
const uint8_t *anim_get_data(motion_slot *slot);
// Gives an empty slot the bytes of a motion; owned data is freed with the
// slot (and at once when the header is refused).
bool motion_attach(motion_slot *slot, uint8_t *data, int size, bool owned);
void anim_free_all();
int motion_cache_used();

// Whether the motion has a whole track for each of the first bones bones,
// checking what was not yet checked. Refuses (once, on the console) a
// motion that does not, naming who asked.
bool motion_fits_bones(motion_slot *slot, int bones, const char *who);

int motion_version(const motion_slot *slot);
int motion_start_tick(const motion_slot *slot);
int motion_end_tick(const motion_slot *slot);
int motion_ramp_in(const motion_slot *slot);
int motion_ramp_out(const motion_slot *slot);
bool motion_has_morph(const motion_slot *slot);
int motion_morph_vertex_count(const motion_slot *slot);

// Constant acceleration over the first a of the interval, constant speed,
// constant deceleration over the last b.
float motion_ease(float t, float a, float b);

// A bone's weight at a tick; actions ramp in and out.
float motion_bone_weight(const motion_slot *slot, int bone, int tick, bool is_state);
quat &motion_sample_rotation(const motion_slot *slot, int bone, int tick, quat &out);
vector &motion_sample_position(const motion_slot *slot, int bone, int tick, vector &out);
// Writes the morphed position of every morph vertex at the index the
// motion's table gives, through map (map_count entries; below 0 skips) when
// given; indices outside out_count are skipped.
void motion_sample_morph(const motion_slot *slot, vector *out, int out_count, int tick,
                         const int16_t *map, int map_count);

int motion_event_add(motion_slot *slot, const char *name, int tick);
int motion_event_find(const motion_slot *slot, const char *name);
