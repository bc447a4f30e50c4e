/*
 * Tests derive from LoopbackSound, which opens the device, makes buffers from waves it has
 * written, and pulls mixed frames into a mix that then answers for levels by side and time.
 * Playback moves on by rendered frames, while fades follow the separate timestamp clock, so a test
 * advances each by itself. restart() closes and reopens the layer, and sounds have to be loaded
 * again after it.
 */
#pragma once

// Sound rendered into memory: the sound layer on the loopback device with
// the stream timers driven by hand, and waves written into a folder.

#include "tests/support/temp_dir.h"
#include "tools/wave_writer.h"
#include "ysdk/sound/ds.h"
#include "ysdk/sound/sound_stream.h"
#include "ysdk/timer/timestamp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

constexpr int MIX_RATE = 44100;

// Interleaved stereo frames as mixed.
struct mix {
    std::vector<float> frames;

    // RMS of one side (0 left, 1 right) between two times in seconds.
    double rms(int side, double from, double to) const {
        size_t a = static_cast<size_t>(from * MIX_RATE), b = static_cast<size_t>(to * MIX_RATE);
        // A window reaching past the rendered frames is cut short, and an empty one gives 0, so
        // render far enough before checking for silence.
        b = std::min(b, frames.size() / 2);
        double sum = 0;
        for (size_t i = a; i < b; ++i)
            sum += frames[2 * i + static_cast<size_t>(side)] *
                   frames[2 * i + static_cast<size_t>(side)];
        return b > a ? std::sqrt(sum / static_cast<double>(b - a)) : 0.0;
    }
    // Silence gives minus infinity; check it with rms().
    double db(int side, double from, double to, double reference) const {
        return 20.0 * std::log10(rms(side, from, to) / reference);
    }
    double seconds() const { return static_cast<double>(frames.size()) / 2.0 / MIX_RATE; }
};

class LoopbackSound : public testing::Test {
  protected:
    temp_dir dir{"cindrath_sound"};
    bool hw3d = false;
    bool eax = false;

    void SetUp() override { start(); }
    void TearDown() override {
        ds_close();
        // These stream settings are reset here so that they do not carry over into the next test.
        sound_stream_set_manual(false);
        sound_stream_set_period(SOUND_STREAM_PERIOD_MS);
    }
    void start() {
        timestamp_clocks_reset();
        ds_set_output(PLAT_AUDIO_LOOPBACK, MIX_RATE);
        ASSERT_EQ(ds_init(nullptr, 22050, 16, 2, hw3d, false, eax), 0);
        sound_stream_set_manual(true);
    }
    void restart(bool with_3d, bool with_eax) {
        ds_close();
        hw3d = with_3d;
        eax = with_eax;
        start();
    }

    std::string wave(const std::string &name, const std::vector<int16_t> &samples, int channels,
                     int rate, wave_codec codec = WAVE_CODEC_PCM16) {
        std::string path = dir.path() + "/" + name;
        std::string error;
        EXPECT_TRUE(wave_write(path, samples, channels, rate, codec, &error)) << error;
        return path;
    }
    int load(const std::string &path, bool stream = false) {
        return ds_create_buffer(path.substr(path.rfind('/') + 1).c_str(), path.c_str(), 0, -1, 0,
                                stream);
    }

    // Mixes `seconds` of sound, stepping the stream timers every 250 ms.
    void render(mix &out, double seconds, bool tick_streams = true) {
        const int step = MIX_RATE / 4;
        int left = static_cast<int>(seconds * MIX_RATE);
        while (left > 0) {
            const int n = std::min(step, left);
            // Appends, so several renders into one mix form a single timeline.
            size_t at = out.frames.size();
            out.frames.resize(at + static_cast<size_t>(n) * 2);
            plat_audio_render(out.frames.data() + at, n);
            left -= n;
            // A shorter last piece does not tick: 0.3 s is 11025 + 2205 frames and ticks once.
            if (tick_streams && n == step) sound_stream_tick();
        }
    }
};
