#pragma once

// Editing toolkit: face and vertex selections kept in each solid and the
// operations on them. The game uses extrusion of the face selection (layered
// grid boxes), clearing the selection and flipping every face.

#include "g_solid/types.h"

#include <climits>
#include <vector>

struct matrix;

// The corners of a face in ring order (at most limit of them).
std::vector<g_face_vertex *> g_edit_face_corners(const g_face *f, int limit = INT_MAX);

// --- selections
void g_edit_select_face(g_solid *s, g_face *f, bool toggle);
void g_edit_select_vertex(g_solid *s, g_vertex *v, bool toggle);
void g_edit_clear_face_selection(g_solid *s);
void g_edit_clear_vertex_selection(g_solid *s);
void g_edit_select_all_faces(g_solid *s);
void g_edit_select_all_vertices(g_solid *s);
void g_edit_select_faces_with_id(g_solid *s, int id);
void g_edit_deselect_faces_with_id(g_solid *s, int id);
void g_edit_select_face_vertices(g_solid *s);
// Grows [mn, mx] by the selected vertices (placed by origin and orientation
// when both are given); returns the count.
int g_edit_selection_bounds(g_solid *s, vector &mn, vector &mx, const vector *origin,
                            const matrix *orientation);

// --- operations on the selection
void g_edit_extrude_selection(g_solid *s);
void g_edit_flip_all_faces(g_solid *s);
void g_edit_triangulate_selection(g_solid *s);
void g_edit_split_selection_at_centres(g_solid *s);
void g_edit_flip_edge(g_solid *s);
void g_edit_extrude_faces(g_solid *s, float distance, float inset, bool reverse);
void g_edit_bevel_selection(g_solid *s, float factor);
void g_edit_weld_selection(g_solid *s);
void g_edit_weld_groups(g_solid *s);
void g_edit_scale_selection(g_solid *s, float factor);

// --- measures and small whole-solid operations
void g_edit_vertex_orientation(const g_vertex *v, matrix &out);
int g_edit_selection_normal(const g_solid *s, vector &out);
void g_edit_group_orientation(const g_solid *s, int group, matrix &out);
void g_edit_replace_texture(g_solid *s, int old_tex, int new_tex);
void g_edit_face_attributes_by_id(const g_solid *s, g_face_attributes &out, int id);
void g_edit_remap_texture_coords(g_solid *s, const g_face *face, const vector &origin,
                                 const matrix &orientation);
void g_edit_vertex_extent(const g_solid *s, vector &out);
