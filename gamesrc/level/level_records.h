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

// The head a placed object's record starts with: uid, name, position,
// orientation, script name, one more string in files before version 67
// for the kinds that had it, and a byte no reader keeps.
struct level_object_head {
    int32_t uid = 0;
    vector pos{0, 0, 0};
    matrix orient;
};

// Reads the head; the name and the script are dropped where no buffer is
// given.
level_object_head level_read_object_head(yfile_stream &s, bool old_files_add_a_string,
                                         char *name = nullptr, int name_size = 0,
                                         char *script = nullptr, int script_size = 0);

// A clutter or entity record's skin list, read and dropped; false when
// it does not fit its chunk.
bool level_read_skin_list(yfile_stream &s);
