#pragma once

// Whole solids of simple shapes. Each comes with shared vertices, one room
// holding every face with its box tree, faces textured by the crater texture
// rule and looking into the shape, and a reference point of the shape moved
// to the origin.

#include "g_solid/types.h"

// Bounds, one room holding every face (textured by the crater rule when
// asked) and its box tree; returns the solid.
g_solid *g_solid_make_one_room(g_solid *s, bool texture);

// A box of x by y by z cut into (cx + 1) x (ly + 1) x (cz + 1) cells.
g_solid *g_solid_make_grid_box(float x, float y, float z, int cx, int ly, int cz);
g_solid *g_solid_make_wedge(float a, float b, float c);
// A lone face of n corners on a circle at height h; its vertices belong to
// no solid until the face is added with them.
g_face *g_face_make_ngon(int corners, float radius, float height);
g_solid *g_solid_make_cylinder(int sides, float radius, float height, int segments);
g_solid *g_solid_make_cone(int sides, float radius, float height);
g_solid *g_solid_make_disc(int sides, float radius);
// rings must be at least 1.
g_solid *g_solid_make_sphere(int sides, float radius, int rings);
