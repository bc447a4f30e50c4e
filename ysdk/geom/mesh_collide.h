#pragma once

// Rays and moving spheres against the triangles of static meshes, in mesh
// space: each submesh is tested on its least detailed level (or LOD 0 when
// that one is marked unfit), the nearest hit along the query wins, and a
// query may stop at the first hit found.

#include "ysdk/mesh/mesh.h"
#include "ysdk/math/matrix.h"
#include "ysdk/math/vector.h"

enum : int {
    MESH_QUERY_FIRST_HIT = 0x1,  // stop at the first hit, in submesh, batch and triangle order
    MESH_QUERY_MESH_SPACE = 0x2, // start and delta are already in mesh space
};

// A radius below this is a ray.
constexpr float MESH_QUERY_RAY_RADIUS = 0.0001f;
// Against a character, a radius up to this is a ray.
constexpr float CHARACTER_QUERY_RAY_RADIUS = 0.025f;

struct ca_anim_instance;

struct mesh_query {
    vector mesh_pos = {0, 0, 0};
    matrix mesh_orient = identity_matrix;
    vector start = {0, 0, 0};
    vector delta = {0, 0, 0}; // the end is start + delta, at fraction 1
    float radius = 0.0f;
    int flags = 0;
    vector local_start = {0, 0, 0}, local_delta = {0, 0, 0}; // working copies
};

struct mesh_hit {
    float fraction = 1.0f;
    vector point = {0, 0, 0};  // mesh space
    vector normal = {0, 0, 0}; // mesh space
    const mesh_triangle *triangle = nullptr;
};

// The query's start and delta are turned into mesh space and written back
// (flag 0x2 set), so they stay in mesh space after the call. True when any
// hit was recorded. With reset the result starts at fraction 1 and no
// triangle.
bool mesh_collide(const static_mesh *m, mesh_query *q, mesh_hit *hit, bool reset);
bool mesh_collide_submesh(const static_mesh *m, int index, mesh_query *q, mesh_hit *hit,
                          bool reset);

// A character's least detailed level, skinned into its current pose. The
// query's mesh-space start and delta go to its working copies only; hits
// carry no triangle record.
bool character_collide(const mesh_lod_set *set, ca_anim_instance *pose, mesh_query *q,
                       mesh_hit *hit, bool reset);
// One skinned triangle against the query's working start and delta, up to
// the segment's end.
bool collide_query_triangle(const vector *const corners[3], const mesh_query *q, mesh_hit *hit,
                            const vector &end);
