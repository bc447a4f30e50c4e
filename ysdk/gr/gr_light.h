#pragma once

// Dynamic lights of the level (points and boxes), culled once per view into
// the list of lights that can touch what is seen, with the per-view values
// a lighting pass needs.

#include "ysdk/containers/varray.h"
#include "ysdk/math/matrix.h"
#include "ysdk/math/vector.h"

#include <cstdint>

enum : uint8_t {
    GR_LIGHT_POINT = 1,
    GR_LIGHT_BOX = 2,
};

struct gr_light {
    uint8_t type;
    uint8_t r, g, b;
    float intensity;
    vector pos;
    float radius;
    matrix orient;
    vector extent;
    // Per view.
    float scale;
    vector to_light;
    float distance;
    vector box_min, box_max;
    float inv_neg_height;
    float top_ratio;
    vector eye_local;
};

// Every light, and the lights of the last view (not owned).
extern varray<gr_light *> gr_lights;
extern varray<gr_light *> gr_lights_relevant;

void gr_light_init();
gr_light *gr_light_create_point(const vector *pos, float radius, float intensity, uint8_t r,
                                uint8_t g, uint8_t b);
gr_light *gr_light_create_box(const vector *pos, const matrix *orient, const vector *extent,
                              float intensity, uint8_t r, uint8_t g, uint8_t b);
void gr_light_free_all();
void gr_light_update_all();
