/*
 * Draws curves as chains of straight lines between evaluated points and marks control points with
 * small spheres, all in one drawing mode. Lines and spheres take the current colour. bezier_draw
 * sets none and marks no points; the other calls set it and leave it changed.
 */
#include "ysdk/gr/gr_curve.h"

#include "ysdk/gr/gr_3d_draw.h"

namespace {

const gr_mode debug_mode = gr_mode_flat_alpha_zbuf_b;

void ball(const vector &p, float radius) {
    gr_3d_sphere(&p, radius, debug_mode);
}

} // namespace

void bezier_draw(const bezier &b, int n) {
    if (n < 2) return;
    vector prev;
    bezier_eval(b, &prev, 0.0f);
    for (int i = 1; i <= n; i++) {
        vector p;
        bezier_eval(b, &p, (float)i / (float)n);
        gr_3d_line(&prev, &p, debug_mode);
        prev = p;
    }
}

void bezier_n_draw(const bezier_n &b, int n, const gr_color &colour) {
    if (n <= 0) return;
    gr_set_color_rec(colour);
    vector prev;
    bezier_n_eval(b, &prev, 0.0f);
    for (int i = 1; i <= n; i++) {
        vector p;
        bezier_n_eval(b, &p, (float)i / (float)n);
        gr_3d_line(&prev, &p, debug_mode);
        prev = p;
    }
    gr_set_color(255, 0, 0, 255);
    // The second bound keeps a count larger than the array from reading past it.
    for (int i = 0; i < b.count && i < bezier_n::max_points; i++)
        ball(b.points[i], 0.1f);
}

void spline_draw(const spline &s) {
    gr_set_color(255, 0, 0, 255);
    const float step = (float)(s.count - 1) / 12.0f;
    vector prev;
    spline_eval(s, prev, 0.0f);
    for (int i = 1; i <= 10; i++) {
        vector p;
        spline_eval(s, p, step * (float)i);
        gr_3d_line(&prev, &p, debug_mode);
        prev = p;
    }
    gr_set_color(0, 255, 0, 255);
    // Control points are taken from slot 1 on, so slot 0 gets no sphere.
    for (int i = 1; i <= s.count && i <= spline::max_points; i++)
        ball(s.slots[i], 0.05f);
}

void hermite_draw(const hermite &h, int n) {
    if (n <= 0) return;
    gr_set_color(255, 0, 0, 255);
    // A segment joins two neighbouring points, so fewer than two points draw no line.
    for (int seg = 0; seg + 1 < h.count && seg + 1 < hermite::max_points; seg++) {
        vector prev;
        for (int j = 0; j < 2 * n; j++) {
            const float s = (float)j / (float)n;
            vector p, t;
            hermite_eval(h, p, s, seg);
            hermite_tangent(h, t, s, seg);
            if (j > 0) gr_3d_line(&prev, &p, debug_mode);
            // The tangent is drawn at its full length, starting on the curve.
            const vector tip = p + t;
            gr_3d_line(&p, &tip, debug_mode);
            prev = p;
        }
    }
    gr_set_color(0, 0, 255, 255);
    for (int i = 0; i < h.count && i < hermite::max_points; i++)
        ball(h.points[i], 0.05f);
}
