#pragma once

// The level the crater benchmarks cut: a grid of box rooms of 12 x 6 x 12
// units, 6 x 6 quads a wall (216 faces a room), 14 units apart with rock
// between them; and where the n-th crater goes.

#include "tools/solid_builder/solid_builder.h"

#include <vector>

inline g_solid *crater_level(int rooms_x, int rooms_z) {
    std::vector<sb_box> boxes;
    for (int i = 0; i < rooms_x; i++)
        for (int j = 0; j < rooms_z; j++) {
            vector mn{14.0f * i, 0.0f, 14.0f * j};
            boxes.push_back({mn, mn + vector{12, 6, 12}, (int)boxes.size()});
        }
    return sb_make_rooms(boxes.data(), (int)boxes.size(), 6);
}

// Craters in the floors, one room after another, then 4 units on, so each
// cuts fresh rock.
inline vector crater_spot(int spot, int rooms_x, int rooms_z) {
    const int rooms = rooms_x * rooms_z, room = spot % rooms, round = spot / rooms;
    return {14.0f * (room / rooms_z) + 2.0f + 4.0f * (round % 3), 0.3f,
            14.0f * (room % rooms_z) + 2.0f + 4.0f * (round / 3)};
}
