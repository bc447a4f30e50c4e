#pragma once

// Solids in level files: the solid record of the geometry chunk and of each
// mover brush, its lightmap-surface block, and the lightmap pages chunk.
//
// Every field after the first level-file versions is gated by the stream's
// version; the writer always writes the newest layout (180), which the
// reader takes field for field. Readers work on a bounded stream: a record
// that runs past its end, names an index outside its lists or needs more
// faces, corners or vertices than the pools hold is refused whole, and
// yrec_error() (ysdk/yfile/yfile_record.h) says why.

#include "g_solid/types.h"

struct yfile;
struct yfile_stream;

// Level-file versions the records are read from.
constexpr int G_SOLID_FILE_MIN_VERSION = 40;
constexpr int G_SOLID_FILE_VERSION = 180;

// Reads one solid record. With an existing solid the solid read is thrown
// away and its lightmap surfaces and face groups are added to the existing
// one, which is returned. Null when the record is refused (nothing read is
// kept; an existing solid may hold surfaces of the refused record).
g_solid *g_solid_read(yfile_stream &s, g_solid *existing, int unused);
// The lightmap-surface block at the end of a record; false when refused.
bool g_solid_read_lightmaps(yfile_stream &s, g_solid *solid);
// Writes one solid record in the newest layout; returns false on a write
// error. Vertex index fields are renumbered.
bool g_solid_write(yfile &f, g_solid *solid, bool without_lightmaps);

// The lightmap pages chunk: replaces the level's pages with the stored ones.
bool g_lightmap_read_pages(yfile_stream &s);
