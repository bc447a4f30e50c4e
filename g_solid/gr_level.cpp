/*
 * Draws level geometry into the shared dynamic vertex and index buffers along two paths. The room
 * path uses prepared batches: it culls faces, refreshes lightmaps, marks lights, transforms the
 * needed vertices, then draws slots, overlays, decals and light glows. The face path takes a loose
 * list, sorts its polygons into buckets by texture, mode and pass, and draws them when flushed.
 * Both advance the same buffer cursors and share one light table; the room path collects its
 * lights itself, the face path uses what its caller collected. gr_level_plug_in connects the entry
 * points.
 */
#include "g_solid/gr_level.h"
#include "g_solid/gr_level_parts.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "g_solid/face.h"
#include "g_solid/g_decal.h"
#include "g_solid/g_light.h"
#include "g_solid/lightmap_surface.h"
#include "g_solid/lightmap_timing.h"
#include "g_solid/proctex.h"
#include "g_solid/render_batch.h"
#include "g_solid/render_walk.h"
#include "platform/gfx/plat_gfx.h"
#include "ysdk/gr/directx/gr_d3d_render.h"
#include "ysdk/gr/directx/gr_direct3d.h"
#include "ysdk/gr/directx/gr_direct3d_texture.h"
#include "ysdk/gr/gr.h"
#include "ysdk/gr/gr_3d.h"
#include "ysdk/gr/gr_3d_draw.h"
#include "ysdk/gr/gr_clip.h"
#include "ysdk/gr/gr_fx.h"
#include "ysdk/math/constants.h"
#include "ysdk/math/fastmath.h"
#include "ysdk/os/hook.h"
#include "ysdk/timer/frametime.h"

// Covers the decals with polygons of their own, in rooms and on loose faces. Decals laid over a
// whole face as a layer are drawn regardless.
uint8_t gr_level_decals_on = 1;
// render_rooms zeroes the room, batch, visible-face and draw counts; faces_drawn and
// buckets_dropped keep adding up across calls.
gr_level_stats gr_level_stat = {};

namespace {

// Room kept in a reservation for faces the frustum clips.
constexpr int clip_reserve = 768;

// While this is on, vertices with clip codes stay unprojected and faces using them go through the
// clipper. While it is off, corners are projected whatever their codes.
bool guard() {
    return gr_projection_guard != 0;
}

// --- view space and projection

struct screen_rec {
    // For a room vertex with clip codes these hold old values while the guard is on; only codes
    // may be read then.
    float sx, sy, z, rhw;
    uint8_t fog, codes;
};

inline void to_view(const vector &p, vector &out) {
    const vector d = p - gr_view.eye_local;
    const matrix &m = gr_view.scaled_matrix;
    out.x = vector_dot(m.rvec, d);
    out.y = vector_dot(m.uvec, d);
    // Without perspective every point gets the same depth, so the division in project becomes one
    // constant scale.
    out.z = gr_view.perspective ? vector_dot(m.fvec, d) : gr_view.flat_z;
}

inline void project(const vector &v, screen_rec &s) {
    // Needs a depth other than 0. With half_w and centre_x both 320, a point at x = 1, z = 2 lands
    // at 1 * 0.5 * 320 + 320 = 480.
    const float w = 1.0f / v.z;
    s.sx = v.x * w * gr_view.half_w + gr_view.centre_x;
    s.sy = v.y * w * gr_view.centre_neg_half_h + gr_view.centre_y;
    s.z = gr_depth_scale(w);
    s.rhw = w * gr_direct3d_rhw_factor;
    s.fog = (uint8_t)gr_fog_byte(v.z);
}

inline plat_gfx_vertex vertex_of(const screen_rec &s, uint32_t diffuse, float u0, float v0,
                                 float u1, float v1) {
    // The fog byte travels in the top byte of the specular colour.
    return {s.sx, s.sy, s.z, s.rhw, diffuse, (uint32_t)s.fog << 24, u0, v0, u1, v1};
}

// A clipped front-end vertex as the device writes it.
inline plat_gfx_vertex vertex_of(const gr_vertex &p, uint32_t diffuse, uint32_t specular) {
    // Corners made by clipping have no screen record, so the projection is repeated here from view
    // space; the caller supplies the fog in specular.
    const float w = 1.0f / p.z;
    return {gr_view.half_w * p.x * w + gr_view.centre_x,
            gr_view.centre_neg_half_h * p.y * w + gr_view.centre_y,
            gr_depth_scale(w),
            w * gr_direct3d_rhw_factor,
            diffuse,
            specular,
            p.u,
            p.v,
            p.u2,
            p.v2};
}

// Clips a polygon of front-end vertices (codes and both coordinate pairs
// set) to the view; calls out(list, n) with the clipped corners, all of
// them in front of the eye. False when nothing is left.
template <typename Out> bool clip_polygon(gr_vertex *corners, int n, Out out) {
    // Rejecting a count above GR_CLIP_MAX_VERTS keeps the two fixed lists from overflowing.
    if (n < 3 || n > GR_CLIP_MAX_VERTS) return false;
    gr_vertex *list[GR_CLIP_LIST_SIZE], *work[GR_CLIP_LIST_SIZE];
    // The first entry collects codes set on any corner, the second those set on every corner. They
    // start at 0 and 0xFF, the neutral values for OR and AND.
    uint8_t codes[2] = {0, 0xFF};
    for (int i = 0; i < n; i++) {
        corners[i].flags = 0;
        list[i] = &corners[i];
        codes[0] |= corners[i].codes;
        codes[1] &= corners[i].codes;
    }
    // A code shared by all corners means the polygon lies wholly beyond one plane.
    if (codes[1]) return false;
    // The result may be in either list, and both n and codes are updated, so the later tests use
    // the new values.
    gr_vertex **res = clip_poly_to_frustum(list, work, &n, codes, GR_CLIP_UV | GR_CLIP_UV2);
    bool ok = n >= 3 && !codes[1];
    // Written as a negated test so that a depth that is no number fails too; the projection would
    // divide by it.
    for (int i = 0; i < n && ok; i++)
        if (!(res[i]->z > 0.0f)) ok = false;
    if (ok) out(res, n);
    // The corners go back to the clipper here, so out has to finish with the pointers before it
    // returns.
    clip_free_list(res, n);
    return ok;
}

// --- the dynamic buffers, written in ranges that each become one draw

struct emit_range {
    // Both pointers start at the cursors: v[k] is vertex v0 + k of the buffer, and indices must
    // have v0 added.
    plat_gfx_vertex *v = nullptr;
    uint16_t *idx = nullptr;
    int v0 = 0, i0 = 0; // cursors at the lock
    int vn = 0, in = 0; // written
    // Everything left behind the cursors, not just the amount asked for at opening, so a range can
    // take more than it requested.
    int vcap = 0, icap = 0;
    bool open = false;
};

// Locks both buffers from their cursors on. The request only decides whether to start again at the
// front; on success the caller must end with range_close, which unlocks and moves the cursors.
bool range_open(emit_range &r, int nv, int ni) {
    nv = std::min(nv, GR_D3D_VERTICES);
    ni = std::min(ni, GR_D3D_INDICES);
    // The cursors go back together, because a range uses a stretch of both buffers.
    if (gr_direct3d_vertex_cursor + nv >= GR_D3D_VERTICES ||
        gr_direct3d_index_cursor + ni >= GR_D3D_INDICES)
        gr_direct3d_vertex_cursor = gr_direct3d_index_cursor = 0;
    // Discarding at the front gives fresh memory while the device may still read the old contents.
    // Further on, the no-overwrite lock promises to leave earlier stretches alone, so it need not
    // wait.
    const uint32_t flags =
        gr_direct3d_vertex_cursor == 0 ? PLAT_LOCK_DISCARD : PLAT_LOCK_NO_OVERWRITE;
    r.v = plat_gfx_lock_vertices(gr_direct3d_vertex_cursor, flags);
    r.idx = plat_gfx_lock_indices(gr_direct3d_index_cursor, flags);
    r.v0 = gr_direct3d_vertex_cursor;
    r.i0 = gr_direct3d_index_cursor;
    r.vn = r.in = 0;
    r.vcap = GR_D3D_VERTICES - r.v0;
    r.icap = GR_D3D_INDICES - r.i0;
    r.open = r.v && r.idx;
    // One lock may succeed without the other; the one that did must be released.
    if (!r.open) {
        if (r.v) plat_gfx_unlock_vertices();
        if (r.idx) plat_gfx_unlock_indices();
    }
    return r.open;
}

// Draws what the range holds; vertices count even without indices.
void range_close(emit_range &r, int vertices) {
    // A closed range is ignored, so a caller may close without checking whether anything was
    // opened.
    if (!r.open) return;
    r.open = false;
    plat_gfx_unlock_vertices();
    plat_gfx_unlock_indices();
    if (r.in > 0) {
        // The indices already contain v0, so it is passed as the lowest vertex, not as an offset
        // to add.
        plat_gfx_draw(PLAT_PRIM_TRIANGLES, r.v0, vertices, r.i0, r.in / 3);
        gr_level_stat.draws++;
        gr_direct3d_index_cursor += r.in;
    }
    gr_direct3d_vertex_cursor += vertices;
}

// Appends a polygon of its own vertices, moving to a fresh range when this
// one is full.
bool range_poly(emit_range &r, int *vertices, const plat_gfx_vertex *pv, int n) {
    if (n < 3) return false;
    // A fan of n corners has n - 2 triangles: five corners give 0 1 2, 0 2 3 and 0 3 4, nine
    // indices.
    const int ni = 3 * (n - 2);
    if (*vertices + n > r.vcap || r.in + ni > r.icap) {
        // What was written so far is drawn before the new lock, and the caller's vertex count
        // restarts at 0 with the new range.
        range_close(r, *vertices);
        if (!range_open(r, n, ni)) return false;
        *vertices = 0;
    }
    const int base = r.v0 + *vertices;
    std::copy(pv, pv + n, r.v + *vertices);
    for (int k = 2; k < n; k++) {
        r.idx[r.in++] = (uint16_t)base;
        r.idx[r.in++] = (uint16_t)(base + k - 1);
        r.idx[r.in++] = (uint16_t)(base + k);
    }
    *vertices += n;
    return true;
}

// --- the room renderer's scratch

float render_clock = 0.0f;
// Raised once per render_rooms call. cull_faces stamps the tree nodes it reaches with it, and
// mark_lights takes an older stamp as not reached.
int render_count = 0;

// These three are indexed by batch vertex and reused from room to room. They grow but do not
// shrink, so the views and screen records are valid only where the needed flag is set.
std::vector<uint8_t> vertex_needed;
std::vector<vector> vertex_view;
std::vector<screen_rec> vertex_screen;
// One flag per corner of the slot being drawn, cleared by draw_slot.
std::vector<uint8_t> corner_needed;

struct current_light {
    vector pos;
    float radius;
    float r, g, b;
};
current_light lights[GR_LEVEL_MAX_LIGHTS];
int light_count = 0;

// Copies the collected lights into the fixed table. The count moves on only past a light with a
// radius, so the next one overwrites a directional light, whose radius is 0. The limit applies
// before this sorting out.
void gather_lights() {
    light_count = 0;
    const int n = std::min(g_light_get_num_collected(), GR_LEVEL_MAX_LIGHTS);
    for (int i = 0; i < n; i++) {
        current_light &l = lights[light_count];
        bool dynamic;
        if (!g_light_get_collected(i, &l.pos, &l.radius, &l.r, &l.g, &l.b, &dynamic)) continue;
        if (l.radius > 0.0f) light_count++;
    }
}

uint8_t channel_byte(float intensity, float channel) {
    // Colours stored times their intensity may pass 1: they saturate.
    const float c = intensity * std::clamp(channel, 0.0f, 1.0f);
    // An intensity of 127.5 and a channel of 2.0 give 127.5 * 1, rounded to 128.
    return (uint8_t)std::clamp((int)std::lround(c), 0, 255);
}

// How a light lies on a face's plane: false when it does not reach it.
struct light_spot {
    // The point of the plane nearest to the light.
    vector centre;
    float reach; // radius on the plane
    float intensity;
    matrix basis;
};
// A light reaches the plane from either side. Reach shrinks with the cosine of the distance and
// intensity falls in a straight line: with radius 10 and distance 5 the reach is 10 * cos(45
// degrees) = 7.07 times reach_scale, and the intensity is 127.5.
bool light_on_plane(const current_light &l, const plane &pl, float reach_scale, light_spot *out) {
    const float d = plane_dist(pl, l.pos);
    if (d >= l.radius || d < -l.radius) return false;
    const float ad = std::fabs(d);
    out->centre = l.pos - pl.normal * d;
    out->reach = reach_scale * l.radius * std::cos(ad * HALF_PI / l.radius);
    out->intensity = std::max(0.0f, 255.0f - ad * 255.0f / l.radius);
    // light_uv divides by the reach, so zero and values that are no number are turned away here.
    if (!(out->reach > 0.0f)) return false;
    matrix_from_fvec_raw(out->basis, pl.normal);
    return true;
}

inline void light_uv(const light_spot &s, const vector &p, float *u, float *v) {
    // The centre maps to 0.5. With a reach of 4, a point 2 units along an axis maps to 1.0, so the
    // glow texture covers a square whose side equals the reach.
    const vector d = p - s.centre;
    *u = vector_dot(d, s.basis.rvec) / s.reach + 0.5f;
    *v = vector_dot(d, s.basis.uvec) / s.reach + 0.5f;
}

// Cuts a polygon (view position, spot coordinates in u and v) to the spot's
// square, the u and v from 0 to 1 that the glow texture covers: the light
// adds nothing beyond it. out holds n + 4 corners; the corners left, with
// their clip codes.
int clip_to_spot(const gr_vertex *in, int n, gr_vertex *out) {
    // Cuts by one edge at a time, each round reading src and writing dst. The two buffers have
    // four corners to spare because cutting a convex polygon by an edge adds at most one.
    gr_vertex a[GR_CLIP_LIST_SIZE + 4], b[GR_CLIP_LIST_SIZE + 4];
    std::copy(in, in + n, a);
    gr_vertex *src = a, *dst = b;
    for (int edge = 0; edge < 4 && n >= 3; edge++) {
        // Signed distance inside the edge.
        auto inside = [edge](const gr_vertex &p) {
            // Edges 0 and 1 bound u from below and above, 2 and 3 do the same for v.
            const float t = edge < 2 ? p.u : p.v;
            return (edge & 1) ? 1.0f - t : t;
        };
        int m = 0;
        for (int i = 0; i < n; i++) {
            const gr_vertex &p = src[i], &q = src[(i + 1) % n];
            const float dp = inside(p), dq = inside(q);
            if (dp >= 0.0f) dst[m++] = p;
            if ((dp >= 0.0f) != (dq >= 0.0f)) {
                // The signs differ here, so the divisor is not 0. For u from -0.5 to 1.5 on edge
                // 0, t = -0.5 / -2 = 0.25, which puts the new corner at u = 0.
                const float t = dp / (dp - dq);
                gr_vertex &r = dst[m++];
                r = gr_vertex{};
                r.x = p.x + (q.x - p.x) * t;
                r.y = p.y + (q.y - p.y) * t;
                r.z = p.z + (q.z - p.z) * t;
                r.u = p.u + (q.u - p.u) * t;
                r.v = p.v + (q.v - p.v) * t;
            }
        }
        n = m;
        std::swap(src, dst);
    }
    if (n < 3) return 0;
    for (int i = 0; i < n; i++) {
        out[i] = src[i];
        // The cut corners lie elsewhere in view space, so the codes of the old ones no longer
        // apply.
        out[i].codes = gr_codes_of(out[i].x, out[i].y, out[i].z);
    }
    return n;
}

// A rectangle of frame pixels, right and bottom exclusive.
struct pixel_box {
    int x0, y0, x1, y1;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    // draw_lights compares boxes to decide whether two faces can share a draw and its viewport.
    bool operator==(const pixel_box &o) const {
        return x0 == o.x0 && y0 == o.y0 && x1 == o.x1 && y1 == o.y1;
    }
};

// The pixels of the spot's part of a face (corners as for clip_to_spot),
// inside the viewport; empty when the spot misses the face or the view.
pixel_box spot_part_box(const gr_vertex *g, int n) {
    const pixel_box view{gr_screen.offset_x + gr_screen.clip_left,
                         gr_screen.offset_y + gr_screen.clip_top,
                         gr_screen.offset_x + gr_screen.clip_left + gr_screen.clip_width,
                         gr_screen.offset_y + gr_screen.clip_top + gr_screen.clip_height};
    gr_vertex cut[GR_CLIP_LIST_SIZE + 4];
    const int m = clip_to_spot(g, n, cut);
    // The limits start crossed over, so if no corner widens them the comparison further down
    // notices it.
    float lo_x = 1e6f, lo_y = 1e6f, hi_x = -1e6f, hi_y = -1e6f;
    auto take = [&](gr_vertex *const *list, int k) {
        for (int i = 0; i < k; i++) {
            const plat_gfx_vertex v = vertex_of(*list[i], 0, 0);
            lo_x = std::min(lo_x, v.x), hi_x = std::max(hi_x, v.x);
            lo_y = std::min(lo_y, v.y), hi_y = std::max(hi_y, v.y);
        }
    };
    uint8_t or_codes = 0;
    gr_vertex *list[GR_CLIP_LIST_SIZE + 4];
    for (int i = 0; i < m; i++) {
        or_codes |= cut[i].codes;
        list[i] = &cut[i];
    }
    if (m < 3) return {0, 0, 0, 0};
    // Without codes the corners can be projected as they are. Otherwise they are clipped first,
    // since a corner behind the eye would project to a meaningless place; too many corners for the
    // clipper settles for the whole view.
    if (!or_codes)
        take(list, m);
    else if (m > GR_CLIP_MAX_VERTS)
        return view;
    else if (!clip_polygon(cut, m, take))
        return {0, 0, 0, 0};
    // A pixel of margin for the device's pixel centres; a box that is no
    // number at all leaves the whole view.
    if (!(lo_x <= hi_x && lo_y <= hi_y)) return view;
    // The clamp comes before the cast because converting a float outside the int range is
    // undefined.
    auto px = [](float f) { return (int)std::clamp(f, -1e6f, 1e6f); };
    // A span from 10.3 to 20.6 becomes 9 to 23; the right end is exclusive, so pixels 9 to 22 are
    // covered.
    return {std::max(view.x0, px(std::floor(lo_x)) - 1),
            std::max(view.y0, px(std::floor(lo_y)) - 1), std::min(view.x1, px(std::ceil(hi_x)) + 2),
            std::min(view.y1, px(std::ceil(hi_y)) + 2)};
}

bool bind(int stage, int bm, float *u, float *v) {
    *u = *v = 1.0f;
    // A negative bitmap means no texture on this stage and counts as success, with both scales
    // left at 1.
    if (bm < 0) {
        gr_direct3d_stage_unbind(stage);
        return true;
    }
    return gr_direct3d_set_texture(stage, bm, 0, u, v, true);
}

// A texture that cannot be bound is drawn with the placeholder.
bool bind_or_placeholder(int bm, float *u, float *v) {
    if (bind(0, bm, u, v)) return true;
    return bind(0, gr_direct3d_face_fallback_bitmap(), u, v);
}

// Keeps a batch that is neither stale nor built under another decal stamp. A failed build is tried
// once more after a buffer reset; if that fails too, render_rooms skips the room.
bool room_batch_ready(g_solid *s, g_room *room, uint32_t decal_stamp) {
    g_room_batch *b = g_room_get_batch(room);
    if (b && b->state != G_BATCH_STALE && b->decal_stamp == decal_stamp) return true;
    gr_level_stat.batches_built++;
    if (g_render_build_room_batch(s, room) == 0) return true;
    g_render_reset_buffer();
    return g_render_build_room_batch(s, room) == 0 && room->batch;
}

// Outside the room's view: no corner is in front of some plane of it. Such
// a face could only show where nearer walls hide the room.
bool face_outside(const g_room_batch *b, const g_render_slot &sl, const g_render_face &f) {
    // A positive distance is outside. All corners must be outside the same plane: a face with
    // corners beyond different planes may still cross the view, so it is kept.
    for (int i = 0; i < gr_view.plane_count; i++) {
        const plane &pl = gr_view.planes[i].pl;
        bool all_out = true;
        for (int c = 0; c < f.corner_count && all_out; c++)
            all_out = plane_dist(pl, b->positions[sl.corner_vertex[f.corners[c]]]) > 0.0f;
        if (all_out) return true;
    }
    return false;
}

// Decides which faces are drawn; in the visible arrays 0 means drawn and 255 hidden. For a
// negative vis every face starts drawn and the tree is not walked; otherwise all start hidden and
// the nodes the walk reaches uncover theirs. Then faces turned away from the eye are dropped, and
// the corners of the remaining ones are flagged for transform_vertices.
void cull_faces(g_room_batch *b, int vis) {
    if (vis < 0) {
        std::memset(b->visible, 0, (size_t)b->face_count);
    } else {
        std::memset(b->visible, 255, (size_t)b->face_count);
        struct pending {
            g_render_node *n;
            int mask;
        };
        pending stack[1024];
        int top = 0;
        // One bit per view plane still to be tested: five planes give 31.
        if (b->root) stack[top++] = {b->root, (1 << gr_view.plane_count) - 1};
        while (top > 0) {
            pending p = stack[--top];
            int mask = p.mask;
            // The test gets the mask by address, and the children inherit what it leaves there.
            // Once the mask is 0, the nodes below are accepted without a test.
            if (mask && gr_box_outside_masked(&p.n->min, &p.n->max, &mask)) continue;
            p.n->stamp = render_count;
            for (int k = 0; k < 2; k++)
                if (p.n->child[k] && top < 1024) stack[top++] = {p.n->child[k], mask};
            for (int i = 0; i < p.n->face_count; i++)
                if (p.n->faces[i] < b->face_count) b->visible[p.n->faces[i]] = 0;
        }
    }
    const vector &eye = gr_view.eye_local;
    for (int si = 0; si < b->slot_count; si++) {
        g_render_slot &sl = b->slots[si];
        // Overlay slots take their visibility from the base faces later, in draw_slot.
        if (sl.overlay) continue;
        for (int k = 0; k < sl.face_count; k++) {
            g_render_face &f = sl.faces[k];
            // Cleared for hidden faces too, so that no light mark from an earlier frame survives.
            f.light_mask = 0;
            if (sl.visible[k]) continue;
            // The eye must be strictly in front of the face. The corner test against the view
            // planes is left out for a negative vis, as the tree walk was.
            if (plane_dist(f.pl, eye) > 0.0f && (vis < 0 || !face_outside(b, sl, f))) {
                gr_level_stat.faces_visible++;
                for (int c = 0; c < f.corner_count; c++)
                    vertex_needed[sl.corner_vertex[f.corners[c]]] = 1;
            } else {
                sl.visible[k] = 255;
            }
        }
    }
    // The walk that stamps nodes did not run in this case; mark_lights is told to ignore the
    // stamps.
    if (vis < 0 && b->root) b->root->stamp = render_count;
}

// Surfaces of drawn faces that wait for a pass are brought up to date.
void update_lightmaps(g_solid *s, const g_room_batch *b) {
    // Runs before the slots are drawn, so that their lightmaps are current when bound. Hidden
    // faces are passed over, leaving their surfaces waiting until they come into view.
    for (int ri = 0; ri < b->face_count; ri++) {
        if (b->visible[ri]) continue;
        const int i = b->faces[ri].surface;
        if (i < 0 || i >= s->lightmap_surfaces.count) continue;
        g_lightmap_surface *ls = s->lightmap_surfaces.data[i];
        if (ls && ls->state_flags) g_lightmap_update_timed(s, ls);
    }
}

void mark_lights(g_room_batch *b, bool inside) {
    // Walks the box tree with one bit per light and drops a light from a branch as soon as its box
    // is out of reach, so draw_lights tests few pairs of face and light.
    if (!light_count || !b->root) return;
    struct pending {
        g_render_node *n;
        uint32_t mask;
    };
    pending stack[1024];
    int top = 0;
    // Three lights give 7. Shifting a 32-bit value by 32 is undefined, hence the separate case for
    // a full mask.
    stack[top++] = {b->root, light_count >= 32 ? 0xFFFFFFFFu : (1u << light_count) - 1};
    while (top > 0) {
        pending p = stack[--top];
        if (!inside && p.n->stamp != render_count) continue;
        uint32_t mask = 0;
        for (int i = 0; i < light_count; i++) {
            if (!(p.mask & 1u << i)) continue;
            const current_light &l = lights[i];
            // Compares with the box grown by the radius on each side. This lets in some lights
            // near the box's corners that do not touch it; light_on_plane makes the finer test
            // later.
            if (l.pos.x >= p.n->min.x - l.radius && l.pos.x <= p.n->max.x + l.radius &&
                l.pos.y >= p.n->min.y - l.radius && l.pos.y <= p.n->max.y + l.radius &&
                l.pos.z >= p.n->min.z - l.radius && l.pos.z <= p.n->max.z + l.radius)
                mask |= 1u << i;
        }
        if (!mask) continue;
        for (int k = 0; k < 2; k++)
            if (p.n->child[k] && top < 1024) stack[top++] = {p.n->child[k], mask};
        for (int i = 0; i < p.n->face_count; i++) {
            const int ri = p.n->faces[i];
            // Hidden faces keep the mask of 0 that cull_faces gave them.
            if (ri < b->face_count && b->visible[ri] == 0) b->faces[ri].light_mask = mask;
        }
    }
}

void transform_vertices(g_room_batch *b) {
    for (int i = 0; i < b->vertex_count; i++) {
        // Depends on the flags set by cull_faces, so it has to follow it.
        if (!vertex_needed[i]) continue;
        vector &v = vertex_view[i];
        to_view(b->positions[i], v);
        screen_rec &s = vertex_screen[i];
        s.codes = gr_codes_of(v.x, v.y, v.z);
        // With the guard on, a coded vertex may lie at or behind the eye, where dividing by its
        // depth makes no sense. Its view position is kept for the clipper.
        if (!guard() || !s.codes) project(v, s);
    }
}

// A face whose corners need clipping: its corners as front-end vertices.
int face_corners_for_clip(const g_room_batch *b, const g_render_slot &sl, const g_render_face &f,
                          float U0, float V0, float U1, float V1, gr_vertex *out) {
    const int n = std::min<int>(f.corner_count, GR_CLIP_MAX_VERTS);
    for (int c = 0; c < n; c++) {
        const int corner = f.corners[c];
        const int rv = sl.corner_vertex[corner];
        gr_vertex &g = out[c];
        g = gr_vertex{};
        g.x = vertex_view[rv].x;
        g.y = vertex_view[rv].y;
        g.z = vertex_view[rv].z;
        g.codes = vertex_screen[rv].codes;
        g.u = sl.corner_uv[corner][0] * U0;
        g.v = sl.corner_uv[corner][1] * V0;
        g.u2 = sl.corner_uv[corner][2] * U1;
        g.v2 = sl.corner_uv[corner][3] * V1;
    }
    (void)b;
    // A face with too many corners returns 0 instead of a cut-off polygon, and clip_polygon then
    // rejects it.
    return f.corner_count <= GR_CLIP_MAX_VERTS ? n : 0;
}

void scroll_slot(g_render_slot &sl) {
    if (!sl.scrolling) return;
    // The time since this slot last scrolled, so a slot not drawn for a while catches up, and a
    // second call at the same clock moves nothing.
    const float dt = render_clock - sl.last_time;
    sl.last_time = render_clock;
    float du = dt * sl.u_speed, dv = dt * sl.v_speed;
    // Takes whole repeats off so that the numbers stay small. With an offset of 1.25 and a step of
    // 0.05, du becomes -0.95 and the offset 0.30, which shows the same part of a repeating
    // texture.
    if (sl.u_offset > 1.0f) du -= std::floor(sl.u_offset);
    if (sl.v_offset > 1.0f) dv -= std::floor(sl.v_offset);
    sl.u_offset += du;
    sl.v_offset += dv;
    for (int c = 0; c < sl.corner_count; c++) {
        sl.corner_uv[c][0] += du;
        sl.corner_uv[c][1] += dv;
    }
}

// Draws one slot, faces that share textures and mode. Corners without clip codes are written once
// and shared by index; faces that need clipping are added behind them with vertices of their own.
// Expects the visible flags and vertex records of this room to be ready.
void draw_slot(g_room_batch *b, g_render_slot &sl) {
    if (sl.proctex) {
        // This frame's ripples before the faces are drawn.
        g_proctex_find(sl.texture);
        g_proctex_do_frame();
    }
    gr_direct3d_set_mode(sl.mode);
    float U0, V0, U1 = 1.0f, V1 = 1.0f;
    if (!bind_or_placeholder(sl.texture, &U0, &V0)) return;
    if (gr_mode_is_multitexture(sl.mode) && !bind(1, sl.lightmap, &U1, &V1)) return;
    scroll_slot(sl);
    if (sl.overlay)
        for (int k = 0; k < sl.face_count; k++) {
            const int ri = sl.face_map[k];
            // An overlay face follows its base face, but only while the mapped entry still refers
            // to the same face; otherwise it is hidden.
            sl.visible[k] =
                ri < b->face_count && b->faces[ri].face == sl.faces[k].face ? b->visible[ri] : 255;
        }
    if ((int)corner_needed.size() < sl.corner_count) corner_needed.resize(sl.corner_count);
    std::fill(corner_needed.begin(), corner_needed.begin() + sl.corner_count, 0);
    bool any = false;
    for (int k = 0; k < sl.face_count; k++) {
        if (sl.visible[k]) continue;
        any = true;
        const g_render_face &f = sl.faces[k];
        for (int c = 0; c < f.corner_count; c++)
            corner_needed[f.corners[c]] = 1;
    }
    if (!any) return;
    const int extra = guard() ? clip_reserve : 0;
    emit_range r;
    // Room is asked for all the slot's corners, used or not, because corner c is written at
    // position c and the indices rely on that.
    if (!range_open(r, sl.corner_count + extra, 3 * sl.triangle_count + extra)) return;
    const uint32_t colour = sl.colour;
    for (int c = 0; c < sl.corner_count; c++) {
        if (!corner_needed[c]) continue;
        const screen_rec &s = vertex_screen[sl.corner_vertex[c]];
        // Faces using this corner take the clipping path below, so nothing will read the gap left
        // here.
        if (guard() && s.codes) continue;
        r.v[c] = vertex_of(s, colour, sl.corner_uv[c][0] * U0, sl.corner_uv[c][1] * V0,
                           sl.corner_uv[c][2] * U1, sl.corner_uv[c][3] * V1);
    }
    // Faces on the written corners first, so that a range change for the
    // clipped ones cannot strand them.
    bool clipped = false;
    for (int k = 0; k < sl.face_count; k++) {
        if (sl.visible[k]) continue;
        const g_render_face &f = sl.faces[k];
        uint8_t or_codes = 0;
        if (guard())
            for (int c = 0; c < f.corner_count; c++)
                or_codes |= vertex_screen[sl.corner_vertex[f.corners[c]]].codes;
        if (or_codes) {
            clipped = true;
            continue;
        }
        for (int c = 2; c < f.corner_count; c++) {
            r.idx[r.in++] = (uint16_t)(r.v0 + f.corners[0]);
            r.idx[r.in++] = (uint16_t)(r.v0 + f.corners[c - 1]);
            r.idx[r.in++] = (uint16_t)(r.v0 + f.corners[c]);
        }
    }
    // Counts the unwritten gaps too, so the clipped polygons start behind the last corner
    // position.
    int written = sl.corner_count;
    if (clipped) {
        for (int k = 0; k < sl.face_count; k++) {
            if (sl.visible[k]) continue;
            const g_render_face &f = sl.faces[k];
            uint8_t or_codes = 0, and_codes = 0xFF;
            for (int c = 0; c < f.corner_count; c++) {
                const uint8_t cc = vertex_screen[sl.corner_vertex[f.corners[c]]].codes;
                or_codes |= cc;
                and_codes &= cc;
            }
            // Faces without codes were drawn above; those with a code common to all corners are
            // wholly out of view.
            if (!or_codes || and_codes) continue;
            gr_vertex corners[GR_CLIP_MAX_VERTS];
            const int n = face_corners_for_clip(b, sl, f, U0, V0, U1, V1, corners);
            clip_polygon(corners, n, [&](gr_vertex **res, int m) {
                plat_gfx_vertex pv[GR_CLIP_LIST_SIZE];
                // Fog is computed again from each clipped corner's own depth, as cutting an edge
                // creates new depths.
                for (int i = 0; i < m; i++)
                    pv[i] = vertex_of(*res[i], colour, (uint32_t)gr_fog_byte(res[i]->z) << 24);
                range_poly(r, &written, pv, m);
            });
        }
    }
    range_close(r, written);
}

void draw_decals(g_room_batch *b, g_room *room, g_decal *first, int count) {
    static const gr_mode mode = gr_mode_make(2, 0, 2, 3, 1, 0);
    // gr_direct3d_polygon goes through the batching that render_rooms suspended. It is switched on
    // for the decals, then flushed and suspended again before the function returns.
    gr_direct3d_batch_suspended = 0;
    // The bias lets decals win the depth test against the faces they lie on. It is global, so it
    // is set back to 0 at the end.
    gr_rhw_bias = gr_depth_of(0.025f);
    gr_set_color(255, 255, 255, 255);
    g_decal *d = first;
    for (int i = 0; d && i < count; i++, d = d->next) {
        if (d->flags & GD_WRAP) continue;
        // A decal can touch two rooms. Its polygons are filtered again below by the room of their
        // face, so each is drawn along with the right room.
        if (d->room != room && d->room2 != room) continue;
        gr_set_bitmap(d->bitmap, -1);
        g_decal_poly *p = d->polys;
        for (int k = 0; p && k < d->poly_count; k++, p = p->next) {
            const g_face *f = p->face;
            if (!f || f->room != room) continue;
            const int ri = f->render_index;
            // The render index is trusted only if the batch entry at that place points back to
            // this face.
            if (ri >= b->face_count || b->faces[ri].face != f || b->visible[ri]) continue;
            const int n = std::min(p->count, G_DECAL_POLY_MAX_VERTS);
            gr_vertex v[G_DECAL_POLY_MAX_VERTS];
            gr_vertex *pv[G_DECAL_POLY_MAX_VERTS];
            for (int c = 0; c < n; c++) {
                v[c] = gr_vertex{};
                gr_rotate_vertex(&v[c], &p->verts[c].pos);
                v[c].u = p->verts[c].u;
                v[c].v = p->verts[c].v;
                v[c].a = d->alpha;
                pv[c] = &v[c];
            }
            gr_direct3d_polygon(n, pv, GR_TMAP_UV | GR_TMAP_ALPHA, mode, false, 0.0f);
            // The polygons form a ring, as does the decal list; coming back to the start ends the
            // loop even if the count is larger.
            if (p->next == d->polys) break;
        }
        if (d->next == first) break;
    }
    gr_direct3d_flush_batch();
    gr_direct3d_batch_suspended = 1;
    gr_rhw_bias = 0.0f;
}

void draw_lights(g_room_batch *b) {
    // With two stages a detail texture is laid into the glow; otherwise the glow texture is used
    // alone.
    const bool two_stage = gr_direct3d_multitexture && gr_direct3d_gradient_pass;
    const gr_mode mode = two_stage ? gr_mode_detail_add : gr_mode_glow;
    gr_direct3d_set_mode(mode);
    float U0, V0, U1 = 1.0f, V1 = 1.0f;
    if (!bind(0, gr_direct3d_glograd, &U0, &V0)) return;
    if (two_stage && !bind(1, gr_direct3d_ground_detail, &U1, &V1)) return;
    // Faces sharing a box go in one draw.
    emit_range r;
    int written = 0;
    pixel_box drawing{0, 0, 0, 0};
    // Draws what has gathered under the current viewport. It has to run before the viewport
    // changes, because the box applies to a whole draw.
    auto draw_pending = [&] {
        range_close(r, written);
        written = 0;
    };
    for (int li = 0; li < light_count; li++) {
        const current_light &l = lights[li];
        const uint32_t bit = 1u << li;
        for (int si = 0; si < b->slot_count; si++) {
            const g_render_slot &sl = b->slots[si];
            if (sl.overlay) continue;
            for (int k = 0; k < sl.face_count; k++) {
                const g_render_face &f = sl.faces[k];
                if (sl.visible[k] || !(f.light_mask & bit)) continue;
                light_spot spot;
                // The mark came from a box test, so the light may still miss this face's plane.
                if (!light_on_plane(l, f.pl, 1.0f, &spot)) continue;
                const uint32_t colour = 0xFF000000u |
                                        (uint32_t)channel_byte(spot.intensity, l.r) << 16 |
                                        (uint32_t)channel_byte(spot.intensity, l.g) << 8 |
                                        channel_byte(spot.intensity, l.b);
                const int n = f.corner_count;
                if (n > GR_CLIP_MAX_VERTS) continue;
                gr_vertex g[GR_CLIP_MAX_VERTS];
                uint8_t or_codes = 0;
                for (int c = 0; c < n; c++) {
                    const int corner = f.corners[c];
                    const int rv = sl.corner_vertex[corner];
                    g[c] = gr_vertex{};
                    g[c].x = vertex_view[rv].x;
                    g[c].y = vertex_view[rv].y;
                    g[c].z = vertex_view[rv].z;
                    g[c].codes = vertex_screen[rv].codes;
                    or_codes |= g[c].codes;
                    light_uv(spot, b->positions[rv], &g[c].u, &g[c].v);
                    // The detail texture repeats four times for each repeat of the face's own
                    // texture.
                    g[c].u2 = sl.corner_uv[corner][0] * 4.0f * U1;
                    g[c].v2 = sl.corner_uv[corner][1] * 4.0f * V1;
                }
                // A face the spot covers in part is still drawn whole, on the
                // corners and fan of its first pass (a cut polygon's depths
                // differ from the face's by rounding and fail the equal-or-
                // nearer test in rows across it), with the viewport keeping
                // the rasteriser to the box of the spot's part.
                const pixel_box box = spot_part_box(g, n);
                if (box.empty()) continue;
                if (r.open && !(box == drawing)) draw_pending();
                if (!r.open) {
                    if (!range_open(r, GR_CLIP_LIST_SIZE, 3 * GR_CLIP_LIST_SIZE)) break;
                    drawing = box;
                    plat_gfx_set_viewport(box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0);
                }
                // The texture scale is applied after spot_part_box, which needs the plain 0 to 1
                // coordinates to cut at the edges of the glow.
                for (int c = 0; c < n; c++) {
                    g[c].u *= U0;
                    g[c].v *= V0;
                }
                plat_gfx_vertex pv[GR_CLIP_LIST_SIZE];
                if (!guard() || !or_codes) {
                    for (int c = 0; c < n; c++) {
                        const screen_rec &sc = vertex_screen[sl.corner_vertex[f.corners[c]]];
                        pv[c] = vertex_of(sc, colour, g[c].u, g[c].v, g[c].u2, g[c].v2);
                        // Replaces the face's fog byte with 255, the value gr_fog_byte_scale gives
                        // at depth 0, so the added light is not fogged.
                        pv[c].specular = 0xFF000000u;
                    }
                    range_poly(r, &written, pv, n);
                } else {
                    clip_polygon(g, n, [&](gr_vertex **res, int m) {
                        for (int i = 0; i < m; i++)
                            pv[i] = vertex_of(*res[i], colour, 0xFF000000u);
                        range_poly(r, &written, pv, m);
                    });
                }
            }
        }
    }
    draw_pending();
    // The last range was drawn under its own small box; later drawing needs the full viewport
    // again.
    gr_direct3d_set_viewport();
}

// --- the face renderer's buckets

struct bucket {
    // The two textures; -1 in key2 stands for none. Polygons share a bucket only if both keys,
    // mode and pass agree.
    int key, key2;
    gr_mode mode;
    int count;
    // Higher passes are drawn first: 4 the lightmap when laid down separately, 3 the base texture,
    // 2 decal layers, 1 separate decals, 0 lights.
    int pass;
    // Lowest and highest buffer vertex used, which gives the draw call its vertex range.
    int vmin, vmax;
    uint16_t indices[GR_LEVEL_BUCKET_INDICES];
};
bucket buckets[GR_LEVEL_BUCKETS];
int buckets_used = 0;
plat_gfx_vertex *face_vertices = nullptr; // locked from the cursor on
// Vertices are written relative to this start, while the indices count from the front of the
// buffer.
int face_lock_start = 0;

void buckets_lock(bool restart) {
    // Starts at the front when little room is left. The lock stays open while faces are added,
    // until buckets_flush.
    if (restart || gr_direct3d_vertex_cursor > 4500) gr_direct3d_vertex_cursor = 0;
    face_lock_start = gr_direct3d_vertex_cursor;
    face_vertices = plat_gfx_lock_vertices(face_lock_start, gr_direct3d_vertex_cursor == 0
                                                                ? PLAT_LOCK_DISCARD
                                                                : PLAT_LOCK_NO_OVERWRITE);
}

void buckets_flush() {
    // The vertices must be unlocked before the device may draw from them.
    if (face_vertices) plat_gfx_unlock_vertices();
    face_vertices = nullptr;
    for (int pass = 5; pass >= 0; pass--)
        for (int i = 0; i < buckets_used; i++) {
            bucket &bk = buckets[i];
            if (bk.pass != pass || bk.count == 0) continue;
            gr_direct3d_set_textures_and_mode(bk.mode, bk.key, bk.key2);
            if (gr_direct3d_index_cursor + bk.count > GR_D3D_INDICES - 1)
                gr_direct3d_index_cursor = 0;
            uint16_t *idx = plat_gfx_lock_indices(
                gr_direct3d_index_cursor,
                gr_direct3d_index_cursor == 0 ? PLAT_LOCK_DISCARD : PLAT_LOCK_NO_OVERWRITE);
            if (!idx) continue;
            std::memcpy(idx, bk.indices, (size_t)bk.count * sizeof(uint16_t));
            plat_gfx_unlock_indices();
            // With vmin 100 and vmax 107 the range is 8 vertices. Vertices of other buckets may
            // lie in between; the indices pass over them.
            plat_gfx_draw(PLAT_PRIM_TRIANGLES, bk.vmin, bk.vmax - bk.vmin + 1,
                          gr_direct3d_index_cursor, bk.count / 3);
            gr_level_stat.draws++;
            gr_direct3d_index_cursor += bk.count;
        }
    // The remembered buckets now refer to emptied entries, so a caller that goes on adding must
    // call forget_memos.
    buckets_used = 0;
}

// A remembered bucket per kind of submission.
enum memo_kind {
    MEMO_BASE,
    MEMO_TEXTURE,
    MEMO_LIGHTMAP,
    MEMO_LAYER,
    MEMO_DECAL,
    MEMO_LIGHT,
    MEMOS
};
// The bucket last used for each kind, or -1. Neighbouring faces often share textures, and trying
// this one first saves the search.
int memos[MEMOS];

void forget_memos() {
    std::fill(memos, memos + MEMOS, -1);
}

// Copies a polygon into the locked vertices and its fan into a matching bucket. It tries the
// remembered bucket, then searches the used ones, then opens a new one; a full bucket does not
// match, so the same textures can occupy several. With no bucket left the polygon is dropped and
// counted.
void bucket_add_poly(int kind, const plat_gfx_vertex *pv, int n, int key, int key2, gr_mode mode,
                     int pass) {
    if (n < 3 || n > GR_D3D_VERTICES || !face_vertices) return;
    const int ni = 3 * n - 6;
    if (gr_direct3d_vertex_cursor + n > GR_D3D_VERTICES) {
        // One face's polygons outgrew what was left: draw and start over.
        buckets_flush();
        buckets_lock(true);
        forget_memos();
        if (!face_vertices) return;
    }
    int *memo = &memos[kind];
    bucket *bk = nullptr;
    if (*memo >= 0) {
        bucket &m = buckets[*memo];
        if (m.key == key && m.key2 == key2 && gr_mode_equal(m.mode, mode) && m.pass == pass &&
            m.count + ni <= GR_LEVEL_BUCKET_INDICES - 1)
            bk = &m;
    }
    for (int i = 0; !bk && i < buckets_used; i++) {
        bucket &c = buckets[i];
        if (c.key == key && c.key2 == key2 && gr_mode_equal(c.mode, mode) && c.pass == pass &&
            c.count + ni < GR_LEVEL_BUCKET_INDICES)
            bk = &c;
    }
    if (!bk) {
        if (buckets_used >= GR_LEVEL_BUCKETS) {
            gr_level_stat.buckets_dropped++;
            return;
        }
        bk = &buckets[buckets_used++];
        bk->key = key;
        bk->key2 = key2;
        bk->mode = mode;
        bk->pass = pass;
        bk->count = 0;
        // Beyond any real index, so the first polygon sets both ends of the range.
        bk->vmin = GR_D3D_VERTICES;
        bk->vmax = -1;
    }
    *memo = (int)(bk - buckets);
    const int v = gr_direct3d_vertex_cursor;
    // The pointer starts at the lock, so the start has to be subtracted from the cursor.
    std::copy(pv, pv + n, face_vertices + (v - face_lock_start));
    for (int k = 0; k + 2 < n; k++) {
        bk->indices[bk->count++] = (uint16_t)v;
        bk->indices[bk->count++] = (uint16_t)(v + 1 + k);
        bk->indices[bk->count++] = (uint16_t)(v + 2 + k);
    }
    bk->vmin = std::min(bk->vmin, v);
    bk->vmax = std::max(bk->vmax, v + n - 1);
    gr_direct3d_vertex_cursor += n;
}

void texture_scale(int bm, float *u, float *v) {
    *u = *v = 1.0f;
    if (bm < 0) return;
    const gr_texture_record *rec = gr_direct3d_texture_record(bm);
    // The scales come from the texture's first section. A record that is absent, dirty or without
    // sections is set on stage 0 and read again; if it is still unusable the scales stay 1. This
    // binding does not last, as buckets_flush sets textures for each bucket.
    if (!rec || rec->handle < 0 || rec->dirty || !rec->sections) {
        gr_direct3d_set_texture(0, bm, 0, nullptr, nullptr, false);
        rec = gr_direct3d_texture_record(bm);
    }
    if (rec && rec->handle >= 0 && rec->sections && rec->section_count > 0) {
        *u = rec->sections[0].u_scale;
        *v = rec->sections[0].v_scale;
    }
}

// Each corner's vertex goes to view space once per render of the solid.
void transform_face(const g_solid *s, g_face *f) {
    g_face_vertex *c = f->corners;
    if (!c) return;
    do {
        g_vertex *v = c->vertex;
        // The vertex index serves as a stamp against the solid's render count. If the view changes
        // without a new count, the old view positions are used again.
        if (v->index != s->render_count) {
            to_view(v->pos, v->work);
            v->render_codes = gr_codes_of(v->work.x, v->work.y, v->work.z);
            v->index = s->render_count;
        }
        c = c->next;
    } while (c != f->corners);
}

// A polygon of the face with per-corner coordinates, clipped when needed,
// into a bucket.
struct face_corner {
    const g_vertex *vertex;
    // Already multiplied by the texture scales, so they can go into device vertices unchanged.
    float u, v, u2, v2;
};

// Without codes, corners are projected directly; otherwise they pass through the clipper, which
// may add corners or leave nothing. transform_face must have run for the face, since both ways
// read the vertices' work positions.
void submit(int memo, const face_corner *fc, int n, bool coded, uint32_t diffuse, int key, int key2,
            gr_mode mode, int pass) {
    plat_gfx_vertex pv[GR_CLIP_LIST_SIZE];
    if (!coded) {
        for (int i = 0; i < n; i++) {
            screen_rec s;
            project(fc[i].vertex->work, s);
            pv[i] = vertex_of(s, diffuse, fc[i].u, fc[i].v, fc[i].u2, fc[i].v2);
        }
        bucket_add_poly(memo, pv, n, key, key2, mode, pass);
        return;
    }
    gr_vertex g[GR_CLIP_MAX_VERTS];
    for (int i = 0; i < n; i++) {
        g[i] = gr_vertex{};
        g[i].x = fc[i].vertex->work.x;
        g[i].y = fc[i].vertex->work.y;
        g[i].z = fc[i].vertex->work.z;
        g[i].codes = fc[i].vertex->render_codes;
        g[i].u = fc[i].u;
        g[i].v = fc[i].v;
        g[i].u2 = fc[i].u2;
        g[i].v2 = fc[i].v2;
    }
    clip_polygon(g, n, [&](gr_vertex **res, int m) {
        for (int i = 0; i < m; i++)
            pv[i] = vertex_of(*res[i], diffuse, (uint32_t)gr_fog_byte(res[i]->z) << 24);
        bucket_add_poly(memo, pv, m, key, key2, mode, pass);
    });
}

gr_mode decal_layer_mode(uint32_t flags) {
    // The order matters when several flags are set: this one wins over both wraps, and wrapping in
    // u wins over v.
    if (flags & 0x20) return gr_mode_face_clamp_alpha;
    if (flags & GD_WRAP_U) return gr_mode_face_lightmap_wrapu;
    if (flags & GD_WRAP_V) return gr_mode_face_lightmap_wrapv;
    return gr_mode_face_lightmap_clamp;
}

void draw_separate_decal(const g_decal_poly *p) {
    static const gr_mode mode = gr_mode_make(6, 1, 3, 3, 1, 0);
    const g_decal *d = p->decal;
    const int n = std::min(p->count, G_DECAL_POLY_MAX_VERTS);
    if (n < 3) return;
    float U0, V0, U1, V1;
    texture_scale(d->bitmap, &U0, &V0);
    // Without a lightmap of its own, the polygon gets the gray texture in the second stage.
    const int lm = p->lightmap_bm >= 0 ? p->lightmap_bm : gr_direct3d_gray16;
    texture_scale(lm, &U1, &V1);
    const uint32_t diffuse = (uint32_t)d->alpha << 24 | 0xFFFFFFu;
    gr_vertex g[G_DECAL_POLY_MAX_VERTS];
    uint8_t or_codes = 0, and_codes = 0xFF;
    for (int i = 0; i < n; i++) {
        g[i] = gr_vertex{};
        vector view;
        to_view(p->verts[i].pos, view);
        g[i].x = view.x;
        g[i].y = view.y;
        g[i].z = view.z;
        g[i].codes = gr_codes_of(view.x, view.y, view.z);
        or_codes |= g[i].codes;
        and_codes &= g[i].codes;
        g[i].u = p->verts[i].u * U0;
        g[i].v = p->verts[i].v * V0;
        g[i].u2 = p->verts[i].lu * U1;
        g[i].v2 = p->verts[i].lv * V1;
    }
    if (and_codes) return;
    // Pulled a little towards the eye so that the decal wins over its face.
    const float far_enough = gr_depth_of(0.5f), pull = gr_depth_of(0.05f);
    auto write = [&](gr_vertex **list, int m) {
        plat_gfx_vertex pv[GR_CLIP_LIST_SIZE];
        for (int i = 0; i < m; i++) {
            pv[i] = vertex_of(*list[i], diffuse, (uint32_t)gr_fog_byte(list[i]->z) << 24);
            if (list[i]->z > far_enough) {
                // Depth and rhw are taken from a point nearer to the eye while screen x and y
                // stay, so the decal does not slide across its face. Corners nearer than
                // far_enough keep their own depth.
                const float w = 1.0f / (list[i]->z - pull);
                pv[i].z = gr_depth_scale(w);
                pv[i].rhw = w * gr_direct3d_rhw_factor;
            }
        }
        bucket_add_poly(MEMO_DECAL, pv, m, d->bitmap, lm, mode, 1);
    };
    if (!guard() || !or_codes) {
        gr_vertex *list[G_DECAL_POLY_MAX_VERTS];
        for (int i = 0; i < n; i++)
            list[i] = &g[i];
        write(list, n);
    } else {
        clip_polygon(g, n, write);
    }
}

void render_rooms(g_solid *s, g_room **rooms, int count) {
    gr_level_stat.rooms_drawn = gr_level_stat.rooms_skipped = gr_level_stat.batches_built = 0;
    gr_level_stat.faces_visible = gr_level_stat.draws = 0;
    // This clock drives the scrolling textures in scroll_slot.
    render_clock += frametime;
    render_count++;
    int ndecals = 0;
    g_decal *decals = g_decal_get_list(&ndecals);
    const uint32_t decal_stamp = g_render_decal_stamp();
    // Anything still waiting in the ordinary batch is drawn first, because the code below writes
    // to the device buffers directly.
    gr_direct3d_flush_batch();
    gr_direct3d_batch_suspended = 1;
    // Lights are collected once for the whole solid; mark_lights then narrows them down room by
    // room.
    g_light_collect_for_solid(s, true, true);
    gather_lights();
    for (int i = 0; i < count; i++) {
        g_room *room = rooms[i];
        if (!room_batch_ready(s, room, decal_stamp)) {
            gr_level_stat.rooms_skipped++;
            continue;
        }
        g_room_batch *b = g_room_get_batch(room);
        // Narrows the view planes to the room's clip for the visibility test and cull_faces. Both
        // ways out of this stretch set it back to null, so the next room does not inherit it.
        g_render_set_room_clip(room);
        if ((int)vertex_needed.size() < b->vertex_count) {
            vertex_needed.resize(b->vertex_count);
            vertex_view.resize(b->vertex_count);
            vertex_screen.resize(b->vertex_count);
        }
        std::fill(vertex_needed.begin(), vertex_needed.begin() + b->vertex_count, 0);
        const int vis = gr_segment_visible(&room->bbox_min, &room->bbox_max);
        // 1 means the room is out of view. A negative result is passed on as wholly inside, where
        // tree and plane tests can be left out.
        if (vis == 1) {
            g_render_set_room_clip(nullptr);
            continue;
        }
        gr_level_stat.rooms_drawn++;
        cull_faces(b, vis);
        g_render_set_room_clip(nullptr);
        update_lightmaps(s, b);
        mark_lights(b, vis < 0);
        // The order is fixed: cull_faces flags the vertices, this fills their records, and the
        // drawing below reads them.
        transform_vertices(b);
        // Base slots go first and overlays second, so overlays land on finished faces.
        for (int pass = 0; pass < 2; pass++)
            for (int si = 0; si < b->slot_count; si++)
                if (b->slots[si].overlay == (pass == 1)) draw_slot(b, b->slots[si]);
        if (gr_level_decals_on && ndecals > 0) draw_decals(b, room, decals, ndecals);
        if (light_count > 0) draw_lights(b);
    }
    gr_direct3d_batch_suspended = 0;
    g_light_reset_collected();
    light_count = 0;
}

void render_faces(g_solid *s, g_room *room, int count, g_face **faces, bool alpha_faces,
                  bool see_through) {
    (void)room;
    gr_direct3d_flush_batch();
    gr_direct3d_batch_suspended = 1;
    buckets_used = 0;
    const gr_mode base = alpha_faces   ? gr_mode_face_alpha
                         : see_through ? gr_mode_face_lightmap_see_through
                                       : gr_mode_face_lightmap;
    // With multitexture, texture and lightmap go down together. Without it they take two passes,
    // except for see-through faces, which are drawn in one anyway.
    const bool one_pass = gr_direct3d_multitexture || see_through;
    // Nothing is collected here: the caller must have filled the collected list for these faces.
    gather_lights();
    buckets_lock(false);
    forget_memos();
    face_corner fc[GR_LEVEL_MAX_CORNERS];
    face_corner layer_fc[GR_LEVEL_MAX_CORNERS];
    for (int fi = 0; fi < count; fi++) {
        g_face *f = faces[fi];
        const int n = g_face_num_vertices(f);
        if (n < 3 || n > GR_LEVEL_MAX_CORNERS || n > GR_CLIP_MAX_VERTS) continue;
        transform_face(s, f);
        uint8_t or_codes = 0, and_codes = 0xFF;
        {
            const g_face_vertex *c = f->corners;
            for (int i = 0; i < n; i++, c = c->next) {
                or_codes |= c->vertex->render_codes;
                and_codes &= c->vertex->render_codes;
            }
        }
        if (guard() && and_codes) continue;
        const bool coded = guard() && or_codes;
        if (g_lightmap_surface *ls = g_lightmap_surface_of(s, f))
            if (ls->state_flags) g_lightmap_update_timed(s, ls);
        int lightmap = g_lightmap_bitmap_of(s, f);
        if (lightmap < 0) lightmap = gr_direct3d_gray16;
        // Flushes between faces when vertices or buckets run short, so that one face's polygons
        // are less often split by a flush. bucket_add_poly still copes if a single face needs
        // more.
        if (gr_direct3d_vertex_cursor > 5488 || buckets_used + 12 >= GR_LEVEL_BUCKETS) {
            buckets_flush();
            buckets_lock(true);
            forget_memos();
        }
        int texture = f->attr.texture >= 0 ? f->attr.texture : gr_direct3d_face_fallback_bitmap();
        float U0, V0, U1, V1;
        texture_scale(texture, &U0, &V0);
        texture_scale(lightmap, &U1, &V1);
        const g_face_vertex *c = f->corners;
        for (int i = 0; i < n; i++, c = c->next)
            fc[i] = {c->vertex, c->u * U0, c->v * V0, c->lu * U1, c->lv * V1};

        g_decal_poly *layers[16], *polys[16];
        int nl = 0, np = 0;
        if (f->attr.flags & (GF_DECALS_PLAIN | GF_DECALS_CLIPPED))
            g_face_get_decal_polys(f, layers, 16, &nl, polys, 16, &np);

        light_spot spots[4];
        uint32_t spot_colour[4];
        int nspots = 0;
        // Lights are considered only for faces the caller has marked, and the first four that
        // reach the plane are kept.
        if (f->attr.flags & GF_LIT_MARK) {
            for (int li = 0; li < light_count && nspots < 4; li++) {
                const current_light &l = lights[li];
                // The scale of 2 doubles the reach, and with it the side of the square the glow
                // covers.
                if (!light_on_plane(l, f->pl, 2.0f, &spots[nspots])) continue;
                const float in = spots[nspots].intensity;
                auto byte = [&](float ch) {
                    // Cuts the fraction off, where channel_byte in the room path rounds: 127.5
                    // gives 127 here and 128 there.
                    return (uint32_t)std::min(255, (int)(in * std::clamp(ch, 0.0f, 1.0f)));
                };
                spot_colour[nspots] = 0xFF000000u | byte(l.r) << 16 | byte(l.g) << 8 | byte(l.b);
                nspots++;
            }
        }

        const uint32_t white = 0xFFFFFFFFu;
        if (one_pass) {
            submit(MEMO_BASE, fc, n, coded, white, texture, lightmap, base, 3);
        } else {
            // The submission order does not matter: the lightmap has pass 4 and is drawn first,
            // then this texture multiplies over it in pass 3.
            submit(MEMO_TEXTURE, fc, n, coded, white, texture, -1, gr_mode_lightmap_multiply, 3);
            for (int i = 0; i < n; i++)
                layer_fc[i] = {fc[i].vertex, fc[i].u2, fc[i].v2, 0, 0};
            submit(MEMO_LIGHTMAP, layer_fc, n, coded, white, lightmap, -1,
                   gr_mode_face_vertex_alpha, 4);
        }
        for (int k = 0; k < nl; k++) {
            const g_decal *d = layers[k]->decal;
            float DU, DV;
            texture_scale(d->bitmap, &DU, &DV);
            for (int i = 0; i < n; i++) {
                // A corner beyond the stored coordinates repeats the last pair: with three pairs,
                // corner 4 uses pair 2. With none, w is -1 and the coordinates are 0.
                const int w = std::min(i, layers[k]->wrap_count - 1);
                layer_fc[i] = {fc[i].vertex, w >= 0 ? layers[k]->wrap_uv[w][0] * DU : 0.0f,
                               w >= 0 ? layers[k]->wrap_uv[w][1] * DV : 0.0f, fc[i].u2, fc[i].v2};
            }
            submit(MEMO_LAYER, layer_fc, n, coded, (uint32_t)d->alpha << 24 | 0xFFFFFFu, d->bitmap,
                   lightmap, decal_layer_mode(d->flags), 2);
        }
        for (int k = 0; k < nspots; k++) {
            float GU, GV;
            texture_scale(gr_direct3d_glograd, &GU, &GV);
            c = f->corners;
            for (int i = 0; i < n; i++, c = c->next) {
                float u, v;
                light_uv(spots[k], c->vertex->pos, &u, &v);
                layer_fc[i] = {c->vertex, u * GU, v * GV, 0, 0};
            }
            submit(MEMO_LIGHT, layer_fc, n, coded, spot_colour[k], gr_direct3d_glograd, -1,
                   gr_mode_glow, 0);
        }
        // The mark holds for one drawing, so the caller has to set it again each time.
        f->attr.flags &= ~GF_LIT_MARK;
        if (gr_level_decals_on)
            for (int k = 0; k < np; k++)
                draw_separate_decal(polys[k]);
    }
    buckets_flush();
    gr_direct3d_batch_suspended = 0;
}

void face_list(g_solid *s, g_room *room, int count, g_face **faces, bool a, bool b) {
    (void)room;
    const gr_mode mode = a || b ? gr_mode_make(1, 2, 3, 3, 4, 0) : gr_mode_make(1, 2, 3, 0, 4, 0);
    // Marks faces drawn in this call, so that a face listed twice is drawn once. The bit is
    // cleared from the whole list at the end.
    constexpr uint32_t drawn_mark = 0x80000000u;
    gr_vertex corners[GR_FACE_POLY_MAX_CORNERS];
    gr_vertex *list[GR_FACE_POLY_MAX_CORNERS];
    for (int i = 0; i < count; i++) {
        g_face *f = faces[i];
        const int n = g_face_num_vertices(f);
        if (n < 3 || n > GR_FACE_POLY_MAX_CORNERS || (f->attr.flags & drawn_mark)) continue;
        transform_face(s, f);
        uint8_t and_codes = 0xFF;
        const g_face_vertex *c = f->corners;
        for (int k = 0; k < n; k++, c = c->next) {
            gr_vertex &g = corners[k];
            g = gr_vertex{};
            g.x = c->vertex->work.x;
            g.y = c->vertex->work.y;
            g.z = c->vertex->work.z;
            g.codes = c->vertex->render_codes;
            g.u = c->u;
            g.v = c->v;
            and_codes &= g.codes;
            list[k] = &g;
        }
        // Faces partly outside are passed on with their codes set.
        if (and_codes) continue;
        const int bm = f->attr.texture >= 0 ? f->attr.texture : gr_direct3d_face_fallback_bitmap();
        gr_set_zbias(0);
        if (gr_direct3d_face_poly(n, list, mode, bm)) {
            gr_level_stat.faces_drawn++;
            // Set only after a successful draw, so a later entry for the same face gets another
            // try.
            f->attr.flags |= drawn_mark;
        }
    }
    for (int i = 0; i < count; i++)
        faces[i]->attr.flags &= ~drawn_mark;
}

void checked_rooms(g_solid *s, g_room **rooms, int count) {
    // render_rooms uses these pointers without looking at them, so the hook is given this wrapper.
    if (!s || !rooms || count <= 0 || !plat_gfx_exists()) return;
    render_rooms(s, rooms, count);
}

void checked_face_list(g_solid *s, g_room *room, int count, g_face **faces, bool a, bool b) {
    if (!s || !faces || count <= 0 || !plat_gfx_exists()) return;
    face_list(s, room, count, faces, a, b);
}

} // namespace

int gr_fog_byte_scale(float z, float scale) {
    // Full at the eye and falling with depth: z = 100 with scale 1.5 gives 105. The clamp keeps
    // distant points at 0 instead of wrapping round in the byte.
    const float f = std::clamp(255.0f - z * scale, 0.0f, 255.0f);
    return float_to_byte_round(f);
}

void gr_level_render_faces(g_solid *s, g_room *room, int count, g_face **faces, bool alpha_faces,
                           bool see_through) {
    if (!s || !faces || count <= 0 || !plat_gfx_exists()) return;
    render_faces(s, room, count, faces, alpha_faces, see_through);
}

// Fills the five slots of gr_level_renderer. The room and face-list slots get the wrappers that
// check their arguments; gr_level_render_faces does its own checks and can also be called
// directly.
void gr_level_plug_in() {
    HOOK(gr_level_renderer, rooms, checked_rooms);
    HOOK(gr_level_renderer, faces, gr_level_render_faces);
    HOOK(gr_level_renderer, face_list, checked_face_list);
    HOOK(gr_level_renderer, sky, gr_level_sky);
    HOOK(gr_level_renderer, solid, gr_level_render_solid);
}
