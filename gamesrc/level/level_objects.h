#pragma once

// Level chunks of things other modules own: bolt emitters (0xE00), clutter
// (0x50000), decals (0x1000) and the dynamic lights of the 3-D layer (0xB00). Each reader
// consumes its chunk exactly and is false on a damaged record.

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

bool level_read_chunk_e00(yfile_stream &s);
bool level_read_clutter(yfile_stream &s);
bool level_read_chunk_b00(yfile_stream &s);
// Decals (0x1000): each in the room of the level solid that holds its
// centre or a corner of its box; one touching no room is dropped.
bool level_read_decals(yfile_stream &s);
// A clutter or entity record's skin list, read and dropped; false when
// it does not fit its chunk.
bool level_read_skin_list(yfile_stream &s);
// After the load: every bolt emitter finds its target.
void level_bolt_emitters_post_load();
