#pragma once

// The lowest sound layer: the output device and its listener, the loaded
// sounds (4096 records, one buffer each, shared by name), and 32 channels
// that play them 2-D, placed in 3-D or streamed, with fades, pause and
// resume. Channels are named by play ids. Volumes are linear 0..1 and go to
// the device through the attenuation table; pans are -1..1.

#include "platform/audio/plat_audio.h"
#include "ysdk/math/matrix.h"
#include "ysdk/math/vector.h"
#include "ysdk/sound/wave.h"
#include "ysdk/timer/timestamp.h"

#include <cstdint>

constexpr int DS_MAX_SOUNDS = 4096;
constexpr int DS_MAX_CHANNELS = 32;
constexpr int DS_FADE_TICK_MS = 75;

enum : int {
    DS_CHANNEL_LOOPING = 1,
    DS_CHANNEL_PAUSED = 2,
    DS_CHANNEL_STREAMED = 4,
    DS_CHANNEL_FADING = 8,
};

struct plat_audio_data;
struct plat_audio_stream;

struct ds_sound {
    char name[256] = {};
    char path[256] = {};
    int offset = 0;
    int size = -1;               // bytes from the offset, -1 for the rest of the file
    uint32_t hash = 0xFFFFFFFFu; // all ones: free
    int group = 0;
    plat_audio_data *data = nullptr; // none for a streamed sound
    bool has_3d = false;             // made while hardware 3-D was on
    wave_format file_format;
    wave_format playback_format;
    long frames = 0;
    int refs = 0;
    bool stream = false;
};

struct ds_channel {
    bool has_buffer = false;
    bool has_3d = false;
    int sound = -1;
    int stream = -1;
    int play_id = -1;
    float volume = 0.0f;
    int group = 0;
    float fade_step = 0.0f;
    timestamp_real fade_timer;
    int flags = 0;
    plat_audio_stream *ring = nullptr; // a streamed channel's own buffer
};

// Where the next ds_init sends its sound; the device by default.
void ds_set_output(plat_audio_mode mode, int rate);

int ds_init(void *window, int rate, int bits, int channels, bool hw3d, bool a3d, bool eax);
void ds_close();
bool ds_is_initialised();

// The wave at offset of the file at path, size bytes long (-1: to the end).
int ds_create_buffer(const char *name, const char *path, int offset, int size, int group,
                     bool stream);
// Why the last ds_create_buffer returned -1.
const char *ds_create_error();
void ds_sound_release(int index);

int ds_play(int sound, float volume, float pan, bool looping, int hint);
int ds_play_3d(int sound, const vector &position, const vector &velocity, float min_distance,
               float max_distance, float volume, bool looping, int hint);
int ds_play_stream(int sound, float volume, float pan, bool looping, int hint);

void ds_stop(int id);
void ds_cancel_fade(int id);
void ds_fade_out(int id, int ms);
void ds_set_volume(int id, float volume);
void ds_set_pan(int id, float pan);
void ds_set_frequency(int id, int hz);
bool ds_is_playing(int id);
int ds_get_frequency(int id);

void ds_do_fades();
void ds_pause_all();
void ds_resume_all();
void ds_stop_all();
void ds_pause(int id);
void ds_resume(int id);
int ds_count_playing();
void ds_set_group_volume(int group, float volume);

int ds_get_format(int sound, int *rate, int *bits, int *channels);
// Seconds of sound: the decoded frames over the rate.
float ds_get_length(int sound);

void ds_set_listener(const vector &position, const vector &velocity, const matrix &orientation);
void ds_set_3d_buffer_params(int channel, float min_distance, float max_distance,
                             const vector &position, const vector &velocity);

bool ds_get_3d_enabled();
void ds_set_3d_enabled(bool on);
bool ds_get_eax_enabled();
bool ds_get_a3d_enabled();
void ds_disable_eax();
void ds_disable_3d_and_eax();
void ds_disable_a3d();

int ds_channel_paused_id(int channel);

// Device attenuation in hundredths of a decibel for a linear volume.
int ds_attenuation(float volume);
// Name hash of the loaded-sound records.
uint32_t ds_hash_name(const char *name);

// The native A3D back end: no such driver exists here, so it never starts.
int a3d_init(void *window);
void a3d_close();

// Read access for the stream module and for tests.
const ds_sound *ds_get_sound(int index);
const ds_channel *ds_get_channel(int channel);
// Channel index of a play id, -1 when no channel holds it.
int ds_find_channel(int id);
// The stream module's word that a channel's stream has stopped; called
// under the stream lock.
void ds_channel_stream_ended(int channel);
