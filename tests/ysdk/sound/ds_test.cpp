// The sound layer through the loopback device: levels, pans, fades, the
// channel table, shared records, and reverb by buffer kind.
#include "tests/ysdk/sound/sound_fixture.h"

#include "ysdk/sound/eax.h"

#include <cstdio>

namespace {

// The 0.5 is the peak passed to wave_tone in tone_path(), so a full-volume side has an RMS of
// about 0.354 and mix::db reads 0 against it. Change the two together.
const double FULL = 0.5 / std::sqrt(2.0); // RMS of the test tone on one side

class DsTest : public LoopbackSound {
  protected:
    // One second long, which the render windows and the pause arithmetic below count on.
    std::string tone_path() { return wave("tone.wav", wave_tone(22050, 1000, 1.0, 0.5), 1, 22050); }
};

TEST(DsTable, AttenuationFollowsTheLoudnessCurve) {
    const struct {
        float volume;
        int mb;
    } cases[] = {{1.0f, 0},        {0.5f, -1000},    {0.25f, -2000},  {0.7f, -514},
                 {0.009f, -10000}, {0.0f, -10000},   {-3.0f, -10000}, {1.7f, 0},
                 {1e30f, 0},       {-1e30f, -10000}, {NAN, -10000}};
    ds_set_output(PLAT_AUDIO_LOOPBACK, MIX_RATE);
    ASSERT_EQ(ds_init(nullptr, 22050, 16, 2, false, false, false), 0);
    for (const auto &c : cases)
        EXPECT_EQ(ds_attenuation(c.volume), c.mb) << c.volume;
    ds_close();
}

TEST_F(DsTest, ToneLevelsFollowTheAttenuationTable) {
    const int s = load(tone_path());
    ASSERT_GE(s, 0);
    const struct {
        float volume;
        double db; // expected on both sides; NAN: silent
    } cases[] = {{1.0f, 0.0}, {0.5f, -10.0}, {0.009f, NAN}};
    for (const auto &c : cases) {
        int id = ds_play(s, c.volume, 0.0f, false, 0);
        ASSERT_GE(id, 0);
        // A fresh mix for each case, since render() appends and the window of 0.1 to 0.4 s has to
        // fall on this play.
        mix m;
        render(m, 0.5);
        for (int side = 0; side < 2; ++side) {
            // Silence has no finite decibel value (the logarithm of 0), so those rows compare the
            // plain RMS instead.
            if (std::isnan(c.db))
                EXPECT_LT(m.rms(side, 0.1, 0.4), 1e-4) << c.volume;
            else
                EXPECT_NEAR(m.db(side, 0.1, 0.4, FULL), c.db, 0.5) << c.volume << " side " << side;
        }
        // The tone lasts 1 s and only half of it was rendered; left running, it would add to the
        // next case's level.
        ds_stop(id);
    }
}

// The side panned towards keeps its full level while the other loses 10 dB times the size of the
// pan: 0.5 leaves the right at 0 dB and takes the left to -5 dB.
TEST_F(DsTest, PanLowersTheOtherSideByTenDecibels) {
    const int s = load(tone_path());
    // Far out of range a pan stops at the device's limit (the other side
    // silent); one that is not a number is centred.
    const struct {
        float pan;
        double left, right; // NAN: silent
    } cases[] = {{-1.0f, 0.0, -10.0}, {1.0f, -10.0, 0.0}, {0.5f, -5.0, 0.0},
                 {1e30f, NAN, 0.0},   {-1e30f, 0.0, NAN}, {NAN, 0.0, 0.0}};
    for (const auto &c : cases) {
        int id = ds_play(s, 1.0f, c.pan, false, 0);
        mix m;
        render(m, 0.5);
        // Indexed like the sides of a mix, 0 left and 1 right.
        const double want[2] = {c.left, c.right};
        for (int side = 0; side < 2; ++side) {
            if (std::isnan(want[side]))
                EXPECT_LT(m.rms(side, 0.1, 0.4), 1e-4) << c.pan << " side " << side;
            else
                EXPECT_NEAR(m.db(side, 0.1, 0.4, FULL), want[side], 0.5)
                    << c.pan << " side " << side;
        }
        ds_stop(id);
    }
}

// A fade is cut into whole steps of 75 ms, each taking an equal share of the starting volume. The
// first step is due as soon as the fade begins, and the step that reaches 0 releases the channel.
TEST_F(DsTest, FadesStepEverySeventyFiveMillisecondsOfRealTime) {
    const int s = load(tone_path());
    // Under one tick: stopped at once.
    int id = ds_play(s, 1.0f, 0.0f, true, 0);
    // 74 / 75 gives no whole step, so there is nothing to fade through and the channel is released
    // inside the call.
    ds_fade_out(id, 74);
    EXPECT_FALSE(ds_is_playing(id));

    id = ds_play(s, 1.0f, 0.0f, true, 0);
    // 150 / 75 gives two steps of 0.5 each.
    ds_fade_out(id, 150);
    ds_do_fades(); // due at once: 1.0 -> 0.5
    const int c = ds_find_channel(id);
    ASSERT_GE(c, 0);
    EXPECT_FLOAT_EQ(ds_get_channel(c)->volume, 0.5f);
    ds_do_fades(); // not due yet
    EXPECT_FLOAT_EQ(ds_get_channel(c)->volume, 0.5f);
    // Exactly one step of clock time, which makes the second step due: 0.5 falls to 0 and the play
    // id stops resolving.
    timestamp_advance_clocks(75);
    ds_do_fades();
    EXPECT_FALSE(ds_is_playing(id));
    EXPECT_EQ(ds_find_channel(id), -1);

    // A stop leaves a fading channel alone; cancelling keeps the level.
    id = ds_play(s, 1.0f, 0.0f, true, 0);
    // Four steps of 0.25; the one taken right away leaves 0.75, the level expected at the end.
    ds_fade_out(id, 300);
    ds_do_fades();
    ds_stop(id);
    EXPECT_TRUE(ds_is_playing(id));
    ds_cancel_fade(id);
    // Long enough for the rest of the fade to run out if the cancel had not taken hold.
    timestamp_advance_clocks(300);
    ds_do_fades();
    EXPECT_FLOAT_EQ(ds_get_channel(ds_find_channel(id))->volume, 0.75f);
}

// A new play may take a free channel or one whose sound has ended, but not one that still sounds;
// with none to take it answers -1. The wave lasts 0.02 s, so a short render is enough to end the
// one-shots of the second half.
TEST_F(DsTest, TheThirtyThirdPlayTakesAnEndedChannelOrNone) {
    const int s = load(wave("short.wav", wave_tone(22050, 500, 0.02, 0.3), 1, 22050));
    ASSERT_GE(s, 0);
    int first = -1;
    for (int i = 0; i < DS_MAX_CHANNELS; ++i) {
        // Looping, so that no channel ends by itself and the table stays full.
        int id = ds_play(s, 1.0f, 0.0f, true, 0);
        ASSERT_GE(id, 0);
        if (i == 0) first = id;
    }
    EXPECT_EQ(ds_play(s, 1.0f, 0.0f, false, 0), -1) << "all 32 loop";
    ds_stop(first);
    EXPECT_GE(ds_play(s, 1.0f, 0.0f, false, 0), 0) << "a released channel is free";
    // Empties the table, so the one-shots below start again from channel 0.
    ds_stop_all();

    // Ended one-shots are taken over, the first one first.
    std::vector<int> ids;
    for (int i = 0; i < DS_MAX_CHANNELS; ++i)
        ids.push_back(ds_play(s, 1.0f, 0.0f, false, 0));
    mix m;
    // The loopback device moves on by rendering; 0.1 s carries all these 0.02 s sounds past their
    // end. Without it the table would still be full of playing channels.
    render(m, 0.1);
    const int next = ds_play(s, 1.0f, 0.0f, false, 0);
    EXPECT_GE(next, 0);
    EXPECT_EQ(ds_find_channel(next), 0);
    // The id belongs to the play and not to the channel: channel 0 now carries the new id, and the
    // old one finds nothing.
    EXPECT_EQ(ds_find_channel(ids[0]), -1);
    EXPECT_GT(next, ids.back()) << "play ids keep counting";
}

TEST_F(DsTest, PausedChannelsResumeWhereTheyStopped) {
    const int s = load(tone_path());
    int id = ds_play(s, 1.0f, 0.0f, false, 0);
    mix m;
    render(m, 0.2);
    ds_pause_all();
    EXPECT_TRUE(ds_is_playing(id)) << "paused counts as playing";
    // The two questions differ on purpose: a paused id still answers as playing, but the count
    // leaves it out.
    EXPECT_EQ(ds_count_playing(), 0);
    EXPECT_EQ(ds_channel_paused_id(ds_find_channel(id)), id);
    render(m, 0.3);
    EXPECT_LT(m.rms(0, 0.25, 0.5), 1e-4);
    ds_resume_all();
    render(m, 1.0);
    // 0.2 s were played before the pause: 0.8 s are left after it.
    EXPECT_NEAR(m.db(0, 0.55, 1.25, FULL), 0.0, 0.5);
    EXPECT_LT(m.rms(0, 1.35, 1.5), 1e-4);
}

// Loading the same name and file again returns the same index and raises refs. A release lowers
// refs, and the data is freed when the last one goes, so each load needs its own release.
TEST_F(DsTest, OneFileLoadedTwiceSharesItsRecordUntilBothRelease) {
    const std::string path = tone_path();
    const int a = load(path);
    // The same name that load() cuts from the path, so both calls describe one sound.
    const int b = ds_create_buffer("tone.wav", path.c_str(), 0, -1, 0, false);
    EXPECT_EQ(a, b);
    EXPECT_EQ(ds_get_sound(a)->refs, 2);
    int id = ds_play(a, 1.0f, 0.0f, true, 0);
    ds_sound_release(a);
    // One reference is left, so the data and the looping channel that reads it must survive the
    // first release.
    EXPECT_TRUE(ds_is_playing(id));
    ds_sound_release(a);
    EXPECT_FALSE(ds_is_playing(id)) << "freeing the data releases its channels";
    // This hash value marks a record as empty.
    EXPECT_EQ(ds_get_sound(a)->hash, 0xFFFFFFFFu);
}

TEST(DsHash, TakesCharactersAsSignedBytes) {
    EXPECT_EQ(ds_hash_name("a"), 0x61u);
    // The hash so far is shifted left by six bits and the next character is XORed in: 0x61 << 6 is
    // 0x1840, and with 0x62 that gives 0x1822.
    EXPECT_EQ(ds_hash_name("ab"), 0x62u ^ (0x61u << 6));
    // 0xE9 widens to 0xFFFFFFE9.
    EXPECT_EQ(ds_hash_name("\xE9"), 0xFFFFFFE9u);
}

// The stereo wave would come out as 1 s if samples were counted in place of frames. ADPCM stores
// samples in whole blocks, so its length gets a wider tolerance of about 660 frames.
TEST_F(DsTest, LengthCountsDecodedFramesForStereoAndAdpcm) {
    const int pcm = load(wave("st.wav", wave_tone(22050, 440, 0.5, 0.4, 2), 2, 22050));
    const int adpcm =
        load(wave("ad.wav", wave_tone(22050, 440, 0.5, 0.4), 1, 22050, WAVE_CODEC_MS_ADPCM));
    EXPECT_NEAR(ds_get_length(pcm), 0.5f, 0.001f);
    EXPECT_NEAR(ds_get_length(adpcm), 0.5f, 0.03f);
    int rate = 0, bits = 0, channels = 0;
    ASSERT_EQ(ds_get_format(adpcm, &rate, &bits, &channels), 0);
    EXPECT_EQ(rate, 22050);
    // The format describes the decoded samples, so ADPCM answers 16 bits rather than its 4-bit
    // codes.
    EXPECT_EQ(bits, 16);
    EXPECT_EQ(channels, 1);
}

TEST_F(DsTest, ReverbTailFollowsThreeDCapableBuffersOnly) {
    // The fixture opens without 3D or EAX, and both must be on for fx to get a 3D buffer that
    // feeds the reverb.
    restart(true, true);
    ASSERT_TRUE(ds_get_eax_enabled());
    ASSERT_TRUE(eax_is_on());
    const std::string path = wave("burst.wav", wave_noise(22050, 0.05, 0.5, 7), 1, 22050);
    const int fx = load(path);
    ASSERT_GE(fx, 0);
    ASSERT_TRUE(ds_get_sound(fx)->has_3d);

    // Plays out 1 s and measures from 0.3 to 0.8 s. The burst lasts 0.05 s, so whatever is heard
    // there is reverb. It checks the id with EXPECT because an ASSERT cannot return from a
    // function that yields a value.
    auto tail = [&](int id) {
        EXPECT_GE(id, 0);
        mix m;
        render(m, 1.0);
        ds_stop(id);
        return m.rms(0, 0.3, 0.8);
    };
    ASSERT_TRUE(ds_eax_set_environment("paddedcell"));
    // The baseline: the same burst and the same window in a room with hardly any tail.
    const double dry = tail(ds_play(fx, 1.0f, 0.0f, false, 0));
    ASSERT_TRUE(ds_eax_set_environment("HANGAR"));
    // The same wave streamed stays dry (measured before any tail rings on).
    const int st = ds_create_buffer("burst_stream", path.c_str(), 0, -1, 0, true);
    ASSERT_GE(st, 0);
    EXPECT_LT(tail(ds_play_stream(st, 1.0f, 0.0f, false, 0)), 1e-5);
    const double wet = tail(ds_play(fx, 1.0f, 0.0f, false, 0));
    EXPECT_GT(wet, 1e-3) << "a long tail after the burst";
    EXPECT_GT(wet, 10 * dry);

    // Muted while paused, back on unpause.
    eax_pause();
    EXPECT_LT(tail(ds_play(fx, 1.0f, 0.0f, false, 0)), 1e-5);
    eax_unpause();
    EXPECT_GT(tail(ds_play(fx, 1.0f, 0.0f, false, 0)), 1e-3);
}

// Names match in any case but must match whole. An unknown name answers -1 and leaves the
// environment as it was, so the rows depend on their order: "cavern" still finds the 8 set by
// "CAVE".
TEST_F(DsTest, EnvironmentsGoByNameAndAPauseKeepsTheRoomLevelItFound) {
    restart(true, true);
    ASSERT_TRUE(eax_is_on());
    const struct {
        const char *name;
        int result, current;
    } names[] = {
        {"CAVE", 0, 8}, {"cavern", -1, 8}, {"underwater", 0, 22}, {"psychotic", 0, 25}, {"", 0, 0}};
    for (const auto &c : names) {
        EXPECT_EQ(eax_set_environment(c.name), c.result) << c.name;
        EXPECT_EQ(eax_current_environment(), c.current) << c.name;
    }

    // A level unlike silence, so the end can tell a restored level from one left alone. It must
    // also outlast the choice of an environment that follows.
    ASSERT_TRUE(plat_audio_set_room(-1200));
    ASSERT_EQ(eax_set_environment("cave"), 0);
    eax_pause();
    // The second pause must not save again: the room is silent by now, and that silence would
    // replace the -1200 to be restored.
    eax_pause();
    int room = 0;
    ASSERT_TRUE(plat_audio_get_room(&room));
    EXPECT_EQ(room, PLAT_AUDIO_SILENCE);
    // While paused a name changes nothing, but the empty name still means
    // "generic"; neither lets the reverb back in.
    EXPECT_EQ(eax_set_environment("hangar"), 0);
    EXPECT_EQ(eax_current_environment(), 8);
    EXPECT_EQ(eax_set_environment(""), 0);
    EXPECT_EQ(eax_current_environment(), 0);
    ASSERT_TRUE(plat_audio_get_room(&room));
    EXPECT_EQ(room, PLAT_AUDIO_SILENCE);
    // One unpause brings back the level the first pause saved.
    eax_unpause();
    EXPECT_FALSE(eax_is_paused());
    ASSERT_TRUE(plat_audio_get_room(&room));
    EXPECT_EQ(room, -1200);
}

// Without 3D buffers a placed play is refused with -1 rather than played flat. With them the level
// falls by inverse distance and is cut off past the maximum.
TEST_F(DsTest, PlacedPlayNeedsAThreeDBufferAndFallsWithDistance) {
    const std::string path = tone_path();
    const int flat = load(path);
    EXPECT_EQ(ds_play_3d(flat, vector(0, 0, 5), vector(0, 0, 0), 1, 20, 1.0f, false, 0), -1);
    ds_sound_release(flat);

    restart(true, false);
    // Loaded again because restart() closed the layer and the earlier buffer with it.
    const int s = load(path);
    matrix m0(vector(1, 0, 0), vector(0, 1, 0), vector(0, 0, 1));
    ds_set_listener(vector(0, 0, 0), vector(0, 0, 0), m0);
    // Both sides are added, so the figure depends on distance alone. The minimum distance is 1 in
    // each call.
    auto level = [&](float z, float max) {
        int id = ds_play_3d(s, vector(0, 0, z), vector(0, 0, 0), 1.0f, max, 1.0f, false, 0);
        EXPECT_GE(id, 0);
        mix m;
        render(m, 0.3);
        ds_stop(id);
        return m.rms(0, 0.1, 0.3) + m.rms(1, 0.1, 0.3);
    };
    const double near = level(1.0f, 100.0f);
    const double far = level(4.0f, 100.0f);
    // With minimum 1 and rolloff 2 the gain at distance d is 1 / (1 + 2 * (d - 1)): 1 at distance
    // 1 and 1/7 at distance 4.
    EXPECT_NEAR(near / far, 7.0, 0.5) << "inverse distance with the listener's rolloff of 2";
    EXPECT_LT(level(50.0f, 20.0f), 1e-5) << "muted beyond max distance";
}

// Asking for EAX turns 3D on even without hw3d. Asking for A3D, whose a3d_init answers -1, drops
// the EAX request too, yet ds_init still succeeds with a plain device.
TEST(DsSwitches, AThreeDDriverThatIsMissingLeavesTheStandardDevice) {
    const struct {
        bool hw3d, a3d, eax;
        bool want_3d, want_eax;
    } cases[] = {{false, false, false, false, false},
                 {true, false, false, true, false},
                 {false, false, true, true, true},
                 {false, true, false, false, false},
                 {false, true, true, false, false}};
    for (const auto &c : cases) {
        ds_set_output(PLAT_AUDIO_LOOPBACK, MIX_RATE);
        ASSERT_EQ(ds_init(nullptr, 22050, 16, 2, c.hw3d, c.a3d, c.eax), 0);
        EXPECT_EQ(ds_get_3d_enabled(), c.want_3d);
        EXPECT_EQ(ds_get_eax_enabled(), c.want_eax);
        EXPECT_FALSE(ds_get_a3d_enabled());
        ds_close();
    }
    EXPECT_EQ(a3d_init(nullptr), -1);
}

// Nothing is opened here, so it also relies on the earlier tests having closed the layer. The
// calls at the end have no result to check; they must simply return.
TEST(DsClosed, EveryOperationAnswersItsFailureValue) {
    EXPECT_FALSE(ds_is_initialised());
    EXPECT_EQ(ds_create_buffer("a.wav", "/nonexistent", 0, -1, 0, false), -1);
    EXPECT_EQ(ds_play(0, 1.0f, 0.0f, false, 0), -1);
    EXPECT_EQ(ds_play_stream(0, 1.0f, 0.0f, false, 0), -1);
    EXPECT_FALSE(ds_is_playing(0));
    EXPECT_EQ(ds_get_length(0), 0.0f);
    ds_stop(0);
    ds_do_fades();
    ds_pause_all();
    ds_stop_all();
}

} // namespace
