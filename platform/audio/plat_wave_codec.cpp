/*
 * Lets libsndfile decode a byte range of an open stdio file as if the range were a whole file. The
 * decoder struct is both the caller's handle and the user pointer the I/O callbacks get, so it has
 * to outlive the SNDFILE opened on it. Opening parses the header through those callbacks, and
 * later reads pull compressed bytes through them as frames are asked for.
 */
#include "platform/audio/plat_wave_codec.h"

#include <sndfile.h>

#include <algorithm>

struct plat_wave_decoder {
    std::FILE *fp = nullptr;
    long offset = 0;
    long length = 0;
    // Relative to offset and kept apart from fp's own position, which other readers of the file
    // may move.
    long pos = 0;
    SNDFILE *sf = nullptr;
    SF_INFO info{};
};

namespace {

sf_count_t vio_length(void *user) {
    return static_cast<plat_wave_decoder *>(user)->length;
}

sf_count_t vio_seek(sf_count_t offset, int whence, void *user) {
    auto *d = static_cast<plat_wave_decoder *>(user);
    long base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? d->pos : d->length;
    long to = base + static_cast<long>(offset);
    // The end itself is a valid position; a refused seek leaves pos as it was.
    if (to < 0 || to > d->length) return -1;
    d->pos = to;
    return d->pos;
}

sf_count_t vio_read(void *ptr, sf_count_t count, void *user) {
    auto *d = static_cast<plat_wave_decoder *>(user);
    // Keeps the library from reading past the wave into what follows it: with length 100 and pos
    // 90, a request for 64 bytes gets 10.
    long n = std::min(static_cast<long>(count), d->length - d->pos);
    if (n <= 0) return 0;
    if (std::fseek(d->fp, d->offset + d->pos, SEEK_SET) != 0) return 0;
    size_t got = std::fread(ptr, 1, static_cast<size_t>(n), d->fp);
    d->pos += static_cast<long>(got);
    return static_cast<sf_count_t>(got);
}

sf_count_t vio_write(const void *, sf_count_t, void *) {
    return 0;
}

sf_count_t vio_tell(void *user) {
    return static_cast<plat_wave_decoder *>(user)->pos;
}

} // namespace

plat_wave_decoder *plat_wave_decoder_open(std::FILE *fp, long offset, long length) {
    if (!fp || offset < 0 || length <= 0) return nullptr;
    auto *d = new plat_wave_decoder;
    d->fp = fp;
    d->offset = offset;
    d->length = length;
    SF_VIRTUAL_IO io{vio_length, vio_seek, vio_read, vio_write, vio_tell};
    d->sf = sf_open_virtual(&io, SFM_READ, &d->info, d);
    if (!d->sf || d->info.channels < 1 || d->info.channels > 2) {
        plat_wave_decoder_close(d);
        return nullptr;
    }
    return d;
}

void plat_wave_decoder_close(plat_wave_decoder *d) {
    if (!d) return;
    // Closed before the delete, because the library holds d as its callback pointer.
    if (d->sf) sf_close(d->sf);
    delete d;
}

int plat_wave_decoder_read(plat_wave_decoder *d, int16_t *out, int frames) {
    if (!d || frames <= 0) return 0;
    sf_count_t got = sf_readf_short(d->sf, out, frames);
    return got > 0 ? static_cast<int>(got) : 0;
}

bool plat_wave_decoder_rewind(plat_wave_decoder *d) {
    return d && sf_seek(d->sf, 0, SEEK_SET) == 0;
}

long plat_wave_decoder_frames(const plat_wave_decoder *d) {
    return d ? static_cast<long>(d->info.frames) : 0;
}

int plat_wave_decoder_channels(const plat_wave_decoder *d) {
    return d ? d->info.channels : 0;
}
