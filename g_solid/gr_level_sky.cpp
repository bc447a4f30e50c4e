/*
 * Draws a sky room with its detail rooms around the viewer, and a solid placed as an object. In
 * the sky, opaque faces that face the viewer are drawn as they are found, while transparent ones
 * wait to be sorted and follow from far to near. A solid's faces are split into two lists and
 * handed to gr_level_render_faces, the opaque list first. That path sets up a graphics instance
 * and collected lights where needed and undoes them afterwards.
 */
#include <algorithm>
#include <vector>

#include "g_solid/face.h"
#include "g_solid/g_light.h"
#include "g_solid/gr_level.h"
#include "g_solid/gr_level_parts.h"
#include "g_solid/proctex.h"
#include "g_solid/render_walk.h"
#include "ysdk/gr/directx/gr_d3d_render.h"
#include "ysdk/gr/gr.h"
#include "ysdk/gr/gr_3d.h"
#include "ysdk/math/bbox.h"

namespace {

struct sky_face {
    // Mean view depth of the corners; larger keys are drawn first.
    float key;
    const g_face *face;
};

// Draws one sky face placed around the viewer; false when nothing showed.
bool draw_sky_face(const g_face *f, gr_mode mode) {
    const int n = g_face_num_vertices(f);
    if (n < 3 || n > GR_SKY_MAX_CORNERS) return false;
    gr_vertex v[GR_SKY_MAX_CORNERS];
    gr_vertex *p[GR_SKY_MAX_CORNERS];
    uint8_t and_codes = 0xFF;
    const g_face_vertex *c = f->corners;
    for (int i = 0; i < n; i++, c = c->next) {
        const vector at = g_render_sky_point(c->vertex->pos);
        v[i] = gr_vertex{};
        and_codes &= gr_rotate_vertex(&v[i], &at);
        v[i].u = c->u;
        v[i].v = c->v;
        p[i] = &v[i];
    }
    // A bit left in and_codes means every corner is outside the same side of the view, so nothing
    // can show.
    if (and_codes) return false;
    gr_set_bitmap(f->attr.texture >= 0 ? f->attr.texture : gr_direct3d_face_fallback_bitmap(), -1);
    return gr_direct3d_polygon(n, p, GR_TMAP_UV, mode, false, 0.0f);
}

bool sky_face_visible(const g_face *f) {
    if (!f->corners) return false;
    vector normal = f->pl.normal;
    const g_render_sky_state &sky = g_render_get_sky();
    // The corner tested below goes through g_render_sky_point, so the normal must take the sky's
    // turn too, or the test would mix two frames.
    if (sky.turned) vector_rotate(normal, f->pl.normal, sky.orient);
    const vector at = g_render_sky_point(f->corners->vertex->pos);
    return gr_face_visible(&normal, &at);
}

// Averages the view-space z of the placed corners: 10, 20 and 30 give 20. The ring must not be
// empty, which sky_face_visible has checked before the call.
float mean_depth(const g_face *f) {
    float sum = 0.0f;
    int n = 0;
    const g_face_vertex *c = f->corners;
    do {
        const vector at = g_render_sky_point(c->vertex->pos);
        gr_vertex v{};
        gr_rotate_vertex(&v, &at);
        sum += v.z;
        n++;
        c = c->next;
    } while (c != f->corners);
    return n ? sum / (float)n : 0.0f;
}

// Scratch lists that keep their storage between calls; gr_level_render_solid empties them on
// entry, so it must not be re-entered while drawing them.
std::vector<g_face *> opaque_faces, clear_faces;

} // namespace

void gr_level_sky(g_room *room) {
    if (!room) return;
    static const gr_mode opaque = gr_mode_make(1, 1, 2, 3, 4, 3);
    static const gr_mode see_through = gr_mode_make(1, 1, 2, 3, 1, 3);
    g_room *rooms[GR_SKY_MAX_ROOMS];
    int nrooms = 0;
    rooms[nrooms++] = room;
    for (g_room *d : room->detail_rooms) {
        if (nrooms >= GR_SKY_MAX_ROOMS) break;
        if (!d->all_hidden) rooms[nrooms++] = d;
    }
    std::vector<sky_face> sorted;
    for (int i = 0; i < nrooms; i++)
        for (const g_face *f = rooms[i]->faces.first; f; f = f->room_next) {
            // Openings and faces that are never drawn stay out of the sky too.
            if (g_face_is_portal(f) || (f->attr.flags & (GF_NOT_DRAWN | GF_HIDDEN))) continue;
            if (!sky_face_visible(f)) continue;
            if (g_face_is_transparent(f))
                sorted.push_back({mean_depth(f), f});
            else
                draw_sky_face(f, opaque);
        }
    const int n = (int)sorted.size();
    // Shell sort with the largest key first: for n = 3 the gap is 1 and keys 2, 9, 5 become 9, 5,
    // 2.
    for (int gap = n / 2; gap > 0; gap /= 2)
        for (int i = gap; i < n; i++) {
            sky_face v = sorted[i];
            int j = i;
            for (; j >= gap && v.key > sorted[j - gap].key; j -= gap)
                sorted[j] = sorted[j - gap];
            sorted[j] = v;
        }
    for (const sky_face &s : sorted)
        draw_sky_face(s.face, see_through);
}

void gr_level_render_solid(g_solid *s, const vector *pos, const matrix *orient) {
    if (!s) return;
    s->render_count++;
    const bool instance = pos && orient;
    if (instance) gr_start_instance(pos, orient);
    opaque_faces.clear();
    clear_faces.clear();
    for (g_face *f = s->faces.first; f; f = f->solid_next) {
        if (f->attr.flags & (GF_HIDDEN | GF_NOT_DRAWN)) continue;
        if (g_face_is_portal(f) || !gr_point_visible(&f->pl)) continue;
        if (f->attr.flags & GF_PROCTEX) g_proctex_find(f->attr.texture);
        (g_face_is_transparent(f) ? clear_faces : opaque_faces).push_back(f);
    }
    gr_level_stat.solid_faces += s->faces.count;
    bool collected = false;
    if (!g_light_collected_valid()) {
        // The solid's box in the world, for the lights that reach it.
        const vector mn = s->bbox_min, mx = s->bbox_max;
        // The world box replaces the solid's own box only while the lights are collected; the
        // local box is put back before anything is drawn.
        matrix to_world;
        matrix_transposed(to_world, gr_view.instance_orient);
        bbox_transform(to_world, gr_view.instance_pos, mn, mx, s->bbox_min, s->bbox_max);
        g_light_collect_for_solid(s, true, true);
        s->bbox_min = mn;
        s->bbox_max = mx;
        g_light_xform_collected();
        collected = true;
    }
    g_proctex_do_frame();
    if (!opaque_faces.empty())
        gr_level_render_faces(s, nullptr, (int)opaque_faces.size(), opaque_faces.data(), false,
                              false);
    if (!clear_faces.empty())
        gr_level_render_faces(s, nullptr, (int)clear_faces.size(), clear_faces.data(), false, true);
    // A list collected by the caller stays in force; only one made here is dropped.
    if (collected) g_light_reset_collected();
    if (instance) gr_end_instance();
}
