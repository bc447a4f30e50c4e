#pragma once

// Sound output on OpenAL Soft: one device with a fixed set of voices, sample
// data shared between voices, ring-buffer streams refilled from another
// thread, a listener for placed voices and one reverb for the surroundings.
//
// Levels are in hundredths of a decibel. A volume runs from -10000 (silence)
// to 0 (as recorded). A pan runs from -10000 to 10000: a negative pan lowers
// the right side by that much, a positive one the left side; the other side
// stays as it is, so a centred voice plays at full level on both sides.
//
// When no device opens every call below does nothing and answers false, -1
// or null, so the caller runs on in silence.

#include <cstdint>

enum plat_audio_mode {
    PLAT_AUDIO_DEVICE,   // the system's default output
    PLAT_AUDIO_LOOPBACK, // mixed on request into memory (tests, benchmarks)
};

constexpr int PLAT_AUDIO_VOICES = 32;
constexpr int PLAT_AUDIO_ENVIRONMENTS = 26;
constexpr int PLAT_AUDIO_SILENCE = -10000;

// Opens the output. The loopback mixes stereo floats at `rate`.
bool plat_audio_open(plat_audio_mode mode, int rate);
void plat_audio_close();
// Loopback only: mixes the next `frames` stereo frames (left, right) into out.
bool plat_audio_render(float *out, int frames);

// Sample data: interleaved PCM, 8-bit unsigned or 16-bit signed, one or two
// channels. Voices playing it share it.
struct plat_audio_data;
plat_audio_data *plat_audio_data_create(const void *pcm, int bytes, int channels, int bits,
                                        int rate);
void plat_audio_data_free(plat_audio_data *d);

// A ring of `bytes` bytes of PCM that a voice plays round and round. The
// owner writes behind the play cursor and commits; what it has not rewritten
// plays again, as in any looping buffer.
struct plat_audio_stream;
plat_audio_stream *plat_audio_stream_create(int bytes, int channels, int bits, int rate);
// Detaches it from its voice first.
void plat_audio_stream_free(plat_audio_stream *s);
// Copies into the ring at `offset`, wrapping at its end.
void plat_audio_stream_write(plat_audio_stream *s, int offset, const void *src, int bytes);
// Byte offset in the ring that plays now.
int plat_audio_stream_cursor(plat_audio_stream *s);
// Hands the parts of the ring played since the last commit back to the
// voice with what they now hold; restarts a voice that ran dry.
void plat_audio_stream_commit(plat_audio_stream *s);

// Voices 0..PLAT_AUDIO_VOICES-1. A voice takes data (from its start) or a
// stream, plays it, and keeps its position when stopped.
bool plat_voice_attach(int v, plat_audio_data *d);
bool plat_voice_attach_stream(int v, plat_audio_stream *s);
void plat_voice_detach(int v);
bool plat_voice_has_source(int v);
bool plat_voice_play(int v, bool looping);
// Stops where it is; play_on goes on from there.
void plat_voice_stop(int v);
bool plat_voice_play_on(int v, bool looping);
bool plat_voice_is_playing(int v);
void plat_voice_set_volume(int v, int mb);
void plat_voice_set_pan(int v, int mb);
void plat_voice_set_frequency(int v, int hz);
int plat_voice_get_frequency(int v);
// Whether the voice feeds the reverb.
void plat_voice_set_reverb(int v, bool on);

// Placed voices: the level falls with distance from the listener between
// min and max (inverse distance, the listener's rolloff) and is muted beyond
// max. World coordinates: x right, y up, z forward.
void plat_voice_set_placed(int v, bool on);
void plat_voice_set_place(int v, const float pos[3], const float vel[3], float min_distance,
                          float max_distance);
void plat_audio_set_listener(const float pos[3], const float vel[3], const float front[3],
                             const float top[3], float rolloff, float doppler);

// The reverb of the surroundings: 26 presets by index, and a room level in
// hundredths of a decibel (0 full, -10000 muted) kept apart from the preset.
bool plat_audio_reverb_available();
bool plat_audio_set_environment(int index);
bool plat_audio_get_room(int *mb);
bool plat_audio_set_room(int mb);
