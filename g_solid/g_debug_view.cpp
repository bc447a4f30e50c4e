/*
 * Draws a solid's wireframe in its own coordinates under one instance transform, so pos and orient
 * place it without changing a vertex.
 */
#include "g_solid/g_debug_view.h"

#include "g_solid/face.h"
#include "ysdk/gr/gr.h"
#include "ysdk/gr/gr_3d.h"
#include "ysdk/gr/gr_3d_draw.h"

namespace {

// Matches by pointer in a linear search, run for each face and vertex drawn, so the cost grows
// with the selection.
template <typename T> bool listed(const varray<T *> &list, const T *x) {
    for (const T *y : list)
        if (y == x) return true;
    return false;
}

} // namespace

void g_solid_debug_draw(const g_solid *s, const vector &pos, const matrix &orient) {
    if (!s) return;
    const bool pushed = gr_start_instance(&pos, &orient);
    const gr_mode mode = gr_mode_make(0, 0, 0, 0, 0, 0); // flat colour, no depth test
    for (const g_face *f = s->faces.first; f; f = f->solid_next) {
        if (listed(s->selected_faces, f))
            gr_set_color(255, 0, 0, 255);
        else
            gr_set_color(255, 255, 255, 255);
        FOR_CORNERS(f, c) {
            gr_3d_line(&c->vertex->pos, &c->next->vertex->pos, mode);
        }
    }
    for (const g_vertex *v : s->vertices) {
        if (!v) continue;
        if (listed(s->selected_vertices, v))
            gr_set_color(255, 0, 0, 255);
        else
            gr_set_color(0, 255, 255, 255);
        // The arms follow the solid's own axes and turn with orient: a vertex at x = 1 gets a line
        // from 0.8 to 1.2.
        for (int axis = 0; axis < 3; axis++) {
            vector a = v->pos, b = v->pos;
            a[axis] -= 0.2f;
            b[axis] += 0.2f;
            gr_3d_line(&a, &b, mode);
        }
    }
    // Ends only an instance that did start, so the two calls stay paired.
    if (pushed) gr_end_instance();
}
