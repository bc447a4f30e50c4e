/*
 * Synthesises a sound as 16-bit samples in memory, then hands them to wave_write with the codec
 * for that name. sample_sound_write chooses the recipe and passes the name's hash on as noise seed
 * or pitch, so files of one kind still differ. Recipes give mono samples except music, which
 * interleaves left and right. The rate given to a recipe must equal the one given to wave_write,
 * or the pitch and length change.
 */
#include "tools/sounds/sample_sounds.h"

#include "tools/wave_writer.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// FNV-1a. The cast to an unsigned byte keeps the hash the same whether char is signed or not.
uint32_t name_hash(const std::string &s) {
    uint32_t h = 2166136261u;
    for (char c : s)
        h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
    return h;
}

bool starts(const std::string &s, const char *p) {
    // Searching backwards from position 0 can only match at the start.
    return s.rfind(p, 0) == 0;
}

bool ends(const std::string &s, const std::string &p) {
    return s.size() >= p.size() && s.compare(s.size() - p.size(), p.size(), p) == 0;
}

// Limits before rounding, so the narrowing cast can't overflow.
int16_t clip(double v) {
    return static_cast<int16_t>(std::lround(std::fmax(-32767.0, std::fmin(32767.0, v))));
}

// Broken chords over four bars, seamless at the loop point.
std::vector<int16_t> music(int rate) {
    const double notes[4][3] = {{220.0, 261.63, 329.63},
                                {174.61, 220.0, 261.63},
                                {196.0, 246.94, 293.66},
                                {164.81, 207.65, 246.94}};
    const double beat = 0.25;
    const int beats = 64;
    // 64 beats of 0.25 s make 16 s, or 352800 frames at 22050 Hz, each with two samples.
    const size_t frames = static_cast<size_t>(beats * beat * rate);
    std::vector<int16_t> out(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const int b = static_cast<int>(t / beat);
        const double in_beat = t - b * beat;
        // The chord changes every 16 beats, so beat 20 plays the second one.
        const double *chord = notes[(b / 16) % 4];
        // The lead steps through the chord's three notes, an octave up for the first four beats of
        // each eight: beat 5 plays the third note at its written pitch.
        const double lead = chord[b % 3] * (b % 8 < 4 ? 2.0 : 1.0);
        // Starts at 1 on each beat and falls to about 0.1 by its end.
        const double env = std::exp(-in_beat * 9.0);
        double pad = 0;
        for (int k = 0; k < 3; ++k)
            pad += std::sin(2 * M_PI * chord[k] * t);
        const double l = 0.30 * env * std::sin(2 * M_PI * lead * t) + 0.06 * pad;
        // The right lead is 0.3 per cent sharp, so the two channels drift apart.
        const double r = 0.30 * env * std::sin(2 * M_PI * lead * 1.003 * t) + 0.06 * pad;
        out[2 * i] = clip(l * 32767.0);
        out[2 * i + 1] = clip(r * 32767.0);
    }
    return out;
}

// Slow beating low tones with a little noise: loops without a seam since
// every partial completes whole cycles.
std::vector<int16_t> ambience(int rate, double base, uint32_t seed) {
    // The length and base belong together: over 4 s a base of 55 Hz runs 220 cycles and 55.5 Hz
    // runs 222. A base that is no multiple of a quarter hertz would break the loop.
    const double seconds = 4.0;
    std::vector<int16_t> noise = wave_noise(rate, seconds, 0.04, seed);
    std::vector<int16_t> out(noise.size());
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        const double v = 0.25 * std::sin(2 * M_PI * base * t) +
                         0.15 * std::sin(2 * M_PI * (base + 0.5) * t) + noise[i] / 32767.0;
        out[i] = clip(v * 32767.0);
    }
    return out;
}

std::vector<int16_t> burst(int rate, double seconds, uint32_t seed) {
    std::vector<int16_t> out = wave_noise(rate, seconds, 0.6, seed);
    // The decay leaves under 1 per cent of the level after 0.2 s, the shortest burst asked for.
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = clip(out[i] * std::exp(-static_cast<double>(i) / rate * 25.0));
    return out;
}

std::vector<int16_t> blip(int rate, double hz, double seconds) {
    std::vector<int16_t> out = wave_tone(rate, hz, seconds, 0.5);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = clip(out[i] * std::exp(-static_cast<double>(i) / rate * 12.0));
    return out;
}

// Fire: a faint hiss under sparse sharp crackles of random loudness.
std::vector<int16_t> crackle(int rate, double seconds, uint32_t seed) {
    std::vector<int16_t> out = wave_noise(rate, seconds, 0.05, seed);
    // A second seed keeps the pops from being a louder copy of the hiss.
    std::vector<int16_t> pops = wave_noise(rate, seconds, 1.0, seed ^ 0x5bd1e995u);
    uint32_t state = seed | 1u;
    double level = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        // About 40 pops a second, each dying away within a few milliseconds.
        if (state % static_cast<uint32_t>(rate / 40) == 0)
            level = 0.3 + 0.7 * ((state >> 8) % 256) / 255.0;
        level *= 0.992;
        out[i] = clip(out[i] + level * pops[i]);
    }
    return out;
}

// A voice on the radio: syllables of a buzzing tone whose vowels wander,
// with short gaps, about 2.5 seconds of it.
std::vector<int16_t> voice(int rate, uint32_t seed) {
    const double seconds = 2.5;
    std::vector<int16_t> out(static_cast<size_t>(seconds * rate));
    double phase = 0;
    uint32_t r = seed;
    double syllable_end = 0, pitch = 140, vowel = 2;
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        // Also true on the first sample, which sets up the first syllable. Lengths run from 0.12
        // to 0.219 s.
        if (t >= syllable_end) {
            r = r * 214013u + 2531011u;
            syllable_end = t + 0.12 + (r >> 16) % 100 / 1000.0;
            pitch = 120 + (r >> 8) % 50;
            vowel = 1 + (r >> 20) % 4;
        }
        const double left = syllable_end - t;
        // Fades out over the last 33 ms. While more than 0.2 s is left the second factor is
        // negative, and the fmax below turns that into silence: a 0.21 s syllable opens with a 10
        // ms gap.
        const double env = std::fmin(1.0, left * 30.0) * std::fmin(1.0, (0.2 - left) * 30.0);
        // The phase is summed up rather than computed from t, so a new pitch doesn't make the wave
        // jump.
        phase += 2 * M_PI * pitch / rate;
        double v = 0;
        // The harmonic numbered vowel is loudest: with vowel 3 the third has full weight, the
        // second and fourth half.
        for (int k = 1; k <= 6; ++k)
            v += std::sin(k * phase) / (1.0 + std::fabs(k - vowel));
        out[i] = clip(0.25 * std::fmax(0.0, env) * v * 32767.0);
    }
    return out;
}

} // namespace

// The order of the tests matters where a name fits several: burn_loop.wav becomes a crackle,
// step_loop.wav an ambience.
bool sample_sound_write(const std::string &dir, const std::string &name, std::string *error) {
    const std::string path = dir + "/" + name;
    const uint32_t h = name_hash(name);
    if (name == "mainmenu.wav")
        return wave_write(path, music(22050), 2, 22050, WAVE_CODEC_MS_ADPCM, error);
    if (starts(name, "burn"))
        return wave_write(path, crackle(22050, 3.0, h), 1, 22050, WAVE_CODEC_PCM16, error);
    if (name == "underwtr.wav" || starts(name, "amb_") || ends(name, "_loop.wav"))
        return wave_write(path, ambience(22050, 55.0 + h % 40, h), 1, 22050, WAVE_CODEC_MS_ADPCM,
                          error);
    if (starts(name, "voice_") || starts(name, "L20S3_PAA"))
        return wave_write(path, voice(22050, h), 1, 22050, WAVE_CODEC_PCM16, error);
    if (name == "atomic.wav")
        return wave_write(path, burst(22050, 2.0, h), 1, 22050, WAVE_CODEC_PCM16, error);
    if (starts(name, "step_") || starts(name, "ladder") || starts(name, "steam") ||
        starts(name, "n_"))
        return wave_write(path, burst(22050, 0.2, h), 1, 22050, WAVE_CODEC_PCM16, error);
    // A hash of 1000 gives 300 + 100 = 400 Hz and, with remainder 1, 16-bit PCM at 22050 Hz.
    const double hz = 300.0 + h % 900;
    switch (h % 3) {
    case 0:
        return wave_write(path, blip(11025, hz, 0.25), 1, 11025, WAVE_CODEC_PCM8, error);
    case 1:
        return wave_write(path, blip(22050, hz, 0.3), 1, 22050, WAVE_CODEC_PCM16, error);
    default:
        return wave_write(path, blip(22050, hz, 0.4), 1, 22050, WAVE_CODEC_MS_ADPCM, error);
    }
}
