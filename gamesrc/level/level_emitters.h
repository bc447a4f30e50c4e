#pragma once

// The level's own particle emitters (chunk 0xA00): each record fills an
// emitter type and makes one emitter of it, kept in the level record and
// found by its uid.

struct yfile_stream;

// False on a damaged record; a full emitter pool drops the rest quietly.
bool level_read_emitters(yfile_stream &s);
