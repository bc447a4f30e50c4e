/*
 * Keeps lists of faces by group id and slides their texture coordinates as time passes.
 * g_face_group_collect_all builds the lists and links a repeated id to its first group through
 * same_as; adding, dropping and finding make the same first-in-list choice, so they reach the
 * group whose list is in use. Each frame, g_face_group_do_frame sums the speeds into that group,
 * moves its faces, then goes through the rooms for liquid surfaces.
 */
#include "g_solid/face_group.h"

#include <unordered_map>

#include "g_solid/face.h"

g_face_group *g_face_group_new() {
    return new g_face_group();
}

void g_face_group_delete(g_face_group *g, int flags) {
    varray_release(g->faces);
    if (flags & 1) delete g;
}

// Takes effect on the next g_face_group_do_frame, which sums the totals afresh; the totals are not
// touched here.
void g_face_group_set_speed(g_face_group *g, float u_speed, float v_speed) {
    g->u_speed = u_speed;
    g->v_speed = v_speed;
}

void g_face_group_collect_faces(g_face_group *g, const g_solid *s) {
    g->same_as = nullptr;
    varray_clear(g->faces);
    for (g_face *f = s->faces.first; f; f = f->solid_next)
        if (f->attr.group == g->id) varray_add(g->faces, f);
}

void g_face_group_collect_all(g_solid *s) {
    std::unordered_map<int, g_face_group *> first;
    first.reserve((size_t)s->face_groups.count);
    for (g_face_group *g : s->face_groups) {
        varray_clear(g->faces);
        // emplace leaves an existing entry alone, so with ids 5, 7, 5 the third group gets same_as
        // set to the first and its own list stays empty.
        auto [at, added] = first.emplace(g->id, g);
        g->same_as = added ? nullptr : at->second;
    }
    if (first.empty()) return;
    for (g_face *f = s->faces.first; f; f = f->solid_next) {
        auto at = first.find(f->attr.group);
        if (at != first.end()) varray_add(at->second->faces, f);
    }
}

void g_face_group_add_face(g_solid *s, g_face *f) {
    if (f->attr.group < 0) return;
    if (g_face_group *g = g_face_group_find(s, f->attr.group)) varray_add(g->faces, f);
}

void g_face_group_drop_face(g_solid *s, const g_face *f) {
    if (f->attr.group < 0) return;
    if (g_face_group *g = g_face_group_find(s, f->attr.group))
        varray_remove_value(g->faces, const_cast<g_face *>(f));
}

bool g_face_group_has_face(const g_face_group *g, const g_face *f) {
    for (const g_face *x : g_face_group_holder(g)->faces)
        if (x == f) return true;
    return false;
}

// Must return the first match in list order, because that is the group g_face_group_collect_all
// chose as holder.
g_face_group *g_face_group_find(const g_solid *s, int id) {
    for (g_face_group *g : s->face_groups)
        if (g->id == id) return g;
    return nullptr;
}

void g_face_shift_uv(g_face *f, float du, float dv) {
    FOR_CORNERS(f, c) {
        c->u += du;
        c->v += dv;
    }
    g_face_normalize_uv(f);
}

void g_face_group_scroll(g_face_group *g, float frame_time) {
    const float du = frame_time * g->u_speed, dv = frame_time * g->v_speed;
    for (g_face *f : g_face_group_holder(g)->faces)
        g_face_shift_uv(f, du, dv);
}

void g_face_group_sum_speeds(g_solid *s) {
    // Totals are zeroed in a pass of their own, before any group adds to its holder. Two groups of
    // one id with u speeds 0.5 and -0.2 leave 0.3 in the first.
    for (g_face_group *g : s->face_groups)
        if (!g->same_as) g->total_u = g->total_v = 0.0f;
    for (g_face_group *g : s->face_groups) {
        g_face_group *h = g->same_as ? g->same_as : g;
        h->total_u += g->u_speed;
        h->total_v += g->v_speed;
    }
}

int g_face_group_do_frame(g_solid *s, float frame_time) {
    g_face_group_sum_speeds(s);
    for (g_face_group *g : s->face_groups) {
        // These faces move through their holder, whose total already includes this group's speed.
        if (g->same_as) continue;
        const float du = frame_time * g->total_u, dv = frame_time * g->total_v;
        for (g_face *f : g->faces)
            g_face_shift_uv(f, du, dv);
    }
    for (g_room *r : s->rooms) {
        // Only a has_liquid of exactly 1 passes; other nonzero values are skipped too.
        if (!r->sky || !r->visible || r->has_liquid != 1) continue;
        if (r->liquid_scroll_u == 0.0f && r->liquid_scroll_v == 0.0f) continue;
        const float du = frame_time * r->liquid_scroll_u, dv = frame_time * r->liquid_scroll_v;
        for (g_face *f = r->faces.first; f; f = f->room_next)
            if (g_face_is_liquid_surface(f)) g_face_shift_uv(f, du, dv);
    }
    return s->rooms.count;
}
