/*
 * Adds defaults, bounds checks and one failure text, shared by all streams, on top of
 * yfile_stream. Scalars, colors and strings forward to the stream, which applies the version gate;
 * vectors and matrices are gated here first. A read past the end only sets s.error, so yrec_failed
 * must follow to turn the flag into a text. yrec_clear_error must run before a new load, or an
 * earlier text stays and hides the new one.
 */
#include "ysdk/yfile/yfile_record.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "ysdk/yfile/yfile_stream.h"

namespace {
char error_text[256];
}

int yrec_version(const yfile_stream &s) {
    if (s.is_memory) return s.version;
    return s.file ? yfile_get_version(*s.file) : 0;
}

long long yrec_left(const yfile_stream &s) {
    return s.is_memory ? (long long)s.size - s.position : (long long)INT_MAX;
}

int32_t yrec_int(yfile_stream &s, int since, int32_t def) {
    return yfile_stream_read_int_versioned(s, since, def);
}

uint32_t yrec_uint(yfile_stream &s, int since, uint32_t def) {
    return yfile_stream_read_uint(s, since, def);
}

float yrec_float(yfile_stream &s, int since, float def) {
    return yfile_stream_read_float(s, since, def);
}

uint8_t yrec_u8(yfile_stream &s, int since, uint8_t def) {
    // The round trip through char keeps the bits: where char is signed, a default of 200 becomes
    // -56 and comes back as 200.
    return (uint8_t)yfile_stream_read_char(s, since, (char)def);
}

bool yrec_bool(yfile_stream &s, int since, bool def) {
    return yfile_stream_read_bool(s, since, def);
}

// Gated here: the stream's own vector read tests the room left before the
// version and would fail a field the file does not hold.
vector yrec_vec(yfile_stream &s, int since, const vector &def) {
    // A failed memory read leaves v untouched, so the preset makes it return def as well.
    vector v = def;
    if (yrec_version(s) >= since) yfile_stream_read_vector(s, v, 0, def);
    return v;
}

matrix yrec_matrix(yfile_stream &s, int since) {
    matrix m{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    if (yrec_version(s) < since) return m;
    m.fvec = yrec_vec(s);
    m.rvec = yrec_vec(s);
    m.uvec = yrec_vec(s);
    return m;
}

void yrec_color(yfile_stream &s, uint8_t out[4], int since, const uint8_t *def) {
    static const uint8_t none[4] = {0, 0, 0, 255};
    yfile_stream_read_color_bytes(s, out, since, def ? def : none);
}

void yrec_string(yfile_stream &s, char *buf, int size, int since, const char *def) {
    if (size <= 0) return;
    buf[0] = 0;
    yfile_stream_read_string_buf(s, buf, size, since, def);
}

void yrec_skip_string(yfile_stream &s) {
    uint16_t n = yfile_stream_read_u16(s);
    // yfile_stream_skip treats a count of 0 as a failure, so an empty string must not reach it.
    if (n) yfile_stream_skip(s, n);
}

void yrec_skip(yfile_stream &s, long long bytes) {
    if (bytes <= 0) return;
    // yrec_left is at most INT_MAX, so a length that passes this test fits the int cast below.
    if (bytes > yrec_left(s)) {
        s.error = -1;
        s.position = s.size;
        return;
    }
    yfile_stream_skip(s, (int)bytes);
}

bool yrec_count_fits(const yfile_stream &s, long long count, int min_bytes, const char *what) {
    if (count < 0) return yrec_fail("a negative count of %s (%lld)", what, count);
    // Multiplied as long long: 100 records of 12 bytes need 1200, so with 1000 left the count is
    // refused.
    if (count * min_bytes > yrec_left(s))
        return yrec_fail("%lld %s need more bytes than are left (%lld)", count, what, yrec_left(s));
    return true;
}

bool yrec_failed(const yfile_stream &s, const char *where) {
    if (!s.error) return false;
    yrec_fail("the data ends inside the %s", where);
    return true;
}

bool yrec_fail(const char *format, ...) {
    if (error_text[0]) return false;
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(error_text, sizeof error_text, format, ap);
    va_end(ap);
    return false;
}

const char *yrec_error() {
    return error_text;
}

void yrec_clear_error() {
    error_text[0] = 0;
}
