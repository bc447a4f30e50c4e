#pragma once

// The lightmap surface record as far as the solid operations need it; the
// layout and light computation build on it.

#include "g_solid/types.h"

struct g_lightmap_page {
    int width = 0;
    int height = 0;
    int bitmap = -1;
    uint8_t *rgb = nullptr; // width x height x 3 bytes r, g, b, row after row
    int index = 0;          // position in the page list
};

struct g_lightmap_surface {
    int index = 0;
    uint8_t state_flags = 0;
    uint8_t smooth = 0;
    uint8_t unlit = 0;
    g_lightmap_page *page = nullptr;
    int x = 0, y = 0, width = 0, height = 0;
    float density_u = 0, density_v = 0;
    vector bbox_min{0, 0, 0}, bbox_max{0, 0, 0};
    float u_scale = 0, v_scale = 0, u_offset = 0, v_offset = 0;
    int dropped_axis = 0, u_axis = 0, v_axis = 0;
    int room_index = -1;
    plane pl{{0, 0, 0}, 0};
    vector ref_points[2] = {{0, 0, 0}, {0, 0, 0}};
};

// Gives the surface the next index of the solid's surface array and appends it.
void g_lightmap_surface_ctor(g_lightmap_surface *ls, g_solid *s);
g_lightmap_surface *g_lightmap_surface_new(g_solid *s);
void g_lightmap_surface_delete(g_lightmap_surface *ls, int flags);
// Dropped axis and the u, v axes of a plane normal.
void g_lightmap_projection_axes(const vector &n, int &dropped, int &u, int &v);
