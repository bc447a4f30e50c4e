/*
 * Turns groups of faces into lightmap surfaces and translates between points in space and texels.
 * For each surface, layout picks two world axes from the normal, measures the corners along them,
 * sizes and reserves a page rectangle, and then writes page coordinates into the corners. The
 * order matters, because the mapping needs the rectangle's place and the corners need the mapping.
 * Faces name their surface by its index in the solid's list, and the surface points to its page.
 * g_lightmap_build_all does this for a whole solid, optionally merging coplanar neighbours, and
 * g_lightmap_create_for_face for a single face.
 */
#include "g_solid/lightmap_surface.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <unordered_map>
#include <vector>

#include "g_solid/face.h"
#include "g_solid/g_decal.h"
#include "g_solid/g_light.h"
#include "g_solid/lightmap_calc.h"
#include "ysdk/math/crt_rand.h"

namespace {

float clamp01(float x) {
    return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
}

// Texels for an extent at a density: the integer part of extent x density
// + 0.5, kept finite. The density is scaled so the size lands in min..64.
int fit_side(float extent, float &density, int min_side) {
    // Extent 10 at density 2 gives 20 texels. The density is corrected whenever the size is
    // forced, so that it keeps describing the texels really used.
    double want = std::floor((double)extent * density + 0.5);
    // Written as a negated test so that a NaN also becomes 0; the cast to int below needs a finite
    // value.
    if (!(want >= 0.0)) want = 0.0;
    if (want > G_LIGHTMAP_MAX_SIDE) {
        // A wish for 100 texels is cut to 64 and the density scaled by 0.64.
        density *= (float)(G_LIGHTMAP_MAX_SIDE / want);
        return G_LIGHTMAP_MAX_SIDE;
    }
    int side = (int)want;
    if (side < min_side) {
        // A size of 0 counts as 1 to keep the division defined. A size of 2 with a minimum of 4
        // doubles the density.
        if (side == 0) side = 1;
        density *= (float)min_side / (float)side;
        side = min_side;
    }
    return side;
}

// The mapping along one axis of a rectangle of size texels at pos in a page
// of page_size texels, over coordinates lo..lo + extent. A sliver with no
// extent maps every point to the middle of the rectangle.
void axis_mapping(int pos, int size, int page_size, float lo, float extent, float &scale,
                  float &offset) {
    if (extent > 0.0f && std::isfinite(extent)) {
        // The extent covers size - 2 texels, starting one texel inside the rectangle. With pos 1,
        // size 10, page size 128, lo 0 and extent 4, the scale is 1/64 and the offset 2/128, so
        // the ends land at 2/128 and 10/128, one texel in from the edges at 1 and 11.
        scale = (float)(size - 2) / (float)page_size / extent;
        offset = (float)(pos + 1) / (float)page_size - lo * scale;
    } else {
        scale = 0.0f;
        offset = ((float)pos + (float)size * 0.5f) / (float)page_size;
    }
}

// Fills in the surface for faces that share a room and roughly a plane, and returns its texel
// count, or 0 without corners or without a page. faces needs at least one entry when a corner
// exists, since room and unlit flag come from the first face. The caller sets each face's
// attr.lightmap itself. write_start false leaves the RGB texels uninitialised or as they were, for
// callers that write their own.
int layout(g_lightmap_surface *ls, g_solid *s, g_face *const *faces, int count,
           const vector &normal, float density, bool write_start) {
    ls->smooth = 0;
    ls->unlit = 0;
    ls->state_flags = 0;
    ls->page = nullptr;
    ls->x = ls->y = 0;
    bool any_corner = false;
    for (int i = 0; i < count; i++)
        any_corner = any_corner || faces[i]->corners;
    if (!any_corner) {
        // Still a (bordered) 0 x 0 block in a page, as callers expect a page.
        ls->width = ls->height = 0;
        int page = -1;
        if (g_lightmap_alloc_rect(0, 0, &page, &ls->x, &ls->y))
            ls->page = g_lightmap_get_page(page);
        return 0;
    }
    g_face *first = faces[0];
    // One smooth face makes the whole surface smooth, which also raises its minimum side from 4 to
    // 8 below.
    for (int i = 0; i < count; i++)
        if (faces[i]->attr.smooth) ls->smooth = 1;
    ls->room_index = first->room ? first->room->index : -1;
    ls->density_u = ls->density_v = density;
    g_lightmap_projection_axes(normal, ls->dropped_axis, ls->u_axis, ls->v_axis);
    const g_face_vertex *c0 = first->corners;
    for (int i = 0; !c0 && i < count; i++)
        c0 = faces[i]->corners;
    ls->pl.normal = normal;
    // Puts the plane through the first corner found, so that normal . p + d is 0 there;
    // g_lightmap_surface_point solves this same equation.
    ls->pl.d = -vector_dot(normal, c0->vertex->pos);
    ls->unlit = (first->attr.flags & GF_UNLIT) ? 1 : 0;

    int res_class = 0;
    float min_u = 0, max_u = 0, min_v = 0, max_v = 0;
    bool seen = false;
    for (int i = 0; i < count; i++) {
        // The highest resolution class among the faces wins, so no face of a merged surface gets
        // less detail than it asks for.
        res_class = std::max(res_class, (int)((faces[i]->attr.flags & GF_LIGHTMAP_RES_MASK) >>
                                              GF_LIGHTMAP_RES_SHIFT));
        FOR_CORNERS(faces[i], c) {
            float a = c->vertex->pos[ls->u_axis], b = c->vertex->pos[ls->v_axis];
            if (!seen) {
                min_u = max_u = a;
                min_v = max_v = b;
                seen = true;
            }
            min_u = std::min(min_u, a);
            max_u = std::max(max_u, a);
            min_v = std::min(min_v, b);
            max_v = std::max(max_v, b);
        }
    }
    // Class 0 halves the density and class 1 keeps it; a density of 2 becomes 8 in class 3.
    static const float class_scale[4] = {0.5f, 1.0f, 2.0f, 4.0f};
    ls->density_u *= class_scale[res_class];
    ls->density_v *= class_scale[res_class];
    const float extent_u = max_u - min_u, extent_v = max_v - min_v;
    const int min_side = ls->smooth ? 8 : 4;
    ls->width = fit_side(extent_u, ls->density_u, min_side);
    ls->height = fit_side(extent_v, ls->density_v, min_side);

    int page = -1;
    if (g_lightmap_alloc_rect(ls->width, ls->height, &page, &ls->x, &ls->y))
        ls->page = g_lightmap_get_page(page);
    if (ls->page) {
        axis_mapping(ls->x, ls->width, ls->page->width, min_u, extent_u, ls->u_scale, ls->u_offset);
        axis_mapping(ls->y, ls->height, ls->page->height, min_v, extent_v, ls->v_scale,
                     ls->v_offset);
    } else {
        // Without a page the mapping is zero, and the corners below get coordinates (0, 0) instead
        // of stale ones.
        ls->u_scale = ls->v_scale = ls->u_offset = ls->v_offset = 0.0f;
    }

    seen = false;
    // A second walk over the corners, because their coordinates depend on the mapping just set.
    // The box starts at the first corner rather than at the origin, which may lie far outside the
    // faces.
    for (int i = 0; i < count; i++) {
        FOR_CORNERS(faces[i], c) {
            const vector &p = c->vertex->pos;
            if (!seen) {
                ls->bbox_min = ls->bbox_max = p;
                seen = true;
            }
            g_box_union(ls->bbox_min, ls->bbox_max, p, p);
            g_lightmap_face_uv(ls, p, &c->lu, &c->lv);
        }
    }
    if (!ls->page) return 0;

    if (write_start) {
        float rgb[3];
        // The colour has whole values from 0 to 128, so the casts to bytes lose nothing.
        g_lightmap_start_color(s, ls, rgb);
        g_lightmap_page_fill(ls->page, ls->x, ls->y, ls->width, ls->height, (uint8_t)rgb[0],
                             (uint8_t)rgb[1], (uint8_t)rgb[2]);
        g_lightmap_page_upload(ls->page, ls->x, ls->y, ls->width, ls->height);
    }
    return ls->width * ls->height;
}

} // namespace

void g_lightmap_surface_ctor(g_lightmap_surface *ls, g_solid *s) {
    // The count before the append is the position the surface gets. Faces refer to surfaces by
    // this number, so the list must keep its order.
    ls->index = s->lightmap_surfaces.count;
    ls->state_flags = 0;
    varray_add(s->lightmap_surfaces, ls);
}

g_lightmap_surface *g_lightmap_surface_new(g_solid *s) {
    g_lightmap_surface *ls = new g_lightmap_surface();
    g_lightmap_surface_ctor(ls, s);
    return ls;
}

void g_lightmap_surface_delete(g_lightmap_surface *ls, int flags) {
    // Bit 0 asks for the memory to be freed. The solid's list is not touched, so the caller has to
    // drop the pointer there.
    if (flags & 1) delete ls;
}

// Drops the axis along which the normal is longest, which keeps the projected face as large as
// possible. A tie between x and y drops y; a tie for longest that involves z drops z. The other
// two axes swap with the sign of the normal: (0, 1, 0) gives u = x, v = z, and (0, -1, 0) gives u
// = z, v = x. This way u cross v points against the normal's dominant direction on either side.
void g_lightmap_projection_axes(const vector &n, int &dropped, int &u, int &v) {
    float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    if (ax > ay && az < ax)
        dropped = 0;
    else if (ay >= ax && az < ay)
        dropped = 1;
    else
        dropped = 2;
    bool pos = n[dropped] > 0.0f;
    switch (dropped) {
    case 0:
        u = pos ? 2 : 1;
        v = pos ? 1 : 2;
        break;
    case 1:
        u = pos ? 0 : 2;
        v = pos ? 2 : 0;
        break;
    default:
        u = pos ? 1 : 0;
        v = pos ? 0 : 1;
        break;
    }
}

// Null for a face without a surface (index -1) and for an index past the list, so callers need
// only one test.
g_lightmap_surface *g_lightmap_surface_of(const g_solid *s, const g_face *f) {
    int i = f ? f->attr.lightmap : -1;
    return s && i >= 0 && i < s->lightmap_surfaces.count ? s->lightmap_surfaces[i] : nullptr;
}

int g_lightmap_bitmap_of(const g_solid *s, const g_face *f) {
    const g_lightmap_surface *ls = g_lightmap_surface_of(s, f);
    return ls && ls->page ? ls->page->bitmap : -1;
}

// The room is looked up by the stored index each time; -1, set for faces without a room, gives
// null.
g_room *g_lightmap_surface_room(const g_solid *s, const g_lightmap_surface *ls) {
    int i = ls->room_index;
    return s && i >= 0 && i < s->rooms.count ? s->rooms[i] : nullptr;
}

int g_lightmap_layout_surface(g_lightmap_surface *ls, g_solid *s, g_face *const *faces, int count,
                              const vector &normal, float density) {
    return layout(ls, s, faces, count, normal, density, true);
}

// Gives one face its own surface, filled with random grey rather than light, and returns null when
// the solid's list is full. The surface is returned even if no page had room; its page is then
// null.
g_lightmap_surface *g_lightmap_create_for_face(g_solid *s, g_face *f, float density) {
    if (!s || !f || s->lightmap_surfaces.count >= G_LIGHTMAP_MAX_SURFACES) return nullptr;
    g_lightmap_surface *ls = g_lightmap_surface_new(s);
    // The face keeps the index in 16 bits, so the limit on the surface count tested above matters
    // here too.
    f->attr.lightmap = (int16_t)ls->index;
    // The start colour would be overwritten at once: the grey is all that
    // is written and uploaded.
    layout(ls, s, &f, 1, f->pl.normal, density, false);
    if (ls->page && ls->page->rgb) {
        g_lightmap_page *p = ls->page;
        for (int r = 0; r < ls->height; r++) {
            uint8_t *t = p->rgb + ((size_t)(ls->y + r) * p->width + ls->x) * 3;
            for (int c = 0; c < ls->width; c++, t += 3)
                t[0] = t[1] = t[2] = (uint8_t)((crt_rand() & 63) + 32);
        }
    }
    // layout cleared the flags. With only the upload pending, the calculation sends the grey to
    // the bitmap without adding any light.
    ls->state_flags = G_LIGHTMAP_UPLOAD;
    g_lightmap_calc_surface(ls, s, 0);
    return ls;
}

// Page coordinates, not surface ones: 0..1 spans the whole page. The clamp is to the page, so a
// point beyond the faces can land outside the surface's rectangle.
void g_lightmap_face_uv(const g_lightmap_surface *ls, const vector &p, float *u, float *v) {
    *u = clamp01(p[ls->u_axis] * ls->u_scale + ls->u_offset);
    *v = clamp01(p[ls->v_axis] * ls->v_scale + ls->v_offset);
}

// Rebuilds the dropped coordinate from the plane equation: with normal (0, 1, 0) and d = -5, each
// pair (a, b) gives y = 5. The dropped axis has the longest normal component, so the division is
// as stable as it can be; a zero normal yields 0 instead.
vector g_lightmap_surface_point(const g_lightmap_surface *ls, float a, float b) {
    vector p{0, 0, 0};
    const vector &n = ls->pl.normal;
    p[ls->u_axis] = a;
    p[ls->v_axis] = b;
    float nd = n[ls->dropped_axis];
    p[ls->dropped_axis] =
        nd != 0.0f ? -(ls->pl.d + n[ls->u_axis] * a + n[ls->v_axis] * b) / nd : 0.0f;
    return p;
}

// Inverts g_lightmap_face_uv for coordinates that were not clamped, then lifts the result onto the
// surface's plane.
vector g_lightmap_page_point(const g_lightmap_surface *ls, float tu, float tv) {
    // A sliver's axis has no scale: its points lie at the box's middle.
    float a = ls->u_scale != 0.0f ? (tu - ls->u_offset) / ls->u_scale
                                  : 0.5f * (ls->bbox_min[ls->u_axis] + ls->bbox_max[ls->u_axis]);
    float b = ls->v_scale != 0.0f ? (tv - ls->v_offset) / ls->v_scale
                                  : 0.5f * (ls->bbox_min[ls->v_axis] + ls->bbox_max[ls->v_axis]);
    return g_lightmap_surface_point(ls, a, b);
}

void g_lightmap_ambient(const g_solid *s, const g_lightmap_surface *ls, float c[3]) {
    const g_room *r = g_lightmap_surface_room(s, ls);
    // A room with its own ambient replaces the global one; the two are not added.
    if (r && r->has_ambient) {
        c[0] = r->ambient.r / 255.0f;
        c[1] = r->ambient.g / 255.0f;
        c[2] = r->ambient.b / 255.0f;
    } else {
        g_light_get_ambient(&c[0], &c[1], &c[2]);
    }
    for (int k = 0; k < 3; k++)
        c[k] = std::clamp(c[k], 0.0f, 1.0f);
}

// Full ambient starts at 128, half of the byte range, and an ambient of 0.5 gives 64. Unlit
// surfaces get the full value whatever their room says.
void g_lightmap_start_color(const g_solid *s, const g_lightmap_surface *ls, float rgb[3]) {
    if (ls->unlit) {
        rgb[0] = rgb[1] = rgb[2] = 128.0f;
        return;
    }
    g_lightmap_ambient(s, ls, rgb);
    for (int k = 0; k < 3; k++)
        rgb[k] = std::trunc(rgb[k] * 128.0f);
}

// Reads the stored texel under a point of the face. Opaque white is the answer when there is no
// surface or page or the bitmap cannot be locked.
gr_color g_lightmap_get_color_at(const g_solid *s, const g_face *f, const vector &p) {
    gr_color out = gr_color_ctor(255, 255, 255, 255);
    const g_lightmap_surface *ls = g_lightmap_surface_of(s, f);
    if (!ls || !ls->page) return out;
    float u, v;
    g_lightmap_face_uv(ls, p, &u, &v);
    g_lightmap_lock lock;
    if (!g_lightmap_page_lock(ls->page, lock, 0)) return out;
    // u or v of exactly 1 would name the texel past the edge.
    int col = std::min((int)((float)ls->page->width * u), ls->page->width - 1);
    int row = std::min((int)((float)ls->page->height * v), ls->page->height - 1);
    uint16_t t = g_lightmap_lock_get(lock, col, row);
    g_lightmap_page_unlock(lock);
    // Moves each 5-bit channel to the top of its byte. The low three bits are lost, so the
    // brightest texel reads as 248, not 255.
    return gr_color_ctor((t >> 7) & 0xF8, (t >> 2) & 0xF8, (t & 0x1F) << 3, 255);
}

namespace {

// A surface in the making. normal and d stay those of the face that started the group, while count
// follows the members during the walk; in a merge, faces is filled only once the moves are over.
struct build_group {
    g_room *room;
    vector normal;
    float d;
    int count;
    std::vector<g_face *> faces;
};

// Faces that share at least two corner vertices with f, in its room.
void edge_neighbours(const g_face *f, std::vector<g_face *> &out) {
    out.clear();
    std::unordered_map<g_face *, int> shared;
    FOR_CORNERS(f, c) {
        // Pushing exactly when the count reaches 2 lists a neighbour once, however many corners it
        // shares. The list follows the corner order, not the map's, so the result is repeatable.
        for (g_face *g : c->vertex->faces)
            if (g != f && g->room == f->room && ++shared[g] == 2) out.push_back(g);
    }
}

// Coplanar neighbours walked breadth first from each ungrouped face; a face
// in another group moves over when it fits this group's plane better.
void merge_groups(g_solid *s, std::vector<build_group> &groups, int max_groups) {
    // Groups are named by index throughout, as adding a group may move the vector's elements.
    const g_lightmap_settings &cfg = g_lightmap_cfg;
    std::unordered_map<g_face *, int> group_of;
    std::vector<g_face *> near;
    std::deque<g_face *> queue;
    auto fit = [](const build_group &g, const g_face *f, float &dot, float &dd) {
        dot = vector_dot(f->pl.normal, g.normal);
        dd = std::fabs(f->pl.d - g.d);
    };
    for (g_face *f = s->faces.first; f; f = f->solid_next) {
        if (!g_face_needs_lightmap(f) || group_of.count(f)) continue;
        // Faces not yet grouped at the limit stay out of the map and so end up without a surface.
        if ((int)groups.size() >= max_groups) break;
        int gi = (int)groups.size();
        groups.push_back({f->room, f->pl.normal, f->pl.d, 1, {}});
        group_of[f] = gi;
        queue.assign(1, f);
        while (!queue.empty()) {
            g_face *m = queue.front();
            queue.pop_front();
            edge_neighbours(m, near);
            for (g_face *g : near) {
                if (!g_face_needs_lightmap(g) || groups[gi].count >= cfg.faces_per_surface)
                    continue;
                float dot, dd;
                fit(groups[gi], g, dot, dd);
                auto it = group_of.find(g);
                if (it == group_of.end()) {
                    // Compared with the group's first face, not with the neighbour it was reached
                    // from, so small bends cannot add up along a curved strip.
                    if (dot > cfg.merge_threshold && dd < 0.001f) {
                        group_of[g] = gi;
                        groups[gi].count++;
                        queue.push_back(g);
                    }
                } else if (it->second != gi) {
                    float odot, odd;
                    fit(groups[it->second], g, odot, odd);
                    // Both the angle and the distance must be strictly better, so a face cannot
                    // swing back and forth between equal groups. The moved face is queued again so
                    // that its own neighbours are offered to this group.
                    if (dot > odot && dd < odd) {
                        groups[it->second].count--;
                        it->second = gi;
                        groups[gi].count++;
                        queue.push_back(g);
                    }
                }
            }
        }
    }
    // Members are collected after the last move, in the solid's face order. That order decides
    // which face comes first, and layout takes the room and the unlit flag from it.
    for (g_face *f = s->faces.first; f; f = f->solid_next) {
        auto it = group_of.find(f);
        if (it != group_of.end()) groups[it->second].faces.push_back(f);
    }
}

} // namespace

// Rebuilds the lightmap surfaces of a solid and returns the texels laid out. New surfaces are
// appended to those already in the list, so g_lightmap_free_surfaces has to come first if the old
// ones should go.
int g_lightmap_build_all(g_solid *s, float density, int, void (*start)(int surfaces),
                         void (*progress)(int texels)) {
    if (!s) return 0;
    // Resets every face first, so one that gets no group keeps -1 and not an index from an earlier
    // build.
    for (g_face *f = s->faces.first; f; f = f->solid_next) {
        f->attr.label = -1;
        f->attr.lightmap = -1;
    }
    const int max_groups =
        std::max(0, std::min(g_lightmap_cfg.max_surfaces,
                             G_LIGHTMAP_MAX_SURFACES - s->lightmap_surfaces.count));
    std::vector<build_group> groups;
    if (g_lightmap_cfg.merge) {
        merge_groups(s, groups, max_groups);
    } else {
        for (g_face *f = s->faces.first; f && (int)groups.size() < max_groups; f = f->solid_next)
            if (g_face_needs_lightmap(f))
                groups.push_back({f->room, f->pl.normal, f->pl.d, 1, {f}});
    }
    if (start) start((int)groups.size());
    int total = 0;
    for (build_group &g : groups) {
        if (g.faces.empty()) continue; // every face moved to another group
        g_lightmap_surface *ls = g_lightmap_surface_new(s);
        for (g_face *f : g.faces)
            f->attr.lightmap = (int16_t)ls->index;
        total += g_lightmap_layout_surface(ls, s, g.faces.data(), (int)g.faces.size(), g.normal,
                                           density);
        // Gets the running total, not the size of this surface.
        if (progress) progress(total);
    }
    // Called after the last layout, when the corner coordinates no longer change.
    g_decal_update_lightmap_uv();
    return total;
}

// Page rectangles are not given back: the allocator has no release for single blocks. The faces
// are reset as well, since their indexes would otherwise name surfaces added later.
void g_lightmap_free_surfaces(g_solid *s) {
    if (!s) return;
    for (g_lightmap_surface *ls : s->lightmap_surfaces)
        g_lightmap_surface_delete(ls, 1);
    varray_clear(s->lightmap_surfaces);
    for (g_face *f = s->faces.first; f; f = f->solid_next)
        f->attr.lightmap = -1;
}

// Works on the RGB buffer alone, so the bitmap shows the copy only after an upload. Coordinates
// are relative to the surface, and nothing is copied if either texel lies outside.
void g_lightmap_copy_texel(g_lightmap_surface *ls, int dx, int dy, int sx, int sy) {
    g_lightmap_page *p = ls ? ls->page : nullptr;
    if (!p || !p->rgb) return;
    // Tests the page as well as the surface, since a rectangle may reach past its page.
    auto inside = [ls, p](int x, int y) {
        return x >= 0 && y >= 0 && x < ls->width && y < ls->height && ls->x + x < p->width &&
               ls->y + y < p->height && ls->x + x >= 0 && ls->y + y >= 0;
    };
    if (!inside(dx, dy) || !inside(sx, sy)) return;
    // In a page 128 wide with the surface at (1, 1), texel (2, 3) is column 3 of row 4, at byte (4
    // x 128 + 3) x 3 = 1545.
    uint8_t *d = p->rgb + ((size_t)(ls->y + dy) * p->width + ls->x + dx) * 3;
    const uint8_t *src = p->rgb + ((size_t)(ls->y + sy) * p->width + ls->x + sx) * 3;
    d[0] = src[0];
    d[1] = src[1];
    d[2] = src[2];
}
