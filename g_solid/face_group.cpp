#include "g_solid/face_group.h"

g_face_group *g_face_group_new() {
    return new g_face_group();
}

void g_face_group_delete(g_face_group *g, int flags) {
    varray_release(g->faces);
    if (flags & 1) delete g;
}

void g_face_group_collect_faces(g_face_group *g, const g_solid *s) {
    varray_clear(g->faces);
    for (g_face *f = s->faces.first; f; f = f->solid_next)
        if (f->attr.group == g->id) varray_add(g->faces, f);
}
