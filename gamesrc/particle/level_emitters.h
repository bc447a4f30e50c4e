#pragma once

// The level's own particle emitters (chunk 0xA00): each record fills an
// emitter type and makes one emitter of it, kept in the level record and
// found by its uid.

#include <cstdint>

struct particle_emitter;
struct yfile_stream;

// False on a damaged record; a full emitter pool drops the rest quietly.
bool level_read_emitters(yfile_stream &s);

// A bitmap a level record names: ".ybm" loads an animation (its frame
// count), anything else one picture; an empty name is none (-1). False,
// with the reason for the reader, when the name is no bitmap that loads.
bool particle_level_load_bitmap(const char *name, int *bitmap, int32_t *frames);
// The level file's emitter with that uid, or null.
particle_emitter *level_find_particle_emitter(int uid);
