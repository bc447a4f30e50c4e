#pragma once

// RIFF WAVE files, alone or inside a pack at a byte offset: the format, the
// sample data, and MS ADPCM data decoded to 16-bit PCM. Each open wave has
// its own file handle, so a stream can read it on the refill thread.

#include <cstdint>
#include <cstdio>
#include <vector>

struct plat_wave_decoder;

constexpr int WAVE_FORMAT_PCM = 1;
constexpr int WAVE_FORMAT_MS_ADPCM = 2;

struct wave_format {
    uint16_t tag = 0;
    uint16_t channels = 0;
    uint32_t rate = 0;
    uint32_t avg_bytes = 0;
    uint16_t block_align = 0;
    uint16_t bits = 0;
    std::vector<uint8_t> extra; // the bytes after the extra count, as stored
};

// A chunk as found: its byte size and where its data starts in the file.
// For the data chunk, size counts down the bytes not yet read.
struct riff_chunk {
    uint32_t size = 0;
    uint32_t full_size = 0;
    long start = 0;
};

struct wave_file {
    std::FILE *fp = nullptr;
    long riff_end = 0;
    long pos = 0; // next byte of sample data to read
    uint16_t tag = 0;
    uint16_t channels = 0;
    uint16_t block_align = 0;
    uint16_t bits = 0;
    int samples_per_block = 0;
    plat_wave_decoder *decoder = nullptr; // MS ADPCM only
    long frames_decoded = 0;
};

// Opens the wave at `offset` of the file at `path`, `size` bytes long (its
// pack entry's size; -1 for the rest of the file), and reads its format.
// The playback format is PCM with the file's channels and rate, 16 bits for
// MS ADPCM. Refused (-1): anything but PCM of 8 or 16 bits or MS ADPCM, a
// "fmt " chunk under 16 bytes, no channels or more than two, a RIFF or
// chunk that runs past the wave's end.
int wave_open(const char *path, int offset, int size, wave_file &w, wave_format &file_format,
              wave_format &playback_format, riff_chunk &riff);
// Finds the "data" chunk and puts the read position at its start.
int wave_find_data(wave_file &w, riff_chunk &data, const riff_chunk &riff);
// Reads up to count stored bytes (what is left of the data chunk at most).
int wave_read(wave_file &w, int count, void *buffer, riff_chunk &data, int *bytes_read);
// Reads up to `bytes` bytes in the playback format, decoding MS ADPCM; the
// data chunk's count drops by the stored bytes used up. 0 with nothing left.
int wave_read_playback(wave_file &w, void *buffer, int bytes, riff_chunk &data);
// Frames of sample data, decoded.
long wave_frames(const wave_file &w, const riff_chunk &data);
void wave_close(wave_file &w);
