#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes RIFF WAVE files: PCM (8 or 16 bits) and MS ADPCM encoded by
// libsndfile, plus a raw chunk builder for the damaged files tests need.

enum wave_codec { WAVE_CODEC_PCM8, WAVE_CODEC_PCM16, WAVE_CODEC_MS_ADPCM };

// samples: interleaved 16-bit frames of `channels` channels.
std::vector<uint8_t> wave_build(const std::vector<int16_t> &samples, int channels, int rate,
                                wave_codec codec);
bool wave_write(const std::string &path, const std::vector<int16_t> &samples, int channels,
                int rate, wave_codec codec, std::string *error = nullptr);

// A sine of `hz` at amplitude 0..1 on every channel.
std::vector<int16_t> wave_tone(int rate, double hz, double seconds, double amplitude,
                               int channels = 1);
// White noise from a fixed seed.
std::vector<int16_t> wave_noise(int rate, double seconds, double amplitude, uint32_t seed,
                                int channels = 1);

// A RIFF WAVE form made of the given chunks, in order. riff_size, when not
// negative, replaces the size the form header would carry.
struct riff_piece {
    std::string id; // four characters
    std::vector<uint8_t> body;
    int64_t size = -1; // size field; -1: the body's size
};
std::vector<uint8_t> riff_build(const std::vector<riff_piece> &pieces, int64_t riff_size = -1);
// The 16 bytes of a "fmt " chunk, and the extra count with extra bytes
// when `extra` is given.
std::vector<uint8_t> wave_fmt_body(int tag, int channels, int rate, int block_align, int bits,
                                   const std::vector<uint8_t> *extra = nullptr);
