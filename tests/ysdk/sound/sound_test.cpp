// The sound module and the game's sound layer over the loopback device: the
// project file, the table, the distance, pan and Doppler rules, handles,
// looping slots, groups and music.
#include "tests/support/sound_root.h"
#include "tests/ysdk/sound/sound_fixture.h"
#include "tools/pack_writer.h"
#include "ysdk/console/console.h"
#include "ysdk/sound/snd.h"
#include "ysdk/sound/sound.h"
#include "ysdk/sound/sound_emitter.h"
#include "ysdk/yfile/yfile.h"

namespace {

// A raw string, so the backslashes stand as written. The three sounds differ in their options on
// purpose: gun.wav is a plain effect, theme.wav looping music with a loop start, and hum.wav an
// ambient loop whose folder is not among the two declared at the top.
const char *const project = R"($Sound Root: "data\sounds"
$PS2 Sound Root: "ps2"
$Folder: "sfx"
$Folder: "music"
$Sound: "sfx\gun.wav"
$Folder: "sfx"
+Time: 5
$Envelope: 3
$Keyoff Time: 700
+Incidental
$Sound: "music\theme.wav"
$Folder: "music"
+Music Track
+Looping Sound
+Loop Start: 12
$Sound: "hum.wav"
$Folder: "ambient"
+Ambient Sound
$Envelope: 0
$Keyoff Time: 10
+Looping Sound
+Loop Start: 0
+Preserve Low Frequencies
)";

// A root with the project, and waves in audio.ypp.
class SoundModule : public LoopbackSound {
  protected:
    // Does not open the layer as the base class does: the project and the pack have to be on disk
    // first, and some tests bring their own. Each test calls start() itself.
    void SetUp() override {
        ds_set_output(PLAT_AUDIO_LOOPBACK, MIX_RATE);
        timestamp_clocks_reset();
    }
    void TearDown() override {
        snd_game_close();
        sound_stream_set_manual(false);
        yfile_shutdown();
    }
    // Hides the base class's start(). `extra` adds entries to the pack, after the five standard
    // waves, which between them cover 16-bit, 8-bit and ADPCM data.
    void start(const std::string &project_text = project, std::vector<pack_item> extra = {}) {
        ASSERT_TRUE(write_sound_project(dir.path(), project_text));
        std::vector<pack_item> items = {
            {"gun.wav", wave_build(wave_tone(22050, 1000, 1.0, 0.5), 1, 22050, WAVE_CODEC_PCM16)},
            {"GUN2.WAV", wave_build(wave_tone(22050, 500, 0.3, 0.5), 1, 22050, WAVE_CODEC_PCM8)},
            {"hum.wav", wave_build(wave_tone(22050, 200, 0.5, 0.5), 1, 22050, WAVE_CODEC_MS_ADPCM)},
            {"theme.wav", wave_build(wave_tone(22050, 440, 3.0, 0.5), 1, 22050, WAVE_CODEC_PCM16)},
            {"other.wav", wave_build(wave_tone(22050, 880, 3.0, 0.5), 1, 22050, WAVE_CODEC_PCM16)}};
        items.insert(items.end(), extra.begin(), extra.end());
        ASSERT_TRUE(pack_write(dir.path() + "/audio.ypp", items));
        // The file system is brought up after the pack is written, and the sound module after
        // that, since it reads its project and waves through it.
        yfile_shutdown();
        yfile_init(dir.path().c_str(), true);
        yfile_add_path_type("", ".ypp .bty", true);
        ASSERT_EQ(snd_game_init(nullptr, 22050, 16, 2, false, false, false, false), 0);
        sound_stream_set_manual(true);
        // Until its first frame the listener has its right side at -x; this frame gives it the
        // plain orientation that the pan checks expect.
        listen_from(vector(0, 0, 0));
    }
    // Moves the listener and also runs the per-frame refresh, so tests call it again at the same
    // place to let slots and volumes catch up.
    void listen_from(const vector &at) {
        snd_do_frame(at, vector(0, 0, 0),
                     matrix(vector(1, 0, 0), vector(0, 1, 0), vector(0, 0, 1)));
    }
    // The low byte of a handle is its slot, the slot holds a play id, and the id leads to the
    // channel. The sound must still be playing, as an id that has ended finds no channel.
    float channel_volume(snd_handle h) {
        return ds_get_channel(ds_find_channel(snd_get_instance(h & 0xFF)->channel))->volume;
    }
};

// Only the part after the last backslash counts and case does not, so a wrong folder such as
// "other\" still finds the entry under "sfx".
TEST_F(SoundModule, TheProjectIsFoundByBaseNameInAnyCase) {
    start();
    for (const char *name : {"gun.wav", "other\\GUN.WAV", "sfx\\gun.wav"}) {
        const sound_project_entry *e = sound_project_find(name);
        ASSERT_NE(e, nullptr) << name;
        EXPECT_STREQ(e->name, "sfx\\gun.wav");
        EXPECT_EQ(e->time, 5);
        EXPECT_EQ(e->envelope, 3u);
        // The key-off time sits in the low 28 bits of flags_b; the mask takes off the flag bits
        // above it.
        EXPECT_EQ(e->flags_b & 0x0FFFFFFFu, 700u);
        EXPECT_EQ(e->incidental, 1);
    }
    EXPECT_EQ(sound_project_find("nothing.wav"), nullptr);
    const sound_project_entry *theme = sound_project_find("THEME.wav");
    ASSERT_NE(theme, nullptr);
    EXPECT_TRUE(theme->flags_b & SOUND_B_MUSIC);
    // The loop start shares flags_a with the flags, here as 12 in the low bits.
    EXPECT_EQ(theme->flags_a, SOUND_A_LOOPING | 12u);
    EXPECT_EQ(sound_project_find("hum.wav")->flags_a,
              SOUND_A_LOOPING | SOUND_A_AMBIENT | (2u << 27));
    // The root comes back with a closing backslash that the project text does not have.
    EXPECT_STREQ(sound_project_root(), "data\\sounds\\");
    int used = 0;
    for (auto *e = sound_project_first_in_folder(); e; e = sound_project_next_in_folder())
        ++used;
    EXPECT_EQ(used, 3);
}

TEST_F(SoundModule, ABadProjectEndsTheProgram) {
    // In this style the child process runs the test binary anew instead of going on from a fork,
    // which matters when other threads may be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The two folders differ in case alone, which makes them duplicates and ends the program.
    EXPECT_DEATH(start("$Sound Root: \"a\"\n$PS2 Sound Root: \"b\"\n$Folder: \"Weapons\"\n"
                       "$Folder: \"weapons\"\n"),
                 "Is saltmarsh.bty missing");
    // Here the second required line, the PS2 root, is missing.
    EXPECT_DEATH(start("$Sound Root: \"a\"\n$Sound: \"x.wav\"\n"), "PS2 Sound Root");
}

// A sound is known by its name without regard to case. Loading it again returns the row it has and
// ignores the new distance, volume and rolloff.
TEST_F(SoundModule, RegistrationKeepsTheFirstRowOfAName) {
    start();
    const int gun = snd_load("gun.wav", 0.0f, 0.5f, 2.0f);
    ASSERT_GE(gun, 0);
    EXPECT_EQ(snd_load("GUN.WAV", 3.0f, 1.0f, 1.0f), gun);
    sound_info row;
    ASSERT_EQ(sound_get_info(gun, &row), 0);
    EXPECT_EQ(row.min_distance, 1.0f) << "0 or less becomes 1";
    EXPECT_EQ(row.volume, 0.5f);
    EXPECT_FALSE(row.music);
    EXPECT_FALSE(row.looping) << "no entry: the default entry";
    // A name with no file behind it gets no row, and neither does an empty one.
    EXPECT_EQ(snd_load("missing.wav", 1, 1, 1), -1);
    EXPECT_EQ(snd_load("", 1, 1, 1), -1);
    // The music and looping marks come from the project entry, not from the arguments.
    EXPECT_TRUE(sound_row(snd_load("theme.wav", 1, 1, 1))->music);
    EXPECT_TRUE(sound_row(snd_load("hum.wav", 1, 1, 1))->looping);

    // The reach is where the volume has fallen to 0.05: min + min * (volume / 0.05 - 1) / rolloff.
    // The second row gives 2 + 2 * (10 - 1) / 2 = 11. The fields stand in a different order from
    // the arguments of sound_max_distance, which takes the rolloff before the volume.
    const struct {
        float min, volume, rolloff, max;
    } cases[] = {{1, 1, 1, 20}, {2, 0.5f, 2, 11}, {4, 1, 1, 80}};
    for (const auto &c : cases)
        EXPECT_FLOAT_EQ(sound_max_distance(c.min, c.rolloff, c.volume), c.max);
    EXPECT_GT(sound_max_distance(1, 0, 1), 1e30f) << "no rolloff: never out of reach";

    // Sound off: the module answers its failure values, the table included.
    EXPECT_GT(sound_get_size(gun), 0);
    snd_game_close();
    // A name that had a row fails just like one that never did.
    EXPECT_EQ(snd_load("gun.wav", 1, 1, 1), -1);
    EXPECT_EQ(snd_load("GUN2.WAV", 1, 1, 1), -1);
    EXPECT_EQ(sound_get_size(gun), 0);
}

// Registering a sound does not read its data, so the broken wave still gets a row. The failure
// shows at the first play, and the reason is printed then and not again at the second.
TEST_F(SoundModule, ASoundThatCannotBeLoadedIsToldOnceWithItsFileAndReason) {
    // Twelve bytes: a RIFF header whose form type is JUNK instead of WAVE.
    start(project, {{"bad.wav", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'J', 'U', 'N', 'K'}}});
    console_process(false); // lines go to the console's ring
    const int bad = snd_load("bad.wav", 1, 1, 1);
    ASSERT_GE(bad, 0);
    EXPECT_LT(snd_play(bad, 0, 0, 1), 0);
    EXPECT_LT(snd_play(bad, 0, 0, 1), 0);
    std::vector<std::string> told;
    // Walks the ring until it answers nullptr and copies the matching lines, so they outlast the
    // close below.
    for (int age = 0; const char *line = console_ring_line(age, nullptr); ++age)
        if (std::strstr(line, "bad.wav")) told.push_back(line);
    // Closed before the ASSERT, which would leave the function early on failure.
    console_close();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("audio.ypp"), std::string::npos) << told[0];
    EXPECT_NE(told[0].find("cannot be read as a wave"), std::string::npos) << told[0];
}

// One name more than the table holds. Each file is a single byte, which is enough because
// registration does not look inside.
TEST_F(SoundModule, TheTableHoldsTwentySixHundredNames) {
    std::vector<pack_item> many;
    for (int i = 0; i < SOUND_MAX_ROWS + 1; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "s%04d.wav", i);
        many.push_back({name, {1}});
    }
    start(project, many);
    for (int i = 0; i < SOUND_MAX_ROWS; ++i)
        ASSERT_EQ(snd_load(many[static_cast<size_t>(i)].name.c_str(), 1, 1, 1), i);
    // Unloading a row does not make room for a new name: the load after it still fails.
    sound_unload(5);
    EXPECT_EQ(snd_load(many.back().name.c_str(), 1, 1, 1), -1);
}

// The entry is 12 + 24 + 480 = 516 bytes, but its form claims 836 and its data 800. Reading that
// far would succeed inside the pack, so the loader has to hold the sizes against the entry's own
// end. whole.wav has the same bytes with true sizes and must load.
TEST_F(SoundModule, APackedWaveEndsWithItsEntry) {
    // The form and its data claim 328 bytes past the entry: inside the pack
    // file, in the padding before the next entry.
    const std::vector<uint8_t> fmt = wave_fmt_body(1, 1, 22050, 2, 16);
    const std::vector<uint8_t> samples(472, 0x11);
    const std::vector<uint8_t> whole = riff_build({{"fmt ", fmt}, {"data", samples}});
    const std::vector<uint8_t> long_form =
        riff_build({{"fmt ", fmt}, {"data", samples, 472 + 328}}, int64_t(whole.size()) - 8 + 328);
    ASSERT_EQ(long_form.size(), 516u);
    start(project, {{"long.wav", long_form}, {"whole.wav", whole}, {"next.wav", {1, 2, 3}}});
    EXPECT_EQ(sound_load_data(snd_load("long.wav", 1, 1, 1), false), -1);
    EXPECT_GE(sound_load_data(snd_load("whole.wav", 1, 1, 1), false), 0);
}

// The gain is min / (min + rolloff * (d - min)), so with minimum 4 and rolloff 1 a distance of 8
// gives 0.5. A scale above 1 counts as 1, nearer than the minimum is full volume, and 100 lies
// past the reach of 80.
TEST_F(SoundModule, DistancePanAndDopplerRules) {
    start();
    const int s = snd_load("gun.wav", 4.0f, 1.0f, 1.0f);
    const struct {
        vector at;
        float scale, volume;
    } volumes[] = {{{8, 0, 0}, 1, 0.5f},     {{4, 0, 0}, 1, 1.0f},   {{8, 0, 0}, 2, 0.5f},
                   {{8, 0, 0}, 0.5f, 0.25f}, {{0, 0, 100}, 1, 0.0f}, {{0, 0, 0}, 0.5f, 0.5f}};
    for (const auto &c : volumes)
        EXPECT_FLOAT_EQ(sound_calc_volume_3d(s, c.at, c.scale), c.volume)
            << c.at.x << " " << c.scale;
    // The nearest point of the line, (0, 0, 8), is the one that counts; either end would be
    // farther and quieter.
    EXPECT_FLOAT_EQ(sound_calc_volume_3d_line(s, vector(-5, 0, 8), vector(5, 0, 8), 1), 0.5f);

    // Close to the listener this layer keeps the pan at 0, so a source passing by does not jump
    // from side to side.
    EXPECT_EQ(sound_calc_pan_3d(vector(0.4f, 0, 0)), 0.0f);
    EXPECT_FLOAT_EQ(sound_calc_pan_3d(vector(10, 0, 0)), 1.0f);
    EXPECT_FLOAT_EQ(sound_calc_pan_3d(vector(-10, 0, 0)), -1.0f);

    // A source 10 ahead closing at 60 units/s.
    EXPECT_EQ(sound_calc_doppler(22050, vector(0, 0, 10), vector(0, 0, -60)), 24500);
    // At the listener's own place there is no direction to close along, so the frequency stays.
    EXPECT_EQ(sound_calc_doppler(22050, vector(0, 0, 0), vector(0, 0, -60)), 22050);
    // At and past the speed of sound: a bounded number, not a division by 0.
    EXPECT_EQ(sound_calc_doppler(22050, vector(0, 0, 10), vector(0, 0, -600)), 100000);
    EXPECT_EQ(sound_calc_doppler(22050, vector(0, 0, 10), vector(0, 0, -900)), 100000);
    // A velocity that is not a number, the source's or the listener's,
    // leaves the frequency alone.
    EXPECT_EQ(sound_calc_doppler(22050, vector(0, 0, 10), vector(0, 0, NAN)), 22050);
    // Two infinite velocities subtract to NaN, so checking each for NaN by itself would not be
    // enough.
    sound_set_listener(vector(0, 0, 0), vector(0, 0, INFINITY),
                       matrix(vector(1, 0, 0), vector(0, 1, 0), vector(0, 0, 1)));
    EXPECT_EQ(sound_calc_doppler(22050, vector(0, 0, 10), vector(0, 0, INFINITY)), 22050);
    sound_set_listener(vector(0, 0, 0), vector(0, 0, NAN),
                       matrix(vector(1, 0, 0), vector(0, 1, 0), vector(0, 0, 1)));
    EXPECT_EQ(sound_calc_doppler(22050, vector(0, 0, 10), vector(0, 0, -60)), 22050);
    // The listener's velocity is kept between calls, so the NaN must be replaced before the checks
    // that follow.
    listen_from(vector(0, 0, 0));

    // The game's own rule: pan only turns 0 at the listener itself.
    float v, pan;
    // The same place gave 0 from sound_calc_pan_3d above: the game layer has no centre zone.
    snd_calc_3d(s, vector(0.4f, 0, 0), 1.0f, &v, &pan);
    EXPECT_FLOAT_EQ(pan, 1.0f);
    snd_calc_3d(s, vector(0, 0, 0), 0.7f, &v, &pan);
    EXPECT_EQ(pan, 0.0f);
    EXPECT_FLOAT_EQ(v, 0.7f);
    // 4 / (4 + 8) = 1/3.
    snd_calc_3d(s, vector(0, 0, 12), 1.0f, &v, &pan);
    EXPECT_FLOAT_EQ(v, 1.0f / 3.0f);

    // Before its first frame the game's listener has its right to -x.
    snd_game_close();
    ASSERT_EQ(snd_game_init(nullptr, 22050, 16, 2, false, false, false, false), 0);
    const int again = snd_load("gun.wav", 4.0f, 1.0f, 1.0f);
    // No frame has run since the reopening, so +x lies to the left.
    snd_calc_3d(again, vector(5, 0, 0), 1.0f, &v, &pan);
    EXPECT_FLOAT_EQ(pan, -1.0f);
}

// A row volume of 0.049 is just under the 0.05 at which a sound's reach ends, so both plays are
// refused although the call asks for full volume. Frequencies are held between 100 and 100000 Hz.
TEST_F(SoundModule, QuietSoundsAreNeitherStreamedNorPlacedAndFrequenciesAreClamped) {
    start();
    const int s = snd_load("gun.wav", 1.0f, 0.049f, 1.0f);
    EXPECT_EQ(sound_play_stream(s, 1.0f, 0.0f), -1);
    EXPECT_EQ(sound_play_3d(s, vector(0, 0, 0.5f), false, 0), -1);
    const int loud = snd_load("GUN2.WAV", 1.0f, 1.0f, 1.0f);
    // Looping, so the id stays valid through the frequency changes.
    const int id = sound_play_looping(loud, 1.0f, 0.0f, 0, false);
    ASSERT_GE(id, 0);
    int hz = 0;
    for (auto c : {std::pair{50, 100}, std::pair{200000, 100000}, std::pair{30000, 30000}}) {
        sound_set_frequency(id, c.first);
        ASSERT_EQ(sound_get_frequency(id, &hz), 0);
        EXPECT_EQ(hz, c.second);
    }
}

// A handle joins the slot in its low byte with a part that changes when the slot is used again. An
// old handle therefore no longer matches, and stopping it cannot cut off the newer sound.
TEST_F(SoundModule, HandlesGoStaleWhenTheirSlotPlaysAgain) {
    start();
    const int s = snd_load("GUN2.WAV", 1, 1, 1);
    std::vector<snd_handle> hs;
    for (int i = 0; i < 4; ++i)
        hs.push_back(snd_play(s, 0, 0.0f, 1.0f));
    snd_stop(hs[3]);
    const snd_handle again = snd_play(s, 0, 0.0f, 1.0f);
    EXPECT_EQ(again & 0xFF, 3);
    EXPECT_NE(again, hs[3]);
    snd_stop(hs[3]); // stale: does nothing
    EXPECT_TRUE(snd_is_playing(again));
    EXPECT_FALSE(snd_is_playing(hs[3]));
    EXPECT_FALSE(snd_is_playing(-1));
    // A bare slot number, not a handle that a play gave out.
    EXPECT_FALSE(snd_is_playing(50));
    snd_stop(again);
    EXPECT_FALSE(snd_is_playing(again)) << "a freed slot's handle does nothing";

    // Without a pause first, stop-all leaves playing channels alone.
    snd_stop_all();
    EXPECT_TRUE(snd_is_playing(hs[0]));
    snd_pause_all(true);
    snd_stop_all();
    EXPECT_FALSE(snd_is_playing(hs[0]));
    // A sound of -1 marks the slot as free.
    EXPECT_EQ(snd_get_instance(0)->sound, -1);
}

// At distance 3 with minimum 1 the gain is 1/3, and the row's 0.5 makes it 1/6. The first play and
// the refresh on each frame must agree on this.
TEST_F(SoundModule, PlacedGameSoundsPanLeftAndKeepTheirRowVolume) {
    start();
    const int s = snd_load("gun.wav", 1.0f, 0.5f, 1.0f);
    const snd_handle h = snd_play_3d(s, vector(-3, 0, 0), 1.0f, 0);
    ASSERT_NE(h, -1);
    mix m;
    render(m, 0.3);
    // Full pan takes 10 dB off the far side, a factor of about 3.16, hence the 3.
    EXPECT_GT(m.rms(0, 0.05, 0.3), 3 * m.rms(1, 0.05, 0.3)) << "left of the listener";
    const float first = channel_volume(h);
    EXPECT_FLOAT_EQ(first, 0.5f / 3.0f) << "distance, then the row's own volume";
    listen_from(vector(0, 0, 0));
    EXPECT_FLOAT_EQ(channel_volume(h), first) << "the refresh does not jump";

    // Beyond max distance: a slot and a channel, at volume 0 and pan 0.
    const snd_handle far = snd_play_3d(s, vector(0, 0, 500), 1.0f, 0);
    // Out of reach is not a failure: the caller gets a real handle.
    ASSERT_NE(far, -1);
    EXPECT_EQ(channel_volume(far), 0.0f);
}

// Adding a slot does not start it. Each frame works out the slot's volume at the listener, then
// starts, adjusts or stops its channel, while the slot itself stays.
TEST_F(SoundModule, LoopingSlotsSoundFromATenthAndFollowTheListener) {
    start();
    const int hum = snd_load("hum.wav", 1.0f, 1.0f, 1.0f);
    const struct {
        float volume;
        bool sounds;
    } cases[] = {{0.1f, true}, {0.099f, false}};
    for (const auto &c : cases) {
        // Half a unit away is nearer than the minimum of 1, so the slot's own volume is what meets
        // the limit.
        const int slot = snd_add_looping(hum, vector(0, 0, 0.5f), c.volume);
        listen_from(vector(0, 0, 0));
        EXPECT_EQ(snd_get_looping(slot)->channel >= 0, c.sounds) << c.volume;
    }
    const int slot = snd_add_looping(hum, vector(2, 0, 0), 1.0f);
    listen_from(vector(0, 0, 0));
    const int id = snd_get_looping(slot)->channel;
    ASSERT_GE(id, 0);
    EXPECT_FLOAT_EQ(ds_get_channel(ds_find_channel(id))->volume, 0.5f);
    // Group 0 is the effects group. The change reaches a sounding slot at the next frame: 0.5 *
    // 0.5 = 0.25.
    snd_set_group_volume(0, 0.5f);
    listen_from(vector(0, 0, 0));
    EXPECT_FLOAT_EQ(ds_get_channel(ds_find_channel(id))->volume, 0.25f) << "effects group applies";
    snd_set_group_volume(0, 1.0f);
    // The source is then 48 away, past the reach of 20 for minimum 1, volume 1 and rolloff 1.
    listen_from(vector(50, 0, 0));
    EXPECT_EQ(snd_get_looping(slot)->channel, -1) << "out of reach: stopped";
    listen_from(vector(0, 0, 0));
    EXPECT_GE(snd_get_looping(slot)->channel, 0) << "back in reach: sounds again";
}

// Closing a level takes one use from a counted row and unloads the row when none is left. A row
// whose count is already 0 was never counted, so its slots stop but its data stays.
TEST_F(SoundModule, LevelCloseStopsSlotsAndUnloadsOnlyRowsWhoseUsesRunOut) {
    start();
    const int gun = snd_load("gun.wav", 1, 1, 1);
    const int hum = snd_load("hum.wav", 1, 1, 1);
    const snd_handle h = snd_play(gun, 0, 0.0f, 1.0f);
    const int slot = snd_add_looping(hum, vector(0, 0, 0.5f), 1.0f);
    listen_from(vector(0, 0, 0));
    ASSERT_TRUE(snd_is_playing(h));
    ASSERT_GE(snd_get_looping(slot)->channel, 0);
    // Nothing counts uses: every slot stops and every sound stays loaded.
    snd_level_free_unused();
    EXPECT_FALSE(snd_is_playing(h));
    EXPECT_EQ(snd_get_instance(h & 0xFF)->sound, -1);
    EXPECT_EQ(snd_get_looping(slot)->sound, -1);
    EXPECT_STREQ(sound_get_name(gun), "gun.wav");
    EXPECT_GE(sound_row(gun)->buffer, 0);

    // A row used by more than this level keeps its slots through the close.
    sound_row(gun)->use_count = 1;
    snd_level_mark_loaded();
    EXPECT_EQ(sound_row(gun)->use_count, 2);
    EXPECT_EQ(sound_row(hum)->use_count, 0);
    const snd_handle kept = snd_play(gun, 0, 0.0f, 1.0f);
    // Takes gun from 2 uses to 1, so its slot plays on.
    snd_level_free_unused();
    EXPECT_TRUE(snd_is_playing(kept));
    EXPECT_EQ(sound_row(gun)->use_count, 1);
    // Its last use gone, the row is stopped and emptied.
    snd_level_free_unused();
    EXPECT_FALSE(snd_is_playing(kept));
    EXPECT_STREQ(sound_get_name(gun), "");
    EXPECT_EQ(sound_row(gun)->loaded, 0);
}

TEST_F(SoundModule, MusicFollowsItsGroupAndCrossfadesOverASecond) {
    start();
    ASSERT_EQ(snd_music_play("theme.wav", 1.0f), 0);
    const int first = snd_music_channel();
    // Group 1 is music; the change reaches the playing track at once, without a frame.
    snd_set_group_volume(1, 0.5f);
    EXPECT_FLOAT_EQ(ds_get_channel(ds_find_channel(first))->volume, 0.5f);
    snd_set_group_volume(1, 1.0f);

    // The next track: the old one fades over 1000 ms of real time.
    snd_music_fade_out(1000);
    EXPECT_TRUE(snd_music_is_playing()) << "until stopped";
    // The new track gets a channel of its own, so both sound together until the old one has faded.
    ASSERT_EQ(snd_music_play("other.wav", 1.0f), 0);
    const int second = snd_music_channel();
    mix m;
    float at_half = -1;
    for (int ms = 0; ms <= 1100; ms += 25) {
        snd_do_fades();
        if (ms == 500) at_half = ds_get_channel(ds_find_channel(first))->volume;
        // Pieces of 25 ms never make up render()'s full 250 ms step, so its ticking is turned off
        // and the loop ticks the streams itself.
        render(m, 0.025, false);
        timestamp_advance_clocks(25);
        if (ms % 250 == 0) sound_stream_tick();
    }
    EXPECT_NEAR(at_half, 0.5f, 0.1f);
    EXPECT_FALSE(sound_is_playing(first)) << "released at the end of the fade";
    EXPECT_TRUE(sound_is_playing(second));
    snd_music_stop();
    EXPECT_FALSE(snd_music_is_playing());
    EXPECT_FALSE(sound_is_playing(second));
}

// Sixteen emitters can sound at once. When they do, a newcomer takes the place of the quietest if
// it is louder than that one, and otherwise stays without a channel.
TEST_F(SoundModule, EmittersGiveWayToTheLoudestSixteen) {
    start();
    const int hum = snd_load("hum.wav", 1.0f, 1.0f, 1.0f);
    auto place = [&](float volume) {
        // Volume v at distance d = 1/v - 1 + 1 with min 1 and rolloff 1.
        const int e = sound_emitter_create(hum, 0, true);
        const vector at(0, 0, 1.0f / volume);
        sound_emitter_update(e, at, nullptr, 1.0f);
        return e;
    };
    std::vector<int> es;
    // The first, at 0.3, is the one to be displaced; 0.2 is too quiet to do it, and 0.35 is enough
    // although the others are at 0.5.
    for (int i = 0; i < SOUND_MAX_PLAYING_EMITTERS; ++i)
        es.push_back(place(i == 0 ? 0.3f : 0.5f));
    EXPECT_EQ(sound_emitter_playing_count(), 16);
    const int quiet = place(0.2f);
    EXPECT_EQ(sound_emitter_get_channel(quiet), -1);
    const int louder = place(0.35f);
    EXPECT_GE(sound_emitter_get_channel(louder), 0);
    EXPECT_EQ(sound_emitter_get_channel(es[0]), -1) << "the quietest gave way";
}

TEST_F(SoundModule, EmittersPassOnOnlyChangesPastTheirThresholds) {
    start();
    const int hum = snd_load("hum.wav", 1.0f, 1.0f, 1.0f); // volume 1/d, reach 20
    const int gun = snd_load("gun.wav", 1.0f, 1.0f, 1.0f);
    // Each update falls 1 ms after the one before.
    auto update = [](int e, const vector &at, const vector *velocity = nullptr) {
        timestamp_advance_clocks(1);
        sound_emitter_update(e, at, velocity, 1.0f);
    };
    // Hides the fixture's function of the same name and takes an emitter instead of a handle.
    auto channel_volume = [](int e) {
        return ds_get_channel(ds_find_channel(sound_emitter_get_channel(e)))->volume;
    };

    // Looping: silent from a volume of 0.05, sounding again above 0.1.
    const int loop = sound_emitter_create(hum, 0, true);
    update(loop, vector(0, 0, 2));
    ASSERT_GE(sound_emitter_get_channel(loop), 0);
    update(loop, vector(0, 0, 20));
    EXPECT_EQ(sound_emitter_get_channel(loop), -1);
    update(loop, vector(0, 0, 2));
    EXPECT_GE(sound_emitter_get_channel(loop), 0);
    EXPECT_EQ(sound_emitter_playing_count(), 1);
    // Its channel stopped from outside, it starts again and is counted once.
    snd_pause_all(true);
    snd_stop_all();
    update(loop, vector(0, 0, 2));
    EXPECT_TRUE(sound_emitter_is_playing(loop));
    EXPECT_EQ(sound_emitter_playing_count(), 1);

    // Not looping: plays on at volume 0.
    const int once = sound_emitter_create(gun, 0, false);
    update(once, vector(0, 0, 2));
    ASSERT_GE(sound_emitter_get_channel(once), 0);
    // A one-shot keeps its channel out of reach, as a fresh start would play it from the
    // beginning.
    update(once, vector(0, 0, 20));
    EXPECT_TRUE(sound_emitter_is_playing(once));
    EXPECT_EQ(channel_volume(once), 0.0f);

    // Pan, at distance 2 to the listener's right by 0.08 and then 0.12.
    update(loop, vector(0.16f, 0, std::sqrt(4.0f - 0.0256f)));
    EXPECT_EQ(sound_emitter_get(loop)->pan, 0.0f);
    update(loop, vector(0.24f, 0, std::sqrt(4.0f - 0.0576f)));
    EXPECT_NEAR(sound_emitter_get(loop)->pan, 0.12f, 1e-4f);

    // Doppler from 22050 Hz: 22120 is not passed on, 22200 is.
    const struct {
        vector velocity;
        int frequency;
    } pitches[] = {
        {vector(1, 0, 0), 22050}, {vector(0, 0, -1.9f), 22050}, {vector(0, 0, -4.1f), 22201}};
    for (const auto &c : pitches) {
        update(loop, vector(0, 0, 2), &c.velocity);
        EXPECT_EQ(sound_emitter_get(loop)->last_frequency, c.frequency) << c.velocity.z;
        EXPECT_EQ(sound_emitter_get_frequency(loop), c.frequency) << c.velocity.z;
    }
}

// No module is started here, so each call meets a closed one and must return without touching the
// device.
TEST(SoundOff, EveryOperationAnswersItsFailureValue) {
    EXPECT_FALSE(snd_is_enabled());
    EXPECT_EQ(snd_play(0, 0, 0.0f, 1.0f), -1);
    EXPECT_EQ(snd_play_3d(0, vector(0, 0, 0), 1.0f, 0), -1);
    EXPECT_EQ(snd_music_play("theme.wav", 1.0f), -1);
    EXPECT_EQ(snd_add_looping(0, vector(0, 0, 0), 1.0f), -1);
    EXPECT_EQ(snd_get_length(0), 0.0f);
    EXPECT_EQ(sound_get_name(0), nullptr);
    // With the module off the answer is 11025, not the frequency passed in, even though nothing
    // moves.
    EXPECT_EQ(sound_calc_doppler(22050, vector(1, 0, 0), vector(0, 0, 0)), 11025);
    snd_do_frame(vector(0, 0, 0), vector(0, 0, 0),
                 matrix(vector(1, 0, 0), vector(0, 1, 0), vector(0, 0, 1)));
    snd_pause_all(true);
    snd_do_fades();
}

} // namespace
