#pragma once

// Decoding of compressed RIFF WAVE data (MS ADPCM) to 16-bit PCM through
// libsndfile. The wave may lie anywhere inside a larger file, such as a pack.

#include <cstdint>
#include <cstdio>

struct plat_wave_decoder;

// Opens the wave that fills `length` bytes from `offset` of fp. The file
// stays the caller's; the decoder seeks it before every read, so others may
// read it between calls on the same thread. Null when it cannot be decoded.
plat_wave_decoder *plat_wave_decoder_open(std::FILE *fp, long offset, long length);
void plat_wave_decoder_close(plat_wave_decoder *d);
// Decodes up to `frames` frames, interleaved; returns the frames decoded.
int plat_wave_decoder_read(plat_wave_decoder *d, int16_t *out, int frames);
// Back to the first frame.
bool plat_wave_decoder_rewind(plat_wave_decoder *d);
long plat_wave_decoder_frames(const plat_wave_decoder *d);
int plat_wave_decoder_channels(const plat_wave_decoder *d);
