/*
 * Keeps rail-gun beams in a fixed pool whose records move between two circular lists, one free and
 * one active. weapon_trail_level_init must run before the first beam, as until then the free ring
 * is empty and additions are dropped. The frame step ages the beams, runs their heads forward and
 * returns the expired ones; drawing only reads the active ring and derives each shape from the
 * beam's age.
 */
#include "gamesrc/weapon/weapon_trail.h"

#include "ysdk/bmpman/bmpman.h"
#include "ysdk/gr/gr_3d_draw.h"
#include "ysdk/gr/gr_mode.h"
#include "ysdk/timer/frametime.h"

#include <cmath>

namespace {

weapon_trail pool[WEAPON_TRAIL_COUNT];
weapon_trail *active = nullptr;
weapon_trail *free_ring = nullptr;
bm_handle beam_bitmap = -1;

// The record must be on the ring that head names. The head moves on before the links are cut, and
// becomes null when the record was alone, linked to itself.
void ring_remove(weapon_trail *&head, weapon_trail *r) {
    if (r == head) head = r->next == r ? nullptr : r->next;
    r->prev->next = r->next;
    r->next->prev = r->prev;
    r->next = r->prev = nullptr;
}

// At the end of the walk: before the head.
void ring_append(weapon_trail *&head, weapon_trail *r) {
    if (!head) {
        head = r;
        r->next = r->prev = r;
        return;
    }
    r->next = head;
    r->prev = head->prev;
    head->prev->next = r;
    head->prev = r;
}

} // namespace

void weapon_trail_init() {
    beam_bitmap = bm_load("railrifle1TrailAlpha.tga", -1, true);
}

void weapon_trail_level_init() {
    // Both heads are dropped without unlinking, which is fine because the loop resets every
    // record's links before it is appended.
    active = free_ring = nullptr;
    for (weapon_trail &t : pool) {
        t.next = t.prev = nullptr;
        ring_append(free_ring, &t);
    }
}

void weapon_trail_add(obj_handle owner, const vector &start, const vector &dir, float speed) {
    if (!free_ring) return;
    weapon_trail *r = free_ring;
    r->owner = owner;
    r->age = 0.0f;
    // The orientation gives the step its forward axis and the drawing its right and up axes; dir
    // has to be of unit length.
    matrix_from_fvec(r->orient, dir);
    r->tail = start - dir * 0.5f;
    r->head = start;
    r->speed = speed;
    ring_remove(free_ring, r);
    ring_append(active, r);
}

void weapon_trail_do_frame() {
    if (!active) return;
    // Once round: the last record is fixed before any moves to the free ring.
    weapon_trail *last = active->prev;
    for (weapon_trail *r = active, *next; r; r = next) {
        // Read before the record may change rings, since ring_remove clears its links. Null after
        // the last one ends the walk.
        next = r == last ? nullptr : r->next;
        r->age += frametime;
        // The step takes the new age, so the head runs ahead ever faster.
        if (obj_from_handle(r->owner)) r->head += r->orient.fvec * (r->speed * r->age);
        if (r->age >= WEAPON_TRAIL_LIFE) {
            ring_remove(active, r);
            ring_append(free_ring, r);
        }
    }
}

weapon_trail_shape weapon_trail_shape_of(const weapon_trail &t) {
    weapon_trail_shape s;
    // Runs from 0 to 1 over the half-second life, so the 2 must follow WEAPON_TRAIL_LIFE. At age
    // 0.25, a is 0.5, the half width about 0.417 and alpha 127.
    const float a = t.age * 2.0f;
    s.half_width = 0.333f + 0.167f * a;
    s.alpha = static_cast<int>((1.0f - a) * 255.0f);
    const vector right = t.orient.rvec * s.half_width, up = t.orient.uvec * s.half_width;
    // Both triangles share the head as their tip; one spreads its tail along the right axis, the
    // other along up, so the beam shows from the side and from above.
    s.points[0][0] = s.points[1][0] = t.head;
    s.points[0][1] = t.tail + right;
    s.points[0][2] = t.tail - right;
    s.points[1][1] = t.tail + up;
    s.points[1][2] = t.tail - up;
    return s;
}

void weapon_trail_render() {
    if (!active) return;
    static const float uvs[6] = {0.5f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f};
    const gr_mode mode = gr_mode_make(2, 2, 3, 2, 1, 0);
    weapon_trail *r = active;
    do {
        const weapon_trail_shape s = weapon_trail_shape_of(*r);
        for (const auto &tri : s.points)
            gr_3d_poly(beam_bitmap, 3, tri, uvs, mode, 128, 255, 255, s.alpha);
        r = r->next;
    } while (r != active);
}

weapon_trail *weapon_trail_active_first() {
    return active;
}

weapon_trail *weapon_trail_free_first() {
    return free_ring;
}

int weapon_trail_active_count() {
    int n = 0;
    if (weapon_trail *r = active) do {
            ++n;
            r = r->next;
        } while (r != active);
    return n;
}
