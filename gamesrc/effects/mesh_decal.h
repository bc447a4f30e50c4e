#pragma once

// Decals on meshes: a small square texture (a hit mark) laid onto the
// triangles of a mesh in the mesh's own coordinates, so that it moves and
// bends with the mesh. A box shot along a line from start to end into the
// mesh clips every suitable triangle; the clipped polygons, with texture
// coordinates, form the decal. Decals, their polygons and vertices come
// from three fixed pools. The owner draws them from the vertex positions,
// texture coordinates and bitmap:
//
//   mesh_decal_info info;
//   info.mesh = mesh_decal_mesh_of(shield_mesh);
//   info.bitmap = mark;  info.size = 0.06f;
//   info.start = hit - dir;  info.end = hit + dir;  matrix_from_fvec(info.orient, dir);
//   mesh_decal *d = mesh_decal_create(info);   // null: nothing to mark
//   ...
//   mesh_decal_free(d);
//
// A decal whose mesh is freed loses its polygons at once and draws nothing;
// its record stays with its owner until the owner frees it.

#include <cstdint>

#include "ysdk/math/matrix.h"

struct static_mesh;
struct ymesh;

constexpr int MESH_DECAL_COUNT = 50;
constexpr int MESH_DECAL_POLY_COUNT = 150;
constexpr int MESH_DECAL_VERTEX_COUNT = 500;

// Which triangles a decal takes.
enum : uint32_t {
    MESH_DECAL_BACK = 0x1,  // facing away from the start point
    MESH_DECAL_FRONT = 0x2, // facing the start point
    MESH_DECAL_PART = 0x4,  // only the submesh whose index is the target part
};

struct mesh_decal_vertex {
    vector pos; // in mesh coordinates
    float u, v;
    mesh_decal_vertex *next, *prev;
};

struct mesh_decal_poly {
    mesh_decal_vertex *verts; // ring in order around the polygon
    mesh_decal_poly *next, *prev;
};

struct mesh_decal {
    int bitmap; // -1 when free
    mesh_decal_poly *polys;
    mesh_decal *next, *prev;
    const static_mesh *mesh;
};

struct mesh_decal_info {
    const static_mesh *mesh = nullptr;
    int bitmap = -1;
    float size = 0.0f; // half the side of the square
    vector start{0, 0, 0};
    vector end{0, 0, 0};
    matrix orient{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}; // right, up, forward
    uint32_t flags = MESH_DECAL_FRONT;
    int32_t part = 0;
};

// Game start: the three pools.
void mesh_decal_init();
// Null when no decal is free or nothing of the mesh lies in the box.
mesh_decal *mesh_decal_create(const mesh_decal_info &info);
void mesh_decal_free(mesh_decal *d);
// The mesh data of a static mesh or of a character's skin; null otherwise.
const static_mesh *mesh_decal_mesh_of(const ymesh *m);
// The mesh is going: the decals on it give back their polygons.
void mesh_decal_mesh_freed(const static_mesh *m);
