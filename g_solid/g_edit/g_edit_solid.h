#pragma once

// Editing operations on whole solids: rooms rebuilt from faces, vertex
// collapse, face extrusion, fan triangulation, T-junction welding, texture
// range and grid cuts. The game builds its rooms from the level file and
// uses none of these during play.

#include "g_solid/types.h"

void g_solid_build_rooms(g_solid *s);
bool g_face_in_front_of_face(const g_face *a, const g_face *b);
bool g_room_is_inside_out(const g_room *room);

// Gives a new face the plane, room and tree node of the face it stands in
// for (a plane of its own with own_plane), selecting it when asked; false,
// and the new face freed, when it is degenerate.
bool g_face_place_like(g_solid *s, g_face *face, const g_face *like, bool select,
                       bool own_plane = false);

void g_solid_merge_vertex(g_solid *s, g_vertex *kept, g_vertex *removed);
void g_solid_extrude_face(g_solid *s, g_face *f, const vector &offset);
void g_solid_fan_split(g_solid *s, g_face *f, g_face_vertex *start, bool select);
void g_solid_triangulate_nonplanar(g_solid *s);

void g_solid_weld_t_junctions(g_solid *s);
// Inserts the vertex into the edges of the faces it lies on; returns how
// many insertions were made.
int g_solid_weld_vertex(g_solid *s, g_vertex *v);

void g_solid_split_by_texture_range(g_solid *s);
bool g_face_split_by_texture_range(g_solid *s, g_face *f);
bool g_face_split_at_texture_coord(g_solid *s, g_face *f, int coord, float value);

void g_solid_cut_grid(g_solid *s);
void g_solid_cut_by_plane(g_solid *s, const plane &pl);

float g_face_texture_scale(const g_face *f);
bool g_solid_point_in_grown_box(const g_solid *a, const g_solid *b, const vector &p);
int g_box_planes_test(const vector &mn, const vector &mx, const plane *planes, int count,
                      const int *first_codes, const int *second_codes);

// Splits faces of more than 16 corners in two (repeatedly) and clears the
// re-clip mark of the faces whose clipped decals follow them.
void g_solid_split_large_faces(g_solid *s);
