#pragma once

// The sound module: the sound project file, the sound table (2600 sounds
// known by their wave file names), four volume groups, the listener, and
// playback with the module's own distance, pan and Doppler rules. Every
// operation answers its failure value (-1, 0, false, 0.0) while sound is off.

#include "ysdk/math/matrix.h"
#include "ysdk/math/vector.h"

#include <cstdint>

constexpr int SOUND_MAX_ROWS = 2600;
constexpr int SOUND_MAX_GROUPS = 4;
constexpr int SOUND_PROJECT_ENTRIES = 4096;
constexpr int SOUND_PROJECT_FOLDERS = 256;
constexpr float SOUND_SPEED = 600.0f; // world units per second

struct sound_info {
    char name[32];
    float volume;
    float min_distance;
    float max_distance;
    float rolloff;
    int buffer; // loaded data in the device layer, -1 none
    int group;
    int use_count;
    uint8_t music;
    uint8_t loaded;
    uint8_t looping;
    uint8_t failure_told; // a failed load was reported on the console
};

// Word A: bits 0-26 loop start, 27-29 preserve mode, 30 looping, 31 ambient.
// Word B: bits 0-27 keyoff time, 28 in use, 29 music track, 31 preload.
constexpr uint32_t SOUND_A_LOOPING = 1u << 30;
constexpr uint32_t SOUND_A_AMBIENT = 1u << 31;
constexpr uint32_t SOUND_B_IN_USE = 1u << 28;
constexpr uint32_t SOUND_B_MUSIC = 1u << 29;
constexpr uint32_t SOUND_B_PRELOAD = 1u << 31;

struct sound_project_entry {
    char name[120];
    char folder[40];
    uint32_t envelope;
    int32_t time;
    uint32_t flags_a;
    uint32_t flags_b;
    uint8_t incidental;
};

int sound_init(void *window, int rate, int bits, int channels, bool hw3d, bool a3d, bool native_a3d,
               bool eax);
void sound_close();
void sound_reset_table();
void sound_reset_group_volumes();

int sound_get_index(const char *name, float min_distance, float volume, float rolloff, int group);
int sound_load_data(int index, bool stream);
void sound_release_buffer(int index);
void sound_unload(int index);
void sound_unload_all();
void sound_release_all_buffers();
int sound_row_count();
// The row itself, for the game layer's own fields; null outside the table.
sound_info *sound_row(int index);

void sound_set_listener(const vector &position, const vector &velocity, const matrix &orientation);
const char *sound_get_name(int index);
bool sound_file_exists(const char *name);
int sound_get_info(int index, sound_info *out);
float sound_get_max_distance(int index);
float sound_max_distance(float min_distance, float rolloff, float volume);
bool sound_params_equal(const sound_info &row, float volume, float rolloff, float min_distance);
void sound_set_group(int index, int group);
void sound_set_group_volume(int group, float volume);
float sound_get_group_volume(int group);

// The project file.
bool sound_project_read();
const sound_project_entry *sound_project_find(const char *name);
const sound_project_entry *sound_project_first_in_folder();
const sound_project_entry *sound_project_next_in_folder();
const char *sound_project_root();

// Playback; all give a play id or -1.
int sound_play(int sound, float volume, float pan, int hint, bool final);
int sound_play_looping(int sound, float volume, float pan, int hint, bool final);
int sound_play_stream(int sound, float volume, float pan);
int sound_play_stream_looping(int sound, float volume, float pan);
int sound_play_3d(int sound, const vector &position, bool looping, int hint);

// The module's own rules against its listener.
float sound_scale_volume(int sound, float volume);
float sound_calc_volume_3d(int sound, const vector &position, float scale);
float sound_calc_volume_3d_line(int sound, const vector &start, const vector &end, float scale);
float sound_calc_pan_3d(const vector &position);
float sound_calc_pan_3d_line(const vector &start, const vector &end);
int sound_calc_doppler(int frequency, const vector &position, const vector &velocity);
int sound_calc_doppler_line(int frequency, const vector &start, const vector &end,
                            const vector &velocity);

// Channel requests by play id.
void sound_stop(int id);
void sound_cancel_fade(int id);
void sound_fade_out(int id, int ms);
void sound_stop_all_channels();
bool sound_is_playing(int id);
void sound_set_volume(int id, float volume);
void sound_set_row_volume(int sound, int id, float volume);
void sound_set_pan(int id, float pan);
void sound_set_frequency(int id, int hz);
int sound_get_frequency(int id, int *out);
int sound_count_playing();
void sound_pause_all();
void sound_resume_all();
void sound_do_fades();

int sound_get_format(int sound, int *rate, int *bits, int *channels);
float sound_get_length(int sound);
int sound_get_pcm_bytes(int sound);
int sound_get_size(int sound);
