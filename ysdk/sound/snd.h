#pragma once

// The game's sound layer: handles that go stale safely, four game volume
// groups, 48 instance slots refreshed every frame from the listener, 32
// looping positional slots that start and stop by audibility, and one music
// stream. Main thread only.

#include "ysdk/math/matrix.h"
#include "ysdk/math/vector.h"

#include <cstdint>

constexpr int SND_MAX_INSTANCES = 48;
constexpr int SND_MAX_LOOPING = 32;
constexpr int SND_MAX_GROUPS = 4;
constexpr float SND_LOOPING_THRESHOLD = 0.1f;

// A playing game sound: slot in the low 8 bits, the slot's play count above.
using snd_handle = int;

struct snd_instance {
    int channel = -1;
    int sound = -1;
    int group = 0;
    uint32_t play_count = 0;
    float volume = 0.0f;
    float pan = 0.0f;
    vector position{0, 0, 0};
    float volume_3d = 0.0f;
    bool is_3d = false;
};

struct looping_sound {
    int sound = -1;
    int channel = -1;
    vector position{0, 0, 0};
    float volume = 0.0f;
};

// Set by the game's music starter: the group whose volume a track follows.
extern int music_group_index;
// Set to 1 when the next track must play once.
extern int snd_music_no_loop;

int snd_game_init(void *window, int rate, int bits, int channels, bool hw3d, bool a3d,
                  bool native_a3d, bool eax);
void snd_game_close();
bool snd_is_enabled();
int snd_get_sound_count();

int snd_load(const char *name, float min_distance, float volume, float rolloff);
int snd_load_checked(const char *name, float min_distance, float volume, float rolloff);
int snd_ensure_loaded(int sound);

snd_handle snd_play(int sound, int group, float pan, float volume);
snd_handle snd_play_2d(int sound, int group, float pan, float volume);
snd_handle snd_play_3d(int sound, const vector &position, float volume, int group);
void snd_update_3d(snd_handle handle, const vector &position, const vector *unused, float volume);
void snd_set_volume_pan(snd_handle handle, float volume, float pan);
void snd_stop(snd_handle handle);
void snd_stop_all();
bool snd_is_playing(snd_handle handle);
void snd_pause_all(bool pause, int unused = -1);
void snd_do_fades();
void snd_set_group_volume(int group, float volume);
float snd_get_group_volume(int group);
float snd_get_length(int sound);
float snd_get_max_distance(int sound);

int snd_add_looping(int sound, const vector &position, float volume);
void snd_set_looping_volume(int slot, float volume);
void snd_set_looping_pos(int slot, const vector &position);

int snd_music_play(const char *name, float volume);
void snd_music_stop();
void snd_music_fade_out(int ms);
bool snd_music_is_playing();
int snd_play_by_name(const char *name, float volume);
void snd_set_stream_volume(float volume);

void snd_do_frame(const vector &position, const vector &velocity, const matrix &orientation);
// The same for the multiplayer code.
void snd_do_frame_two(const vector &position, const vector &velocity, const matrix &orientation);
void snd_level_mark_loaded();
void snd_level_free_unused();

// The game's distance rule against the game listener.
void snd_calc_3d(int sound, const vector &position, float volume, float *out_volume,
                 float *out_pan);

// Read access for tests and benchmarks.
const snd_instance *snd_get_instance(int slot);
const looping_sound *snd_get_looping(int slot);
int snd_music_channel();
