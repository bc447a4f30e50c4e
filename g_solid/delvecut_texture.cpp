/*
 * Chooses textures for solid faces and computes the u and v of their corners. The mode, scale and
 * wall, ceiling and floor bitmaps are module-wide, so callers set them before
 * delvecut_apply_texture, which textures one face by the current mode. The align functions instead
 * walk a solid's selected faces, keep each face's texture and recompute only its coordinates,
 * using the shared scale but not the mode. Both paths divide the scale by the bitmap's size, so a
 * bitmap of unknown size needs its own handling in each.
 */
#include "g_solid/delvecut_texture.h"

#include "g_solid/face.h"
#include "g_solid/hooks.h"
#include "ysdk/math/matrix.h"

#include <cmath>

namespace {

// These settings persist between calls; a change affects later mappings, not faces already
// textured.
int g_mode = DELVECUT_TEX_AXIS;
// -1 means no bitmap. The setters ignore negative handles, so they cannot bring this value back.
int g_wall = -1;
int g_ceiling = -1;
int g_floor = -1;
float g_scale = 32.0f;

const char *const k_default_texture = "Rck_Default.tga";

// Size of a bitmap; an unknown handle has size 0 x 0.
void texture_size(int bm, int &w, int &h) {
    w = h = 0;
    // Zeroed again on failure, because the hook may have written to w or h before returning false.
    if (bm < 0 || !g_hooks.bitmap_size || !g_hooks.bitmap_size(bm, &w, &h)) w = h = 0;
}

// Corners form a closed ring, so the test comes after the step. The callback must leave the
// corner's next link intact, since it is read afterwards.
template <typename Fn> void each_corner(g_face *f, Fn fn) {
    g_face_vertex *c = f->corners;
    if (!c) return;
    do {
        fn(c);
        c = c->next;
    } while (c != f->corners);
}

// Local to world: x along rvec, y along uvec, z along fvec.
vector place(const vector &p, const vector &position, const matrix &m) {
    return m.rvec * p.x + m.uvec * p.y + m.fvec * p.z + position;
}

// World to local for a rotation.
vector unplace(const vector &p, const vector &position, const matrix &m) {
    // Dot products undo the rotation only while the matrix rows are unit length and perpendicular.
    vector d = p - position;
    return {vector_dot(d, m.rvec), vector_dot(d, m.uvec), vector_dot(d, m.fvec)};
}

} // namespace

int (*delvecut_bitmap_loader)(const char *name) = nullptr;

void delvecut_set_texture(int bm) {
    if (bm >= 0) g_wall = bm;
}

void delvecut_set_ceiling_texture(int bm) {
    if (bm >= 0) g_ceiling = bm;
}

void delvecut_set_floor_texture(int bm) {
    if (bm >= 0) g_floor = bm;
}

void delvecut_set_texture_mode(int mode) {
    g_mode = mode;
}

void delvecut_set_texture_scale(float scale) {
    g_scale = scale;
}

int delvecut_get_texture_mode() {
    return g_mode;
}

float delvecut_get_texture_scale() {
    return g_scale;
}

int delvecut_get_texture() {
    return g_wall;
}

int delvecut_get_ceiling_texture() {
    return g_ceiling;
}

int delvecut_get_floor_texture() {
    return g_floor;
}

void delvecut_reset_texturing() {
    g_mode = DELVECUT_TEX_AXIS;
    g_scale = 32.0f;
    // Without a loader all three handles become -1, written directly because the setters would
    // refuse it.
    int bm = delvecut_bitmap_loader ? delvecut_bitmap_loader(k_default_texture) : -1;
    g_wall = g_ceiling = g_floor = bm;
}

void delvecut_apply_texture(g_solid *, g_face *f) {
    if (!f) return;
    switch (g_mode) {
    case DELVECUT_TEX_SET:
        f->attr.texture = g_wall;
        break;
    case DELVECUT_TEX_PLANAR: {
        int w, h;
        texture_size(f->attr.texture, w, h);
        if (w <= 0 || h <= 0) texture_size(g_wall, w, h);
        f->attr.texture = g_wall;
        // Without a known size there is no scale to map by; the corners keep
        // their coordinates.
        if (w <= 0 || h <= 0) break;
        matrix m;
        // The normal becomes fvec, leaving rvec and uvec in the face's plane as the directions of
        // u and v.
        matrix_from_fvec(m, f->pl.normal);
        vector origin;
        plane_get_point(origin, f->pl);
        float su = g_scale / (float)w, sv = g_scale / (float)h;
        each_corner(f, [&](g_face_vertex *c) {
            vector r = c->vertex->pos - origin;
            c->u = vector_dot(r, m.rvec) * su;
            c->v = -vector_dot(r, m.uvec) * sv;
        });
        break;
    }
    case DELVECUT_TEX_AXIS: {
        int axis, ua, va;
        vector_projection_axes(f->pl.normal, axis, ua, va);
        int bm = g_wall;
        if (axis == 1) {
            // Only faces pointing mostly along y get here: upward ones take the floor bitmap,
            // downward ones the ceiling's. If that handle is unset, the wall bitmap stays.
            int special = f->pl.normal.y >= 0.0f ? g_floor : g_ceiling;
            if (special >= 0) bm = special;
        }
        f->attr.texture = bm;
        int w, h;
        texture_size(bm, w, h);
        // An unknown size collapses the coordinates to zero here, whereas planar mode leaves them
        // alone.
        float su = w > 0 ? g_scale / (float)w : 0.0f;
        float sv = h > 0 ? g_scale / (float)h : 0.0f;
        each_corner(f, [&](g_face_vertex *c) {
            c->u = su * c->vertex->pos[ua];
            c->v = sv * c->vertex->pos[va];
        });
        break;
    }
    // DELVECUT_TEX_KEEP and unknown modes end here with the face untouched.
    default:
        break;
    }
}

void delvecut_align_textures_placed(g_solid *s, const vector &position, const matrix &orientation) {
    for (int i = 0; i < s->selected_faces.count; i++) {
        g_face *f = s->selected_faces[i];
        int w, h;
        texture_size(f->attr.texture, w, h);
        if (f->attr.texture < 0 || w <= 0 || h <= 0 || !f->corners) continue;
        float su = g_scale / (float)w, sv = g_scale / (float)h;
        // The placed face's normal: a rigid turn of the face's own.
        vector n = orientation.rvec * f->pl.normal.x + orientation.uvec * f->pl.normal.y +
                   orientation.fvec * f->pl.normal.z;
        // The axis is picked from the turned normal, so the mapping follows how the face lies once
        // placed.
        int axis, ua, va;
        vector_projection_axes(n, axis, ua, va);
        each_corner(f, [&](g_face_vertex *c) {
            vector p = place(c->vertex->pos, position, orientation);
            if (axis == 1) {
                // The sign of u flips with the facing. With su 0.5 and p.x 10, an upward face gets
                // -5 and a downward one 5.
                c->u = su * p.x * (n.y > 0.0f ? -1.0f : 1.0f);
                c->v = sv * p.z;
            } else if (axis == 0) {
                c->u = su * p.z * (n.x > 0.0f ? 1.0f : -1.0f);
                c->v = -(sv * p.y);
            } else {
                c->u = su * p.x * (n.z > 0.0f ? -1.0f : 1.0f);
                c->v = -(sv * p.y);
            }
        });
    }
}

void delvecut_align_textures_planar(g_solid *s, const vector &position, const matrix &orientation,
                                    const vector &origin, const matrix &axes) {
    for (int i = 0; i < s->selected_faces.count; i++) {
        g_face *f = s->selected_faces[i];
        int w, h;
        texture_size(f->attr.texture, w, h);
        if (f->attr.texture < 0 || w <= 0 || h <= 0) continue;
        each_corner(f, [&](g_face_vertex *c) {
            // Undoes the placement first, then enters the texture frame; its z is dropped,
            // projecting along axes.fvec.
            vector p = unplace(unplace(c->vertex->pos, position, orientation), origin, axes);
            c->u = g_scale / (float)w * p.x;
            c->v = g_scale / (float)h * p.y;
        });
    }
}

void delvecut_align_textures_cylinder(g_solid *s, const vector &position, const matrix &orientation,
                                      const vector &origin, const matrix &axes, float u_factor) {
    const float two_pi = 6.2831855f;
    for (int i = 0; i < s->selected_faces.count; i++) {
        g_face *f = s->selected_faces[i];
        int w, h;
        texture_size(f->attr.texture, w, h);
        if (f->attr.texture < 0 || w <= 0 || h <= 0) continue;
        // Finds faces crossing angle zero, where the angle jumps from two pi back to 0: on the
        // positive x side they have corners on both sides of z = 0.
        bool below = false, above = false;
        each_corner(f, [&](g_face_vertex *c) {
            vector p = unplace(unplace(c->vertex->pos, position, orientation), origin, axes);
            if (p.x > 0.0f) {
                if (p.z < 0.0f)
                    below = true;
                else
                    above = true;
            }
        });
        bool seam = below && above;
        each_corner(f, [&](g_face_vertex *c) {
            vector p = unplace(unplace(c->vertex->pos, position, orientation), origin, axes);
            float a = std::atan2(p.z, p.x);
            if (a < 0.0f) a += two_pi;
            // Keeps a crossing face continuous: corners at 350 and 10 degrees become 350 and 370,
            // so the texture spans 20 degrees instead of running 340 backwards.
            if (seam && p.z >= 0.0f) a += two_pi;
            c->u = u_factor * a * g_scale / (float)w;
            c->v = g_scale / (float)h * p.y;
        });
    }
}
