// Sound's own cost beside OpenAL's mixing: 28 playing channels and 4 MS
// ADPCM streams (all 32 channels) for 10 s of sound through the loopback
// device, with the per-frame channel updates of a 60 Hz game and the stream
// refills every 250 ms of sound.
#include "tools/file_writer.h"
#include "tools/pack_writer.h"
#include "tools/table_writer.h"
#include "tools/wave_writer.h"
#include "ysdk/sound/ds.h"
#include "ysdk/sound/snd.h"
#include "ysdk/sound/sound_stream.h"
#include "ysdk/yfile/yfile.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int RATE = 44100;
constexpr double SECONDS = 10.0;

// The lambda fills the static once, so both benchmarks share one folder and the waves are written
// a single time; the process id in the name keeps runs going on side by side apart.
std::string bench_dir() {
    static std::string dir = [] {
        auto d = std::filesystem::temp_directory_path() /
                 ("cindrath_sound_bench_" + std::to_string(getpid()));
        std::filesystem::create_directories(d);
        wave_write((d / "fx.wav").string(), wave_tone(22050, 700, 0.8, 0.2), 1, 22050,
                   WAVE_CODEC_PCM16);
        wave_write((d / "music.wav").string(), wave_tone(22050, 220, 12.0, 0.2, 2), 2, 22050,
                   WAVE_CODEC_MS_ADPCM);
        // A captureless lambda is all atexit takes, so the path sits in a static. It is
        // constructed before the handler is registered, and therefore still alive when the handler
        // runs.
        static std::string to_remove;
        to_remove = d.string();
        std::atexit([] { std::filesystem::remove_all(to_remove); });
        return d.string();
    }();
    return dir;
}

using clock_type = std::chrono::steady_clock;

double since(clock_type::time_point t) {
    return std::chrono::duration<double>(clock_type::now() - t).count();
}

void BM_SoundMix(benchmark::State &state) {
    const std::string dir = bench_dir();
    ds_set_output(PLAT_AUDIO_LOOPBACK, RATE);
    if (ds_init(nullptr, 22050, 16, 2, false, false, false) != 0) {
        state.SkipWithError("no loopback device");
        return;
    }
    // Refills now come from the sound_stream_tick call in the loop below, so their time lands in
    // "ours" at a steady point of the sound's time.
    sound_stream_set_manual(true);
    const int fx = ds_create_buffer("fx.wav", (dir + "/fx.wav").c_str(), 0, -1, 0, false);
    const int music = ds_create_buffer("music.wav", (dir + "/music.wav").c_str(), 0, -1, 1, true);
    // Room for one step in stereo: 44100 / 60 = 735 frames, plus one spare, times 2 floats.
    std::vector<float> out(static_cast<size_t>(RATE / 60 + 1) * 2);
    // Seconds summed over all iterations, which is why the percentages at the end divide by the
    // number of runs.
    double ours = 0, mixer = 0;
    for (auto _ : state) {
        std::vector<int> ids;
        for (int i = 0; i < 4; ++i)
            ids.push_back(ds_play_stream(music, 0.8f, 0.0f, true, 0));
        // Pans run through -0.8, -0.4, 0, 0.4 and 0.8. Together with the 4 streams these take up
        // every channel.
        for (int i = 0; i < DS_MAX_CHANNELS - 4; ++i)
            ids.push_back(ds_play(fx, 0.5f, (i % 5 - 2) * 0.4f, true, 0));
        // 441000 frames, which steps of 735 use up in exactly 600 rounds; the loop counts rendered
        // sound, not wall time.
        int frames_left = static_cast<int>(SECONDS * RATE);
        int since_refill = 0;
        for (int frame = 0; frames_left > 0; ++frame) {
            const int n = std::min(RATE / 60, frames_left);
            auto t = clock_type::now();
            plat_audio_render(out.data(), n);
            mixer += since(t);
            frames_left -= n;
            since_refill += n;
            t = clock_type::now();
            // Volume cycles from 0.4 to 0.8 and pan through -1, 0 and 1, so each update carries a
            // value different from the last frame's.
            for (size_t i = 0; i < ids.size(); ++i) {
                ds_set_volume(ids[i], 0.4f + 0.1f * static_cast<float>((frame + i) % 5));
                ds_set_pan(ids[i], static_cast<float>((frame + i) % 3) - 1.0f);
            }
            ds_do_fades();
            // 11025 frames are 15 steps, so a run makes 40 refills. Subtracting instead of zeroing
            // would carry over a remainder if the rate did not divide evenly.
            if (since_refill >= RATE / 4) {
                since_refill -= RATE / 4;
                sound_stream_tick();
            }
            ours += since(t);
        }
        // Frees the channels for the next iteration's sounds; it counts in the benchmark's own
        // time but in neither sum.
        ds_stop_all();
    }
    const double runs = static_cast<double>(state.iterations());
    // Share of one core needed to keep up with real time: 0.15 s over 3 runs of 10 s gives 0.5 %.
    state.counters["ours_core_pct"] = 100.0 * ours / (runs * SECONDS);
    state.counters["mixer_core_pct"] = 100.0 * mixer / (runs * SECONDS);
    sound_stream_set_manual(false);
    ds_close();
}
BENCHMARK(BM_SoundMix)->Unit(benchmark::kMillisecond)->Iterations(3);

// The game layer's per-frame refresh with every slot in use: 48 instances
// (16 still sounding, 32 whose channels were taken over) and 32 looping
// slots (16 in reach and sounding, 16 out of reach).
void BM_SoundFrameRefresh(benchmark::State &state) {
    const std::string dir = bench_dir();
    // The library may call this function several times while it settles the iteration count, so
    // the whole setup is repeated and the files are rewritten each time.
    const std::string project = table_text("$Sound Root: \"s\"\n$PS2 Sound Root: \"p\"\n");
    file_write(dir + "/saltmarsh.bty", project.data(), project.size());
    pack_write(
        dir + "/audio.ypp",
        {{"blip.wav", wave_build(wave_tone(22050, 900, 0.005, 0.3), 1, 22050, WAVE_CODEC_PCM16)},
         {"loop.wav", wave_build(wave_tone(22050, 300, 0.5, 0.3), 1, 22050, WAVE_CODEC_PCM16)}});
    yfile_init(dir.c_str(), true);
    yfile_add_path_type("", ".ypp .bty", true);
    ds_set_output(PLAT_AUDIO_LOOPBACK, RATE);
    if (snd_game_init(nullptr, 22050, 16, 2, false, false, false, false) != 0) {
        state.SkipWithError("no loopback device");
        return;
    }
    const matrix eye(vector(1, 0, 0), vector(0, 1, 0), vector(0, 0, 1));
    snd_do_frame(vector(0, 0, 0), vector(0, 0, 0), eye);
    const int blip = snd_load("blip.wav", 2.0f, 1.0f, 1.0f);
    const int loop = snd_load("loop.wav", 2.0f, 1.0f, 1.0f);
    std::vector<float> out(2 * 1024);
    // Each render covers 1024 / 44100 s, about 23 ms, so a blip is over before the next one
    // starts.
    for (int i = 0; i < 32; ++i) {
        snd_play_3d(blip, vector(static_cast<float>(i % 7), 0, 3), 1.0f, 0);
        plat_audio_render(out.data(), 1024); // the blip ends, its channel is free again
    }
    for (int i = 0; i < 16; ++i)
        snd_add_looping(loop, vector(static_cast<float>(i), 0, 2), 1.0f);
    for (int i = 0; i < 16; ++i)
        snd_add_looping(loop, vector(0, 0, 500.0f + static_cast<float>(i)), 1.0f);
    // Refreshes the loops before the plain plays below: 16 near loops and 16 plays then fill the
    // 32 channels the blips had used.
    snd_do_frame(vector(0, 0, 0), vector(0, 0, 0), eye);
    for (int i = 0; i < 16; ++i)
        snd_play(loop, 0, 0.0f, 0.5f);
    float x = 0;
    for (auto _ : state) {
        // The listener creeps from 0 to just past 1 and jumps back, so positions change every
        // frame while the near loops stay in reach.
        x = x > 1.0f ? 0.0f : x + 0.01f;
        snd_do_frame(vector(x, 0, 0), vector(0, 0, 0), eye);
    }
    // Shows whether the setup held: 48 instances and 16 sounding loops are expected.
    int instances = 0, sounding = 0;
    for (int i = 0; i < SND_MAX_INSTANCES; ++i)
        instances += snd_get_instance(i)->sound >= 0;
    for (int i = 0; i < SND_MAX_LOOPING; ++i)
        sounding += snd_get_looping(i)->channel >= 0;
    state.counters["instances"] = instances;
    state.counters["loops_sounding"] = sounding;
    snd_game_close();
    yfile_shutdown();
}
BENCHMARK(BM_SoundFrameRefresh)->Unit(benchmark::kMicrosecond);

} // namespace
