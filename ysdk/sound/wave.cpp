/*
 * Opens RIFF waves, checks their format and hands out their samples either as stored or as PCM for
 * playback. Opening validates the RIFF header and the format chunk and, for MS ADPCM, attaches a
 * decoder to the file. The data chunk must then be found before reading, because that sets the
 * read position and the count of bytes left, which the reads carry on in the wave and the chunk
 * passed to them. Finding it again rewinds. The wave owns its handle and decoder until it is
 * closed.
 */
#include "ysdk/sound/wave.h"

#include "platform/audio/plat_wave_codec.h"
#include "platform/fs/plat_fs.h"

#include <algorithm>
#include <cstring>

namespace {

uint16_t u16(const uint8_t *p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// Little-endian whatever the host: the bytes 10 01 00 00 (hex) give 0x110. Each byte is widened
// first so that the shift by 24 stays unsigned.
uint32_t u32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

bool read_at(std::FILE *fp, long at, void *dst, size_t n) {
    return std::fseek(fp, at, SEEK_SET) == 0 && std::fread(dst, 1, n, fp) == n;
}

// Finds the chunk `id` among the chunks of the RIFF form; it must lie
// wholly inside the form.
bool find_chunk(std::FILE *fp, long from, long end, const char *id, riff_chunk &out) {
    long at = from;
    while (at + 8 <= end) {
        uint8_t h[8];
        if (!read_at(fp, at, h, sizeof h)) return false;
        const uint32_t size = u32(h + 4);
        // Checked before the name is compared, so an oversized chunk ends the search even if it is
        // not the one wanted.
        if (static_cast<long>(size) > end - at - 8) return false;
        if (std::memcmp(h, id, 4) == 0) {
            out.size = out.full_size = size;
            out.start = at + 8;
            return true;
        }
        // Chunks are padded to an even length that the size leaves out: one at 12 with size 5 is
        // followed by one at 12 + 8 + 5 + 1 = 26.
        at += 8 + static_cast<long>(size) + (size & 1);
    }
    return false;
}

bool fail(wave_file &w) {
    wave_close(w);
    return false;
}

bool open_wave(const char *path, int offset, int size, wave_file &w, wave_format &file_format,
               wave_format &playback_format, riff_chunk &riff) {
    // Closes what the wave held before, so it must be a default or previously opened one, not
    // uninitialised memory.
    wave_close(w);
    if (!path || offset < 0) return false;
    w.fp = plat_fopen(path, "rb");
    if (!w.fp) return false;
    if (std::fseek(w.fp, 0, SEEK_END) != 0) return fail(w);
    const long file_size = std::ftell(w.fp);
    // Inside a pack the wave ends with its entry: past it lie other files.
    const long end = size < 0 ? file_size : std::min(file_size, offset + static_cast<long>(size));
    uint8_t h[12];
    if (end < offset + 12L || !read_at(w.fp, offset, h, sizeof h)) return fail(w);
    if (std::memcmp(h, "RIFF", 4) != 0 || std::memcmp(h + 8, "WAVE", 4) != 0) return fail(w);
    riff.size = riff.full_size = u32(h + 4);
    // The RIFF size counts from here, the "WAVE" tag included. That is why at least 4 bytes are
    // required and the chunk searches begin 4 further on.
    riff.start = offset + 8L;
    if (riff.size < 4 || static_cast<long>(riff.size) > end - riff.start) return fail(w);
    w.riff_end = riff.start + static_cast<long>(riff.size);

    riff_chunk fmt;
    if (!find_chunk(w.fp, riff.start + 4, w.riff_end, "fmt ", fmt) || fmt.size < 16) return fail(w);
    uint8_t f[18];
    if (!read_at(w.fp, fmt.start, f, 16)) return fail(w);
    wave_format &ff = file_format;
    ff = wave_format{};
    ff.tag = u16(f);
    ff.channels = u16(f + 2);
    ff.rate = u32(f + 4);
    ff.avg_bytes = u32(f + 8);
    ff.block_align = u16(f + 12);
    ff.bits = u16(f + 14);
    if (ff.tag != WAVE_FORMAT_PCM) {
        // The size test also protects the subtraction below, which is unsigned and would wrap for
        // a chunk under 18 bytes.
        if (fmt.size < 18 || !read_at(w.fp, fmt.start + 16, f + 16, 2)) return fail(w);
        const uint16_t extra = u16(f + 16);
        if (extra > fmt.size - 18) return fail(w);
        ff.extra.resize(extra);
        if (extra && !read_at(w.fp, fmt.start + 18, ff.extra.data(), extra)) return fail(w);
    }
    // The device plays 100..100000 Hz, the range a channel's frequency is
    // kept to; a rate far beyond it would size a stream's ring in gigabytes.
    if (ff.channels < 1 || ff.channels > 2 || ff.rate < 100 || ff.rate > 100000) return fail(w);
    if (ff.tag == WAVE_FORMAT_PCM) {
        if (ff.bits != 8 && ff.bits != 16) return fail(w);
    } else if (ff.tag == WAVE_FORMAT_MS_ADPCM) {
        // The first two extra bytes are the samples per block. Zero is refused because
        // wave_read_playback divides by it.
        if (ff.extra.size() < 2 || u16(ff.extra.data()) == 0 || ff.block_align == 0) return fail(w);
        w.samples_per_block = u16(ff.extra.data());
        w.decoder = plat_wave_decoder_open(w.fp, offset, w.riff_end - offset);
        if (!w.decoder || plat_wave_decoder_channels(w.decoder) != ff.channels) return fail(w);
    } else {
        return fail(w);
    }
    w.tag = ff.tag;
    w.channels = ff.channels;
    w.block_align = ff.block_align;
    w.bits = ff.bits;

    wave_format &pf = playback_format;
    pf = wave_format{};
    pf.tag = WAVE_FORMAT_PCM;
    pf.channels = ff.channels;
    pf.rate = ff.rate;
    pf.bits = ff.tag == WAVE_FORMAT_MS_ADPCM ? 16 : ff.bits;
    // Worked out for the decoded samples, not copied from the file: 16-bit stereo gives 4 bytes a
    // frame, and at 22050 Hz 88200 bytes a second.
    pf.block_align = static_cast<uint16_t>(pf.bits * pf.channels / 8);
    pf.avg_bytes = pf.block_align * pf.rate;
    return true;
}

} // namespace

int wave_open(const char *path, int offset, int size, wave_file &w, wave_format &file_format,
              wave_format &playback_format, riff_chunk &riff) {
    return open_wave(path, offset, size, w, file_format, playback_format, riff) ? 0 : -1;
}

int wave_find_data(wave_file &w, riff_chunk &data, const riff_chunk &riff) {
    if (!w.fp || !find_chunk(w.fp, riff.start + 4, w.riff_end, "data", data)) return -1;
    w.pos = data.start;
    // Reset together with the decoder, since the count of stored bytes used is derived from the
    // frames decoded since the start.
    w.frames_decoded = 0;
    if (w.decoder && !plat_wave_decoder_rewind(w.decoder)) return -1;
    return 0;
}

// Reaching the end of the chunk is success with zero bytes; -1 means a bad argument, a failed seek
// or a read that returned nothing. A short read succeeds, so callers must look at the byte count.
int wave_read(wave_file &w, int count, void *buffer, riff_chunk &data, int *bytes_read) {
    if (bytes_read) *bytes_read = 0;
    if (!w.fp || count < 0) return -1;
    const int n = std::min(count, static_cast<int>(std::min<uint32_t>(data.size, 0x7FFFFFFF)));
    if (n == 0) return 0;
    // Seeks every time from the wave's own position, so nothing depends on where the handle was
    // left.
    if (std::fseek(w.fp, w.pos, SEEK_SET) != 0) return -1;
    const size_t got = std::fread(buffer, 1, static_cast<size_t>(n), w.fp);
    if (got == 0) return -1;
    w.pos += static_cast<long>(got);
    data.size -= static_cast<uint32_t>(got);
    if (bytes_read) *bytes_read = static_cast<int>(got);
    return 0;
}

int wave_read_playback(wave_file &w, void *buffer, int bytes, riff_chunk &data) {
    if (!w.fp || bytes <= 0) return 0;
    if (!w.decoder) {
        int got = 0;
        return wave_read(w, bytes, buffer, data, &got) == 0 ? got : 0;
    }
    const int frame_bytes = 2 * w.channels;
    // Only whole frames are asked for: 10 bytes of stereo, at 4 bytes a frame, become 2 frames.
    const int got =
        plat_wave_decoder_read(w.decoder, static_cast<int16_t *>(buffer), bytes / frame_bytes);
    w.frames_decoded += got;
    // The stored bytes used up: whole blocks, as many as the frames need.
    const long blocks = (w.frames_decoded + w.samples_per_block - 1) / w.samples_per_block;
    // With 500 samples per block, 1200 frames need 3 blocks. The cap covers a last block shorter
    // than the rest, which would otherwise push the count left below zero and wrap it.
    const long used = std::min<long>(blocks * w.block_align, data.full_size);
    data.size = data.full_size - static_cast<uint32_t>(used);
    return got * frame_bytes;
}

long wave_frames(const wave_file &w, const riff_chunk &data) {
    if (w.decoder) return plat_wave_decoder_frames(w.decoder);
    const int align = w.channels * w.bits / 8;
    // Uses the full size, not what is left, so the answer stays the same while reading: 88200
    // bytes of 16-bit stereo are 22050 frames. A closed wave has alignment 0 and gives 0.
    return align > 0 ? static_cast<long>(data.full_size / static_cast<uint32_t>(align)) : 0;
}

void wave_close(wave_file &w) {
    // The decoder goes first because it was opened on this file handle. The reset below makes a
    // second close harmless.
    if (w.decoder) plat_wave_decoder_close(w.decoder);
    if (w.fp) std::fclose(w.fp);
    w = wave_file{};
}
