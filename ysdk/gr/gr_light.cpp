/*
 * Owns the level's lights on the heap and, for each view, picks those whose volume is not outside
 * it and derives the values that depend on the eye. Creation copies a filled record into
 * gr_lights; the update rebuilds gr_lights_relevant with borrowed pointers from that list. The
 * update reads the current view, so the view must be set first, and a new light joins the relevant
 * list only at the next update.
 */
#include "ysdk/gr/gr_light.h"

#include "ysdk/gr/gr_3d.h"
#include "ysdk/math/fastmath.h"

#include <cstdlib>

varray<gr_light *> gr_lights;
varray<gr_light *> gr_lights_relevant;

namespace {

vector last_eye = {0, 0, 0};
matrix last_orient = identity_matrix;

gr_light *append(const gr_light &l) {
    gr_light *p = new gr_light(l);
    varray_add(gr_lights, p);
    return p;
}

} // namespace

void gr_light_init() {
    static bool registered = false;
    fast_math_init();
    // Freeing first lets a repeated call start from empty lists, while the static flag keeps the
    // exit handler registered once.
    gr_light_free_all();
    if (!registered) {
        registered = true;
        std::atexit(gr_light_free_all);
    }
}

gr_light *gr_light_create_point(const vector *pos, float radius, float intensity, uint8_t r,
                                uint8_t g, uint8_t b) {
    gr_light l{};
    l.type = GR_LIGHT_POINT;
    l.r = r, l.g = g, l.b = b;
    l.intensity = intensity;
    l.pos = *pos;
    l.radius = radius;
    l.orient = identity_matrix;
    return append(l);
}

gr_light *gr_light_create_box(const vector *pos, const matrix *orient, const vector *extent,
                              float intensity, uint8_t r, uint8_t g, uint8_t b) {
    gr_light l{};
    l.type = GR_LIGHT_BOX;
    l.r = r, l.g = g, l.b = b;
    l.intensity = intensity;
    l.pos = *pos;
    l.orient = *orient;
    // Box lights are axis-aligned whatever orientation the level gave.
    l.orient = identity_matrix;
    l.extent = *extent;
    return append(l);
}

void gr_light_free_all() {
    for (gr_light *l : gr_lights)
        delete l;
    varray_clear(gr_lights);
    // This list holds the same pointers, so it must be emptied along with the owning one.
    varray_clear(gr_lights_relevant);
}

void gr_light_update_all() {
    gr_get_view(&last_eye, &last_orient);
    varray_clear(gr_lights_relevant);
    for (gr_light *l : gr_lights) {
        if (l->type == GR_LIGHT_POINT) {
            // A culled light keeps the values of an earlier view, so the per-view fields are
            // current only for lights in gr_lights_relevant.
            if (gr_sphere_outside(&l->pos, l->radius)) continue;
            // An intensity of 1 and a radius of 10 give 255 / 20 = 12.75.
            l->scale = l->intensity * 255.0f / (l->radius * 2.0f);
            l->to_light = l->pos - last_eye;
            l->distance = vector_length(l->to_light);
        } else if (l->type == GR_LIGHT_BOX) {
            // The extent is the full size and the corners are relative to pos: a height of 4 runs
            // from -2 to 2.
            l->box_min = l->extent * -0.5f;
            l->box_max = l->extent * 0.5f;
            if (gr_obox_outside(&l->orient, &l->pos, &l->box_min, &l->box_max)) continue;
            l->scale = l->intensity * 255.0f;
            l->inv_neg_height = -1.0f / l->extent.y;
            l->top_ratio = l->box_max.y / l->extent.y;
            vector_rotate(l->eye_local, last_eye - l->pos, l->orient);
        } else {
            continue;
        }
        varray_add(gr_lights_relevant, l);
    }
}
