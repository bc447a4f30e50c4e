#pragma once

// Reads of version-gated records from a bounded stream, for readers of
// outside files (levels, solids): a field present since a version is read,
// else its default; a read past the end of the stream marks it failed. The
// reader checks the stream at the end of each record (yrec_failed) and
// bounds every count by what is left (yrec_count_fits); the first failure
// keeps a short text saying what was wrong (yrec_error).

#include <cstdint>

#include "ysdk/math/matrix.h"
#include "ysdk/math/vector.h"

struct yfile_stream;

int yrec_version(const yfile_stream &s);
// Bytes left in a memory stream (a file stream answers INT_MAX).
long long yrec_left(const yfile_stream &s);

int32_t yrec_int(yfile_stream &s, int since = 0, int32_t def = 0);
uint32_t yrec_uint(yfile_stream &s, int since = 0, uint32_t def = 0);
float yrec_float(yfile_stream &s, int since = 0, float def = 0.0f);
uint8_t yrec_u8(yfile_stream &s, int since = 0, uint8_t def = 0);
bool yrec_bool(yfile_stream &s, int since = 0, bool def = false);
vector yrec_vec(yfile_stream &s, int since = 0, const vector &def = {0, 0, 0});
// Rows stored forward, right, up; identity when the field is gated out.
matrix yrec_matrix(yfile_stream &s, int since = 0);
void yrec_color(yfile_stream &s, uint8_t out[4], int since = 0, const uint8_t *def = nullptr);
// A counted string into size bytes: the first size - 1 characters are kept
// and the rest skipped.
void yrec_string(yfile_stream &s, char *buf, int size, int since = 0, const char *def = "");
void yrec_skip_string(yfile_stream &s);
void yrec_skip(yfile_stream &s, long long bytes);

// A count read from a file: false (with a text) when it is negative or
// count records of at least min_bytes each do not fit in what is left.
bool yrec_count_fits(const yfile_stream &s, long long count, int min_bytes, const char *what);
// True (with a text naming where) when the stream has been read past its end.
bool yrec_failed(const yfile_stream &s, const char *where);
// Keeps a failure text (printf format); returns false.
bool yrec_fail(const char *format, ...) __attribute__((format(printf, 1, 2)));
const char *yrec_error();
void yrec_clear_error();
