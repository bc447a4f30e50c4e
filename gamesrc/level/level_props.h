#pragma once

// How the level looks and how it gives way to craters: the properties chunk
// (crater texture, default hardness, ambient or sun light, fog) and the
// crater regions, spheres and boxes that make the level harder or softer to
// destroy, mark ice and give craters a direction.

#include <cstdint>

#include "ysdk/math/matrix.h"

struct yfile_stream;
struct delvecut_request;

enum : int32_t { CRATER_REGION_SPHERE = 2, CRATER_REGION_DROPPED = 3, CRATER_REGION_BOX = 4 };

struct crater_region {
    int32_t kind = CRATER_REGION_SPHERE;
    int32_t hardness = 50; // 0..100, 100 cannot be destroyed
    uint8_t directed = 0;
    uint8_t ice = 0;
    float strength = 0.0f; // length of the crater direction
    vector centre{0, 0, 0};
    matrix orient{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}; // a directed region's up row is its direction
    float radius = 0.0f;
    vector size{0, 0, 0};
};

// The chunk readers; false on a damaged record.
bool level_read_properties(yfile_stream &s);
bool level_read_chunk_200(yfile_stream &s);

bool crater_region_contains(const vector &p, const crater_region *r);
// Decides whether a crater may be made at p and fills the request's
// position, ice flag, scale and stretch vectors; false means no crater.
bool level_find_crater_surface(const vector &p, delvecut_request *req, bool scale_by_hardness);
