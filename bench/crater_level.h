#pragma once

// Where the n-th crater goes in the crater benchmarks' level, a grid of box
// rooms 14 units apart (sb_make_room_grid).

#include "tools/solid_builder/solid_builder.h"

// Craters in the floors, one room after another, then 4 units on, so each
// cuts fresh rock.
inline vector crater_spot(int spot, int rooms_x, int rooms_z) {
    const int rooms = rooms_x * rooms_z, room = spot % rooms, round = spot / rooms;
    return {14.0f * (room / rooms_z) + 2.0f + 4.0f * (round % 3), 0.3f,
            14.0f * (room % rooms_z) + 2.0f + 4.0f * (round / 3)};
}
