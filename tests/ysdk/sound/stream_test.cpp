// Streamed sound: the refill keeps a two-second ring fed, ends or loops at
// the end of the data, and stops cleanly from its own thread.
#include "tests/ysdk/sound/sound_fixture.h"

#include <filesystem>
#include <thread>

namespace {

const double FULL = 0.5 / std::sqrt(2.0);

class StreamTest : public LoopbackSound {
  protected:
    int stream_of(const std::string &name, double seconds, wave_codec codec = WAVE_CODEC_PCM16) {
        std::string path = wave(name, wave_tone(22050, 1000, seconds, 0.5), 1, 22050, codec);
        return ds_create_buffer(name.c_str(), path.c_str(), 0, -1, 0, true);
    }
};

TEST_F(StreamTest, AStreamPlaysItsWholeLengthThenStopsAndFreesItsChannel) {
    for (wave_codec codec : {WAVE_CODEC_PCM16, WAVE_CODEC_MS_ADPCM}) {
        const int s = stream_of(codec == WAVE_CODEC_PCM16 ? "long.wav" : "longad.wav", 3.0, codec);
        ASSERT_GE(s, 0);
        const int id = ds_play_stream(s, 1.0f, 0.0f, false, 0);
        ASSERT_GE(id, 0);
        mix m;
        render(m, 4.0);
        EXPECT_NEAR(m.db(0, 0.1, 1.9, FULL), 0.0, 0.5) << codec;
        EXPECT_NEAR(m.db(0, 2.1, 2.9, FULL), 0.0, 0.5) << "refilled past the ring, " << codec;
        EXPECT_LT(m.rms(0, 3.1, 4.0), 1e-4) << codec;
        // Two seconds of silence written after the end: the last sound played.
        EXPECT_FALSE(ds_is_playing(id)) << codec;
        // Its channel is free again for anyone.
        const int fx = load(wave("fx.wav", wave_tone(22050, 300, 0.5, 0.2), 1, 22050));
        for (int i = 0; i < DS_MAX_CHANNELS; ++i)
            ASSERT_GE(ds_play(fx, 1.0f, 0.0f, true, 0), 0) << i;
        ds_stop_all();
        ds_sound_release(s);
    }
}

TEST_F(StreamTest, ALoopingStreamStartsAgainAfterAtMostOneRefillOfSilence) {
    const int s = stream_of("loop.wav", 3.0);
    const int id = ds_play_stream(s, 1.0f, 0.0f, true, 0);
    ASSERT_GE(id, 0);
    mix m;
    render(m, 7.0);
    EXPECT_NEAR(m.db(0, 0.1, 2.9, FULL), 0.0, 0.5);
    EXPECT_NEAR(m.db(0, 3.35, 6.0, FULL), 0.0, 0.5);
    EXPECT_TRUE(ds_is_playing(id));
}

TEST_F(StreamTest, TheSeventeenthStreamFails) {
    const int s = stream_of("many.wav", 1.0);
    for (int i = 0; i < SOUND_MAX_STREAMS; ++i)
        ASSERT_GE(ds_play_stream(s, 1.0f, 0.0f, true, 0), 0) << i;
    EXPECT_EQ(ds_play_stream(s, 1.0f, 0.0f, true, 0), -1);
}

TEST_F(StreamTest, AFileThatGoesBadMidPlayEndsTheStream) {
    const std::string path = wave("gone.wav", wave_tone(22050, 1000, 5.0, 0.5), 1, 22050);
    const int s = ds_create_buffer("gone.wav", path.c_str(), 0, -1, 0, true);
    const int id = ds_play_stream(s, 1.0f, 0.0f, false, 0);
    mix m;
    render(m, 0.5);
    std::filesystem::resize_file(path, 200);
    render(m, 5.0);
    EXPECT_FALSE(ds_is_playing(id));
    EXPECT_LT(m.rms(0, 3.0, 5.5), 1e-4);
}

// On the real timer thread: a stream that drains stops itself from inside
// its refill, and stops from the main thread race refills without harm.
TEST_F(StreamTest, StopsFromTheRefillThreadAndFromTheMainThreadDoNotDeadlock) {
    sound_stream_set_manual(false);
    sound_stream_set_period(2);
    const int s = stream_of("blip.wav", 0.05);
    const int id = ds_play_stream(s, 1.0f, 0.0f, false, 0);
    ASSERT_GE(id, 0);
    std::vector<float> chunk(2 * 441);
    for (int i = 0; i < 2000 && ds_is_playing(id); ++i) {
        plat_audio_render(chunk.data(), 441);
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    EXPECT_FALSE(ds_is_playing(id));

    sound_stream_set_period(1);
    for (int i = 0; i < 60; ++i) {
        const int a = ds_play_stream(s, 1.0f, 0.0f, i % 2 == 0, 0);
        plat_audio_render(chunk.data(), 441);
        std::this_thread::sleep_for(std::chrono::microseconds(300 * (i % 4)));
        ds_stop(a);
    }
    EXPECT_EQ(ds_count_playing(), 0);
}

} // namespace
