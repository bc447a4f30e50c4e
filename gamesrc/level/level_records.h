#pragma once

// What every reader of a level chunk of records shares.

#include "ysdk/yfile/yfile_record.h"

struct yfile_stream;

// A chunk of records: a count that must fit the chunk at min_bytes a
// record, then each record; false at the first damaged one.
template <class Read>
bool level_read_records(yfile_stream &s, int min_bytes, const char *what, Read read) {
    const uint32_t n = yrec_uint(s);
    if (!yrec_count_fits(s, n, min_bytes, what)) return false;
    for (uint32_t i = 0; i < n; i++)
        if (!read(s)) return false;
    return true;
}

// A clutter or entity record's skin list, read and dropped; false when
// it does not fit its chunk.
bool level_read_skin_list(yfile_stream &s);
