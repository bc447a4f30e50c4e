#pragma once

// One node of a level's navigation graph. The graph and its searches come
// with the level solid; the AI keeps two nodes of its own (the start and the
// goal of a search) inside each path record.

#include "ysdk/containers/varray.h"
#include "ysdk/math/matrix.h"
#include "ysdk/math/vector.h"

#include <cstdint>

struct navpoint {
    vector pos{0, 0, 0};
    vector walk_pos{0, 0, 0}; // rewritten by each test for a walker
    float radius = 0.0f;
    float height = 0.0f;
    varray<navpoint *> links; // both directions
    uint8_t mark = 0;
    uint8_t blocked = 0;
    float distance = 0.0f; // squared, of the last test
    uint8_t air_only = 0;
    uint8_t has_look_dir = 0;
    matrix look_orient{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    varray<int32_t> event_handles;
};
