#pragma once

#include <cstdint>

// A vertex on its way to the screen: view-space position, screen position
// and reciprocal depth once projected, clip codes, texture coordinates and
// colour.
struct gr_vertex {
    float x, y, z; // view space
    float sx, sy;  // screen position
    float rhw;     // 1 / view z
    uint8_t codes; // clip codes
    uint8_t flags; // GR_VERTEX_*
    float u, v;    // stage 0
    float u2, v2;  // stage 1
    uint8_t r, g, b, a;
};

enum : uint8_t {
    GR_VERTEX_PROJECTED = 1,
    GR_VERTEX_UNPROJECTABLE = 2,
    GR_VERTEX_FROM_POOL = 4,
};

// Flags of the screen-polygon writers.
enum : int {
    GR_TMAP_UV = 1,    // texture coordinates from the vertices
    GR_TMAP_RGB = 4,   // colour from the vertices, through the gamma table
    GR_TMAP_ALPHA = 8, // alpha from the vertices
};
