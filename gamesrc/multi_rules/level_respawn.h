#pragma once

// Chunk 0x700: the multiplayer respawn points, kept until the level closes
// (multi_respawn.h). The reader consumes its chunk exactly and is false on a
// damaged record.

struct yfile_stream;

bool level_read_respawn_points(yfile_stream &s);
