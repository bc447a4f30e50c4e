#pragma once

// Craters as a long game asks them: of the game's kinds, at random points
// of a level's solid faces, through the crater driver. Shared by the crater
// benchmarks and their tests.

#include <vector>

#include "g_solid/types.h"
#include "tools/svl_writer.h"

// A solid face of the level as it was loaded, kept by value: later craters
// change the live ones.
struct sample_crater_face {
    g_room *room;
    vector normal;
    std::vector<vector> corners;
    float area;
};

// Starts the crater driver with the game's services on the level loaded,
// as start-up and the level's start do, without sound.
void sample_craters_start_driver();

// The faces craters may be asked on: solid faces of rooms neither sky nor
// detail.
std::vector<sample_crater_face> sample_crater_faces(const g_solid *level);

// Asks one crater at a random point of the faces, drawn by area: a weapon's
// (shape 0, a crater radius of 1.5 to 4), a drill's (shapes 1 and 2, fixed
// scale) or the armoured vehicle's (shape 3, fixed scale); with a size, a
// weapon's of that size. True when the driver took it.
bool sample_crater_ask(const std::vector<sample_crater_face> &faces, float size = 0.0f);

// A save's crater table of count records stacked at one place, as a drill
// boring one spot again and again leaves it: shapes drawn from the list,
// scales from 1 to 2.27, random orientations, each stored as the game
// stores it (quiet, no scorch, a drill's flag with shapes 1 and 2), the
// place packed in the level's box. Drawn from the shared random stream.
std::vector<svl_crater> sample_stacked_craters(int count, const std::vector<int> &shapes,
                                               const vector &at, const vector &normal, int room,
                                               const vector &box_min, const vector &box_max);
// The records back to back, as a save's crater block holds them.
std::vector<uint8_t> sample_crater_block(const std::vector<svl_crater> &craters);
