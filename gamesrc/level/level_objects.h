#pragma once

// Level chunks of things other modules own: bolt emitters (0xE00), clutter
// (0x50000) and the dynamic lights of the 3-D layer (0xB00). Each reader
// consumes its chunk exactly and is false on a damaged record.

struct yfile_stream;

bool level_read_chunk_e00(yfile_stream &s);
bool level_read_clutter(yfile_stream &s);
bool level_read_chunk_b00(yfile_stream &s);
// A clutter or entity record's skin list, read and dropped; false when
// it does not fit its chunk.
bool level_read_skin_list(yfile_stream &s);
// After the load: every bolt emitter finds its target.
void level_bolt_emitters_post_load();
