// A wave file as the sound layer reads it from a pack: format, data chunk and
// samples, MS ADPCM decoded. The wave is an entry with another file's bytes
// after it, and nothing may be taken from past its own end.
#include "tools/wave_writer.h"
#include "ysdk/sound/wave.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

std::vector<std::vector<uint8_t>> fuzz_seeds();

std::vector<std::vector<uint8_t>> fuzz_seeds() {
    const std::vector<int16_t> tone = wave_tone(8000, 440, 0.05, 0.5);
    return {wave_build(tone, 1, 8000, WAVE_CODEC_PCM8), wave_build(tone, 1, 8000, WAVE_CODEC_PCM16),
            wave_build(tone, 1, 8000, WAVE_CODEC_MS_ADPCM),
            wave_build(wave_tone(8000, 440, 0.05, 0.5, 2), 2, 8000, WAVE_CODEC_MS_ADPCM)};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    char path[] = "/tmp/fuzz_wave_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return 0;
    const std::vector<uint8_t> next_entry(2048, 0x5A);
    const bool written =
        write(fd, data, size) == static_cast<ssize_t>(size) &&
        write(fd, next_entry.data(), next_entry.size()) == static_cast<ssize_t>(next_entry.size());
    close(fd);
    wave_file w;
    wave_format file_format, playback_format;
    riff_chunk riff, chunk;
    if (written &&
        wave_open(path, 0, static_cast<int>(size), w, file_format, playback_format, riff) == 0 &&
        wave_find_data(w, chunk, riff) == 0) {
        if (w.riff_end > static_cast<long>(size) ||
            chunk.start + static_cast<long>(chunk.full_size) > static_cast<long>(size))
            std::abort(); // the form or its data reach into the next entry
        std::vector<uint8_t> buf(4096);
        for (int i = 0; i < 64; ++i)
            if (wave_read_playback(w, buf.data(), static_cast<int>(buf.size()), chunk) <= 0) break;
    }
    wave_close(w);
    unlink(path);
    return 0;
}
