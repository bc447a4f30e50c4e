#pragma once

#include "tools/level_writer.h"
#include "ysdk/yfile/yfile_record.h"
#include "ysdk/yfile/yfile_stream.h"

// A level chunk's body read by its reader as the level file of that
// version has it; true when the reader took it and every byte of it.
inline bool read_chunk(bool (*reader)(yfile_stream &), const zql_bytes &body, int version) {
    yfile_stream s;
    yfile_stream_init_memory(s, body.data(), (int)body.size(), "chunk");
    yfile_stream_set_version(s, version);
    yrec_clear_error();
    return reader(s) && !s.error && s.position == s.size;
}
