/*
 * Puts two backings behind the same read calls: data, position, size, version and error serve a
 * memory block, while an open yfile keeps its own place and version. Start with an init function,
 * set the version, then read the fields in their stored order, since each successful read moves
 * the stream on.
 */
#pragma once

#include "ysdk/yfile/yfile.h"

#include <cstdint>

// The typed, version-gated reads of a yfile over a block of memory (which the
// caller keeps alive) or over an open yfile.
struct yfile_stream {
    int is_memory = 0;
    yfile *file = nullptr;
    const uint8_t *data = nullptr;
    int position = 0;
    // -1 for an open yfile, so it bounds only memory reads; a negative size given for a block is
    // stored as 0.
    int size = 0;
    char name[60] = {};
    int version = 0;
    // Set to -1 by a failed memory read and cleared only by starting the stream anew, so one test
    // after a whole record is enough.
    int error = 0;
};

void yfile_stream_ctor(yfile_stream &s);
void yfile_stream_init_memory(yfile_stream &s, const void *data, int size, const char *name);
void yfile_stream_init_file(yfile_stream &s, yfile *file);
void yfile_stream_set_version(yfile_stream &s, int version);
const char *yfile_stream_get_name(const yfile_stream &s);
int yfile_stream_skip(yfile_stream &s, int count);

bool yfile_stream_read(yfile_stream &s, void *dst, int count);
int32_t yfile_stream_read_int(yfile_stream &s);
int16_t yfile_stream_read_short(yfile_stream &s);
uint16_t yfile_stream_read_u16(yfile_stream &s);
uint8_t yfile_stream_read_u8(yfile_stream &s);
char yfile_stream_read_char(yfile_stream &s, int min_version, char def);
bool yfile_stream_read_bool(yfile_stream &s, int min_version, bool def);
int32_t yfile_stream_read_int_versioned(yfile_stream &s, int min_version, int32_t def);
uint32_t yfile_stream_read_uint(yfile_stream &s, int min_version, uint32_t def);
float yfile_stream_read_float(yfile_stream &s, int min_version, float def);
// Vectors and quaternions fail at the end of the block even where the
// version would have given the default.
void yfile_stream_read_vector(yfile_stream &s, vector &out, int min_version, const vector &def);
void yfile_stream_read_quat(yfile_stream &s, quat &out, int min_version, const quat &def);
void yfile_stream_read_matrix(yfile_stream &s, matrix &out, int min_version, const matrix &def);
void yfile_stream_read_color_bytes(yfile_stream &s, uint8_t out[4], int min_version,
                                   const uint8_t def[4]);
template <class C>
void yfile_stream_read_color(yfile_stream &s, C &out, int min_version, const C &def) {
    // The braces refuse a narrowing conversion, so r, g, b and a of C must be uint8_t or a type
    // whose values all fit it.
    uint8_t v[4] = {out.r, out.g, out.b, out.a};
    const uint8_t d[4] = {def.r, def.g, def.b, def.a};
    yfile_stream_read_color_bytes(s, v, min_version, d);
    out.r = v[0], out.g = v[1], out.b = v[2], out.a = v[3];
}
void yfile_stream_read_string_buf(yfile_stream &s, char *buf, int length, int min_version,
                                  const char *def);
