/*
 * Computes the texels of lightmap surfaces inside their shared pages. The static pass collects the
 * lights that reach a surface, builds a shadow mask for each, gathers light into float planes and
 * writes bytes to the page; the dynamic pass adds moving lights to those bytes, but only in the
 * locked device copy. A surface's state_flags choose the passes and the upload, and are cleared at
 * the end. A full calculation also blends the seams between smooth surfaces once all of them have
 * their texels. The planes, masks, polygon buffers and collected light list are shared, so
 * surfaces must be handled strictly one after another.
 */
#include "g_solid/lightmap_calc.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "g_solid/bbox.h"
#include "g_solid/face.h"
#include "g_solid/g_csg.h"
#include "g_solid/g_light.h"
#include "ysdk/bmpman/bmpman.h"

namespace {

// --- work buffers: one surface at a time, main thread only
constexpr int k_plane = G_LIGHTMAP_WORK_SIDE * G_LIGHTMAP_WORK_SIDE;
constexpr int k_mask_side = G_LIGHTMAP_MAX_SIDE;
// Shared limit of poly_a, poly_b and the projected points in project_from; corners beyond it are
// dropped.
constexpr int k_poly_points = 64;
float work_r[k_plane], work_g[k_plane], work_b[k_plane];
// One mask for each collected light, in the order of the collected list, packed like the work
// planes: 255 is fully lit, 0 fully shadowed.
uint8_t masks[G_LIGHTMAP_MAX_LIGHTS + 1][k_mask_side * k_mask_side];
vector poly_a[k_poly_points], poly_b[k_poly_points];

constexpr float k_coplanar_distance = 0.001f;
constexpr float k_coplanar_dot = 0.999f;

// The rectangle lies inside its page and fits the work planes.
bool calculable(const g_lightmap_surface *ls) {
    const g_lightmap_page *p = ls->page;
    // The passes index the page and the work planes without further checks, so a surface has to
    // pass this test before any of them runs.
    return p && p->rgb && ls->width > 0 && ls->height > 0 && ls->x >= 0 && ls->y >= 0 &&
           ls->width <= G_LIGHTMAP_WORK_SIDE && ls->height <= G_LIGHTMAP_WORK_SIDE &&
           ls->x + ls->width <= p->width && ls->y + ls->height <= p->height;
}

uint8_t *rgb_at(const g_lightmap_surface *ls, int c, int r) {
    // Rows step by the page's width, three bytes a texel. In a page 128 wide, a rectangle at (10,
    // 4) has its texel (2, 1) at (5 * 128 + 12) * 3 = 1956.
    return ls->page->rgb + ((size_t)(ls->y + r) * ls->page->width + ls->x + c) * 3;
}

// World point of texel position (c, r) of the rectangle; whole numbers are
// texel corners, + 0.5 their centres.
vector texel_point(const g_lightmap_surface *ls, float c, float r) {
    return g_lightmap_page_point(ls, ((float)ls->x + c) / (float)ls->page->width,
                                 ((float)ls->y + r) / (float)ls->page->height);
}

// Returns the number of lights and leaves them in the global collected list, which the caller has
// to reset.
int collect(g_solid *s, const g_lightmap_surface *ls, bool dynamic_ok, bool static_ok) {
    if (g_room *room = g_lightmap_surface_room(s, ls))
        return g_light_collect_for_box(room, ls->bbox_min, ls->bbox_max, dynamic_ok, static_ok);
    return g_light_collect_for_solid_box(s, ls->bbox_min, ls->bbox_max, dynamic_ok, static_ok);
}

vector box_centre(const g_lightmap_surface *ls) {
    return (ls->bbox_min + ls->bbox_max) * 0.5f;
}

bool boxes_overlap(const vector &amin, const vector &amax, const vector &bmin, const vector &bmax) {
    // Boxes that merely touch count as overlapping.
    return amin.x <= bmax.x && amax.x >= bmin.x && amin.y <= bmax.y && amax.y >= bmin.y &&
           amin.z <= bmax.z && amax.z >= bmin.z;
}

bool own_face(const g_lightmap_surface *ls, const g_face *f) {
    return f->attr.lightmap == ls->index;
}

// Bytes from channels already scaled to 0..255.
void scaled_to_rgb(const float v[3], uint8_t out[3]) {
    // When a channel exceeds 255, all three are scaled by the largest, which keeps the hue: 510,
    // 255, 0 becomes 255, 127, 0. Negative and NaN channels become 0, and the cap at 1e15 keeps
    // both the conversion and the product with 255 within long long.
    long long c[3];
    long long largest = 0;
    for (int k = 0; k < 3; k++) {
        float x = v[k];
        c[k] = x > 0.0f ? (long long)std::min(x, 1e15f) : 0;
        largest = std::max(largest, c[k]);
    }
    for (int k = 0; k < 3; k++)
        out[k] = (uint8_t)(largest > 255 ? c[k] * 255 / largest : c[k]);
}

void fill_planes(int n, float r, float g, float b) {
    std::fill(work_r, work_r + n, r);
    std::fill(work_g, work_g + n, g);
    std::fill(work_b, work_b + n, b);
}

// --- faces of a surface

void surface_faces(const g_solid *s, const g_lightmap_surface *ls, std::vector<g_face *> &out) {
    out.clear();
    if (const g_room *room = g_lightmap_surface_room(s, ls)) {
        for (g_face *f = room->faces.first; f; f = f->room_next)
            if (own_face(ls, f)) out.push_back(f);
    } else {
        for (g_face *f = s->faces.first; f; f = f->solid_next)
            if (own_face(ls, f)) out.push_back(f);
    }
}

// Faces whose boxes meet a box, found through the room trees (every face
// of a room sits in its tree); a solid without rooms is walked whole.
void faces_near(const g_solid *s, const vector &mn, const vector &mx, varray<g_face *> &out) {
    varray_clear(out);
    if (s->rooms.count == 0) {
        for (g_face *f = s->faces.first; f; f = f->solid_next)
            if (boxes_overlap(f->bbox_min, f->bbox_max, mn, mx)) varray_add(out, f);
        return;
    }
    for (const g_room *room : s->rooms) {
        if (!boxes_overlap(room->bbox_min, room->bbox_max, mn, mx)) continue;
        if (room->tree) {
            g_bbox_collect_faces(room->tree, mn, mx, out);
        } else {
            for (g_face *f = room->faces.first; f; f = f->room_next)
                if (boxes_overlap(f->bbox_min, f->bbox_max, mn, mx)) varray_add(out, f);
        }
    }
}

// Every faces_near call made with it replaces its contents, so one search must be finished with it
// before the next starts.
varray<g_face *> near_faces; // scratch of the shadow searches

// --- shadow rays

void shadow_rays(g_solid *s, const g_lightmap_surface *ls, const g_light *l, uint8_t *mask) {
    const int n = ls->width * ls->height;
    std::memset(mask, 255, (size_t)n);
    if (l->kind == G_LIGHT_DIRECTIONAL) return; // a direction, not a place
    const vector &lp = l->pos;
    // A light behind the surface's plane leaves the mask fully lit, since no search for blockers
    // is made.
    if (vector_dot(lp - box_centre(ls), ls->pl.normal) <= 0.0f) return;
    vector mn = ls->bbox_min, mx = ls->bbox_max;
    // Stretching the box to the light makes it hold every ray from the surface, so a face outside
    // it cannot block any.
    g_box_union(mn, mx, lp, lp);
    std::vector<g_face *> blockers;
    faces_near(s, mn, mx, near_faces);
    for (g_face *f : near_faces)
        if (!own_face(ls, f) && !g_face_is_portal(f) && !g_face_is_liquid_surface(f))
            blockers.push_back(f);
    for (int r = 0; r < ls->height; r++)
        for (int c = 0; c < ls->width; c++) {
            const vector p = texel_point(ls, (float)c, (float)r);
            const vector dir = lp - p;
            for (g_face *f : blockers) {
                float den = vector_dot(f->pl.normal, dir);
                if (den == 0.0f) continue;
                // Solves the face's plane for the point p + dir * t, where t is 0 at the texel and
                // 1 at the light. For the plane z = 2 (d = -2), a texel at z = 0 and a light at z
                // = 8, t is 2 / 8 = 0.25.
                float t = -(vector_dot(f->pl.normal, p) + f->pl.d) / den;
                // Hits right at the texel or right at the light don't count, so a face that
                // touches either end casts no shadow there. The negated form also rejects NaN.
                if (!(t > G_EPS && t < 1.0f - G_EPS)) continue;
                if (g_face_point_inside(f, p + dir * t)) {
                    mask[r * ls->width + c] = 0;
                    break;
                }
            }
        }
}

// --- shadow projection

struct vol_plane {
    // A half-space: at(p) is the signed distance from the plane, and zero or more means the kept
    // side.
    vector n;
    float d;
    float at(const vector &p) const { return vector_dot(n, p) + d; }
};

// The winding of a, b and c doesn't matter, since the plane is flipped until the inside point is
// on its kept side. If the three are in line, the normal stays zero, at() gives 0 everywhere and
// the plane clips nothing.
vol_plane plane_through(const vector &a, const vector &b, const vector &c, const vector &inside) {
    vector n;
    vector_cross(n, b - a, c - a);
    float len = vector_length(n);
    if (len > 0.0f) n *= 1.0f / len;
    vol_plane pl{n, -vector_dot(n, a)};
    if (pl.at(inside) < 0.0f) pl = {n * -1.0f, -pl.d};
    return pl;
}

// Clips the polygon in poly_a (n points) against a plane, keeping the
// inside; the result goes back into poly_a.
int clip_poly(int n, const vol_plane &pl) {
    // Walks the edges a to b, keeping each a that is inside and adding a point where the edge
    // changes sides. With da = 3 and db = -1 the new point lies 3 / 4 of the way to b. Points on
    // the plane count as inside, so a polygon touching it isn't split.
    int m = 0;
    for (int i = 0; i < n; i++) {
        const vector &a = poly_a[i], &b = poly_a[(i + 1) % n];
        float da = pl.at(a), db = pl.at(b);
        if (da >= 0.0f && m < k_poly_points) poly_b[m++] = a;
        if ((da < 0.0f) != (db < 0.0f) && m < k_poly_points)
            poly_b[m++] = a + (b - a) * (da / (da - db));
    }
    std::copy(poly_b, poly_b + m, poly_a);
    return m;
}

// Box corner nearest the inside of a plane lies outside it.
bool box_outside(const vector &mn, const vector &mx, const vol_plane &pl) {
    // Takes the corner farthest along the normal; if even that one is behind the plane, the whole
    // box is. The small margin keeps boxes that just touch the plane.
    vector best{pl.n.x > 0 ? mx.x : mn.x, pl.n.y > 0 ? mx.y : mn.y, pl.n.z > 0 ? mx.z : mn.z};
    return pl.at(best) < -0.001f;
}

bool texture_has_alpha(int bm) {
    return bm >= 0 && bm_has_alpha(bm);
}

// Casts the shadows seen from the single point sp. The point and the surface's rectangle span a
// pyramid; each nearby face is clipped to it, projected from sp onto the surface's plane, turned
// into texel positions and rasterized, which lowers the mask by amount.
void project_from(g_solid *s, const g_lightmap_surface *ls, const g_light *l, const vector &sp,
                  int amount, uint8_t *mask) {
    const vector &nrm = ls->pl.normal;
    const vector centre = box_centre(ls);
    if (vector_dot(sp - centre, nrm) <= 0.0f) return;
    const float fw = (float)ls->width, fh = (float)ls->height;
    const vector k[4] = {texel_point(ls, 0, 0), texel_point(ls, fw, 0), texel_point(ls, fw, fh),
                         texel_point(ls, 0, fh)};
    // Halfway between the rectangle's centre and sp: four corners at an eighth each plus half of
    // sp. It lies within the pyramid, so plane_through can orient the four sides by it.
    const vector inside = (k[0] + k[1] + k[2] + k[3]) * 0.125f + sp * 0.5f;
    vol_plane planes[6];
    // The first plane cuts off what lies farther out than sp along the normal, the second what
    // lies behind the surface. The remaining four are the pyramid's sides.
    planes[0] = {nrm * -1.0f, vector_dot(nrm, sp)};
    planes[1] = {nrm, ls->pl.d};
    for (int i = 0; i < 4; i++)
        planes[2 + i] = plane_through(sp, k[i], k[(i + 1) % 4], inside);
    vector vmin = ls->bbox_min, vmax = ls->bbox_max;
    g_box_union(vmin, vmax, sp, sp);
    // Only faces whose boxes meet the light's reach are considered as blockers; for a tube the
    // reach spans both ends.
    vector lmin = l->pos - vector{l->radius, l->radius, l->radius};
    vector lmax = l->pos + vector{l->radius, l->radius, l->radius};
    if (l->kind == G_LIGHT_TUBE) {
        const vector r{l->radius, l->radius, l->radius};
        g_box_union(lmin, lmax, l->pos2 - r, l->pos2 + r);
    }
    const float pw = (float)ls->page->width, ph = (float)ls->page->height;
    faces_near(s, vmin, vmax, near_faces);
    for (g_face *f : near_faces) {
        if (!boxes_overlap(f->bbox_min, f->bbox_max, lmin, lmax)) continue;
        bool out = false;
        for (const vol_plane &pl : planes)
            out = out || box_outside(f->bbox_min, f->bbox_max, pl);
        if (out || g_face_is_portal(f) ||
            (f->attr.flags & (GF_LIQUID_SURFACE | GF_SEE_THROUGH | GF_HIDDEN)) || own_face(ls, f))
            continue;
        // A neighbour in the same plane, facing the same way, can't stand between the light and
        // the surface, yet its projection would fall on itself and darken texels along the shared
        // edge.
        if (std::fabs(f->pl.d - ls->pl.d) < k_coplanar_distance &&
            vector_dot(f->pl.normal, nrm) > k_coplanar_dot)
            continue;
        if (texture_has_alpha(f->attr.texture)) continue;
        int n = 0;
        FOR_CORNERS(f, c) {
            if (n < k_poly_points) poly_a[n++] = c->vertex->pos;
        }
        // Clipping comes before projection: a corner level with sp or behind it would otherwise
        // project to a meaningless place or divide by zero.
        for (const vol_plane &pl : planes)
            if (n >= 3) n = clip_poly(n, pl);
        if (n < 3) continue;
        float pts[k_poly_points][2];
        int m = 0;
        for (int i = 0; i < n; i++) {
            vector dir = poly_a[i] - sp;
            float den = vector_dot(nrm, dir);
            if (den == 0.0f) continue;
            vector x = sp + dir * (-(vector_dot(nrm, sp) + ls->pl.d) / den);
            // From world to page fraction, then to page texels, then relative to the rectangle. A
            // fraction of 0.25 on a page 128 wide is texel 32, which is 2 in a rectangle starting
            // at x = 30.
            pts[m][0] = (x[ls->u_axis] * ls->u_scale + ls->u_offset) * pw - (float)ls->x;
            pts[m][1] = (x[ls->v_axis] * ls->v_scale + ls->v_offset) * ph - (float)ls->y;
            m++;
        }
        // Shadows whose area in texels isn't above the product of the two densities are skipped as
        // too small.
        if (m >= 3 && g_lightmap_polygon_area(pts, m) > ls->density_u * ls->density_v)
            g_lightmap_raster_polygon(mask, ls->width, ls->height, pts, m, amount);
    }
}

void project_shadows(g_solid *s, const g_lightmap_surface *ls, const g_light *l, uint8_t *mask) {
    std::memset(mask, 255, (size_t)ls->width * ls->height);
    if (l->kind == G_LIGHT_DIRECTIONAL) return; // a direction, not a place
    if (l->kind == G_LIGHT_TUBE) {
        // Each end of a tube takes about half the light. A texel that one face hides from one end
        // drops to 255 - 127 = 128, and to 1 when it is hidden from both.
        project_from(s, ls, l, l->pos, 127, mask);
        project_from(s, ls, l, l->pos2, 127, mask);
    } else {
        project_from(s, ls, l, l->pos, 255, mask);
    }
}

// --- gathering

void gather_flat(const g_lightmap_surface *ls, const uint8_t *const *mask_list) {
    const int w = ls->width;
    for (int r = 0; r < ls->height; r++)
        for (int c = 0; c < w; c++) {
            int i = r * w + c;
            // Sampled at the texel's centre. The planes already hold the ambient part, so they
            // must be filled before the lights are gathered.
            vector p = texel_point(ls, (float)c + 0.5f, (float)r + 0.5f);
            g_light_accumulate(&work_r[i], &work_g[i], &work_b[i], p, &ls->pl.normal, mask_list, i,
                               nullptr);
        }
}

struct smooth_corner {
    vector pos, normal;
    // Lightmap position as a fraction of the page, the same units that smooth_sample is asked in.
    float lu, lv;
};

// Corners of the surface's faces with normals averaged over the smooth
// faces around each vertex that face the same way.
void smooth_corners(const std::vector<g_face *> &faces,
                    std::vector<std::vector<smooth_corner>> &out) {
    out.clear();
    for (const g_face *f : faces) {
        out.emplace_back();
        FOR_CORNERS(f, c) {
            vector n = f->pl.normal;
            // Faces of other surfaces count too, which lets the shading run on across a border
            // between surfaces. Faces turned 90 degrees or more away are left out, so sharp
            // corners stay sharp.
            for (const g_face *g : c->vertex->faces)
                if (g != f && g->attr.smooth && vector_dot(g->pl.normal, f->pl.normal) > 0.0f)
                    n += g->pl.normal;
            vector_normalize_safe(n);
            out.back().push_back({c->vertex->pos, n, c->lu, c->lv});
        }
    }
}

float cross2(float ax, float ay, float bx, float by) {
    return ax * by - ay * bx;
}

// Two segments cross when the ends of each lie on opposite sides of the other, told by the signs
// of the cross products. For (0,0)-(2,0) and (1,-1)-(1,1) these are -2, 2 and 2, -2, so they
// cross. An end touching the other segment counts, but segments on one line don't.
bool segments_cross(float ax, float ay, float bx, float by, float cx, float cy, float dx,
                    float dy) {
    float d1 = cross2(bx - ax, by - ay, cx - ax, cy - ay);
    float d2 = cross2(bx - ax, by - ay, dx - ax, dy - ay);
    float d3 = cross2(dx - cx, dy - cy, ax - cx, ay - cy);
    float d4 = cross2(dx - cx, dy - cy, bx - cx, by - cy);
    return ((d1 > 0) != (d2 > 0) || d1 == 0 || d2 == 0) &&
           ((d3 > 0) != (d4 > 0) || d3 == 0 || d4 == 0) && !(d1 == 0 && d2 == 0);
}

// Only a crossing of the square's outline is found: a square wholly inside a face gives false,
// which is why gather_smooth remembers the first hit in a row.
bool square_meets_edges(const std::vector<std::vector<smooth_corner>> &rings, float u0, float v0,
                        float u1, float v1) {
    const float sq[4][2] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
    for (const auto &ring : rings)
        for (size_t i = 0; i < ring.size(); i++) {
            const smooth_corner &a = ring[i], &b = ring[(i + 1) % ring.size()];
            for (int k = 0; k < 4; k++)
                if (segments_cross(a.lu, a.lv, b.lu, b.lv, sq[k][0], sq[k][1], sq[(k + 1) % 4][0],
                                   sq[(k + 1) % 4][1]))
                    return true;
        }
    return false;
}

// Point and normal at lightmap (tu, tv) from the face edges crossing the
// row's line on either side; false after ten ever wider tries.
bool smooth_sample(const std::vector<std::vector<smooth_corner>> &rings, float tu, float tv,
                   float near, vector &p, vector &n) {
    // A sample this close to a corner takes the corner's values directly.
    for (const auto &ring : rings)
        for (const smooth_corner &k : ring)
            if (std::hypot(k.lu - tu, k.lv - tv) <= near) {
                p = k.pos;
                n = k.normal;
                return true;
            }
    // The tolerance in v doubles with each try, from 0.0001 up to 0.0512 at the tenth, so samples
    // just outside the faces still find edges.
    float tol = 0.0001f;
    for (int attempt = 0; attempt < 10; attempt++, tol *= 2.0f) {
        bool have_l = false, have_r = false;
        float lu = 0, ru = 0;
        vector lp{0, 0, 0}, ln{0, 0, 0}, rp{0, 0, 0}, rn{0, 0, 0};
        for (const auto &ring : rings)
            for (size_t i = 0; i < ring.size(); i++) {
                const smooth_corner &a = ring[i], &b = ring[(i + 1) % ring.size()];
                float dv = b.lv - a.lv;
                // Nearly level edges are skipped: the division by dv would be unstable.
                if (std::fabs(dv) <= 0.001f) continue;
                if (tv < std::min(a.lv, b.lv) - tol || tv > std::max(a.lv, b.lv) + tol) continue;
                // The tolerance lets tv lie a little beyond the edge's ends; clamping keeps the
                // result on the edge.
                float t = std::clamp((tv - a.lv) / dv, 0.0f, 1.0f);
                float u = a.lu + (b.lu - a.lu) * t;
                vector q = a.pos + (b.pos - a.pos) * t, m = a.normal + (b.normal - a.normal) * t;
                // Keeps the closest crossing on each side of tu across all the rings. One at
                // exactly tu serves as both.
                if (u <= tu && (!have_l || u > lu)) {
                    have_l = true, lu = u, lp = q, ln = m;
                }
                if (u >= tu && (!have_r || u < ru)) {
                    have_r = true, ru = u, rp = q, rn = m;
                }
            }
        if (!have_l || !have_r) continue;
        // With crossings at 0.2 and 0.6 and tu at 0.3, the sample is a quarter of the way across.
        // Coinciding crossings give 0 instead of a division by zero.
        float t = ru - lu > 0.0f ? (tu - lu) / (ru - lu) : 0.0f;
        p = lp + (rp - lp) * t;
        n = ln + (rn - ln) * t;
        vector_normalize_safe(n);
        return true;
    }
    return false;
}

void gather_smooth(g_solid *s, const g_lightmap_surface *ls, const uint8_t *const *mask_list) {
    std::vector<g_face *> faces;
    surface_faces(s, ls, faces);
    std::vector<std::vector<smooth_corner>> rings;
    smooth_corners(faces, rings);
    const float pw = (float)ls->page->width, ph = (float)ls->page->height;
    // Half a texel's diagonal, in page fractions.
    const float near = 0.5f * std::hypot(1.0f / pw, 1.0f / ph);
    const int w = ls->width, h = ls->height;
    for (int r = 0; r < h; r++) {
        // Set by the first texel in the row that a face edge crosses and kept to the row's end.
        // Texels before it get a fixed grey, which also replaces the ambient start value.
        bool row_lit = false;
        for (int c = 0; c < w; c++) {
            int i = r * w + c;
            float u0 = (float)(ls->x + c) / pw, v0 = (float)(ls->y + r) / ph;
            if (!row_lit)
                row_lit = square_meets_edges(rings, u0, v0, u0 + 1.0f / pw, v0 + 1.0f / ph);
            if (!row_lit) {
                work_r[i] = work_g[i] = work_b[i] = 0.1f;
                continue;
            }
            vector p, n;
            if (!smooth_sample(rings, u0 + 0.5f / pw, v0 + 0.5f / ph, near, p, n)) {
                // No edges on both sides even at the widest tolerance: a fixed grey stands in for
                // the gathered light.
                work_r[i] = work_g[i] = work_b[i] = 0.33f;
                continue;
            }
            g_light_accumulate(&work_r[i], &work_g[i], &work_b[i], p, &n, mask_list, i, nullptr);
        }
    }
    // The outer ring takes its inner neighbour.
    auto copy = [](int to, int from) {
        work_r[to] = work_r[from];
        work_g[to] = work_g[from];
        work_b[to] = work_b[from];
    };
    // Columns first, then whole rows, so each corner ends up with its diagonal inner neighbour.
    // With only two columns, both end up with the right one's value.
    if (w >= 2)
        for (int r = 0; r < h; r++) {
            copy(r * w, r * w + 1);
            copy(r * w + w - 1, r * w + w - 2);
        }
    if (h >= 2)
        for (int c = 0; c < w; c++) {
            copy(c, w + c);
            copy((h - 1) * w + c, (h - 2) * w + c);
        }
}

// --- the passes

void write_planes(const g_lightmap_surface *ls) {
    const int w = ls->width, h = ls->height;
    const bool filter = w > 8 && h > 8;
    for (int r = 0; r < h; r++)
        for (int c = 0; c < w; c++) {
            int i = r * w + c;
            uint8_t *t = rgb_at(ls, c, r);
            // Only surfaces above 8 x 8 are smoothed, and their two outermost rings are written
            // unfiltered. The 3 x 3 mean at column 2 reaches column 1 at most, so the outer ring
            // never enters it.
            if (filter && c >= 2 && r >= 2 && c < w - 2 && r < h - 2)
                g_lightmap_filter_texel(work_r, work_g, work_b, w, c, r, t);
            else
                g_lightmap_texel_to_rgb(work_r[i], work_g[i], work_b[i], t);
        }
}

void fill_rect(const g_lightmap_surface *ls, const float rgb[3]) {
    // Expects channels already in 0..255; the casts only drop the fraction.
    g_lightmap_page_fill(ls->page, ls->x, ls->y, ls->width, ls->height, (uint8_t)rgb[0],
                         (uint8_t)rgb[1], (uint8_t)rgb[2]);
}

void static_pass(g_lightmap_surface *ls, g_solid *s, int shadow_mode) {
    const int n = collect(s, ls, false, true);
    float amb[3];
    g_lightmap_start_color(s, ls, amb);
    if (n == 0) {
        fill_rect(ls, amb);
    } else if (n > G_LIGHTMAP_MAX_LIGHTS) {
        // More lights than there are masks: the surface is filled with plain magenta and no light
        // is gathered.
        const float magenta[3] = {255, 0, 255};
        fill_rect(ls, magenta);
    } else {
        // The masks are 64 x 64: larger surfaces (from files) go unshadowed.
        if (ls->width > k_mask_side || ls->height > k_mask_side) shadow_mode = 0;
        const int texels = ls->width * ls->height;
        float a[3];
        g_lightmap_ambient(s, ls, a);
        // Half the ambient is the starting value that gathering builds on.
        fill_planes(texels, a[0] * 0.5f, a[1] * 0.5f, a[2] * 0.5f);
        const uint8_t *mask_list[G_LIGHTMAP_MAX_LIGHTS + 1] = {};
        if (shadow_mode) {
            // any_plain notes lights of mode 0, which get no shadow search; any_work notes lights
            // whose shadows are worked out in this call.
            bool any_plain = false, any_work = false;
            for (int i = 0; i < n; i++) {
                uint8_t *mask = masks[i];
                mask_list[i] = mask;
                std::memset(mask, 255, (size_t)texels);
                const g_light *l = g_light_get_collected_light(i);
                int kind = std::clamp(l->mode, 0, 2);
                if (kind == 0) {
                    any_plain = true;
                    continue;
                }
                // G_LIGHTMAP_STATIC covers modes 1 and 2, G_LIGHTMAP_STATIC_KIND2 only mode 2. A
                // light not covered keeps its fully lit mask.
                if (!(ls->state_flags & G_LIGHTMAP_STATIC) &&
                    !((ls->state_flags & G_LIGHTMAP_STATIC_KIND2) && kind == 2))
                    continue;
                any_work = true;
                if (shadow_mode == G_LIGHTMAP_SHADOW_RAYS)
                    shadow_rays(s, ls, l, mask);
                else
                    project_shadows(s, ls, l, mask);
            }
            // Nothing here calls for new texels, as when only G_LIGHTMAP_STATIC_KIND2 is set and
            // every light is of mode 1. The page keeps its bytes and no upload is asked for, but
            // the collected list still has to go.
            if (!any_plain && !any_work) {
                g_light_reset_collected();
                return;
            }
        }
        const uint8_t *const *masks_given = shadow_mode ? mask_list : nullptr;
        if (ls->smooth)
            gather_smooth(s, ls, masks_given);
        else
            gather_flat(ls, masks_given);
        // Negative sums are cut off before the filter, or they would darken neighbouring texels
        // through the mean.
        for (int i = 0; i < texels; i++) {
            work_r[i] = std::max(work_r[i], 0.0f);
            work_g[i] = std::max(work_g[i], 0.0f);
            work_b[i] = std::max(work_b[i], 0.0f);
        }
        write_planes(ls);
    }
    ls->state_flags |= G_LIGHTMAP_UPLOAD;
    // If the static lights stayed collected, dynamic_pass would take them for a list supplied by
    // its caller and add them a second time.
    g_light_reset_collected();
}

void dynamic_pass(g_lightmap_surface *ls, g_solid *s) {
    // A list that is already valid belongs to the caller: it is used as it is and left in place,
    // so one collection can serve several surfaces.
    const bool own_list = !g_light_collected_valid();
    const int n = own_list ? collect(s, ls, true, false) : g_light_get_num_collected();
    if (n > 0) {
        g_lightmap_lock lock;
        // If the lock fails, the flags stay as they are, so an upload asked for by the static pass
        // still happens.
        if (g_lightmap_page_lock(ls->page, lock, 2)) {
            for (int r = 0; r < ls->height; r++)
                for (int c = 0; c < ls->width; c++) {
                    vector p = texel_point(ls, (float)c + 0.5f, (float)r + 0.5f);
                    uint8_t l[3];
                    g_light_calc_color(&l[0], &l[1], &l[2], false, p, &ls->pl.normal, -1.0f);
                    // The page's bytes are only read here. The dynamic light goes to the locked
                    // copy alone and is gone after the next upload.
                    const uint8_t *t = rgb_at(ls, c, r);
                    int ch[3];
                    // The sum is cut to five bits and capped: 100 + 60 gives 20, while 200 + 100
                    // gives 37 and is held at 31.
                    for (int k = 0; k < 3; k++)
                        ch[k] = std::min((t[k] + l[k]) >> 3, 31);
                    // One bit of alpha, always set, then five bits each of red, green and blue.
                    g_lightmap_lock_put(lock, ls->x + c, ls->y + r,
                                        (uint16_t)(0x8000 | ch[0] << 10 | ch[1] << 5 | ch[2]));
                }
            g_lightmap_page_unlock(lock);
            // The locked copy already has the final texels; an upload of the page's bytes would
            // wipe the dynamic light out.
            ls->state_flags &= (uint8_t)~G_LIGHTMAP_UPLOAD;
        }
    } else {
        // With no light in reach, uploading the static bytes removes dynamic light left from an
        // earlier call.
        ls->state_flags |= G_LIGHTMAP_UPLOAD;
    }
    if (own_list) g_light_reset_collected();
}

// --- seams between smooth surfaces

struct seam_edge {
    vector a, b;
};

// Edges shared by a face of one surface and a face of the other: two
// corners of the first within 0.001 of corners of the second.
void shared_edges(const std::vector<g_face *> &fa, const std::vector<g_face *> &fb,
                  std::vector<seam_edge> &out) {
    out.clear();
    for (const g_face *f : fa)
        for (const g_face *g : fb) {
            vector hits[2];
            int n = 0;
            FOR_CORNERS(f, c) {
                bool near = false;
                FOR_CORNERS(g, d) {
                    near = near || vector_distance(c->vertex->pos, d->vertex->pos) < 0.001f;
                }
                // Only the first two matches are kept, so faces sharing more corners still give
                // one edge, and a single shared corner gives none.
                if (near && n < 2) hits[n++] = c->vertex->pos;
            }
            if (n == 2) out.push_back({hits[0], hits[1]});
        }
}

// Texel of a world point in a surface's rectangle, kept off the border.
void seam_texel(const g_lightmap_surface *ls, const vector &p, int &c, int &r) {
    float u, v;
    g_lightmap_face_uv(ls, p, &u, &v);
    // Rounded to the nearest texel, then made relative to the rectangle. The border is avoided
    // because copy_outer_ring overwrites it after the blending: a width of 16 allows columns 1 to
    // 14.
    c = std::clamp((int)(u * (float)ls->page->width + 0.5f) - ls->x, 1, std::max(ls->width - 2, 1));
    r = std::clamp((int)(v * (float)ls->page->height + 0.5f) - ls->y, 1,
                   std::max(ls->height - 2, 1));
}

float edge_texels(const g_lightmap_surface *ls, const seam_edge &e) {
    float ua, va, ub, vb;
    g_lightmap_face_uv(ls, e.a, &ua, &va);
    g_lightmap_face_uv(ls, e.b, &ub, &vb);
    // The longer of the edge's two extents, in texels.
    return std::max(std::fabs(ub - ua) * (float)ls->page->width,
                    std::fabs(vb - va) * (float)ls->page->height);
}

void blend_pair(const g_lightmap_surface *a, const g_lightmap_surface *b,
                const std::vector<seam_edge> &edges) {
    auto snapshot = [](const g_lightmap_surface *ls) {
        std::vector<uint8_t> v((size_t)ls->width * ls->height * 3);
        for (int r = 0; r < ls->height; r++)
            std::memcpy(&v[(size_t)r * ls->width * 3], rgb_at(ls, 0, r), (size_t)ls->width * 3);
        return v;
    };
    // Both sides are mixed from copies taken before any change, so neither blend feeds into the
    // other. A later pair does see what earlier pairs have written.
    const std::vector<uint8_t> before_a = snapshot(a), before_b = snapshot(b);
    // Marks texels already blended, since neighbouring steps and edges often land on the same one.
    std::vector<uint8_t> done_a((size_t)a->width * a->height), done_b((size_t)b->width * b->height);
    for (const seam_edge &e : edges) {
        float ext = std::max(edge_texels(a, e), edge_texels(b, e));
        // About twenty steps per texel along the longer side, so none on the seam is missed; at
        // least one step, so both ends are visited.
        int steps = std::max(1, (int)(20.0f * ext));
        for (int i = 0; i <= steps; i++) {
            vector p = e.a + (e.b - e.a) * ((float)i / (float)steps);
            int ca, ra, cb, rb;
            seam_texel(a, p, ca, ra);
            seam_texel(b, p, cb, rb);
            const uint8_t *oa = &before_a[((size_t)ra * a->width + ca) * 3];
            const uint8_t *ob = &before_b[((size_t)rb * b->width + cb) * 3];
            uint8_t &seen_a = done_a[(size_t)ra * a->width + ca];
            if (!seen_a) {
                seen_a = 1;
                uint8_t *t = rgb_at(a, ca, ra);
                // Each side keeps 9/16 of its own value and takes 7/16 of the other's: 200 against
                // 100 becomes 156 here and 143 on the other side, closer but not equal.
                for (int k = 0; k < 3; k++)
                    t[k] = (uint8_t)((9 * oa[k] + 7 * ob[k]) >> 4);
            }
            uint8_t &seen_b = done_b[(size_t)rb * b->width + cb];
            if (!seen_b) {
                seen_b = 1;
                uint8_t *t = rgb_at(b, cb, rb);
                for (int k = 0; k < 3; k++)
                    t[k] = (uint8_t)((9 * ob[k] + 7 * oa[k]) >> 4);
            }
        }
    }
}

// Needs the finished bytes of every smooth surface, so it runs only after the loop over all
// surfaces. Each pair is visited once, and only pairs within the same room are compared.
void stitch_seams(g_solid *s, const std::vector<g_lightmap_surface *> &smooth) {
    std::vector<std::vector<g_face *>> faces(smooth.size());
    for (size_t i = 0; i < smooth.size(); i++)
        surface_faces(s, smooth[i], faces[i]);
    std::vector<seam_edge> edges;
    for (size_t i = 0; i < smooth.size(); i++)
        for (size_t j = i + 1; j < smooth.size(); j++) {
            if (smooth[i]->room_index != smooth[j]->room_index) continue;
            shared_edges(faces[i], faces[j], edges);
            if (!edges.empty()) blend_pair(smooth[i], smooth[j], edges);
        }
}

// Repeats on the page's bytes what gather_smooth did in the planes, because blending has since
// changed the inner texels that the ring was copied from.
void copy_outer_ring(g_lightmap_surface *ls) {
    const int w = ls->width, h = ls->height;
    if (h >= 2)
        for (int c = 0; c < w; c++) {
            g_lightmap_copy_texel(ls, c, 0, c, 1);
            g_lightmap_copy_texel(ls, c, h - 1, c, h - 2);
        }
    if (w >= 2)
        for (int r = 0; r < h; r++) {
            g_lightmap_copy_texel(ls, 0, r, 1, r);
            g_lightmap_copy_texel(ls, w - 1, r, w - 2, r);
        }
}

void mark_face(g_solid *s, g_face *f, const vector &p, float radius) {
    g_lightmap_surface *ls = g_lightmap_surface_of(s, f);
    // A surface with work already pending is left alone, so the assignment below can't erase flags
    // set earlier.
    if (!ls || ls->state_flags) return;
    const vector grow{radius, radius, radius};
    // The box is grown by the radius on every side: with x from 0 to 10 and a radius of 5, a point
    // at -4 marks the face and one at -6 doesn't.
    if (g_bbox_point_in_box(p, f->bbox_min - grow, f->bbox_max + grow))
        ls->state_flags = G_LIGHTMAP_DYNAMIC;
}

void mark_tree(g_solid *s, const g_bbox *node, const vector &p, float radius) {
    const vector grow{radius, radius, radius};
    // A point out of reach of the node's box skips the whole subtree, which relies on that box
    // enclosing everything below it.
    if (!node || !g_bbox_point_in_box(p, node->min - grow, node->max + grow)) return;
    for (g_face *f = node->faces.first; f; f = f->tree_next)
        mark_face(s, f, p, radius);
    mark_tree(s, node->left, p, radius);
    mark_tree(s, node->right, p, radius);
}

} // namespace

// The second argument matters only when full is set. Without full, every face gets a surface of
// its own, with a border and with page search on.
void g_lightmap_settings_init(bool full, bool second) {
    g_lightmap_settings &c = g_lightmap_cfg;
    c.pages_searched = 3;
    c.page_size = 128;
    c.search_pages = full ? second : true;
    c.border = full && second ? 0 : 1;
    c.merge = full;
    c.faces_per_surface = full ? (second ? 65535 : 65536) : 1;
    c.max_surfaces = 65536;
    c.merge_threshold = 0.999f;
    // Only ever switched off here; a later call without full doesn't turn it back on.
    if (full) g_csg_set_update_lightmaps(false);
}

void g_lightmap_texel_to_rgb(float r, float g, float b, uint8_t out[3]) {
    const float v[3] = {r * 255.0f, g * 255.0f, b * 255.0f};
    scaled_to_rgb(v, out);
}

void g_lightmap_filter_texel(const float *r, const float *g, const float *b, int w, int c, int row,
                             uint8_t out[3]) {
    // Nine values are summed and multiplied by 255 / 9, giving the mean in byte scale in one step.
    // The texel must have neighbours on all sides, since nothing is checked here.
    float sum[3] = {0, 0, 0};
    for (int dr = -1; dr <= 1; dr++)
        for (int dc = -1; dc <= 1; dc++) {
            int i = (row + dr) * w + c + dc;
            sum[0] += r[i];
            sum[1] += g[i];
            sum[2] += b[i];
        }
    for (float &v : sum)
        v *= 28.333334f;
    scaled_to_rgb(sum, out);
}

// Adds up the triangles of a fan from the first point by Heron's formula: sides 3, 4, 5 give s = 6
// and the root of 6 * 3 * 2 * 1, which is 6. The areas carry no sign, so the result is exact only
// for convex polygons. Fewer than three points give 0.
float g_lightmap_polygon_area(const float (*pts)[2], int n) {
    float area = 0.0f;
    for (int i = 1; i + 1 < n; i++) {
        auto side = [&](int a, int b) {
            return std::hypot(pts[b][0] - pts[a][0], pts[b][1] - pts[a][1]);
        };
        float a = side(0, i), b = side(i, i + 1), c = side(i + 1, 0);
        float s = (a + b + c) * 0.5f;
        float q = s * (s - a) * (s - b) * (s - c);
        // Rounding can push q slightly below zero for a sliver, whose root would be NaN.
        if (q > 0.0f) area += std::sqrt(q);
    }
    return area;
}

void g_lightmap_raster_polygon(uint8_t *mask, int w, int h, const float (*pts)[2], int n,
                               int amount) {
    if (n < 3) return;
    float top = pts[0][1], bottom = pts[0][1];
    for (int i = 1; i < n; i++) {
        top = std::min(top, pts[i][1]);
        bottom = std::max(bottom, pts[i][1]);
    }
    if (!std::isfinite(top) || !std::isfinite(bottom)) return;
    // A row counts when its centre lies within the polygon's height: 1.2 to 3.9 covers rows 1 to
    // 3, with centres 1.5 to 3.5. The bound of -1 keeps a far negative top from overflowing the
    // integer conversion.
    int r0 = std::max(0, (int)std::ceil(std::max(top - 0.5f, -1.0f)));
    int r1 = std::min(h - 1, (int)std::floor(std::min(bottom - 0.5f, (float)h)));
    for (int r = r0; r <= r1; r++) {
        const float yc = (float)r + 0.5f;
        float left = 0, right = 0;
        bool any = false;
        for (int i = 0; i < n; i++) {
            const float *p = pts[i], *q = pts[(i + 1) % n];
            // Each edge includes its upper end but not its lower one, so a corner exactly on the
            // row's centre isn't missed between two edges. Level edges never match, which keeps
            // the divisor below from being zero.
            if ((p[1] <= yc && yc < q[1]) || (q[1] <= yc && yc < p[1])) {
                float x = p[0] + (yc - p[1]) * (q[0] - p[0]) / (q[1] - p[1]);
                left = any ? std::min(left, x) : x;
                right = any ? std::max(right, x) : x;
                any = true;
            }
        }
        if (!any) continue;
        int c0 = std::max(0, (int)std::ceil(std::max(left - 0.5f, -1.0f)));
        int c1 = std::min(w - 1, (int)std::floor(std::min(right - 0.5f, (float)w)));
        // Fills everything between the outermost crossings, which suits the convex pieces left by
        // clipping.
        for (int c = c0; c <= c1; c++) {
            uint8_t &m = mask[r * w + c];
            // Stops at 0, so overlapping shadows can't wrap round to lit.
            m = (uint8_t)std::max((int)m - amount, 0);
        }
    }
}

void g_lightmap_calc_surface(g_lightmap_surface *ls, g_solid *s, int shadow_mode) {
    if (!ls || !s || !calculable(ls)) return;
    // The static pass has to come first, because the dynamic pass adds its light to the bytes
    // written here. Unlit surfaces skip it but can still receive dynamic light.
    if ((ls->state_flags & (G_LIGHTMAP_STATIC | G_LIGHTMAP_STATIC_KIND2)) && !ls->unlit)
        static_pass(ls, s, shadow_mode);
    if (ls->state_flags & G_LIGHTMAP_DYNAMIC) dynamic_pass(ls, s);
    if (ls->state_flags & G_LIGHTMAP_UPLOAD)
        g_lightmap_page_upload(ls->page, ls->x, ls->y, ls->width, ls->height);
    ls->state_flags = 0;
}

void g_lightmap_calc_all(g_solid *s, int shadow_mode, void (*start)(int surfaces),
                         void (*step)(int index)) {
    if (!s) return;
    // A list left over from elsewhere would be taken by dynamic_pass as its caller's and used for
    // the first surface.
    g_light_reset_collected();
    if (start) start(s->lightmap_surfaces.count);
    std::vector<g_lightmap_surface *> smooth;
    for (int i = 0; i < s->lightmap_surfaces.count; i++) {
        g_lightmap_surface *ls = s->lightmap_surfaces[i];
        ls->state_flags = G_LIGHTMAP_DYNAMIC | G_LIGHTMAP_STATIC | G_LIGHTMAP_STATIC_KIND2;
        g_lightmap_calc_surface(ls, s, shadow_mode);
        if (step) step(i);
        if (ls->smooth && calculable(ls)) smooth.push_back(ls);
    }
    stitch_seams(s, smooth);
    for (g_lightmap_surface *ls : smooth) {
        copy_outer_ring(ls);
        // With only this flag set, neither pass runs and the blended bytes are just sent to the
        // device, so the shadow mode passed below has no effect.
        ls->state_flags = G_LIGHTMAP_UPLOAD;
        g_lightmap_calc_surface(ls, s, G_LIGHTMAP_NO_SHADOWS);
    }
}

// Only sets flags; the texels change when g_lightmap_calc_surface is next called for the marked
// surfaces.
void g_lightmap_mark_dirty(g_solid *s, const vector &p, float radius) {
    if (!s) return;
    if (s->rooms.count == 0) {
        for (g_face *f = s->faces.first; f; f = f->solid_next)
            mark_face(s, f, p, radius);
        return;
    }
    for (g_room *room : s->rooms)
        mark_tree(s, room->tree, p, radius);
}
