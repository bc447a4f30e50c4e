/*
 * Joins pairs of rooms with portals and marks the faces that lie in them. A portal sits in the
 * solid's list, where its position is its index, and in the list of each room it touches; a face
 * refers to it by that index plus 2.
 */
#include "g_solid/portal.h"

void g_portal_ctor(g_portal *p, g_solid *s, g_room *a, g_room *b) {
    p->index = s->portals.count;
    varray_add(s->portals, p);
    varray_add(a->portals, p);
    if (b != a) varray_add(b->portals, p);
    p->room_a = a;
    p->room_b = b;
}

g_portal *g_portal_new(g_solid *s, g_room *a, g_room *b) {
    g_portal *p = new g_portal();
    g_portal_ctor(p, s, a, b);
    return p;
}

void g_portal_delete(g_portal *p, int flags) {
    if (flags & 1) delete p;
}

g_portal *g_room_find_portal(const g_room *room, const g_room *other) {
    for (int i = 0; i < room->portals.count; i++) {
        g_portal *p = room->portals.data[i];
        if (p->room_a == other || p->room_b == other) return p;
    }
    return nullptr;
}

g_room *g_portal_face_other_room(const g_solid *s, const g_face *f, const g_room *room) {
    const int index = f->attr.portal - 2;
    if (!s || index < 0 || index >= s->portals.count) return nullptr;
    const g_portal *pt = s->portals.data[index];
    if (pt->room_a == room) return pt->room_b;
    if (pt->room_b == room) return pt->room_a;
    return nullptr;
}

void g_face_set_portal(g_face_attributes &attr, int portal_index) {
    // Portal 0 is stored as 2 and portal 5 as 7; 0 stands for no portal, and the lookup rejects 0
    // and 1 because both fall below index 0.
    attr.portal = portal_index < 0 ? 0 : (int16_t)(portal_index + 2);
}

g_portal *g_solid_add_portal_face(g_solid *s, g_face *f, g_room *a, g_room *b) {
    g_portal *p = nullptr;
    for (int i = 0; i < a->portals.count; i++) {
        g_portal *q = a->portals.data[i];
        if ((q->room_a == a && q->room_b == b) || (q->room_a == b && q->room_b == a)) {
            p = q;
            break;
        }
    }
    if (!p) {
        p = g_portal_new(s, a, b);
        // A new portal starts from this face's box, so the union below has a valid box to grow.
        p->bbox_min = f->bbox_min;
        p->bbox_max = f->bbox_max;
    }
    g_face_set_portal(f->attr, p->index);
    f->attr.texture = -1;
    f->attr.lightmap = -1;
    g_box_union(p->bbox_min, p->bbox_max, f->bbox_min, f->bbox_max);
    return p;
}
