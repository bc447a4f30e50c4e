#pragma once

// Face groups: sets of faces, named by the group id each face carries, whose
// texture scrolls at a speed in u and v (conveyor belts, flowing water,
// signs). The world step scrolls the grouped faces and the liquid surfaces
// of visible sky rooms; faces of ordinary rooms are drawn from cached
// batches, which scroll by their own speeds.
//
// Groups of one solid that share an id share their faces: the first of them
// holds the list and the others point to it, so that a file of many groups
// with one id costs no more than one group, and the faces move once a frame
// at the sum of their speeds.

#include "g_solid/types.h"

struct g_face_group {
    int id = -1;
    float u_speed = 0.0f, v_speed = 0.0f; // texture units per second
    varray<g_face *> faces;
    // The solid's first group with the same id, which holds the faces of
    // both (set by g_face_group_collect_all); null in that first group.
    g_face_group *same_as = nullptr;
    // Speeds of every group of the id, summed in the first
    // (g_face_group_sum_speeds).
    float total_u = 0.0f, total_v = 0.0f;
};

g_face_group *g_face_group_new();
void g_face_group_delete(g_face_group *g, int flags);
void g_face_group_set_speed(g_face_group *g, float u_speed, float v_speed);
// Rebuilds the group's faces from the solid's faces carrying its id, in
// face-list order.
void g_face_group_collect_faces(g_face_group *g, const g_solid *s);
// The same for every group of the solid in one pass over its faces; a group
// whose id an earlier group has keeps no list of its own.
void g_face_group_collect_all(g_solid *s);
// The group that holds g's faces.
inline const g_face_group *g_face_group_holder(const g_face_group *g) {
    return g->same_as ? g->same_as : g;
}
// A face of the solid carrying a group id joins, or leaves, the list of
// the solid's group that holds that id's faces; a face without one, or of
// an id no group has, changes nothing. The list keeps no order.
void g_face_group_add_face(g_solid *s, g_face *f);
void g_face_group_drop_face(g_solid *s, const g_face *f);
// A face of the solid carrying a group id joins, or leaves, the list of
// the solid's group that holds that id's faces; a face without one, or of
// an id no group has, changes nothing. The list keeps no order.
void g_face_group_add_face(g_solid *s, g_face *f);
void g_face_group_drop_face(g_solid *s, const g_face *f);
bool g_face_group_has_face(const g_face_group *g, const g_face *f);
// The solid's first group with that id, or null.
g_face_group *g_face_group_find(const g_solid *s, int id);
// Shifts the group's faces by frame time x speed.
void g_face_group_scroll(g_face_group *g, float frame_time);
// Adds du, dv to every corner's texture coordinates, then brings their
// average back into 0..1 by whole repeats.
void g_face_shift_uv(g_face *f, float du, float dv);
// Sets each holding group's total speeds to the sum over the groups whose
// faces it holds.
void g_face_group_sum_speeds(g_solid *s);
// The per-frame scroll of a solid's groups and of the liquid surfaces in
// the sky rooms seen this frame; returns the number of rooms.
int g_face_group_do_frame(g_solid *s, float frame_time);
