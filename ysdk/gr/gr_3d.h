#pragma once

// The 3-D view of a frame: the camera, the scaled view space in which the
// view pyramid is |x| <= z, |y| <= z, clip codes, projection to pixels, the
// instance stack and the world-space frustum planes with their culling tests.
// Every entry point is inert unless the renderer id is 102.

#include "ysdk/gr/gr_vertex.h"
#include "ysdk/math/collide.h"
#include "ysdk/math/matrix.h"
#include "ysdk/math/vector.h"

#include <cstdint>

// Clip codes of a rotated vertex.
enum : uint8_t {
    GR_CODE_FAR = 2,
    GR_CODE_LEFT = 4,
    GR_CODE_RIGHT = 8,
    GR_CODE_BOTTOM = 16,
    GR_CODE_TOP = 32,
    GR_CODE_BEHIND = 0x80,
};

inline constexpr int GR_VIEW_MAX_PLANES = 8;
inline constexpr int GR_INSTANCE_DEPTH = 5;

struct gr_view_plane {
    uint8_t code; // the clip-code bit this plane stands for
    plane pl;     // positive outside
    int near_corner, far_corner;
};

struct gr_view_info {
    uint8_t perspective;
    vector eye_world, eye_local;
    matrix orient_world, view_matrix, scaled_matrix;
    float half_w, half_h;
    float fov_scale;
    float aspect_h;
    float x_scale, y_scale;
    float depth_factor, inv_depth_factor;
    float flat_z;
    float w_far;
    uint8_t far_clip_on;
    float far_z;
    float w_far_used;
    gr_view_plane planes[GR_VIEW_MAX_PLANES];
    int plane_count;
    // Screen centre for the vertex writers: x, y and the negated half height.
    float centre_x, centre_y, centre_neg_half_h;
    // World transform of the current instance.
    matrix instance_orient;
    vector instance_pos;
    int frame_count;
};

extern gr_view_info gr_view;
// Nesting of instances, 0 outside any.
extern int gr_instance_depth;
// Subtracted from a vertex's depth before 1/z while level faces draw.
extern float gr_rhw_bias;

void gr_start_frame_3d(const matrix *orient, const vector *pos, float fov, bool zclear,
                       bool perspective);
void gr_refresh_view();
void gr_set_view_rect(bool full, int x1, int y1, int x2, int y2);
void gr_set_wfar(float d);
// False when the stack is full; the matching gr_end_instance is still due.
bool gr_start_instance(const vector *pos, const matrix *orient);
void gr_end_instance();

uint8_t gr_rotate_vertex(gr_vertex *out, const vector *p);
uint8_t gr_code_vertex(gr_vertex *v);
// Clip codes of a view-space position.
uint8_t gr_codes_of(float x, float y, float z);
uint8_t gr_project_vertex(gr_vertex *v);
bool gr_point_to_screen(const vector *p, float *sx, float *sy);
float gr_3d_size(const vector *p);
float gr_radius_to_screen(const gr_vertex *v, const float *r);
float gr_depth_of(float d);
float gr_distance_of_depth(const gr_vertex *v);
bool gr_face_visible(const vector *normal, const vector *point);
bool gr_point_visible(const plane *p);
bool gr_sphere_outside(const vector *centre, float radius);
bool gr_box_outside(const vector *min, const vector *max);
bool gr_box_outside_masked(const vector *min, const vector *max, int *mask);
bool gr_obox_outside(const matrix *orient, const vector *pos, const vector *min, const vector *max);
int gr_segment_visible(const vector *min, const vector *max);
void gr_get_view(vector *pos, matrix *orient);
void gr_plane_to_local(const gr_view_plane *rec, plane *out, const matrix *orient,
                       const vector *pos);
void gr_screen_ray(ray *out, float sx, float sy);
