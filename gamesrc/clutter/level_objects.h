#pragma once

// Level chunks of things other modules own: bolt emitters (0xE00), clutter
// (0x50000), decals (0x1000) and the dynamic lights of the 3-D layer (0xB00). Each reader
// consumes its chunk exactly and is false on a damaged record.

struct yfile_stream;

bool level_read_chunk_e00(yfile_stream &s);
bool level_read_clutter(yfile_stream &s);
bool level_read_chunk_b00(yfile_stream &s);
// Decals (0x1000): each in the room of the level solid that holds its
// centre or a corner of its box; one touching no room is dropped.
bool level_read_decals(yfile_stream &s);
// After the load: every bolt emitter finds its target.
void clutter_bolt_emitters_post_load();
