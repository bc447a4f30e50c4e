#pragma once

// Groups of faces that share a scrolling texture.

#include "g_solid/types.h"

struct g_face_group {
    int id = -1;
    float u_speed = 0.0f, v_speed = 0.0f;
    varray<g_face *> faces;
};

g_face_group *g_face_group_new();
void g_face_group_delete(g_face_group *g, int flags);
// Rebuilds the group's faces from the solid's faces carrying its id.
void g_face_group_collect_faces(g_face_group *g, const g_solid *s);
