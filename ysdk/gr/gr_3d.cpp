/*
 * Keeps the camera in the shared gr_view and uses it to turn points into clip codes, pixels and
 * culling answers. gr_start_frame_3d comes first, as it derives the scales and planes the rest
 * reads. A point then goes through gr_rotate_vertex into scaled view space and through
 * gr_project_vertex to pixels. Instances move the eye and the scaled axes into an object's space,
 * so rotation takes local points there, while the planes stay in world space.
 */
#include "ysdk/gr/gr_3d.h"

#include "ysdk/gr/gr.h"
#include "ysdk/gr/gr_clip.h"
#include "ysdk/math/bbox.h"

#include <cfloat>
#include <cmath>

gr_view_info gr_view = [] {
    gr_view_info v{};
    v.perspective = 1;
    v.flat_z = 0.98f;
    v.depth_factor = 0.98f / 31.25f;
    v.inv_depth_factor = 1.0f / v.depth_factor;
    v.w_far_used = 31.25f;
    v.fov_scale = v.aspect_h = 1.0f;
    v.x_scale = v.y_scale = v.depth_factor;
    v.orient_world = v.view_matrix = v.scaled_matrix = v.instance_orient = identity_matrix;
    v.eye_world = v.eye_local = v.instance_pos = zero_vector;
    return v;
}();
int gr_instance_depth = 0;
float gr_rhw_bias = 0.0f;

namespace {

struct instance_entry {
    matrix scaled;
    vector eye_local;
    matrix orient;
    vector pos;
};

instance_entry instance_stack[GR_INSTANCE_DEPTH];
// Pushes refused for a full stack; their pops are ignored.
int instance_refused = 0;

bool device() {
    return gr_screen.mode == GR_RENDERER_DIRECT3D;
}

// Normalising makes plane_dist a true distance, which gr_sphere_outside compares with a radius.
// The box tests take near_corner as the corner deepest inside the plane and far_corner as the one
// furthest out, so both must be renewed with the normal.
void set_plane(gr_view_plane &rec, uint8_t code, const vector &normal, const vector &point) {
    rec.code = code;
    vector n = normal;
    vector_normalize_safe(n);
    plane_from_normal_point(rec.pl, n, point);
    dir_octant(rec.pl.normal, rec.near_corner, rec.far_corner);
}

float dist(const plane &pl, const vector &p) {
    return plane_dist(pl, p);
}

// The view-space direction of a screen point turned into the world.
vector screen_dir(float nx, float ny) {
    // depth_factor / x_scale is just fov_scale, so this undoes the view scaling. In perspective d
    // is a direction, not of unit length; otherwise its depth is 0 and it is an offset from the
    // eye.
    const gr_view_info &v = gr_view;
    vector d = {nx * v.depth_factor / v.x_scale, ny * v.depth_factor / v.y_scale,
                v.perspective ? 1.0f : 0.0f};
    vector out;
    vector_unrotate(out, d, v.orient_world);
    return out;
}

} // namespace

void gr_start_frame_3d(const matrix *orient, const vector *pos, float fov, bool zclear,
                       bool perspective) {
    if (!device()) return;
    gr_view_info &v = gr_view;
    v.perspective = perspective ? 1 : 0;
    v.half_w = (float)gr_screen.clip_width * 0.5f;
    v.half_h = (float)gr_screen.clip_height * 0.5f;
    gr_instance_depth = 0;
    instance_refused = 0;
    v.aspect_h = (float)gr_screen.clip_height * gr_screen.aspect / (float)gr_screen.clip_width;
    clip_vertex_pools_init();
    v.centre_x = (float)gr_screen.offset_x + v.half_w;
    v.centre_y = (float)gr_screen.offset_y + v.half_h;
    v.centre_neg_half_h = -v.half_h;
    gr_zbuffer_clear(zclear);
    v.frame_count++;
    // In perspective a fov of 2 or more is an angle in degrees and a smaller one is already the
    // tangent of the half angle: 90 gives tan(45 degrees) = 1, the same as passing 1.0. Without
    // perspective fov is the full width in world units.
    if (perspective)
        v.fov_scale = fov >= 2.0f ? std::tan(fov * 0.017453292f * 0.5f) : fov;
    else
        v.fov_scale = fov * 0.5f;
    v.eye_local = v.eye_world = *pos;
    v.view_matrix = v.orient_world = *orient;
    v.instance_pos = zero_vector;
    v.instance_orient = identity_matrix;
    v.flat_z = 0.98f;
    // The depth range stays between 31.25 and 1000 whatever the far clip is. With w_far 200 the
    // depth factor is 0.98 / 200 = 0.0049, which puts a point at the far distance at z = 0.98.
    v.w_far_used = v.w_far < 31.25f ? 31.25f : v.w_far >= 1000.0f ? 1000.0f : v.w_far;
    v.depth_factor = perspective ? 0.98f / v.w_far_used : 0.98f;
    // A point on the right edge has x = depth * fov_scale, so after this division its scaled x
    // equals its scaled z. Without perspective the half width maps to 0.98, which matches flat_z.
    v.x_scale = v.depth_factor / v.fov_scale;
    v.y_scale = v.depth_factor / (v.fov_scale * v.aspect_h);
    v.inv_depth_factor = 1.0f / v.depth_factor;
    v.scaled_matrix.rvec = orient->rvec * v.x_scale;
    v.scaled_matrix.uvec = orient->uvec * v.y_scale;
    v.scaled_matrix.fvec = orient->fvec * v.depth_factor;
    gr_refresh_view();
    // Fog distances are in view units: follow this frame's depth factor.
    gr_fog_depth_factor = v.depth_factor;
    if (gr_screen.fog_on) gr_screen.fog_scale = 255.0f / gr_depth_of(gr_screen.fog_far);
}

// Rebuilding the planes also undoes a rectangle set by gr_set_view_rect. A plane's index is its
// bit in the mask of gr_box_outside_masked, and the optional far plane comes last so that the
// others keep theirs.
void gr_refresh_view() {
    if (!device()) return;
    gr_view_info &v = gr_view;
    v.far_z = v.w_far * v.depth_factor;
    const matrix &m = v.orient_world;
    const vector &eye = v.eye_world;
    const float s = v.fov_scale, sh = v.fov_scale * v.aspect_h;
    int n = 0;
    if (v.perspective) {
        // Normals point out of the view. For a point 2 ahead and 3 to the left with s = 1, the
        // left distance before normalising is -(-3 + 2) = 1, so it is outside.
        set_plane(v.planes[n++], GR_CODE_LEFT, -(m.rvec + m.fvec * s), eye);
        set_plane(v.planes[n++], GR_CODE_RIGHT, m.rvec - m.fvec * s, eye);
        set_plane(v.planes[n++], GR_CODE_BOTTOM, -(m.uvec + m.fvec * sh), eye);
        set_plane(v.planes[n++], GR_CODE_TOP, m.uvec - m.fvec * sh, eye);
        set_plane(v.planes[n++], GR_CODE_BEHIND, -m.fvec, eye);
        if (v.far_clip_on) set_plane(v.planes[n++], GR_CODE_FAR, m.fvec, eye + m.fvec * v.w_far);
    } else {
        set_plane(v.planes[n++], GR_CODE_LEFT, -m.rvec, eye - m.rvec * s);
        set_plane(v.planes[n++], GR_CODE_RIGHT, m.rvec, eye + m.rvec * s);
        set_plane(v.planes[n++], GR_CODE_BOTTOM, -m.uvec, eye - m.uvec * sh);
        set_plane(v.planes[n++], GR_CODE_TOP, m.uvec, eye + m.uvec * sh);
    }
    v.plane_count = n;
}

// Corners are pixels from the clip rectangle's origin, without its offset. Only the side planes
// are narrowed, until gr_refresh_view next runs; clip codes and projection still cover the full
// view.
void gr_set_view_rect(bool full, int x1, int y1, int x2, int y2) {
    if (!device()) return;
    if (full) {
        gr_refresh_view();
        return;
    }
    // Each side plane holds the rays of its two corners and faces away from
    // the rectangle along the screen axis, so an inverted rectangle sees
    // nothing rather than the outside of itself.
    ray tl, tr, br, bl;
    gr_screen_ray(&tl, (float)x1, (float)y1);
    gr_screen_ray(&tr, (float)x2, (float)y1);
    gr_screen_ray(&br, (float)x2, (float)y2);
    gr_screen_ray(&bl, (float)x1, (float)y2);
    const matrix &m = gr_view.orient_world;
    auto side = [&](gr_view_plane &rec, uint8_t code, const ray &a, const ray &b,
                    const vector &out_dir) {
        vector n;
        if (gr_view.perspective) {
            vector_cross(n, a.dir, b.dir);
        } else {
            // These rays are parallel, so their cross product would be zero; the edge between
            // their origins spans the plane instead.
            vector_cross(n, b.origin - a.origin, m.fvec);
        }
        if (vector_dot(n, out_dir) < 0.0f) n = -n;
        set_plane(rec, code, n, a.origin);
    };
    for (int i = 0; i < gr_view.plane_count; i++) {
        gr_view_plane &rec = gr_view.planes[i];
        switch (rec.code) {
        case GR_CODE_LEFT:
            side(rec, rec.code, tl, bl, -m.rvec);
            break;
        case GR_CODE_RIGHT:
            side(rec, rec.code, tr, br, m.rvec);
            break;
        case GR_CODE_BOTTOM:
            side(rec, rec.code, bl, br, -m.uvec);
            break;
        case GR_CODE_TOP:
            side(rec, rec.code, tl, tr, m.uvec);
            break;
        default:
            break;
        }
    }
}

// The planes and far_z follow at once, but depth_factor keeps its value until the next
// gr_start_frame_3d.
void gr_set_wfar(float d) {
    if (!device()) return;
    if (d > 1.0f) {
        gr_view.far_clip_on = 1;
        gr_view.w_far = d;
    } else {
        gr_view.far_clip_on = 0;
        gr_view.w_far = 0.0f;
    }
    gr_refresh_view();
}

// Brings the view into the object's space instead of moving the object's points: with eye and
// scaled axes in local coordinates, gr_rotate_vertex gives a local point the result its world
// position would have. pos and orient are relative to the enclosing instance.
bool gr_start_instance(const vector *pos, const matrix *orient) {
    if (!device()) return false;
    if (gr_instance_depth >= GR_INSTANCE_DEPTH) {
        instance_refused++;
        return false;
    }
    gr_view_info &v = gr_view;
    instance_stack[gr_instance_depth++] = {v.scaled_matrix, v.eye_local, v.instance_orient,
                                           v.instance_pos};
    vector_rotate(v.eye_local, v.eye_local - *pos, *orient);
    matrix s = v.scaled_matrix;
    vector_rotate(v.scaled_matrix.rvec, s.rvec, *orient);
    vector_rotate(v.scaled_matrix.uvec, s.uvec, *orient);
    vector_rotate(v.scaled_matrix.fvec, s.fvec, *orient);
    vector p;
    // pos is in the enclosing instance's axes, so it is turned to world axes with instance_orient
    // before the multiplication below replaces that. If the outer rvec is (0, 0, -1), a pos of (1,
    // 0, 0) adds (0, 0, -1).
    vector_unrotate(p, *pos, v.instance_orient);
    v.instance_pos += p;
    matrix acc = v.instance_orient;
    matrix_multiply(acc, *orient, v.instance_orient);
    return true;
}

void gr_end_instance() {
    if (!device()) return;
    // Refused instances are the innermost, so their ends arrive first. With five open and a sixth
    // refused, the next end only lowers the counter and the one after it pops the fifth.
    if (instance_refused > 0) {
        instance_refused--;
        return;
    }
    if (gr_instance_depth <= 0) return;
    const instance_entry &e = instance_stack[--gr_instance_depth];
    gr_view.scaled_matrix = e.scaled;
    gr_view.eye_local = e.eye_local;
    gr_view.instance_orient = e.orient;
    gr_view.instance_pos = e.pos;
}

// A point exactly on an edge counts as inside. Behind the eye opposite bits can be set together: x
// = 0 with z = -1 sets both left and right.
uint8_t gr_codes_of(float x, float y, float z) {
    uint8_t c = 0;
    if (x > z) c |= GR_CODE_RIGHT;
    if (y > z) c |= GR_CODE_TOP;
    if (-z > x) c |= GR_CODE_LEFT;
    if (-z > y) c |= GR_CODE_BOTTOM;
    if (gr_view.perspective) {
        if (z <= 0.0f) c |= GR_CODE_BEHIND;
        if (gr_view.far_clip_on && z > gr_view.far_z) c |= GR_CODE_FAR;
    }
    return c;
}

uint8_t gr_code_vertex(gr_vertex *v) {
    return v->codes = gr_codes_of(v->x, v->y, v->z);
}

uint8_t gr_rotate_vertex(gr_vertex *out, const vector *p) {
    if (!device()) return 0;
    const vector d = *p - gr_view.eye_local;
    const matrix &m = gr_view.scaled_matrix;
    out->x = vector_dot(m.rvec, d);
    out->y = vector_dot(m.uvec, d);
    out->z = gr_view.perspective ? vector_dot(m.fvec, d) : gr_view.flat_z;
    out->flags = 0;
    return gr_code_vertex(out);
}

// The flags make a second call return early, so a caller that changes x, y or z must clear them
// first. With half_w 320 and x / z = 0.5, ex is 1.5 and sx is 480 plus the offset.
uint8_t gr_project_vertex(gr_vertex *v) {
    if (!device()) return 0;
    if (v->flags & (GR_VERTEX_PROJECTED | GR_VERTEX_UNPROJECTABLE)) return v->flags;
    if (gr_projection_guard && v->z <= 0.0f) {
        v->flags |= GR_VERTEX_UNPROJECTABLE;
        return v->flags;
    }
    v->flags |= GR_VERTEX_PROJECTED;
    const float w = v->z == 0.0f ? FLT_MAX : 1.0f / v->z;
    v->rhw = w;
    // Only the written depth moves nearer; the pixel position keeps the plain w. The test holds a
    // positive bias below a twentieth of z: bias 0.001 at z 0.1 gives 1 / 0.099, about 10.1
    // instead of 10.
    if (gr_rhw_bias != 0.0f && v->z > 20.0f * gr_rhw_bias) v->rhw = 1.0f / (v->z - gr_rhw_bias);
    float ex = 1.0f + v->x * w, ey = 1.0f - v->y * w;
    if (gr_projection_guard) {
        ex = ex < 0.0f ? 0.0f : ex > 2.0f ? 2.0f : ex;
        ey = ey < 0.0f ? 0.0f : ey > 2.0f ? 2.0f : ey;
    }
    v->sx = gr_view.half_w * ex + (float)gr_screen.offset_x;
    v->sy = gr_view.half_h * ey + (float)gr_screen.offset_y;
    return v->flags;
}

bool gr_point_to_screen(const vector *p, float *sx, float *sy) {
    if (!device()) return false;
    gr_vertex v;
    if (gr_rotate_vertex(&v, p)) return false;
    if (gr_project_vertex(&v) & GR_VERTEX_UNPROJECTABLE) return false;
    *sx = v.sx;
    *sy = v.sy;
    return true;
}

float gr_3d_size(const vector *p) {
    if (!device()) return 0.0f;
    return vector_distance(*p, gr_view.eye_world) * gr_view.fov_scale;
}

float gr_radius_to_screen(const gr_vertex *v, const float *r) {
    if (!device()) return 0.0f;
    return gr_view.half_w * *r * gr_view.x_scale / v->z;
}

float gr_depth_of(float d) {
    return device() ? gr_view.depth_factor * d : 0.0f;
}

float gr_distance_of_depth(const gr_vertex *v) {
    return device() ? gr_view.inv_depth_factor * v->z : 0.0f;
}

// Normal and point are in the current instance's space, as eye_local is. An edge-on face is hidden
// in perspective but visible without it.
bool gr_face_visible(const vector *normal, const vector *point) {
    if (!device()) return false;
    if (gr_view.perspective) return vector_dot(gr_view.eye_local - *point, *normal) > 0.0f;
    return vector_dot(gr_view.scaled_matrix.fvec, *normal) <= 0.0f;
}

bool gr_point_visible(const plane *p) {
    if (!device()) return false;
    if (gr_view.perspective) return dist(*p, gr_view.eye_local) > 0.0f;
    return vector_dot(gr_view.scaled_matrix.fvec, p->normal) <= 0.0f;
}

bool gr_sphere_outside(const vector *centre, float radius) {
    if (!device()) return false;
    for (int i = 0; i < gr_view.plane_count; i++)
        if (dist(gr_view.planes[i].pl, *centre) > radius) return true;
    return false;
}

bool gr_box_outside(const vector *min, const vector *max) {
    if (!device()) return false;
    for (int i = 0; i < gr_view.plane_count; i++) {
        const gr_view_plane &rec = gr_view.planes[i];
        vector c;
        bbox_corner(c, rec.near_corner, *min, *max);
        if (dist(rec.pl, c) > 0.0f) return true;
    }
    return false;
}

// Bit i of mask says planes[i] still needs testing. It is cleared once the box is wholly inside
// that plane, so boxes contained in this one can skip it: 0x1F becomes 0x1C when planes 0 and 1
// are settled. An outside result leaves the mask unchanged.
bool gr_box_outside_masked(const vector *min, const vector *max, int *mask) {
    if (!device() || !mask) return false;
    int keep = *mask;
    for (int i = 0; i < gr_view.plane_count; i++) {
        if (!(*mask & 1 << i)) continue;
        const gr_view_plane &rec = gr_view.planes[i];
        vector c;
        bbox_corner(c, rec.near_corner, *min, *max);
        if (dist(rec.pl, c) > 0.0f) return true;
        bbox_corner(c, rec.far_corner, *min, *max);
        if (dist(rec.pl, c) <= 0.0f) keep &= ~(1 << i);
    }
    *mask = keep;
    return false;
}

void gr_plane_to_local(const gr_view_plane *rec, plane *out, const matrix *orient,
                       const vector *pos) {
    plane p;
    vector_rotate(p.normal, rec->pl.normal, *orient);
    // With a unit normal this is d plus normal dot pos, the plane as seen from the box's origin:
    // normal (1, 0, 0), d = -10 and pos (4, 0, 0) give -6.
    p.d = vector_dot(rec->pl.normal, rec->pl.normal * rec->pl.d + *pos);
    plane_copy(*out, p);
}

bool gr_obox_outside(const matrix *orient, const vector *pos, const vector *min,
                     const vector *max) {
    if (!device()) return false;
    for (int i = 0; i < gr_view.plane_count; i++) {
        plane local;
        gr_plane_to_local(&gr_view.planes[i], &local, orient, pos);
        int near_code, far_code;
        dir_octant(local.normal, near_code, far_code);
        vector c;
        bbox_corner(c, near_code, *min, *max);
        if (dist(local, c) > 0.0f) return true;
    }
    return false;
}

// Gives 1 when the box is outside some plane, 0 when it straddles at least one and -1 when it is
// inside them all.
int gr_segment_visible(const vector *min, const vector *max) {
    if (!device()) return 0;
    int result = -1;
    for (int i = 0; i < gr_view.plane_count; i++) {
        const gr_view_plane &rec = gr_view.planes[i];
        vector c;
        bbox_corner(c, rec.near_corner, *min, *max);
        if (dist(rec.pl, c) > 0.0f) return 1;
        bbox_corner(c, rec.far_corner, *min, *max);
        if (dist(rec.pl, c) > 0.0f) result = 0;
    }
    return result;
}

void gr_get_view(vector *pos, matrix *orient) {
    if (pos) *pos = gr_view.eye_world;
    if (orient) *orient = gr_view.orient_world;
}

void gr_screen_ray(ray *out, float sx, float sy) {
    const gr_view_info &v = gr_view;
    const float nx = (sx - v.half_w) / v.half_w, ny = -(sy - v.half_h) / v.half_h;
    vector d = screen_dir(nx, ny);
    if (v.perspective) {
        out->origin = v.eye_world;
        out->dir = vector_normalized(out->dir, d);
    } else {
        out->origin = v.eye_world + d;
        out->dir = v.orient_world.fvec;
    }
}
