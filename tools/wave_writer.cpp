/*
 * Makes wave files in memory and, through wave_write, on disk. wave_build lets libsndfile encode
 * into a memory_file through the five mem_ callbacks, which share its bytes and position, while
 * wave_tone and wave_noise make samples to feed it. riff_build works without the library: it
 * frames whatever chunk bodies it is given, such as one from wave_fmt_body, and writes sizes that
 * need not match them.
 */
#include "tools/wave_writer.h"

#include "tools/file_writer.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

struct memory_file {
    std::vector<uint8_t> bytes;
    sf_count_t pos = 0;
};

sf_count_t mem_length(void *user) {
    return static_cast<sf_count_t>(static_cast<memory_file *>(user)->bytes.size());
}

// Returns the new position, or -1 with the position unchanged when the target lies before the
// start. A target past the end is accepted: mem_read then gives 0 bytes, and mem_write fills the
// gap with zeroes.
sf_count_t mem_seek(sf_count_t offset, int whence, void *user) {
    auto *m = static_cast<memory_file *>(user);
    sf_count_t base = whence == SEEK_SET   ? 0
                      : whence == SEEK_CUR ? m->pos
                                           : static_cast<sf_count_t>(m->bytes.size());
    if (base + offset < 0) return -1;
    m->pos = base + offset;
    return m->pos;
}

sf_count_t mem_read(void *ptr, sf_count_t count, void *user) {
    auto *m = static_cast<memory_file *>(user);
    // The difference is negative when the position is past the end, so n is tested before it
    // becomes a size for memcpy.
    sf_count_t n = std::min(count, static_cast<sf_count_t>(m->bytes.size()) - m->pos);
    if (n <= 0) return 0;
    std::memcpy(ptr, m->bytes.data() + m->pos, static_cast<size_t>(n));
    m->pos += n;
    return n;
}

sf_count_t mem_write(const void *ptr, sf_count_t count, void *user) {
    auto *m = static_cast<memory_file *>(user);
    // The vector grows only when the write reaches past its end. libsndfile goes back to rewrite
    // the header, and such a write must keep what follows: 4 bytes at position 4 of 100 leave 100
    // bytes.
    if (m->bytes.size() < static_cast<size_t>(m->pos + count))
        m->bytes.resize(static_cast<size_t>(m->pos + count));
    std::memcpy(m->bytes.data() + m->pos, ptr, static_cast<size_t>(count));
    m->pos += count;
    return count;
}

sf_count_t mem_tell(void *user) {
    return static_cast<memory_file *>(user)->pos;
}

void put_u16(std::vector<uint8_t> &out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void put_u32(std::vector<uint8_t> &out, uint32_t v) {
    put_u16(out, v & 0xFFFF);
    put_u16(out, v >> 16);
}

} // namespace

std::vector<uint8_t> wave_build(const std::vector<int16_t> &samples, int channels, int rate,
                                wave_codec codec) {
    memory_file m;
    // The initialiser goes by position, in the order SF_VIRTUAL_IO declares its members: length,
    // seek, read, write, tell.
    SF_VIRTUAL_IO io{mem_length, mem_seek, mem_read, mem_write, mem_tell};
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = rate;
    info.format = SF_FORMAT_WAV | (codec == WAVE_CODEC_PCM8    ? SF_FORMAT_PCM_U8
                                   : codec == WAVE_CODEC_PCM16 ? SF_FORMAT_PCM_16
                                                               : SF_FORMAT_MS_ADPCM);
    SNDFILE *sf = sf_open_virtual(&io, SFM_WRITE, &info, &m);
    if (!sf) return {};
    // The call counts frames, not samples: 10 samples in 2 channels are 5 frames, and an
    // incomplete last frame is dropped. A channel count of 0 does not reach this division, as the
    // open fails first.
    sf_writef_short(sf, samples.data(), static_cast<sf_count_t>(samples.size() / channels));
    // Closing writes out the last ADPCM block and the final header sizes, so the bytes are
    // complete only after it.
    sf_close(sf);
    return m.bytes;
}

bool wave_write(const std::string &path, const std::vector<int16_t> &samples, int channels,
                int rate, wave_codec codec, std::string *error) {
    std::vector<uint8_t> bytes = wave_build(samples, channels, rate, codec);
    // An empty result is how wave_build reports that libsndfile would not open the format, rate or
    // channel count.
    if (bytes.empty()) {
        if (error) *error = "cannot encode " + path;
        return false;
    }
    return file_write(path, bytes.data(), bytes.size(), error);
}

std::vector<int16_t> wave_tone(int rate, double hz, double seconds, double amplitude,
                               int channels) {
    const size_t frames = static_cast<size_t>(rate * seconds);
    std::vector<int16_t> out(frames * static_cast<size_t>(channels));
    for (size_t i = 0; i < frames; ++i) {
        // The phase comes from the frame index instead of a running sum, so rounding errors do not
        // build up over a long tone. The factor 32767 keeps both peaks within int16_t at amplitude
        // 1.
        const double v =
            amplitude * 32767.0 * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / rate);
        for (int c = 0; c < channels; ++c)
            out[i * static_cast<size_t>(channels) + static_cast<size_t>(c)] =
                static_cast<int16_t>(std::lround(v));
    }
    return out;
}

std::vector<int16_t> wave_noise(int rate, double seconds, double amplitude, uint32_t seed,
                                int channels) {
    const size_t n = static_cast<size_t>(rate * seconds) * static_cast<size_t>(channels);
    std::vector<int16_t> out(n);
    // Seed 0 is replaced by 1, so both give the same noise.
    uint32_t x = seed ? seed : 1;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1664525u + 1013904223u;
        // The low bits of a generator modulo 2^32 repeat after short periods, so only the upper 24
        // are used. They map to -1 up to just under 1: 0x800000 gives 0.5 * 2 - 1 = 0. Each sample
        // takes its own step, so the channels of a frame differ.
        const double u = static_cast<double>(x >> 8) / static_cast<double>(1u << 24) * 2.0 - 1.0;
        out[i] = static_cast<int16_t>(std::lround(u * amplitude * 32767.0));
    }
    return out;
}

std::vector<uint8_t> riff_build(const std::vector<riff_piece> &pieces, int64_t riff_size) {
    std::vector<uint8_t> body;
    for (const riff_piece &p : pieces) {
        // The id must hold at least four characters; those after the fourth are ignored.
        body.insert(body.end(), p.id.begin(), p.id.begin() + 4);
        put_u32(body,
                static_cast<uint32_t>(p.size >= 0 ? p.size : static_cast<int64_t>(p.body.size())));
        body.insert(body.end(), p.body.begin(), p.body.end());
        // RIFF chunks start at even offsets. The pad byte follows the real body length and is not
        // counted in the size field: a 3-byte body is written with size 3 and takes 4 bytes.
        if (p.body.size() & 1) body.push_back(0);
    }
    std::vector<uint8_t> out{'R', 'I', 'F', 'F'};
    // The form size covers the WAVE tag and the chunks but not the first 8 bytes. One chunk with a
    // 3-byte body takes 8 + 4 = 12, so the field is 16 and the file 24 bytes long.
    put_u32(out, static_cast<uint32_t>(riff_size >= 0 ? riff_size
                                                      : static_cast<int64_t>(body.size()) + 4));
    out.insert(out.end(), {'W', 'A', 'V', 'E'});
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::vector<uint8_t> wave_fmt_body(int tag, int channels, int rate, int block_align, int bits,
                                   const std::vector<uint8_t> *extra) {
    std::vector<uint8_t> out;
    put_u16(out, static_cast<uint32_t>(tag));
    put_u16(out, static_cast<uint32_t>(channels));
    put_u32(out, static_cast<uint32_t>(rate));
    put_u32(out, static_cast<uint32_t>(rate * block_align));
    put_u16(out, static_cast<uint32_t>(block_align));
    put_u16(out, static_cast<uint32_t>(bits));
    // A null extra leaves the count out and the body is 16 bytes; an empty vector still writes a
    // count of 0, which makes 18.
    if (extra) {
        put_u16(out, static_cast<uint32_t>(extra->size()));
        out.insert(out.end(), extra->begin(), extra->end());
    }
    return out;
}
