/*
 * Draws sprites, beams, lines, spheres, arrows and loose polygons given as points in space. Most
 * shapes become four points that pass through polygon_of_points, which rotates them into view
 * space, and then gr_direct3d_polygon, which rejects, clips, projects and submits them. Lines take
 * a similar path of their own, gr_direct3d_beam_ex builds its corners on the screen, and
 * gr_direct3d_face_poly writes straight into the vertex batch. Clipping may replace vertices with
 * pooled ones, so each clipping path has to return these on its way out.
 */
#include "ysdk/gr/directx/gr_d3d_render.h"

#include "ysdk/bmpman/bmpman.h"
#include "ysdk/gr/directx/gr_direct3d.h"
#include "ysdk/gr/directx/gr_direct3d_texture.h"
#include "ysdk/gr/gr.h"
#include "ysdk/gr/gr_3d.h"
#include "ysdk/gr/gr_clip.h"

#include <algorithm>
#include <cmath>

namespace {

// Clipped lists mix the caller's vertices with ones the clipper took from its pool. Only the
// flagged ones are returned; the caller's own are left alone.
void give_back(gr_vertex *v) {
    if (v->flags & GR_VERTEX_FROM_POOL) clip_vertex_free(v);
}

// The view's forward direction in the current instance's space.
vector view_forward() {
    // The matrix carries the view's scale, so its forward row has to be normalised before it can
    // serve as a direction or measure depth.
    vector f = gr_view.scaled_matrix.fvec;
    vector_normalize_safe(f);
    return f;
}

vector normalized(const vector &v) {
    vector out;
    return vector_normalized_safe(out, v);
}

vector cross(const vector &a, const vector &b) {
    vector out;
    return vector_cross(out, a, b);
}

// Sprite half extents from the current bitmap's aspect; false for a bitmap
// of no width.
bool sprite_extents(float radius, float *hw, float *hh) {
    *hw = *hh = radius;
    // Without a bitmap the sprite is square. Otherwise the shorter side keeps the radius and the
    // longer one grows: radius 1 with a 64 by 128 bitmap gives half extents of 1 and 2.
    if (gr_screen.current_bitmap < 0) return true;
    int w = 0, h = 0;
    bm_get_size(gr_screen.current_bitmap, &w, &h);
    // A width of 0 is refused before it is used as a divisor below.
    if (w == 0) return false;
    if (w < h) *hh = radius * (float)h / (float)w;
    if (h < w) *hw = radius * (float)w / (float)h;
    return true;
}

// Draws a quad that always faces the viewer. Only the centre is rotated; the corners are laid out
// around it in view space at the same depth, turned by angle. pull is a distance by which the
// depth is brought nearer, without changing the place or size on screen.
bool marker(const vector *pos, float angle, float hw, float hh, float pull, gr_mode mode,
            bool zbias) {
    gr_vertex c;
    gr_rotate_vertex(&c, pos);
    if (gr_project_vertex(&c) & GR_VERTEX_UNPROJECTABLE) return false;
    const float s = std::sin(angle), k = std::cos(angle);
    const float xs = gr_view.x_scale, ys = gr_view.y_scale;
    const float X = c.x, Y = c.y, Z = c.z;
    // The view scale is applied after the turn, so the sprite rotates as a rigid shape even when x
    // and y are scaled differently. At angle 0 the corners run bottom left, bottom right, top
    // right, top left, matching the texture coordinates below.
    const float dx[4] = {(hh * s - hw * k) * xs, (hh * s + hw * k) * xs, (hw * k - hh * s) * xs,
                         (-hh * s - hw * k) * xs};
    const float dy[4] = {(-hw * s - hh * k) * ys, (hw * s - hh * k) * ys, (hw * s + hh * k) * ys,
                         (hh * k - hw * s) * ys};
    const float us[4] = {0, 1, 1, 0}, vs[4] = {1, 1, 0, 0};
    gr_vertex v[4] = {};
    gr_vertex *p[4];
    uint8_t and_codes = 0xFF;
    for (int i = 0; i < 4; i++) {
        v[i].x = X + dx[i];
        v[i].y = Y + dy[i];
        v[i].z = Z;
        v[i].u = us[i];
        v[i].v = vs[i];
        and_codes &= gr_code_vertex(&v[i]);
        p[i] = &v[i];
    }
    // A bit left in all four codes means every corner is outside the same plane, so nothing can
    // show.
    if (and_codes) return false;
    const float d = gr_depth_of(pull);
    // Keeps the depth above zero: at Z 10 a pull of 2 gives 8, but at Z 1.5 the same pull is
    // dropped and 1.5 stays.
    const float depth = d >= Z ? Z : Z - d;
    if (zbias) gr_set_zbias(16);
    return gr_direct3d_polygon(4, p, GR_TMAP_UV, mode, true, depth);
}

// Rotates world points and draws them as one textured polygon in the
// current colour.
bool polygon_of_points(int n, const vector *pts, const float *uvs, int flags, gr_mode mode) {
    // Below three points there is no area, and the local arrays hold no more than
    // GR_CLIP_MAX_VERTS. Without uvs the texture coordinates stay 0.
    if (n < 3 || n > GR_CLIP_MAX_VERTS) return false;
    gr_vertex v[GR_CLIP_MAX_VERTS];
    gr_vertex *p[GR_CLIP_MAX_VERTS];
    for (int i = 0; i < n; i++) {
        v[i] = gr_vertex{};
        gr_rotate_vertex(&v[i], &pts[i]);
        if (uvs) {
            v[i].u = uvs[2 * i];
            v[i].v = uvs[2 * i + 1];
        }
        p[i] = &v[i];
    }
    return gr_direct3d_polygon(n, p, flags, mode, false, 0.0f);
}

} // namespace

// The vertices must already be rotated and carry their clip codes. They are projected in place,
// and force_z also overwrites their depth, so a vertex shared between polygons should be copied
// first. Returns false when nothing was submitted.
bool gr_direct3d_polygon(int n, gr_vertex **verts, int flags, gr_mode mode, bool force_z, float z) {
    if (n <= 0) return false;
    uint8_t or_codes = 0, and_codes = 0xFF;
    for (int i = 0; i < n; i++) {
        or_codes |= verts[i]->codes;
        and_codes &= verts[i]->codes;
    }
    if (and_codes) return false;
    gr_vertex *list[GR_CLIP_LIST_SIZE], *work[GR_CLIP_LIST_SIZE];
    gr_vertex **out = verts;
    if (gr_projection_guard && or_codes) {
        // More corners than the clip lists hold: refused, not overrun.
        if (n > GR_CLIP_MAX_VERTS) return false;
        // The clipper works on pointer lists, so the caller's array is copied and stays as it was.
        // The result may be in either list and n may change, which is why only out and n are used
        // from here on.
        std::copy(verts, verts + n, list);
        uint8_t codes[2] = {or_codes, and_codes};
        const int attr = flags & (GR_CLIP_UV | GR_CLIP_RGB | GR_CLIP_ALPHA);
        out = clip_poly_to_frustum(list, work, &n, codes, attr);
        // Clipping can leave nothing even though the first test passed, for example when a polygon
        // passes a corner of the view without entering it.
        if (n == 0 || codes[1]) {
            clip_free_list(out, n);
            return false;
        }
    }
    bool ok = true;
    for (int i = 0; i < n && ok; i++)
        if (gr_project_vertex(out[i]) & GR_VERTEX_UNPROJECTABLE) ok = false;
    if (ok) {
        // Depth is replaced only after projection, so the screen position still comes from the
        // real depth. rhw has to follow it: z 8 gives 0.125. z must not be 0.
        if (force_z)
            for (int i = 0; i < n; i++) {
                out[i]->z = z;
                out[i]->rhw = 1.0f / z;
            }
        gr_direct3d_tmap(n, out, flags, mode);
    }
    // Runs also when projection failed, since the pooled vertices have to go back either way.
    for (int i = 0; i < n; i++)
        give_back(out[i]);
    return ok;
}

// Both ends must be rotated with their codes set. They are projected in place unless the clipper
// puts a pooled vertex in their stead.
bool gr_direct3d_line_rotated(gr_vertex *a, gr_vertex *b, gr_mode mode) {
    if (a->codes & b->codes) return false;
    gr_vertex *p = a, *q = b;
    // Every exit after this point goes through here, so ends replaced by clipping are returned
    // whether or not the line was drawn.
    auto done = [&](bool result) {
        give_back(p);
        give_back(q);
        return result;
    };
    if (a->codes | b->codes) {
        clip_line_to_frustum(&p, &q, a->codes | b->codes);
        // A code still set after clipping means the line missed the view, although its ends were
        // outside different planes.
        if (p->codes | q->codes) return done(false);
    }
    if ((gr_project_vertex(p) | gr_project_vertex(q)) & GR_VERTEX_UNPROJECTABLE) return done(false);
    // Premultiplied on cards that can neither select nor modulate the vertex alpha.
    if (!gr_direct3d_draw_line(
            mode, {p->sx, p->sy, gr_depth_scale(p->rhw), p->rhw, 0, GR_D3D_NO_FOG, 0, 0, 0, 0},
            {q->sx, q->sy, gr_depth_scale(q->rhw), q->rhw, 0, GR_D3D_NO_FOG, 0, 0, 0, 0}, true))
        return done(false);
    return done(true);
}

bool gr_direct3d_line_world(const vector *p1, const vector *p2, gr_mode mode) {
    gr_vertex a = {}, b = {};
    gr_rotate_vertex(&a, p1);
    gr_rotate_vertex(&b, p2);
    return gr_direct3d_line_rotated(&a, &b, mode);
}

bool gr_direct3d_marker(const vector *pos, float angle, float radius, gr_mode mode) {
    float hw, hh;
    if (!sprite_extents(radius, &hw, &hh)) return false;
    // The sprite's own radius is used as the pull, so its depth is that of its front and surfaces
    // close behind the centre do not cut into it.
    return marker(pos, angle, hw, hh, radius, mode, true);
}

// Takes full width and height, halved here, and ignores the bitmap's shape. The pull is half the
// width and no z bias is set.
bool gr_direct3d_marker_ex(const vector *pos, float angle, float width, float height,
                           gr_mode mode) {
    return marker(pos, angle, width * 0.5f, height * 0.5f, width * 0.5f, mode, false);
}

bool gr_direct3d_oriented_bitmap(const vector *pos, const matrix *orient, float size,
                                 gr_mode mode) {
    float hw, hh;
    if (!sprite_extents(size, &hw, &hh)) return false;
    // The sprite lies in the plane of the right and up vectors and does not turn to the viewer.
    // The corners start top left and go round, in step with the texture coordinates.
    const vector r = orient->rvec * hw, u = orient->uvec * hh;
    const vector pts[4] = {*pos - r + u, *pos + r + u, *pos + r - u, *pos - r - u};
    static const float uvs[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    return polygon_of_points(4, pts, uvs, GR_TMAP_UV, mode);
}

// A flat strip turned about its length to face the eye: the sideways vector is at right angles to
// both the beam and the line from the eye to its middle. The texture's v runs along the beam. The
// result is true even if it fell outside the view.
bool gr_direct3d_beam(const vector *p1, const vector *p2, float width, gr_mode mode) {
    const vector mid = (*p1 + *p2) * 0.5f;
    const vector n = normalized(cross(*p2 - *p1, mid - gr_view.eye_local)) * (width * 0.5f);
    const vector pts[4] = {*p1 + n, *p2 + n, *p2 - n, *p1 - n};
    static const float uvs[8] = {0, 0, 0, 1, 1, 1, 1, 0};
    polygon_of_points(4, pts, uvs, GR_TMAP_UV, mode);
    return true;
}

// Works in pixels, so the beam keeps its shape on screen however it is seen. Returns the mean
// distance of the two ends, or 0 when it was not drawn. A max_length of 1 or less means no limit.
float gr_direct3d_beam_ex(const vector *p1, float w1, const vector *p2, float w2, gr_mode mode,
                          float max_length) {
    gr_vertex a = {}, b = {};
    gr_rotate_vertex(&a, p1);
    gr_rotate_vertex(&b, p2);
    if ((gr_project_vertex(&a) | gr_project_vertex(&b)) & GR_VERTEX_UNPROJECTABLE) return 0.0f;
    if (a.codes & b.codes) return 0.0f;
    float sw1 = gr_radius_to_screen(&a, &w1), sw2 = gr_radius_to_screen(&b, &w2);
    float dx = b.sx - a.sx, dy = b.sy - a.sy;
    float len = std::sqrt(dx * dx + dy * dy);
    // Shortens the beam from the second end and takes the width at the cut. For 200 pixels with a
    // limit of 50 the factor is 0.25, so widths of 8 and 16 become 8 and 10. The second end's
    // depth is left as it was.
    if (max_length > 1.0f && len > max_length) {
        const float f = max_length / len;
        dx *= f;
        dy *= f;
        b.sx = a.sx + dx;
        b.sy = a.sy + dy;
        sw2 = sw1 + (sw2 - sw1) * f;
        len = max_length;
    }
    const float result = (gr_distance_of_depth(&a) + gr_distance_of_depth(&b)) * 0.5f;
    const float v = std::max(1.0f, std::max(sw1, sw2));
    float L, angle;
    if (len >= v) {
        L = len;
        angle = std::atan2(dy, dx);
    } else {
        // A beam shorter than its widest end, such as one seen nearly end on, is drawn as long as
        // it is wide, and its widths grow by the missing length. Widths 10 and 6 with length 7
        // give length 10 and widths 10 and 9.
        L = v;
        sw1 = std::min(sw1 + v - len, v);
        sw2 = std::min(sw2 + v - len, v);
        angle = std::fabs(dx) > 0.01f ? std::atan2(dy, dx) : 0.0f;
    }
    // Neither end gets thinner than one pixel, so a distant beam does not vanish.
    sw1 = std::max(sw1, 1.0f);
    sw2 = std::max(sw2, 1.0f);
    const float mx = (a.sx + b.sx) * 0.5f, my = (a.sy + b.sy) * 0.5f;
    const float ax = std::cos(angle), ay = std::sin(angle), nx = -ay, ny = ax;
    const float along[4] = {-L / 2, L / 2, L / 2, -L / 2};
    const float across[4] = {sw1 / 2, sw2 / 2, -sw2 / 2, -sw1 / 2};
    const float us[4] = {0, 1, 1, 0}, vs[4] = {0, 0, 1, 1};
    // Corners 0 and 3 belong to the first end and 1 and 2 to the second, the same order as in
    // along and across, so each corner gets the depth of its own end.
    const gr_vertex *ends[4] = {&a, &b, &b, &a};
    gr_vertex c[4] = {};
    gr_vertex *p[4];
    for (int i = 0; i < 4; i++) {
        c[i].sx = mx + along[i] * ax + across[i] * nx;
        c[i].sy = my + along[i] * ay + across[i] * ny;
        c[i].z = ends[i]->z;
        c[i].rhw = ends[i]->rhw;
        c[i].u = us[i];
        c[i].v = vs[i];
        c[i].r = c[i].g = c[i].b = c[i].a = 255;
        // Marks the corners as projected already, because sx, sy and rhw are filled in by hand and
        // x and y are not set.
        c[i].flags = GR_VERTEX_PROJECTED;
        p[i] = &c[i];
    }
    gr_tmap(4, p, GR_TMAP_UV | GR_TMAP_RGB | GR_TMAP_ALPHA, mode);
    return result;
}

namespace {

void kite(const vector *pts, gr_mode mode) {
    static const float uvs[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    const gr_color c = gr_screen.current_color;
    // Hands the current bitmap and colour back in, since gr_direct3d_poly sets both; the strip is
    // drawn with what the caller selected.
    gr_direct3d_poly(gr_screen.current_bitmap, 4, pts, uvs, mode, c.r, c.g, c.b, c.a);
}

} // namespace

void gr_direct3d_strip(const vector *p1, const vector *p2, float width, gr_mode mode) {
    const vector d = *p2 - *p1;
    // Points this close give no usable direction, so a sprite is drawn in place of the strip.
    if (vector_length(d) < 0.001f) {
        gr_direct3d_marker(p1, 0.0f, width, mode);
        return;
    }
    const vector f = view_forward();
    const vector across = normalized(cross(-f, d));
    // This is the part of d at right angles to the view, so the shape faces the viewer. If d is 5
    // long and 3 of that runs along the view, L is 4.
    const vector along = normalized(cross(across, -f));
    const float L = vector_dot(along, d), hw = width * 0.5f;
    // The side corners sit at p1 and the tips lie half a width beyond the strip, so the shape is
    // widest at p1 and narrows towards p2.
    const vector pts[4] = {*p1 + along * (L + hw), *p1 + across * hw, *p1 - along * hw,
                           *p1 - across * hw};
    kite(pts, mode);
}

void gr_direct3d_strip_eye(const vector *p1, const vector *p2, float width, gr_mode mode) {
    if (vector_distance(*p1, *p2) < 0.001f) {
        gr_direct3d_marker(p1, 0.0f, width, mode);
        return;
    }
    const vector f = view_forward(), eye = gr_view.eye_local;
    constexpr float nearest = 0.16f;
    vector e[2] = {*p1, *p2};
    float depth[2] = {vector_dot(e[0] - eye, f), vector_dot(e[1] - eye, f)};
    // With both ends too near or behind the eye there is nothing to draw. It also ensures that at
    // most one end is moved below, so the divisor there is above zero.
    if (depth[0] < nearest && depth[1] < nearest) return;
    for (int i = 0; i < 2; i++) {
        if (depth[i] >= nearest) continue;
        const int o = 1 - i;
        // Slides the near end along the strip to the nearest depth. Depths of -0.84 and 1.16 give
        // t 0.5, halfway to the other end.
        const float t = (nearest - depth[i]) / (depth[o] - depth[i]);
        e[i] = e[i] + (e[o] - e[i]) * t;
        depth[i] = nearest;
    }
    const int ni = depth[0] <= depth[1] ? 0 : 1;
    const vector N = e[ni], F = e[1 - ni];
    const float denom = vector_dot(F - eye, f);
    if (denom <= 0.0f) return;
    // Brings the far end along its line of sight to the near end's depth. It stays at the same
    // place on screen, but the quad now faces the viewer at one depth. With depths 2 and 8, H lies
    // a quarter of the way from the eye to F.
    const vector H = eye + (F - eye) * (vector_dot(N - eye, f) / denom);
    const vector l = normalized(H - N);
    const vector across = normalized(cross(-f, l));
    const float hw = width * 0.5f;
    const vector pts[4] = {N - l * hw - across * hw, N - l * hw + across * hw,
                           H + l * hw + across * hw, H + l * hw - across * hw};
    kite(pts, mode);
}

bool gr_direct3d_sphere(const vector *centre, float radius, gr_mode mode) {
    gr_direct3d_set_mode(mode);
    gr_vertex c = {};
    gr_rotate_vertex(&c, centre);
    float pixels = c.z > 0.0f ? gr_radius_to_screen(&c, &radius) : 0.0f;
    // The size on screen sets the number of segments, at least 5 and at most 32: 12.7 pixels gives
    // 12. A centre not in front of the eye gets 5.
    pixels = std::clamp(pixels, 5.0f, 32.0f);
    const int n = (int)pixels;
    const float step = 6.2831855f / (float)n;
    for (int axis = 0; axis < 3; axis++) {
        gr_vertex ring[33];
        for (int i = 0; i <= n; i++) {
            // The remainder makes the last point equal to the first, so the ring closes exactly.
            // At most 32 segments need 33 points, the size of the array.
            const float a = step * (float)(i % n);
            const float cs = std::cos(a) * radius, sn = std::sin(a) * radius;
            vector p = *centre;
            // A circle in the plane across the axis.
            if (axis == 0) p += vector{0, cs, sn};
            if (axis == 1) p += vector{cs, 0, sn};
            if (axis == 2) p += vector{cs, sn, 0};
            ring[i] = gr_vertex{};
            gr_rotate_vertex(&ring[i], &p);
        }
        for (int i = 0; i < n; i++)
            gr_direct3d_line_rotated(&ring[i], &ring[i + 1], mode);
        // Each ring comes with a line through the centre along its axis, reaching the sphere on
        // both sides.
        vector d = {axis == 0 ? radius : 0.0f, axis == 1 ? radius : 0.0f,
                    axis == 2 ? radius : 0.0f};
        const vector a = *centre - d, b = *centre + d;
        gr_direct3d_line_world(&a, &b, mode);
    }
    return true;
}

void gr_direct3d_arrow(float x1, float y1, float z1, float x2, float y2, float z2, int r, int g,
                       int b) {
    const vector p1 = {x1, y1, z1}, p2 = {x2, y2, z2};
    const vector d = p2 - p1;
    const float L = vector_length(d);
    if (L < 0.00001f) return;
    float ax, ay, bx, by;
    // Skips an arrow whose ends fall on the same screen point. If either end cannot be put on the
    // screen the test does not apply and the lines are tried.
    if (gr_point_to_screen(&p1, &ax, &ay) && gr_point_to_screen(&p2, &bx, &by) && ax == bx &&
        ay == by)
        return;
    vector o = cross(view_forward(), d);
    // An arrow pointing along the view gives no sideways direction, so the view's up vector is
    // used instead.
    if (vector_length(o) < 1e-6f) o = cross(gr_view.scaled_matrix.uvec, d);
    o = normalized(o) * (L / 16.0f);
    gr_set_color(r, g, b, 255);
    // The head takes the last tenth of the length and spreads a sixteenth to each side: an arrow
    // 16 long has a head 1.6 long and 1 wide each way.
    const vector base = p1 + d * 0.9f;
    const vector h1 = base + o, h2 = base - o;
    gr_direct3d_line_world(&p1, &p2, gr_mode_flat_alpha_zbuf_b);
    gr_direct3d_line_world(&h1, &p2, gr_mode_flat_alpha_zbuf_b);
    gr_direct3d_line_world(&h2, &p2, gr_mode_flat_alpha_zbuf_b);
}

bool gr_direct3d_poly(int bm, int n, const vector *points, const float *uvs, gr_mode mode, int r,
                      int g, int b, int a) {
    // The second bitmap is kept as it is. The bitmap and colour set here remain current after the
    // call.
    gr_set_bitmap(bm, gr_screen.current_bitmap2);
    gr_set_color(r, g, b, a);
    return polygon_of_points(n, points, uvs, GR_TMAP_UV, mode);
}

bool gr_direct3d_quad(const vector *p1, const vector *p2, const vector *p3, const vector *p4) {
    gr_set_bitmap(-1, -1);
    gr_set_color(0, 0, 0, 0);
    const vector *pts[4] = {p1, p2, p3, p4};
    gr_vertex v[4] = {};
    for (int i = 0; i < 4; i++) {
        gr_rotate_vertex(&v[i], pts[i]);
        v[i].r = v[i].g = 255;
        v[i].b = 127;
        // The fourth corner has alpha 0, so the triangles that use it fade out towards it.
        v[i].a = i < 3 ? 63 : 0;
    }
    // All four ways to pick three of the corners. If the points are not in one plane these are the
    // faces of a solid; a flat convex quad is covered twice, which adds up under the additive
    // mode.
    static const int tris[4][3] = {{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}};
    bool drawn = false;
    for (const auto &t : tris) {
        // Each triangle projects its own copies: clipping may not share.
        gr_vertex c[3] = {v[t[0]], v[t[1]], v[t[2]]};
        gr_vertex *p[3] = {&c[0], &c[1], &c[2]};
        drawn |=
            gr_direct3d_polygon(3, p, GR_TMAP_RGB | GR_TMAP_ALPHA, gr_mode_flat_add, false, 0.0f);
    }
    return drawn;
}

void gr_direct3d_debris_chunk(const gr_chunk_shape *chunk, int alpha) {
    static const gr_mode mode = gr_mode_make(1, 2, 3, 3, 4, 0);
    gr_set_bitmap(chunk->bitmap, -1);
    gr_set_color(255, 255, 255, alpha);
    // The eight corners are rotated once and then copied for each triangle, as the texture
    // coordinates differ per triangle and drawing changes the vertices.
    gr_vertex corners[8];
    for (int i = 0; i < 8; i++) {
        vector w;
        vector_unrotate(w, chunk->corners[i], chunk->orient);
        w += chunk->pos;
        corners[i] = gr_vertex{};
        gr_rotate_vertex(&corners[i], &w);
    }
    for (const auto &t : chunk->tris) {
        gr_vertex c[3];
        gr_vertex *p[3];
        for (int k = 0; k < 3; k++) {
            // The mask keeps the index within the eight corners: 9 would read corner 1.
            c[k] = corners[t.corner[k] & 7];
            c[k].u = t.u[k];
            c[k].v = t.v[k];
            p[k] = &c[k];
        }
        gr_direct3d_polygon(3, p, GR_TMAP_UV, mode, false, 0.0f);
    }
}

void gr_direct3d_glass_shard(const gr_shard_shape *shard) {
    static const gr_mode mode = gr_mode_make(1, 2, 3, 3, 4, 0);
    gr_set_bitmap(shard->bitmap, -1);
    gr_set_color(shard->r, shard->g, shard->b, shard->a);
    vector pts[4];
    float uvs[8];
    for (int i = 0; i < 4; i++) {
        // Corners are stored relative to the shard, so they are rotated and then moved to its
        // position before drawing.
        vector_unrotate(pts[i], shard->corners[i], shard->orient);
        pts[i] += shard->pos;
        uvs[2 * i] = shard->u[i];
        uvs[2 * i + 1] = shard->v[i];
    }
    polygon_of_points(4, pts, uvs, GR_TMAP_UV, mode);
}

int gr_direct3d_face_fallback_bitmap() {
    static int fallback = -1;
    // Loaded on first use and remembered. While the handle is still negative, the next call tries
    // again.
    if (fallback < 0) fallback = bm_load("blahblah.tga", -1, true);
    return fallback;
}

// Does its own projection and fills the vertex batch directly, in the current colour. The corners
// must be rotated with their codes set, and they are only read, so a face can share them with
// others.
bool gr_direct3d_face_poly(int n, gr_vertex **corners, gr_mode mode, int bitmap) {
    if (n < 3) return false;
    uint8_t or_codes = 0, and_codes = 0xFF;
    for (int i = 0; i < n; i++) {
        or_codes |= corners[i]->codes;
        and_codes &= corners[i]->codes;
    }
    if (and_codes) return false;
    gr_vertex temp[GR_FACE_POLY_MAX_CORNERS];
    gr_vertex *list[GR_CLIP_LIST_SIZE], *work[GR_CLIP_LIST_SIZE];
    gr_vertex **out = corners;
    if (or_codes) {
        if (n > GR_FACE_POLY_MAX_CORNERS) return false;
        for (int i = 0; i < n; i++) {
            temp[i] = *corners[i];
            // The copies start with no flags, so a projected or pool mark on the caller's vertex
            // does not carry over into clipping and release.
            temp[i].flags = 0;
            list[i] = &temp[i];
        }
        uint8_t codes[2] = {or_codes, and_codes};
        out = clip_poly_to_frustum(list, work, &n, codes, GR_CLIP_UV);
        if (n < 3 || codes[1]) {
            clip_free_list(out, n);
            return false;
        }
    }
    gr_direct3d_set_mode(mode);
    float U = 1.0f, V = 1.0f;
    // U and V scale the texture coordinates and stay 1 if no bind function is set.
    if (gr_direct3d_bind_texture) gr_direct3d_bind_texture(0, bitmap, &U, &V);
    bool drawn = false;
    if (gr_direct3d_make_room(n)) {
        const gr_color &c = gr_screen.current_color;
        // Packs alpha, red, green and blue from the top byte down: alpha 255 with 16, 32 and 48
        // gives 0xFF102030.
        const uint32_t col = (uint32_t)c.a << 24 | (uint32_t)c.r << 16 | (uint32_t)c.g << 8 | c.b;
        // The write position is read only after room has been made, so it takes in any change that
        // call made to the batch.
        gr_d3d_vertex *v = gr_direct3d_vertex_ptr + gr_direct3d_batch_vertex_count;
        for (int i = 0; i < n; i++) {
            const gr_vertex &p = *out[i];
            // The perspective divide uses each corner's view depth, which must not be 0. At z 4, w
            // is 0.25 and is also stored as the vertex's rhw.
            const float w = 1.0f / p.z;
            v[i] = {gr_view.half_w * p.x * w + gr_view.centre_x,
                    gr_view.centre_neg_half_h * p.y * w + gr_view.centre_y,
                    gr_depth_scale(w),
                    w,
                    col,
                    (uint32_t)gr_fog_byte(p.z) << 24,
                    p.u * U,
                    p.v * V,
                    0,
                    0};
        }
        // The vertices count as part of the batch only from here, so they have to be complete
        // first.
        gr_direct3d_add_fan(n);
        drawn = true;
    }
    // Needed even when no room was found. Without clipping, out is the caller's own array and must
    // not be released.
    if (out != corners) clip_free_list(out, n);
    return drawn;
}
