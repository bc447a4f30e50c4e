#pragma once

// Streamed sound: up to 16 streams, each a two-second ring that a timer
// thread refills from its own reading of the wave every 250 ms, under the
// stream lock. Everything else runs on the main thread.

#include "ysdk/sound/wave.h"

#include <mutex>
#include <vector>

constexpr int SOUND_MAX_STREAMS = 16;
constexpr int SOUND_STREAM_PERIOD_MS = 250;

enum : int {
    SOUND_STREAM_ACTIVE = 1,
    SOUND_STREAM_LOOPING = 2,
    SOUND_STREAM_END = 4,
};

struct plat_audio_stream;

struct snd_stream {
    int sound = -1;
    int channel = -1;
    int buffer_size = 0;
    int write_pos = 0;
    bool timer = false;
    int drain = 0;
    int flags = 0;
    // Owned by the refill while the stream runs.
    plat_audio_stream *ring = nullptr;
    wave_file wave;
    riff_chunk riff;
    riff_chunk data;
    int bits = 16;
    std::vector<uint8_t> scratch; // one ring's worth: a refill never allocates
};

void sound_stream_init();
// Joins the timer thread first, then stops every stream.
void sound_stream_close();
// Takes the first free slot for a ring already prefilled from `wave`; the
// wave moves into the slot. -1 when all 16 run.
int sound_stream_start(int sound, int channel, bool looping, plat_audio_stream *ring,
                       wave_file &wave, const riff_chunk &riff, const riff_chunk &data, int bits);
// Both need the stream lock held; a refill may stop its own stream.
void sound_stream_stop(int slot);
void sound_stream_refill(int slot);
std::mutex &sound_stream_lock();
const snd_stream *sound_stream_get(int slot);

// Tests: with manual timing the thread stays idle and sound_stream_tick
// runs every due refill now; the period can be shortened.
void sound_stream_set_manual(bool manual);
void sound_stream_tick();
void sound_stream_set_period(int ms);
