#pragma once

// Whole solids: lifecycle, faces and vertices, bounds, placement, copies,
// connected pieces, mass, room finding.

#include "g_solid/types.h"

struct matrix;

g_solid *g_solid_new();
void g_solid_ctor(g_solid *s);
void g_solid_clear(g_solid *s);
void g_solid_delete(g_solid *s, int flags);

// --- faces and vertices; creators yield null when a pool is empty
g_face *g_solid_new_face(g_solid *s, const g_face_attributes &attr);
void g_solid_add_face(g_solid *s, g_face *f);
void g_solid_delete_face(g_solid *s, g_face *f, bool keep_selections);
g_vertex *g_solid_add_vertex(g_solid *s, const vector &pos);
g_vertex *g_solid_find_or_add_vertex(g_solid *s, const vector &pos, bool *found);

// --- bounds and placement
void g_solid_calc_bounds(g_solid *s);
void g_solid_calc_sphere(g_solid *s);
void g_solid_center(g_solid *s, vector &centre);
void g_solid_translate(g_solid *s, const vector &v);
void g_solid_vertex_centroid(const g_solid *s, vector &out);
void g_solid_center_on_centroid(g_solid *s);
void g_solid_box_centre(const g_solid *s, vector &out);

// Null when the pools cannot hold the copy.
g_solid *g_solid_copy(g_solid *s, bool weld);

// --- pieces
int g_solid_count_pieces(g_solid *s);
int g_solid_count_loose_pieces(g_solid *s);
bool g_solid_piece_is_loose(g_solid *s, int label);
// The same test for a piece given by its faces: a closed piece facing
// outward, as a lump of rock cut loose does.
bool g_faces_are_loose(g_face *const *faces, int count);
void g_solid_piece_bbox(const g_solid *s, int label, vector &mn, vector &mx);
// Null when the pools cannot hold the piece; the source is then unchanged.
g_solid *g_solid_extract_piece(g_solid *s, int label);
// The same for a piece of count faces the caller has found: the walk over
// the solid's faces stops once it has met them all, and the solid's bounds
// stay as they were (they still hold it, if less tightly).
g_solid *g_solid_extract_found_piece(g_solid *s, int label, int count);
// Those of the given vertices of s that no face uses are freed. A vertex
// may be given twice. Their slots in the array are left empty (null) until
// the empty ones make up a share of it; then all close up, keeping the
// order. A cut frees a few vertices anywhere in a level's array, and
// closing up at once moved the array's tail, the level's length, on every
// cut. A reader of the whole array closes it first, or steps over them.
void g_solid_remove_unused_vertices(g_solid *s, g_vertex *const *vertices, int count);
// Closes the array's empty slots up, keeping its order.
void g_solid_close_vertex_holes(g_solid *s);
// The vertices the array holds, empty slots not counted.
int g_solid_vertex_count(const g_solid *s);

float g_solid_calc_mass_props(g_solid *s, vector &centre_of_mass, matrix &inv_inertia,
                              float density);

// --- rooms
g_room *g_solid_find_room_by_id(const g_solid *s, int id);
void g_solid_reset_detail_stamps(g_solid *s);
void g_solid_clear_room_visible(g_solid *s);
g_room *g_solid_find_room(g_solid *s, g_room *hint, const vector &from, const vector &to);
bool g_solid_segment_crosses_faces(g_solid *s, g_room *room, const vector &from, const vector &to);
g_room *g_solid_find_room_at(g_solid *s, const vector &p);

// Reverses every face of a solid.
void g_solid_flip_faces(g_solid *s);
