#pragma once

// The level's markers (chunk 0xF00), each made a Drop_Point_Marker event.
// The reader consumes its chunk exactly and is false on a damaged record.

struct yfile_stream;

bool level_read_markers(yfile_stream &s);
