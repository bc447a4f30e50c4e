#pragma once

// What the physics tests and benchmarks share: the run and fall modes of a
// walking entity (strafe and forward along the body, turns about the world's
// up, the eye pitching on its own), how far a body lies from upright, and
// boxes that collide with each other with the checks of how they lie.

#include "gamesrc/object/movemode.h"
#include "gamesrc/object/object.h"
#include "gamesrc/object/physics.h"
#include "ysdk/math/matrix.h"

#include <algorithm>
#include <cmath>

inline const move_mode walk_run_mode{1,
                                     MOVEMODE_RUN,
                                     {MOVE_REF_BODY, MOVE_REF_NONE, MOVE_REF_BODY},
                                     {ROT_REF_EYE_OBJ, ROT_REF_BODY_WORLD, ROT_REF_NONE}};
inline const move_mode walk_fall_mode{1,
                                      MOVEMODE_FALL,
                                      {MOVE_REF_BODY, MOVE_REF_NONE, MOVE_REF_BODY},
                                      {ROT_REF_EYE_OBJ, ROT_REF_BODY_WORLD, ROT_REF_NONE}};

// Degrees between the most upright axis of the orientation and the
// vertical: 0 for a box lying on a face, 45 on an edge, about 55 on a corner.
inline float tilt_degrees(const matrix &m) {
    float up = std::max({std::fabs(m.rvec.y), std::fabs(m.uvec.y), std::fabs(m.fvec.y)});
    return std::acos(std::min(up, 1.0f)) * 57.29578f;
}

// A box of fourteen spheres (its corners and the middles of its faces) and a
// body of the game's rules that pair with each other: the pair flag on an
// entity that the object layer takes for a vehicle (without the entity
// module it moves as a rigid body). The caller makes its pairs.
constexpr float PAIRED_BOX_SPHERE = 0.2f, PAIRED_BOX_HALF = 0.3f; // radius, centre offset

inline object *paired_box(const vector &pos, const vector &spin) {
    obj_create_info info;
    info.pos = pos;
    info.radius = 0.9f;
    info.physics_flags = PF_ACTIVE | PF_GRAVITY | PF_WORLD_COLLIDE | PF_DRAG | PF_PAIRS;
    info.drag = 0.05f;
    info.rot_velocity = spin;
    const float h = PAIRED_BOX_HALF;
    for (int i = 0; i < 8; i++)
        varray_push(info.spheres, physics_sphere{{i & 1 ? h : -h, i & 2 ? h : -h, i & 4 ? h : -h},
                                                 PAIRED_BOX_SPHERE});
    for (int axis = 0; axis < 3; axis++)
        for (float s : {-h, h}) {
            vector c{0, 0, 0};
            c[axis] = s;
            varray_push(info.spheres, physics_sphere{c, PAIRED_BOX_SPHERE});
        }
    return obj_create(OBJ_ENTITY, 0, -1, info, 0, nullptr);
}

// Height of the lowest point of the body's spheres.
inline float lowest_point(const object *o) {
    float lowest = 1e9f;
    for (const physics_sphere &s : o->physics_info.spheres) {
        vector c;
        vector_unrotate(c, s.centre, o->orient);
        lowest = std::min(lowest, o->pos.y + c.y - s.radius);
    }
    return lowest;
}

// Whether two bodies' spheres sink more than depth into each other.
inline bool sunk_into(const object *a, const object *b, float depth) {
    if (vector_distance(a->pos, b->pos) > a->physics_info.reach + b->physics_info.reach)
        return false;
    for (const physics_sphere &s : a->physics_info.spheres)
        for (const physics_sphere &t : b->physics_info.spheres) {
            vector p, q;
            vector_unrotate(p, s.centre, a->orient);
            vector_unrotate(q, t.centre, b->orient);
            if (vector_distance(a->pos + p, b->pos + q) < s.radius + t.radius - depth) return true;
        }
    return false;
}
