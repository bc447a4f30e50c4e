#pragma once

// Level chunks of the placed characters and items: entities (0x30000) and
// items (0x40000). Each reader consumes its chunk exactly and is false on a
// damaged record; a record naming a class the tables lack is read in full
// and places nothing. A netgame client skips both chunks.

struct yfile_stream;

bool level_read_entities(yfile_stream &s);
bool level_read_items(yfile_stream &s);
